// Sizes as the program's messages show them: decimal gigabytes (1,000,000,000 bytes) with a
// fixed number of digits after the point, rounded to nearest: gigabytes_text(12'345'678'900, 2)
// is "12.35".
#pragma once

#include <cstdint>
#include <string>

namespace ulvara {

std::string gigabytes_text(uint64_t bytes, int digits);

}  // namespace ulvara
