// UTF-8 checks and conversions shared by the stores, the command layer and the credential vault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvara {

bool is_valid_utf8(std::string_view text);

// Each invalid sequence replaced by U+FFFD, as a lossy decoder does.
std::string utf8_lossy(std::string_view bytes);

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, size_t count);

// Valid UTF-8 text without the Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
size_t char_count(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, uint32_t code_point);

// UTF-16 little-endian bytes of valid UTF-8 text, without a terminator.
std::string utf8_to_utf16le(std::string_view text);

// Text of UTF-16 little-endian bytes; nullopt for an odd length or an unpaired surrogate.
std::optional<std::string> utf16le_to_utf8(std::string_view bytes);

// Number of UTF-16 code units that valid UTF-8 text takes.
size_t utf16_length(std::string_view text);

}  // namespace ulvara
