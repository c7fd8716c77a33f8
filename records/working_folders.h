// The names of the working folders that the folder operations keep beside what they change, so
// that a later run can tell what a killed operation left behind (library/folder_recovery.h):
//
//   in a game folder <root>/<slug>:
//     .{version}~installing-{pid}-{ns}   install: the package being extracted and checked
//     .{version}~previous-{pid}-{ns}     install: the replaced version folder, until the list names the new one
//     .{version}~restore-temp            restore: the backup's copy being made and checked
//     .{version}~previous                restore: the replaced version folder, until the list names the new one
//     .{version}~registering-{pid}-{ns}  register: the chosen folder's copy, until it takes the version's name
//     .{version}~deleting-{pid}-{ns}     a version folder being deleted
//   in an install or destination root:
//     .{slug}~uninstalling-{pid}-{ns}    uninstall: the game folder (or its link), until the list forgets the game
//     .{slug}~moving-{pid}-{ns}          move: the game folder's copy, until it takes the game's name
//     .{slug}~moved-{pid}-{ns}           move: the old game folder, until the list names the copy
//     .{slug}~deleting-{pid}-{ns}        a game folder being deleted
//     .{backup name}~backing-up-{pid}-{ns}  backup: the backup folder being made
//
// The "~" is no identifier's character, so no game's folder is ever taken for one of these.
// Earlier builds wrote "." in its place (".1.0.previous"); those names are still read, marked
// legacy, since such a folder may be the only copy of a version, but a game may also be
// recorded under such a name: the recovery never touches a legacy name that the list records.
//
// {pid}-{ns} is the run's suffix: the process identifier and the nanoseconds since 1970, which
// no later run repeats; a folder whose process still runs belongs to a running operation.
//
//   ActiveRun run = TRY(start_run());
//   Path staging = game_folder / working_folder_name(WorkingFolderKind::installing, version, &run.suffix());
//   if (auto found = parse_working_folder_name(name)) …
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

enum class WorkingFolderKind {
  installing,
  install_previous,
  restore_temp,
  restore_previous,
  registering,
  deleting,
  uninstalling,
  moving,
  moved,
  backing_up,
};

struct RunSuffix {
  uint32_t process_id = 0;
  unsigned __int128 nanoseconds = 0;

  std::string text() const;  // "{pid}-{ns}"
};

// One run of an operation in this process. While it lives, the folders named with its suffix
// belong to a running operation, which the recovery leaves alone; once it ends (also by an
// exception), they are leftovers like those of an ended process.
class ActiveRun {
 public:
  ActiveRun(ActiveRun&& other) noexcept;
  ActiveRun& operator=(ActiveRun&&) = delete;
  ~ActiveRun();
  const RunSuffix& suffix() const { return suffix_; }
  const RunSuffix* operator->() const { return &suffix_; }

 private:
  friend Result<ActiveRun> start_run();
  explicit ActiveRun(RunSuffix suffix);
  RunSuffix suffix_;
  bool active_ = true;
};

// A run of this process, now.
Result<ActiveRun> start_run();

// The restore's two names take no suffix; every other kind needs one.
std::string working_folder_name(WorkingFolderKind kind, std::string_view base, const RunSuffix* run = nullptr);

struct WorkingFolder {
  WorkingFolderKind kind;
  std::string base;                    // the version, slug or backup name it belongs to
  std::optional<uint32_t> process_id;  // of the run that made it; none for the restore's names
  std::string run;                     // "{pid}-{ns}", or empty
  bool legacy = false;                 // written by an earlier build: "." before the activity
};

// The name of another kind of working folder of the same base and run, in the same form.
std::string sibling_name(const WorkingFolder& folder, WorkingFolderKind kind);

std::optional<WorkingFolder> parse_working_folder_name(std::string_view name);

// True when the folder's run is one of this process that has not ended.
bool belongs_to_an_active_run(const WorkingFolder& folder);

inline bool is_working_folder_name(std::string_view name) { return parse_working_folder_name(name).has_value(); }

// Deletes a folder (or file, or link) so that a crash half way never leaves a part of it under
// its own name, where it could pass for a complete copy: one rename to
// ".{name}~deleting-{run}" beside it, then the deletion. Nothing there is no error. When the
// rename fails, nothing is deleted and its error is the answer.
SysStatus discard_folder(FileSystem& fs, const Path& folder);
// The same for `name` in a folder held open (`shown`: its path, for texts).
SysStatus discard_folder_at(FolderHandle& parent, std::string_view name, const Path& shown);

}  // namespace ulvara
