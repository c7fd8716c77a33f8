#include "platform/windows_names.h"

#include <algorithm>

namespace ulvara {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> windows_folder(const Environment& environment, FileSystem& fs) {
  auto is_folder = [&](const Path& path) {
    auto status = fs.status(path);
    return status && status->is_directory();
  };
  // A variable that names no folder is not passed over for the next source: every DLL would
  // then read as missing, or another Windows folder than the one asked for would be used.
  if (auto windir = environment.get("WINDIR")) return is_folder(Path(*windir)) ? windir : std::nullopt;
  if (auto root = environment.get("SystemRoot")) return is_folder(Path(*root)) ? root : std::nullopt;
  std::optional<Path> prefix;
  if (auto wine = environment.get("WINEPREFIX"); wine && !wine->empty()) {
    prefix = Path(*wine);
  } else if (auto home = environment.get("HOME"); home && !home->empty()) {
    prefix = Path(*home) / ".wine";
  }
  if (!prefix) return std::nullopt;
  Path windows = *prefix / "drive_c" / "windows";
  if (!is_folder(windows)) return std::nullopt;
  return windows.string();
}

}  // namespace ulvara
