#include "library/folder_recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "library/folder_swaps.h"
#include "library/game_folder_removal.h"
#include "platform/path_components.h"
#include "platform/system_clock.h"
#include "records/download_file_names.h"
#include "records/download_settings.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

std::mutex& game_folders_mutex() {
  static std::mutex mutex;
  return mutex;
}

constexpr std::string_view kLockFile = "game-folders.lock";

struct DownloadsInUse {
  std::mutex mutex;
  std::multiset<std::string, std::less<>> slugs;
};

DownloadsInUse& downloads_in_use() {
  static DownloadsInUse in_use;
  return in_use;
}

bool download_in_use(std::string_view slug) {
  std::lock_guard lock(downloads_in_use().mutex);
  return downloads_in_use().slugs.contains(slug);
}

using Kind = WorkingFolderKind;

enum class Phase { copies, rest };

// One pass: what it knows of the list, and what it did.
class Recovery {
 public:
  Recovery(const AppHandle& app, const RecoveryScope& scope) : app_(app), fs_(*app.fs), scope_(scope) {}

  RecoveryReport run() {
    auto games = load_installed_games(app_);
    if (!games) {
      // Without the list nothing can be judged: nothing is touched.
      report_.left.push_back(fmt::format("Nothing was recovered: {}", games.error()));
      return std::move(report_);
    }
    games_ = std::move(*games);
    auto pending = load_pending_folder_work(app_);
    if (pending) noted_ = std::move(*pending);
    else report_.left.push_back(pending.error());
    std::vector<Path> all = roots();
    // Copies that the list already names take their places first, so that the judgements of
    // the second sweep see every recorded folder where the list says.
    for (const Path& root : all) recover_root(root, Phase::copies);
    for (const Path& root : all) recover_root(root, Phase::rest);
    recover_download_files();
    // Everything noted was searched: the record has served, unless something was left.
    if (pending && !noted_.empty() && report_.left.empty()) {
      if (auto cleared = save_pending_folder_work(app_, {}); !cleared) report_.left.push_back(cleared.error());
    }
    return std::move(report_);
  }

 private:
  // --- what is ours to judge

  // The default games folder, the configured install root, every recorded game's root and the
  // command's own roots, each once.
  std::vector<Path> roots() {
    std::vector<Path> found;
    if (auto data = app_.data_folder()) {
      default_root_ = *data / "games";
      found.push_back(*default_root_);
    }
    if (auto settings = load_download_settings(app_); settings && settings->installDirectory)
      found.emplace_back(*settings->installDirectory);
    for (const auto& game : games_)
      if (auto paths = resolve_managed_install(game); paths && paths->game_folder.is_absolute())
        found.push_back(paths->game_folder.parent_path());
    for (const auto& root : scope_.roots) found.push_back(root);
    for (const auto& root : noted_.roots) found.push_back(root);
    // A noted game folder's root is searched too.
    for (const auto& folder : noted_.game_folders) found.push_back(folder.parent_path());
    std::vector<Path> unique;
    for (const auto& root : found) {
      if (!root.is_absolute()) continue;  // never judged against the working folder
      auto same = [&](const Path& p) { return same_path(p.native(), root.native()); };
      if (std::none_of(unique.begin(), unique.end(), same)) unique.push_back(root);
    }
    return unique;
  }

  // The first entry of the slug, when its game folder is this one.
  const InstalledGame* recorded_in(const Path& game_folder, std::string_view slug) const {
    const InstalledGame* entry = find_game_by_slug(games_, slug);
    if (!entry) return nullptr;
    auto paths = resolve_managed_install(*entry);
    if (!paths || !same_path(paths->game_folder.native(), game_folder.native())) return nullptr;
    return entry;
  }

