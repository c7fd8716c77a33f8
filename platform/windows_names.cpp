#include "platform/windows_names.h"

#include <algorithm>

namespace ulvara {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> windows_folder(const Environment& environment, FileSystem& fs) {
  if (auto windir = environment.get("WINDIR")) return windir;
  if (auto root = environment.get("SystemRoot")) return root;
  std::optional<Path> prefix;
  if (auto wine = environment.get("WINEPREFIX"); wine && !wine->empty()) {
    prefix = Path(*wine);
  } else if (auto home = environment.get("HOME"); home && !home->empty()) {
    prefix = Path(*home) / ".wine";
  }
  if (!prefix) return std::nullopt;
  Path windows = *prefix / "drive_c" / "windows";
  auto status = fs.status(windows);
  if (!status || !status->is_directory()) return std::nullopt;
  return windows.string();
}

}  // namespace ulvara
