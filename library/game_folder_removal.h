// Deleting a game's folders, also where a game folder is a link to a folder elsewhere (a game
// kept on another drive). Through such a link only what the list records goes: the version
// folders that it records for the game there and the working folders of those versions
// (records/working_folders.h); everything else stays, and so does the link while its folder
// holds anything. The link is checked first and the folder it leads to is held open from then
// on: what is deleted is the folder that was checked, never what the path names later.
//
//   auto removal = TRY(GameFolderRemoval::check(app, games, game_folder, slug));
//   TRY(removal.take_aside(fs, aside));   // before the list forgets the game
//   … the list's save; when it fails: removal.put_back(fs) …
//   if (auto removed = removal.remove(fs); !removed) …
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/expected.h"
#include "platform/file_system.h"
#include "records/installed_game.h"
#include "records/working_folders.h"

namespace ulvara {

// A game folder that is a link, checked: the folder it leads to, held open.
struct CheckedGameFolderLink {
  Path target;                        // where it led when checked, for texts
  FileStatus link;                    // the link itself: another link put in its place differs
  FileStatus identity;                // the folder it leads to
  std::unique_ptr<FolderHandle> folder;  // that folder
};

// Refuses a game folder that is a link to a folder which is not the game's own: one not named
// after the slug, or one that is or holds the home folder, the launcher's data folder, the
// default games folder, the download settings' install root or a root of a game that `games`
// records (among them the link's own). Nothing for a game folder that is no link. The refusal:
// "Could not remove the managed game folder: it is a link to {target}, which is not this
// game's own folder".
Result<std::optional<CheckedGameFolderLink>> check_game_folder_link(const AppHandle& app,
                                                                    const std::vector<InstalledGame>& games,
                                                                    const Path& game_folder, std::string_view slug);

// The versions that `games` records for the slug in this game folder.
std::vector<std::string> recorded_versions(const std::vector<InstalledGame>& games, const Path& game_folder,
                                           std::string_view slug);

// Deletes in a linked game folder's folder the folders of `versions` and their working
// folders, and the version folders that an operation of `run` named for deletion there
// (".{version}~deleting-{run}": an uninstallation that the list has forgotten). Answers
// whether anything else is left there.
SysResult<bool> remove_recorded_versions(FolderHandle& folder, const Path& shown, std::vector<std::string> versions,
                                         std::string_view run = {});

// Through the link at `aside` (taken aside from `place`) whose folder `link` holds: the folders
// of `versions` go as above, then the link, or it goes back to `place` while its folder holds
// anything else and the link still leads there. When the link at `aside` is not the one
// checked, nothing is deleted through it.
SysStatus remove_through_link(FileSystem& fs, CheckedGameFolderLink& link, const Path& aside, const Path& place,
                              std::vector<std::string> versions);

// One game folder of an uninstallation, checked before it leaves its place.
class GameFolderRemoval {
 public:
  static Result<GameFolderRemoval> check(const AppHandle& app, const std::vector<InstalledGame>& games,
                                         const Path& game_folder, std::string_view slug);
  // One that an operation took aside earlier, as the recovery finds it at `aside`, checked as
  // above (the slug is `place`'s name); through a link go the folders of `versions`.
  static Result<GameFolderRemoval> check_aside(const AppHandle& app, const std::vector<InstalledGame>& games,
                                               const Path& aside, const Path& place, std::vector<std::string> versions);

  // The game folder goes to `aside` (a working name of a run in its root) in one rename. A link
  // that is not the one checked any more goes back, and is refused. Through a link the recorded
  // version folders then take deleting names of that run (name_versions).
  Status take_aside(FileSystem& fs, const Path& aside);
  // Through a link, the recorded version folders take the deleting names of the aside's run, so
  // that a recovery that finds the list without the game still knows them.
  Status name_versions();
  // Undoes name_versions.
  SysStatus unname_versions();
  // Undoes take_aside.
  SysStatus put_back(FileSystem& fs);
  // Once the list forgot the game: a folder goes whole; through a link, what the list
  // recorded goes, and the link once its folder holds nothing else (else it goes back).
  SysStatus remove(FileSystem& fs);
  const Path& place() const { return place_; }

 private:
  GameFolderRemoval(Path place, std::optional<CheckedGameFolderLink> link, std::vector<std::string> versions)
      : place_(std::move(place)), link_(std::move(link)), versions_(std::move(versions)) {}
  Path place_, aside_;
  std::optional<CheckedGameFolderLink> link_;
  std::vector<std::string> versions_;
  std::vector<std::pair<std::string, std::string>> named_;  // a version folder, its deleting name
};

// A game folder that an uninstallation or a move took aside, as the recovery finds it: a
// folder goes whole; a link is checked as above (the slug is `place`'s name), and through it
// go the folders of `versions` with their working folders and the version folders the
// operation named for deletion; then the link, or it goes back to `place` while its folder
// holds anything else. A link that leads nowhere simply goes. Nothing at `aside` is no error.
Status remove_game_folder_aside(const AppHandle& app, const std::vector<InstalledGame>& games, const Path& aside,
                                const Path& place, std::vector<std::string> versions);

}  // namespace ulvara
