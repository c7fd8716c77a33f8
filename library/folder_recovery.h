// Finishing or undoing what a killed folder operation left behind, judged from
// installed_games.json and the working-folder names the operations use
// (records/working_folders.h), so that every game is either recorded with a complete folder or
// not recorded at all, and no leftover of ours stays for good. It runs when the program starts
// (the launcher and ulvara-cmd) and before every folder command on a game, under the game
// folders' lock, which every folder command and the install's swap hold for their whole run.
//
//   auto lock = TRY(begin_folder_command(app, {.roots = {destination_root}}));
//   … the command's own steps …
//
// What it does, in every known root (the default `games` folder, the download settings'
// installDirectory, the root of every recorded game, the command's own destination, and the
// folders that the pending-work record notes), and inside a game folder there that is a link
// the list records, once the link passes check_game_folder_link (library/game_folder_removal.h):
// - `.{v}~registering-{run}` and `.{slug}~moving-{run}`, a copy that takes its final name only
//   after the list names it: renamed into place when the list names that place and nothing is
//   there (the command was killed between the save and the rename); else deleted.
// - `.{v}~previous` (restore) and `.{v}~previous-{run}` (install), a replaced version folder:
//   put back when the version folder is missing (it is then the only copy); deleted when the
//   list names the version folder and its executable is there (the operation had finished);
//   otherwise the operation is undone: the new version folder leaves, the old one comes back.
// - `.{slug}~moved-{run}`, a moved game's old folder: put back while the list names its place
//   and nothing is there; deleted once the list names a copy whose executable is there (a
//   link: through it the versions that moved, as the move deletes them); else left (it may be
//   the only complete copy).
// - `.{v}~restore-temp`, `.{v}~installing-{run}`, `.{backup}~backing-up-{run}`: copies that
//   were never recorded; deleted (the backup or the package is still the complete source).
// - `.{name}~deleting-{run}`: deleted.
// - `.{slug}~uninstalling-{run}`: the game's entries leave the list when they still name the
//   missing game folder (its other folders that the list names go too, each checked as the
//   uninstall checks it: a link that is not the game's own stays as it is); then the folder is
//   deleted, or, for a game folder that was a link, what the uninstall deletes through it: the
//   versions the list recorded there, or that the uninstall named for deletion with its run
//   (library/game_folder_removal.h).
// - the download's part and progress files of a version that the list records with its
//   executable present (install_game answers such a version at once, so they are never used).
// What it leaves: the folders of a run that still runs (in another process, or an ActiveRun of
// this one: records/working_folders.h), the restore's fixed names in a game folder that is
// neither recorded nor under the default root nor the command's own nor noted, anything not
// named as ours, whatever a failed step could not move or delete, and a noted folder that it
// cannot reach (a drive not plugged in, a folder it may not read); each is listed in `left`,
// and the record then keeps its folders for the next pass. While it runs, list reads that find
// a game missing wait for it (library/folder_swaps.h). A folder that the list records is never a
// leftover, whatever its name (records/working_folders.h: names of earlier builds). It never deletes a folder that it
// might have to put back: such folders are deleted only after one rename to
// `.{name}~deleting-{run}`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "library/pending_folder_work.h"
#include "records/data_folder_lock.h"

namespace ulvara {

using GameFoldersLock = DataFolderLock;

// The right to change game folders, in this process and across processes.
Result<GameFoldersLock> lock_game_folders(const AppHandle& app);
Result<std::optional<GameFoldersLock>> try_lock_game_folders(const AppHandle& app);

struct RecoveryReport {
  std::vector<std::string> done;  // what was finished or undone
  std::vector<std::string> left;  // what could not be, and why
};

// The pass itself; the caller holds the game folders' lock.
RecoveryReport recover_folder_operations(const AppHandle& app, const GameFoldersLock& held,
                                         const RecoveryScope& scope = {});

// Marks a game's download files as used by a running download or installation of this process,
// for as long as it lives: the pass leaves them.
class DownloadFilesInUse {
 public:
  explicit DownloadFilesInUse(std::string slug);
  DownloadFilesInUse(const DownloadFilesInUse&) = delete;
  DownloadFilesInUse& operator=(const DownloadFilesInUse&) = delete;
  ~DownloadFilesInUse();

 private:
  std::string slug_;
};

// A folder command's right to change game folders, with the folders it works in noted in the
// pending-work record (library/pending_folder_work.h) until it ends.
class FolderCommand {
 public:
  FolderCommand(FolderCommand&& other) noexcept;
  FolderCommand& operator=(FolderCommand&&) = delete;
  // The record goes back to what earlier runs left in it (most often: it goes).
  ~FolderCommand();
  // Notes more folders, durably, before the command touches them. A folder must exist: the
  // record keeps a noted folder that a later start cannot reach, so a command notes the folder
  // it makes once it has made it.
  Status note(const RecoveryScope& more);
  // A clean-up step of the command: when it failed, something of the command may be left, so
  // its folders stay noted after it ends, for the recovery of a later start.
  void clean_up(const SysStatus& step);
  void keep_noted() { keep_noted_ = true; }
  const GameFoldersLock& lock() const { return lock_; }

 private:
  friend Result<FolderCommand> begin_folder_command(const AppHandle&, const RecoveryScope&);
  FolderCommand(const AppHandle& app, GameFoldersLock lock, RecoveryScope earlier);
  const AppHandle* app_;
  GameFoldersLock lock_;
  RecoveryScope earlier_;  // what the pass could not finish
  RecoveryScope noted_;    // earlier_ and this command's folders
  bool keep_noted_ = false;
  bool active_ = true;
};

// The lock, then the pass (which searches `scope` too), then those of the command's own
// folders noted that exist already: the start of every folder command.
Result<FolderCommand> begin_folder_command(const AppHandle& app, const RecoveryScope& scope = {});

// At start-up: the pass, unless another process holds the lock now (that process, or the
// next folder command, recovers instead). None when it was skipped.
Result<std::optional<RecoveryReport>> recover_at_start(const AppHandle& app, const RecoveryScope& scope = {});

}  // namespace ulvara