  // A game recorded by an earlier build may carry a name that reads as a working folder's
  // (".1.0.previous"): the folders that the list names are the game's, never leftovers.
  bool records_version_folder(const Path& game_folder, std::string_view version) const {
    return std::any_of(games_.begin(), games_.end(), [&](const InstalledGame& game) {
      auto paths = resolve_managed_install(game);
      return paths && game.version == version && same_path(paths->game_folder.native(), game_folder.native());
    });
  }
  bool records_game_folder(const Path& game_folder, std::string_view slug) const {
    return std::any_of(games_.begin(), games_.end(), [&](const InstalledGame& game) {
      auto paths = resolve_managed_install(game);
      return paths && game.slug == slug && same_path(paths->game_folder.native(), game_folder.native());
    });
  }

  // A folder that only the record may lead to: when it cannot be reached (a drive not plugged
  // in, a folder that cannot be read), what a command left there waits for a later start, so
  // the record must keep it.
  bool noted(const Path& folder) const {
    auto same = [&](const Path& known) { return same_path(known.native(), folder.native()); };
    return std::any_of(noted_.roots.begin(), noted_.roots.end(), same) ||
           std::any_of(noted_.game_folders.begin(), noted_.game_folders.end(), same) ||
           std::any_of(noted_.game_folders.begin(), noted_.game_folders.end(),
                       [&](const Path& game_folder) { return same(game_folder.parent_path()); });
  }
  void out_of_reach(const Path& folder, const SystemError& error) {
    report_.left.push_back(fmt::format("{} could not be searched ({}); it stays noted for a later start",
                                       path_text(folder), error.message()));
  }

  // The restore's names carry no run: judged only where a game of ours lives.
  bool restore_names_are_ours(const Path& root, const Path& game_folder, std::string_view slug) const {
    if (recorded_in(game_folder, slug)) return true;
    if (default_root_ && same_path(root.native(), default_root_->native())) return true;
    auto same = [&](const Path& own) { return same_path(own.native(), game_folder.native()); };
    return std::any_of(scope_.game_folders.begin(), scope_.game_folders.end(), same) ||
           std::any_of(noted_.game_folders.begin(), noted_.game_folders.end(), same);
  }

  // A folder of a run that ended: its process is gone, or it is this process and the run is
  // over. A running one is left alone. The restore's names carry no run: a restore holds the
  // game folders' lock for its whole run, and so does this pass.
  bool abandoned(const WorkingFolder& found) const {
    if (!found.process_id) return true;
    if (belongs_to_an_active_run(found)) return false;
    return *found.process_id == current_process_id() || !app_.processes->is_running(*found.process_id);
  }

  bool exists(const Path& path) const { return fs_.link_status(path).has_value(); }

  // The list names this version folder, and its executable is there: the operation that
  // replaced the folder had finished.
  bool recorded_and_present(const Path& game_folder, std::string_view slug, const Path& version_folder) const {
    const InstalledGame* entry = recorded_in(game_folder, slug);
    return entry && same_path(entry->installDir, version_folder.native()) && game_files_present(fs_, *entry);
  }

  // --- steps, each noted

  bool rename(const Path& from, const Path& to, std::string_view why) {
    if (auto moved = rename_no_replace_durably(fs_, from, to); !moved) {
      report_.left.push_back(fmt::format("{}: could not rename {} to {}: {}", why, path_text(from),
                                         path_text(to.filename()), moved.error().message()));
      return false;
    }
    report_.done.push_back(fmt::format("{}: renamed {} to {}", why, path_text(from), path_text(to.filename())));
    return true;
  }

  bool remove(const Path& path, std::string_view why) { return note_removal(path, why, remove_tree(fs_, path)); }

  // A game folder that an uninstallation took aside, or the link that stood for it; through a
  // link go the folders of `versions`, which the list recorded there.
  bool remove_uninstalled(const Path& aside, const Path& place, std::vector<std::string> versions,
                          std::string_view why) {
    auto removed = remove_game_folder_aside(app_, games_, aside, place, std::move(versions));
    if (!removed) {
      report_.left.push_back(fmt::format("{}: could not delete {}: {}", why, path_text(aside), removed.error()));
      return false;
    }
    report_.done.push_back(fmt::format("{}: deleted {}", why, path_text(aside)));
    return true;
  }

