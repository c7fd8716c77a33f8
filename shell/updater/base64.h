// Standard base64 (RFC 4648 alphabet, with padding), as the update key and signatures use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvara {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not canonical padded base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ulvara
