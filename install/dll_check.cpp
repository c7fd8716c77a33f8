/*
 * Follows the imports of a game's executable through the DLLs that the game ships and gathers the
 * names found neither there nor in the Windows system folders. The check builds the list of
 * folders to search, walks the import graph with an explicit stack, and turns the gathered names
 * into one message. Shipped files are looked up before system ones, and only shipped DLLs are
 * opened and followed further; a system DLL merely has to exist.
 */
#include "install/dll_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "install/pe_imports.h"
#include "platform/path_components.h"
#include "platform/utf8.h"
#include "platform/windows_names.h"
#include "records/exe_finder.h"

namespace ulvara {
namespace {

// API set names are resolved by the Windows loader to the DLLs that implement them, so no file of
// that name needs to exist.
bool is_api_set_name(std::string_view name) {
  auto starts = [&](std::string_view prefix) {
    return name.size() >= prefix.size() && equal_ignoring_ascii_case(name.substr(0, prefix.size()), prefix);
  };
  return starts("api-ms-win-") || starts("ext-ms-win-");
}

// False for a name with a folder part such as "sub\x.dll" and for an empty one. The walk reports
// such names as missing without searching for them.
bool is_bare_file_name(std::string_view name) {
  auto last = last_name(name);
  return last && *last == name;
}

bool has_dll_extension(const Path& path) {
  std::string extension = path.extension().string();
  return extension.size() == 4 && equal_ignoring_ascii_case(extension, ".dll");
}

// The DLL names a file imports, or the message of the check.
Result<std::vector<std::string>> imported_dll_names(FileSystem& fs, const Path& file) {
  auto read_failure = [&](const std::string& text) {
    return fail(fmt::format("Could not read dependency {}: {}", path_text(file), text));
  };
  auto opened = fs.open(file, OpenMode::read);
  if (!opened) return read_failure(opened.error().message());
  auto status = (*opened)->status();
  if (!status) return read_failure(status.error().message());
  // POSIX lets a directory be opened for reading, so a successful open does not yet prove that
  // this is a file.
  if (status->is_directory()) return read_failure(io_error_text(EISDIR));
  FileBytes bytes(**opened, status->size);
  auto names = read_pe_import_names(bytes);
  // Failing to read the file and failing to understand its content are told apart here; only the
  // first message names the file.
  if (!names && names.error().read_failed) return read_failure(names.error().text);
  if (!names) return fail(fmt::format("Could not inspect Windows executable dependencies: {}", names.error().text));
  return std::move(*names);
}

std::string missing_dlls_message(std::vector<std::string> missing) {
  // Sorting has to come first, because std::unique removes only neighbours. With the limit of
  // eight, eleven different names give eight names and " and 3 more".
  sort_dll_names(missing);
  auto same = [](const std::string& a, const std::string& b) { return equal_ignoring_ascii_case(a, b); };
  missing.erase(std::unique(missing.begin(), missing.end(), same), missing.end());
  size_t shown = std::min(missing.size(), kMissingDllsShown);
  std::string list = fmt::format("{}", fmt::join(missing.begin(), missing.begin() + static_cast<long>(shown), ", "));
  std::string more = missing.size() > shown ? fmt::format(" and {} more", missing.size() - shown) : "";
  return fmt::format(
      "The game package is missing required Windows DLL dependencies: {}{}. The installation was stopped to avoid "
      "marking an incomplete game as installed. Ask the publisher to include these DLLs or document the required "
      "official runtime.",
      list, more);
}

// The Windows folder W, W\System32 and W\SysWOW64. A sub-folder that exists only in another
// letter case (Wine's prefix has "system32") is found by listing W, as Windows would match it.
std::vector<Path> system_folders(FileSystem& fs, const Path& windows) {
  std::vector<Path> folders{windows};
  // Filled at most once, and only when a spelling fails. A failed listing is stored as empty, so
  // it is not tried again for the second name.
  std::optional<std::vector<DirEntry>> listing;
  for (const char* name : {"System32", "SysWOW64"}) {
    Path folder = windows / name;
    if (auto status = fs.status(folder); !status || !status->is_directory()) {
      if (!listing) {
        auto entries = fs.list_directory(windows);
        listing = entries ? std::move(*entries) : std::vector<DirEntry>{};
      }
      auto found = find_name_ignoring_case(*listing, name, [&](const std::string& entry) {
        auto entry_status = fs.status(windows / entry);
        return entry_status && entry_status->is_directory();
      });
      if (found) folder = windows / *found;
    }
    // The folder is added even if it was not found; searching it later simply gives no match.
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace

std::optional<Path> DllSearch::find_in(const Path& folder, std::string_view name) {
  auto listing = listings_.find(folder);
  if (listing == listings_.end()) {
    // A folder that cannot be listed is skipped.
    auto entries = fs_.list_directory(folder);
    // A failed listing is cached as empty too, so an unreadable folder costs one attempt per
    // check.
    listing = listings_.emplace(folder, entries ? std::move(*entries) : std::vector<DirEntry>{}).first;
  }
  // A directory or a broken link that bears the name of a DLL does not count as a match.
  auto found = find_name_ignoring_case(listing->second, name, [&](const std::string& entry) {
    auto status = fs_.status(folder / entry);  // links followed
    return status && status->is_file();
  });
  if (!found) return std::nullopt;
  return folder / *found;
}

std::optional<Path> DllSearch::find_local(std::string_view name) {
  for (const auto& folder : local_)
    if (auto found = find_in(folder, name)) return found;
  return std::nullopt;
}

bool DllSearch::in_system_folders(std::string_view name) {
  for (const auto& folder : system_) {
    // The exact spelling is tried first because it needs no listing of a system folder, which can
    // be very large.
    auto exact = fs_.status(folder / std::string(name));
    if ((exact && exact->is_file()) || find_in(folder, name)) return true;
  }
  return false;
}

Status collect_missing_dlls(DllSearch& search, const Path& file, std::set<Path>& visited,
                            std::vector<std::string>& missing) {
  // An explicit stack in place of recursion: a long chain of DLLs cannot exhaust the thread's
  // stack, and names are met in the same order as a recursive walk would meet them.
  struct Frame {
    std::vector<std::string> names;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const Path& path) -> Status {
    auto canonical = search.fs().canonical(path);
    if (!canonical) return fail(fmt::format("Could not inspect {}: {}", path_text(path), canonical.error().message()));
    // Files are remembered by canonical path, so two links to one DLL count as one. A file seen
    // before succeeds without a new frame, which ends cycles such as a.dll to b.dll and back.
    if (!visited.insert(*canonical).second) return {};
    stack.push_back({TRY(imported_dll_names(search.fs(), path))});
    return {};
  };
  TRY(enter(file));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    // The name is copied and the position advanced before anything is entered. Entering a DLL may
    // grow the stack and move its frames, after which `frame` no longer refers to a valid element.
    std::string name(trim_unicode_whitespace(frame.names[frame.next++]));
    if (is_api_set_name(name)) continue;
    if (!is_bare_file_name(name)) {
      missing.push_back(std::move(name));
      continue;
    }
    if (auto local = search.find_local(name)) {
      // A match without the .dll extension, such as an imported tool.exe, satisfies the import but
      // its own imports are not followed.
      if (has_dll_extension(*local)) TRY(enter(*local));
      continue;
    }
    if (!search.in_system_folders(name)) missing.push_back(std::move(name));
  }
  return {};
}

Status require_windows_folder(const AppHandle& app) {
  if (windows_folder(*app.environment, *app.fs)) return {};
  return fail(fmt::format(
      "{} Install Wine and create its prefix (scripts/setup-wine does both), or set WINDIR to a Windows folder, "
      "then download the game again.",
      kNoWindowsFolderText));
}

Status check_dll_dependencies(const AppHandle& app, const Path& executable, const Path& staging) {
  // A bare "game.exe" has no parent path, and a root folder is its own parent; neither gives a
  // folder to search.
  if (!executable.has_parent_path() || executable.parent_path() == executable)
    return fail("The game's executable has no parent directory.");
  Path folder = executable.parent_path();
  std::vector<Path> local{folder};
  // The staging folder is searched second, for games whose executable lies in a sub-folder such as
  // bin. When both are the same folder it is listed once.
  if (path_components(folder.native()) != path_components(staging.native())) local.push_back(staging);

  auto windows = windows_folder(*app.environment, *app.fs);
  if (!windows) return fail(kNoWindowsFolderText);
  DllSearch search(*app.fs, std::move(local), system_folders(*app.fs, Path(*windows)));
  std::set<Path> visited;
  std::vector<std::string> missing;
  TRY(collect_missing_dlls(search, executable, visited, missing));
  if (missing.empty()) return {};
  return fail(missing_dlls_message(std::move(missing)));
}

}  // namespace ulvara