  bool note_removal(const Path& path, std::string_view why, const SysStatus& removed) {
    if (!removed) {
      report_.left.push_back(
          fmt::format("{}: could not delete {}: {}", why, path_text(path), removed.error().message()));
      return false;
    }
    report_.done.push_back(fmt::format("{}: deleted {}", why, path_text(path)));
    return true;
  }

  bool discard(const Path& path, std::string_view why) {
    if (auto removed = discard_folder(fs_, path); !removed) {
      report_.left.push_back(
          fmt::format("{}: could not delete {}: {}", why, path_text(path), removed.error().message()));
      return false;
    }
    report_.done.push_back(fmt::format("{}: deleted {}", why, path_text(path)));
    return true;
  }

  // --- the judgements

  // A replaced version folder (`aside`) beside its version folder; `scratch` is the working
  // name under which a new version folder leaves again when the operation is undone.
  void judge_replaced_folder(const Path& game_folder, std::string_view slug, const Path& aside, const Path& version,
                             const Path& scratch) {
    if (!exists(version)) {
      rename(aside, version, "an interrupted replacement, undone (the replaced folder is the only copy)");
      return;
    }
    if (recorded_and_present(game_folder, slug, version)) {
      discard(aside, "a finished replacement");
      return;
    }
    // Neither recorded nor put back: the new folder leaves, the replaced one comes back.
    constexpr std::string_view why = "an interrupted replacement, undone";
    if (exists(scratch) && !remove(scratch, why)) return;
    if (!rename(version, scratch, why)) return;
    if (!rename(aside, version, why)) return;
    remove(scratch, why);
  }

  // A copy that takes its final name only after the list names it (a registration's version
  // folder, a move's game folder): when the list names that place and nothing is there, the
  // command had saved the list and was killed before the rename, so the copy is complete and
  // takes its place; otherwise it was never recorded and goes.
  void finish_or_drop_copy(const Path& game_folder, std::string_view slug, const Path& copy, const Path& final_place,
                           std::string_view what) {
    const InstalledGame* entry = recorded_in(game_folder, slug);
    bool named = entry && (same_path(final_place.native(), game_folder.native()) ||
                           same_path(entry->installDir, final_place.native()));
    if (named && !exists(final_place)) {
      rename(copy, final_place, fmt::format("{}, recorded before it was killed", what));
      return;
    }
    remove(copy, fmt::format("{}, never recorded", what));
  }

  void recover_game_folder(const Path& root, const Path& game_folder, std::string_view slug, Phase phase) {
    auto entries = fs_.list_directory(game_folder);
    if (!entries) {
      if (phase == Phase::copies && noted(game_folder)) out_of_reach(game_folder, entries.error());
      return;
    }
    std::vector<std::pair<std::string, WorkingFolder>> found;
    for (const auto& entry : *entries) {
      auto parsed = parse_working_folder_name(entry.name);
      if (!parsed || (parsed->legacy && records_version_folder(game_folder, entry.name))) continue;
      found.emplace_back(entry.name, std::move(*parsed));
    }
    if (found.empty()) return;

    if (phase == Phase::copies) {
      for (const auto& [name, folder] : found)
        if (folder.kind == Kind::registering && abandoned(folder) && validate_game_identifier(folder.base))
          finish_or_drop_copy(game_folder, slug, game_folder / name, game_folder / folder.base,
                              "an interrupted registration's copy");
      return;
    }

    // Replaced folders first: a copy is never deleted before the folder it replaced is back.
    bool restore_names = restore_names_are_ours(root, game_folder, slug);
    for (const auto& [name, folder] : found) {
      Path path = game_folder / name;
      if (!exists(path) || !validate_game_identifier(folder.base)) continue;
      Path version = game_folder / folder.base;
      if (folder.kind == Kind::restore_previous && restore_names) {
        judge_replaced_folder(game_folder, slug, path, version,
                              game_folder / sibling_name(folder, Kind::restore_temp));
      } else if (folder.kind == Kind::install_previous && abandoned(folder)) {
        judge_replaced_folder(game_folder, slug, path, version, game_folder / sibling_name(folder, Kind::installing));
      }
    }
    for (const auto& [name, folder] : found) {
      Path path = game_folder / name;
      if (!exists(path)) continue;
      if (folder.kind == Kind::restore_temp && restore_names) remove(path, "an unfinished restore's copy");
      if (folder.kind == Kind::installing && abandoned(folder))
        remove(path, "an unfinished installation's staging folder");
      if (folder.kind == Kind::deleting && abandoned(folder)) remove(path, "an unfinished deletion");
    }
  }

