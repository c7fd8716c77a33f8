// The folders of one installation run inside the game folder: the live install folder, the
// staging folder the package is extracted into, and the aside folder that holds the previous
// files of the same version while the new ones take their place.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

struct InstallFolders {
  Path install;  // <game folder>/<version>
  Path staging;  // <game folder>/.<version>.installing-<pid>-<ns>
  Path aside;    // <game folder>/.<version>.previous-<pid>-<ns>
};

InstallFolders install_folders(const Path& game_folder, std::string_view version, uint32_t process_id,
                               unsigned __int128 nanoseconds);

// The same, with this process's identifier and the time now.
Result<InstallFolders> choose_install_folders(const Path& game_folder, std::string_view version);

}  // namespace ulvara
