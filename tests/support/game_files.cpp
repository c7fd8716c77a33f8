#include "tests/support/game_files.h"

#include "tests/support/temp_folder.h"

namespace ulvara::testing {

InstalledGame write_game_files(const std::filesystem::path& root, const std::string& slug, const std::string& version,
                               const GameFileContents& files, const std::string& executable) {
  std::filesystem::path folder = root / slug / version;
  std::filesystem::create_directories(folder);
  for (const auto& [relative, contents] : files) write_file(folder / relative, contents);
  return {slug, slug + " title", version, folder.string(), (folder / executable).string()};
}

GameFileContents folder_snapshot(const std::filesystem::path& folder) {
  GameFileContents snapshot;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string relative = std::filesystem::relative(it->path(), folder).string();
    if (it->is_symlink()) snapshot[relative] = "<link>";
    else if (it->is_directory()) snapshot[relative] = "<folder>";
    else snapshot[relative] = read_file(it->path());
  }
  return snapshot;
}

}  // namespace ulvara::testing