  // The uninstall had moved the game folder aside: it finishes. The list is judged again as it
  // is under its lock, since an install task may have changed it meanwhile.
  void finish_uninstall(const Path& root, const Path& aside, std::string_view slug) {
    constexpr std::string_view why = "an unfinished uninstallation";
    Path game_folder = root / std::string(slug);
    if (!records_game_folder(game_folder, slug) || exists(game_folder)) {
      remove_uninstalled(aside, game_folder, {}, why);
      return;
    }
    auto removals = forget_game(game_folder, aside, slug);
    for (GameFolderRemoval& removal : removals) {
      if (auto removed = removal.remove(fs_); !removed)
        report_.left.push_back(fmt::format("{}: could not delete {}: {}", why, path_text(removal.place()),
                                           removed.error().message()));
      else report_.done.push_back(fmt::format("{}: deleted {}", why, path_text(removal.place())));
    }
  }

  // The list forgets the game whose folder was taken aside to `aside`, as the uninstall would
  // have: its other folders that the list named go too, each checked as the uninstall checks
  // it, and through a link the recorded versions are named for deletion first. Answers what is
  // to be deleted now; nothing when the list still names the game (the aside folder then stays).
  std::vector<GameFolderRemoval> forget_game(const Path& game_folder, const Path& aside, std::string_view slug) {
    constexpr std::string_view why = "an unfinished uninstallation";
    std::optional<ActiveRun> run;
    std::vector<GameFolderRemoval> removals;
    auto put_back = [&] {
      for (size_t i = 0; i < removals.size(); ++i) {
        // The game folder taken aside by the uninstall stays aside for a later pass.
        auto back = i == 0 ? removals[i].unname_versions() : removals[i].put_back(fs_);
        if (!back) report_.left.push_back(fmt::format("{}, put back: {}", why, back.error().message()));
      }
    };
    auto forgotten = [&]() -> Status {
      auto lock = TRY(lock_installed_games(app_));
      games_ = TRY(load_installed_games(app_));
      bool recorded = records_game_folder(game_folder, slug) && !exists(game_folder);
      removals.push_back(TRY(GameFolderRemoval::check_aside(
          app_, games_, aside, game_folder,
          recorded ? recorded_versions(games_, game_folder, slug) : std::vector<std::string>{})));
      if (!recorded) return {};
      if (auto named = removals.front().name_versions(); !named) {
        removals.clear();
        return named;
      }
      // Named for deletion before the list forgets them, as the uninstall names its folders.
      for (const auto& game : games_) {
        auto paths = resolve_managed_install(game);
        if (game.slug != slug || !paths || !paths->game_folder.is_absolute() ||
            same_path(paths->game_folder.native(), game_folder.native()) || !exists(paths->game_folder))
          continue;
        auto same = [&](const GameFolderRemoval& known) {
          return same_path(known.place().native(), paths->game_folder.native());
        };
        if (std::any_of(removals.begin(), removals.end(), same)) continue;
        // A link that is not the game's own (a drive plugged in since, holding the user's
        // files) is left as it is: only the game is forgotten.
        auto removal = GameFolderRemoval::check(app_, games_, paths->game_folder, slug);
        if (!removal) {
          report_.done.push_back(fmt::format("{}: {} stays: {}", why, path_text(paths->game_folder), removal.error()));
          continue;
        }
        if (!run) run.emplace(TRY(start_run()));
        Path other_aside = paths->game_folder.parent_path() /
                           working_folder_name(Kind::uninstalling, paths->game_folder.filename().native(), &run->suffix());
        if (auto taken = removal->take_aside(fs_, other_aside); !taken) {
          put_back();
          removals.clear();
          return fail(fmt::format("{} stays while the list names it: {}", path_text(paths->game_folder), taken.error()));
        }
        report_.done.push_back(fmt::format("{}: renamed {} to {}", why, path_text(paths->game_folder),
                                           path_text(other_aside.filename())));
        removals.push_back(std::move(*removal));
      }
      remove_games_with_slug(games_, slug);
      if (auto saved = save_installed_games(app_, games_); !saved) {
        put_back();
        removals.clear();
        return saved;
      }
      report_.done.push_back(fmt::format("{}: {} left the list", why, slug));
      return {};
    }();
    if (!forgotten) {
      report_.left.push_back(fmt::format("an unfinished uninstallation of {}: {}", slug, forgotten.error()));
      return {};
    }
    return removals;
  }

