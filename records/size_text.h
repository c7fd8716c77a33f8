// Sizes as the program's messages show them: decimal gigabytes (1,000,000,000 bytes) with a
// fixed number of digits after the point, rounded to nearest: gigabytes_text(12'345'678'900, 2)
// is "12.35". size_text gives the unit too, decimal like the gigabytes: "12.3 GB" from a gigabyte
// up, then "40.0 MB", "9.0 KB" and "999 B", so that a drive with a few megabytes free does not
// read "0.0 GB".
#pragma once

#include <cstdint>
#include <string>

namespace ulvara {

std::string gigabytes_text(uint64_t bytes, int digits);
std::string size_text(uint64_t bytes);

}  // namespace ulvara
