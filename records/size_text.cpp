/*
 * Turns byte counts into decimal text through fmt: size_text tries the units from largest to
 * smallest and stops at the first whose one-digit figure would round to 1.0 or more.
 */
#include "records/size_text.h"

#include <fmt/format.h>

#include <utility>

namespace ulvara {

std::string gigabytes_text(uint64_t bytes, int digits) {
  return fmt::format("{:.{}f}", static_cast<double>(bytes) / 1e9, digits);
}

std::string size_text(uint64_t bytes) {
  static constexpr std::pair<double, const char*> kUnits[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
  const double value = static_cast<double>(bytes);
  for (auto [unit, name] : kUnits) {
    // 999.96 MB reads as 1.0 GB, not as 1000.0 MB.
    if (value >= unit - unit / 20'000) return fmt::format("{:.1f} {}", value / unit, name);
  }
  return fmt::format("{} B", bytes);
}

}  // namespace ulvara