  // A moved game's old folder: back in its place while the list still names that place;
  // deleted once the list names the copy and the copy is there; else (the copy is not there)
  // it is the only complete copy and stays.
  void judge_moved_folder(const Path& root, const Path& old_folder, std::string_view slug) {
    Path game_folder = root / std::string(slug);
    if (recorded_in(game_folder, slug)) {
      if (!exists(game_folder)) rename(old_folder, game_folder, "an interrupted move, undone");
      else report_.left.push_back(fmt::format("an interrupted move: {} is not judged, since {} is in place",
                                              path_text(old_folder), path_text(game_folder)));
      return;
    }
    const InstalledGame* entry = find_game_by_slug(games_, slug);
    if (entry && fs_.link_status(old_folder).value_or(FileStatus{}).is_symlink()) {
      // Through a link only the versions that moved leave; the others stay where the list names them.
      if (!game_files_present(fs_, *entry)) {
        report_.left.push_back(fmt::format("an interrupted move: {} stays, the recorded copy of {} is not there",
                                           path_text(old_folder), slug));
        return;
      }
      std::vector<std::string> moved;
      std::vector<std::string> staying = recorded_versions(games_, game_folder, slug);
      if (auto copy = resolve_managed_install(*entry))
        for (std::string& version : recorded_versions(games_, copy->game_folder, slug))
          if (std::find(staying.begin(), staying.end(), version) == staying.end()) moved.push_back(std::move(version));
      remove_uninstalled(old_folder, game_folder, std::move(moved), "a finished move's old folder");
      return;
    }
    if (!entry || game_files_present(fs_, *entry)) {
      discard(old_folder, "a finished move's old folder");
      return;
    }
    report_.left.push_back(fmt::format("an interrupted move: {} stays, the recorded copy of {} is not there",
                                       path_text(old_folder), slug));
  }

  // A real folder; or a link that the list records as the game's folder (a game kept on
  // another drive) and that passes the check of such links: what a command left inside it is
  // finished or undone as in a real folder. A link that leads nowhere is entered as a folder out
  // of reach; one refused by the check is left, and said so.
  bool enters_game_folder(const DirEntry& entry, const Path& path, Phase phase) {
    if (entry.kind == EntryKind::directory) return true;
    if (entry.kind != EntryKind::symlink || !records_game_folder(path, entry.name)) return false;
    if (!fs_.status(path)) return true;
    if (auto checked = check_game_folder_link(app_, games_, path, entry.name); !checked) {
      if (phase == Phase::copies)
        report_.left.push_back(fmt::format("{} was not searched: {}", path_text(path), checked.error()));
      return false;
    }
    return true;
  }

