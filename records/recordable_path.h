// The lists and records keep paths as UTF-8 text. A path whose bytes are not valid UTF-8 would
// be recorded with its invalid bytes replaced, and so name another place: the game could never
// be found again. Such a path is refused before anything is copied or written, and the text
// names the folder or file whose name is at fault (its invalid bytes shown as U+FFFD).
//
//   TRY(check_recordable_path(install_root, RecordedPath::folder));
#pragma once

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

enum class RecordedPath {
  folder,       // a folder the user chose or set
  file,         // a file the user chose
  data_folder,  // the launcher's data folder, from the environment
  game_file,    // a file found in a game's folder
  package_file, // a file of a downloaded package
};

Status check_recordable_path(const Path& path, RecordedPath what);

}  // namespace ulvara
