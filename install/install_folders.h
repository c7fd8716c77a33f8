// The folders of one installation run inside the game folder: the live install folder, the
// staging folder the package is extracted into, and the aside folder that holds the previous
// files of the same version while the new ones take their place (records/working_folders.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"
#include "records/working_folders.h"

namespace ulvara {

struct InstallFolders {
  Path install;  // <game folder>/<version>
  Path staging;  // <game folder>/.<version>~installing-<pid>-<ns>
  Path aside;    // <game folder>/.<version>~previous-<pid>-<ns>
};

InstallFolders install_folders(const Path& game_folder, std::string_view version, uint32_t process_id,
                               unsigned __int128 nanoseconds);

}  // namespace ulvara
