/*
 * Adds a fixed mmap threshold to a colon-separated tunables value, unless the value already names
 * that tunable.
 */
#include "shell/web_process_tunables.h"

#include <string_view>

#include <fmt/format.h>

namespace ulvara {

std::string with_fixed_mmap_threshold(const char* tunables) {
  constexpr std::string_view kName = "glibc.malloc.mmap_threshold";
  std::string value = tunables ? tunables : "";
  // Tunables are name=value pairs separated by colons.
  for (size_t start = 0; start <= value.size();) {
    size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    std::string_view pair = std::string_view(value).substr(start, end - start);
    // The whole name up to "=" is compared, so a longer name with the same beginning does not
    // match.
    if (pair.substr(0, pair.find('=')) == kName) return value;
    // After the last pair this passes the value's size, which ends the loop.
    start = end + 1;
  }
  std::string added = fmt::format("{}={}", kName, kWebProcessMmapThreshold);
  return value.empty() ? added : value + ":" + added;
}

}  // namespace ulvara
