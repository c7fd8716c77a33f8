#include "install/install_folders.h"

#include <fmt/format.h>

#include "platform/system_clock.h"

namespace ulvara {
namespace {

std::string decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

InstallFolders install_folders(const Path& game_folder, std::string_view version, uint32_t process_id,
                               unsigned __int128 nanoseconds) {
  std::string suffix = fmt::format("{}-{}", process_id, decimal(nanoseconds));
  return {game_folder / std::string(version), game_folder / fmt::format(".{}.installing-{}", version, suffix),
          game_folder / fmt::format(".{}.previous-{}", version, suffix)};
}

Result<InstallFolders> choose_install_folders(const Path& game_folder, std::string_view version) {
  unsigned __int128 now = TRY(nanoseconds_since_1970());
  return install_folders(game_folder, version, current_process_id(), now);
}

}  // namespace ulvara
