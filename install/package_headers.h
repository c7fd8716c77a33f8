// Checks of the headers of a package reply: nothing the server sends is used before it has
// passed one of these.
//
//   auto sha = trusted_sha256(visible_header(head, "x-archive-sha256"));
//   auto total = check_content_range(*visible_header(head, "content-range"), offset, head.content_length);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace ulvara {

// Every byte visible ASCII (32 to 126) or a tab.
bool is_visible_header_value(std::string_view value);

// The header's value when it is present and visible; otherwise it counts as absent.
std::optional<std::string> visible_header(const HttpHead& head, std::string_view name);

// One or more digits with one optional leading "+", nothing else, no overflow.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);

// The checksum as 64 lower-case hexadecimal digits (upper case is lowered), or none.
std::optional<std::string> trusted_sha256(const std::optional<std::string>& value);

// The package size that a resumed reply's Content-Range states ("bytes S-E/N"), when the range
// starts at `resume_offset`, is well formed and agrees with `content_length`.
std::optional<uint64_t> check_content_range(std::string_view value, uint64_t resume_offset,
                                            std::optional<uint64_t> content_length);

}  // namespace ulvara
