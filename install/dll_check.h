// Makes sure a freshly extracted game finds every DLL it imports: in its own files (walked in
// turn) or in the Windows system folders. An incomplete game is never recorded as installed.
//
//   TRY(require_windows_folder(app));                    // before the download
//   TRY(check_dll_dependencies(app, executable, staging));
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/expected.h"

namespace ulvara {

inline constexpr size_t kMissingDllsShown = 8;
inline constexpr const char* kNoWindowsFolderText =
    "Could not locate the Windows system directory to validate game dependencies.";

// Whether the check will find a Windows folder, asked before a download starts so that a
// machine without Wine learns what to do before a whole package has been fetched.
Status require_windows_folder(const AppHandle& app);

Status check_dll_dependencies(const AppHandle& app, const Path& executable, const Path& staging);

// Where DLLs are looked for; folder listings are kept for the length of one check.
class DllSearch {
 public:
  DllSearch(FileSystem& fs, std::vector<Path> local_folders, std::vector<Path> system_folders)
      : fs_(fs), local_(std::move(local_folders)), system_(std::move(system_folders)) {}

  // The first file named `name` (ASCII letter case ignored) in the local folders.
  std::optional<Path> find_local(std::string_view name);
  // Whether a file named `name` exists in a system folder.
  bool in_system_folders(std::string_view name);
  FileSystem& fs() { return fs_; }

 private:
  std::optional<Path> find_in(const Path& folder, std::string_view name);
  FileSystem& fs_;
  std::vector<Path> local_;
  std::vector<Path> system_;
  std::map<Path, std::vector<DirEntry>> listings_;
};

// Walks `file` and every DLL of the game that it reaches, adding the names found nowhere to
// `missing` in the order met. Each file is examined once per check (`visited`), so DLLs
// that import each other do not loop.
Status collect_missing_dlls(DllSearch& search, const Path& file, std::set<Path>& visited,
                            std::vector<std::string>& missing);

}  // namespace ulvara
