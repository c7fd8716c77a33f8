/*
 * Lays out one installed game under a root folder and returns the record whose folder and
 * executable paths point into it.
 */
#include "tests/support/game_files.h"

#include "tests/support/temp_folder.h"

namespace ulvara::testing {

InstalledGame write_game_files(const std::filesystem::path& root, const std::string& slug, const std::string& version,
                               const GameFileContents& files, const std::string& executable) {
  std::filesystem::path folder = root / slug / version;
  // Needed when `files` is empty: the version folder must exist even then.
  std::filesystem::create_directories(folder);
  for (const auto& [relative, contents] : files) write_file(folder / relative, contents);
  return {slug, slug + " title", version, folder.string(), (folder / executable).string()};
}

}  // namespace ulvara::testing