  void recover_root(const Path& root, Phase phase) {
    auto entries = fs_.list_directory(root);
    if (!entries) {
      if (phase == Phase::copies && noted(root)) out_of_reach(root, entries.error());
      return;
    }
    for (const auto& entry : *entries) {
      Path path = root / entry.name;
      if (!exists(path)) continue;  // moved by an earlier step of this pass
      auto parsed = parse_working_folder_name(entry.name);
      if (!parsed || (parsed->legacy && records_game_folder(path, entry.name))) {
        if (validate_game_identifier(entry.name) && enters_game_folder(entry, path, phase))
          recover_game_folder(root, path, entry.name, phase);
        continue;
      }
      if (!abandoned(*parsed)) continue;
      bool slug_named = validate_game_identifier(parsed->base).has_value();
      if (phase == Phase::copies) {
        if (parsed->kind == Kind::moving && slug_named)
          finish_or_drop_copy(root / parsed->base, parsed->base, path, root / parsed->base,
                              "an interrupted move's copy");
        continue;
      }
      switch (parsed->kind) {
        case Kind::uninstalling:
          if (slug_named) finish_uninstall(root, path, parsed->base);
          break;
        case Kind::moved:
          if (slug_named) judge_moved_folder(root, path, parsed->base);
          break;
        case Kind::deleting:
          remove(path, "an unfinished deletion");
          break;
        case Kind::backing_up:
          remove(path, "an unfinished backup");
          break;
        default:
          break;
      }
    }
  }

  // The download files that no download can resume (records/download_file_names.h tells a
  // file's game and version by its name): the page resumes one download a game, of the version
  // it asks for then, and starts a game's download afresh where that version has no part file.
  void recover_download_files() {
    auto data = app_.data_folder();
    if (!data) return;
    Path downloads = *data / "downloads";
    remove_downloads_of_recorded_versions(downloads);
    remove_downloads_of_older_versions(downloads);
  }

  // Install_game answers a recorded version with its executable present at once, so its part
  // and progress files can never be used again: the install was killed before deleting them.
  void remove_downloads_of_recorded_versions(const Path& downloads) {
    std::set<std::string> seen;
    for (const auto& game : games_) {
      if (!seen.insert(game.slug).second) continue;  // install_game looks at the first entry only
      if (download_in_use(game.slug)) continue;
      if (!validate_game_identifier(game.slug) || !validate_game_identifier(game.version)) continue;
      if (!game_files_present(fs_, game)) continue;
      for (DownloadFileKind kind : kDownloadFileKinds) {
        Path path = downloads / download_file_name(kind, game.slug, game.version);
        if (exists(path)) remove(path, "a finished installation's download file");
      }
    }
  }

  // Of a game's downloads only the one whose part file was written last can be the one the page
  // asks for (a download of one version removes the files of the others: these are what a
  // failed removal or an earlier build left); a progress file without its part file serves no
  // download either. Parts written at the same instant all stay: none is known to be older.
  void remove_downloads_of_older_versions(const Path& downloads) {
    auto entries = fs_.list_directory_with_status(downloads);
    if (!entries) return;
    struct Version {
      std::vector<std::string> files;
      std::optional<std::chrono::system_clock::time_point> part_written;
    };
    std::map<std::string, std::map<std::string, Version>> games;  // by slug, then version
    for (const auto& entry : *entries) {
      auto owner = parse_download_file_name(entry.name);
      if (!owner || !entry.status.is_file() || download_in_use(owner->slug)) continue;
      Version& version = games[owner->slug][owner->version];
      version.files.push_back(entry.name);
      if (owner->kind == DownloadFileKind::part) version.part_written = entry.status.modified;
    }
    for (const auto& [slug, versions] : games) {
      std::optional<std::chrono::system_clock::time_point> newest;
      for (const auto& [text, version] : versions)
        if (version.part_written && (!newest || *version.part_written > *newest)) newest = version.part_written;
      for (const auto& [text, version] : versions) {
        if (version.part_written && version.part_written == newest) continue;
        for (const auto& file : version.files)
          remove(downloads / file, version.part_written ? "an older version's download file"
                                                        : "a download file without its part file");
      }
    }
  }

  const AppHandle& app_;
  FileSystem& fs_;
  const RecoveryScope& scope_;
  std::vector<InstalledGame> games_;
  std::optional<Path> default_root_;
  RecoveryScope noted_;  // by the pending-work record
  RecoveryReport report_;
};

}  // namespace

