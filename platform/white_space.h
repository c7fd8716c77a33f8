// Unicode white space at the ends of user-typed texts (names, paths, versions).
#pragma once

#include <cstdint>
#include <string_view>

namespace ulvara {

// True for the characters with the Unicode White_Space property.
bool is_white_space(uint32_t code_point);

// Valid UTF-8 text without the white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace ulvara
