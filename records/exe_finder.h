// Finding a game's executable and the program's shared orderings.
//
//   std::vector<Path> found;
//   TRY(collect_exe_files(fs, folder, found));
//   sort_exe_paths_by_depth(found, folder);   // found.front() is the executable choice
#pragma once

#include <string>
#include <vector>

#include "platform/expected.h"
#include "platform/file_system.h"
#include "records/installed_game.h"

namespace ulvara {

// Appends every file below `folder` whose extension is "exe" in any letter case, depth
// first in listing order; links to folders are followed, but a folder already being walked
// is not entered again. Fails with the system error text of a folder that cannot be listed.
Status collect_exe_files(FileSystem& fs, const Path& folder, std::vector<Path>& found);

bool has_exe_extension(std::string_view file_name);

// Shallowest first below `base`; equal depths by component names, byte by byte.
bool exe_path_depth_less(const Path& base, const Path& a, const Path& b);
void sort_exe_paths_by_depth(std::vector<Path>& paths, const Path& base);

// By version text, byte by byte.
void sort_game_versions(std::vector<GameVersionInfo>& versions);

// By name with ASCII capitals read as small letters.
bool dll_name_less(std::string_view a, std::string_view b);
void sort_dll_names(std::vector<std::string>& names);

}  // namespace ulvara