DownloadFilesInUse::DownloadFilesInUse(std::string slug) : slug_(std::move(slug)) {
  std::lock_guard lock(downloads_in_use().mutex);
  downloads_in_use().slugs.insert(slug_);
}

DownloadFilesInUse::~DownloadFilesInUse() {
  std::lock_guard lock(downloads_in_use().mutex);
  downloads_in_use().slugs.erase(downloads_in_use().slugs.find(slug_));
}

Result<GameFoldersLock> lock_game_folders(const AppHandle& app) {
  return lock_data_file(app, game_folders_mutex(), kLockFile);
}

Result<std::optional<GameFoldersLock>> try_lock_game_folders(const AppHandle& app) {
  return try_lock_data_file(app, game_folders_mutex(), kLockFile);
}

RecoveryReport recover_folder_operations(const AppHandle& app, const GameFoldersLock&, const RecoveryScope& scope) {
  // Its renames put folders back or aside.
  FolderSwap pass = begin_folder_swap();
  return Recovery(app, scope).run();
}

FolderCommand::FolderCommand(const AppHandle& app, GameFoldersLock lock, RecoveryScope earlier)
    : app_(&app), lock_(std::move(lock)), earlier_(std::move(earlier)), noted_(earlier_) {}

FolderCommand::FolderCommand(FolderCommand&& other) noexcept
    : app_(other.app_),
      lock_(std::move(other.lock_)),
      earlier_(std::move(other.earlier_)),
      noted_(std::move(other.noted_)),
      keep_noted_(other.keep_noted_),
      active_(std::exchange(other.active_, false)) {}

FolderCommand::~FolderCommand() {
  // Under the lock still (members go after this body). Nothing may escape a destructor: should
  // this fail, the next pass merely searches the noted folders once more.
  if (!active_ || noted_ == earlier_ || keep_noted_) return;
  try {
    (void)save_pending_folder_work(*app_, earlier_);
  } catch (...) {
  }
}

void FolderCommand::clean_up(const SysStatus& step) {
  if (!step) keep_noted();
}

Status FolderCommand::note(const RecoveryScope& more) {
  RecoveryScope noted = noted_;
  auto default_root = app_->data_folder();
  auto always_searched = [&](const Path& folder) {
    return !folder.is_absolute() || (default_root && same_path(folder.native(), (*default_root / "games").native()));
  };
  for (const Path& root : more.roots)
    if (!always_searched(root)) add_to_scope(noted, {.roots = {root}});
  for (const Path& folder : more.game_folders)
    if (!always_searched(folder.parent_path())) add_to_scope(noted, {.game_folders = {folder}});
  if (noted == noted_) return {};
  TRY(save_pending_folder_work(*app_, noted));
  noted_ = std::move(noted);
  return {};
}

Result<FolderCommand> begin_folder_command(const AppHandle& app, const RecoveryScope& scope) {
  GameFoldersLock lock = TRY(lock_game_folders(app));
  recover_folder_operations(app, lock, scope);
  // What the pass could not finish stays noted beside this command's own folders.
  RecoveryScope earlier = load_pending_folder_work(app).value_or(RecoveryScope{});
  FolderCommand command(app, std::move(lock), std::move(earlier));
  // One not made yet is noted by the command once it has made it.
  RecoveryScope existing;
  auto there = [&](const Path& folder) { return app.fs->link_status(folder).has_value(); };
  std::copy_if(scope.roots.begin(), scope.roots.end(), std::back_inserter(existing.roots), there);
  std::copy_if(scope.game_folders.begin(), scope.game_folders.end(), std::back_inserter(existing.game_folders), there);
  TRY(command.note(existing));
  return command;
}

Result<std::optional<RecoveryReport>> recover_at_start(const AppHandle& app, const RecoveryScope& scope) {
  auto lock = TRY(try_lock_game_folders(app));
  if (!lock) return std::optional<RecoveryReport>();
  return std::optional<RecoveryReport>(recover_folder_operations(app, *lock, scope));
}

}  // namespace ulvara
