/*
 * Builds the three paths of a run from one version and one run suffix, so its staging and aside
 * folders share a process id and time.
 */
#include "install/install_folders.h"

namespace ulvara {

InstallFolders install_folders(const Path& game_folder, std::string_view version, uint32_t process_id,
                               unsigned __int128 nanoseconds) {
  RunSuffix run{process_id, nanoseconds};
  return {game_folder / std::string(version),
          game_folder / working_folder_name(WorkingFolderKind::installing, version, &run),
          game_folder / working_folder_name(WorkingFolderKind::install_previous, version, &run)};
}

}  // namespace ulvara
