// Making a folder with its missing parents so that a command which fails later can remove
// again exactly what it made, and nothing that was there before:
//
//   std::vector<Path> made = TRY(make_directories_durably(fs, game_folder));
//   … a step fails …
//   remove_made_folders(fs, made);
#pragma once

#include <vector>

#include "platform/file_system.h"

namespace ulvara {

// As create_directories_durably (file_system.h), answering the folders it made, the deepest
// first.
SysResult<std::vector<Path>> make_directories_durably(FileSystem& fs, const Path& path);

// Removes those of `made` that are empty, the deepest first, up to the first that holds
// something (another command's folder, or what a failed clean-up left); never an error.
void remove_made_folders(FileSystem& fs, const std::vector<Path>& made);

}  // namespace ulvara
