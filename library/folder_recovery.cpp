#include "library/folder_recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/path_components.h"
#include "platform/system_clock.h"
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
    std::vector<Path> all = roots();
    // Copies that the list already names take their places first, so that the judgements of
    // the second sweep see every recorded folder where the list says.
    for (const Path& root : all) recover_root(root, Phase::copies);
    for (const Path& root : all) recover_root(root, Phase::rest);
    recover_download_files();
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

  // The restore's names carry no run: judged only where a game of ours lives.
  bool restore_names_are_ours(const Path& root, const Path& game_folder, std::string_view slug) const {
    if (recorded_in(game_folder, slug)) return true;
    if (default_root_ && same_path(root.native(), default_root_->native())) return true;
    return std::any_of(scope_.game_folders.begin(), scope_.game_folders.end(),
                       [&](const Path& own) { return same_path(own.native(), game_folder.native()); });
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
    if (auto moved = fs_.rename_no_replace(from, to); !moved) {
      report_.left.push_back(fmt::format("{}: could not rename {} to {}: {}", why, path_text(from),
                                         path_text(to.filename()), moved.error().message()));
      return false;
    }
    report_.done.push_back(fmt::format("{}: renamed {} to {}", why, path_text(from), path_text(to.filename())));
    return true;
  }

  bool remove(const Path& path, std::string_view why) {
    if (auto removed = remove_tree(fs_, path); !removed) {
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
    if (!entries) return;
    std::vector<std::pair<std::string, WorkingFolder>> found;
    for (const auto& entry : *entries)
      if (auto parsed = parse_working_folder_name(entry.name)) found.emplace_back(entry.name, std::move(*parsed));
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
                              game_folder / working_folder_name(Kind::restore_temp, folder.base));
      } else if (folder.kind == Kind::install_previous && abandoned(folder)) {
        std::string staging = name;
        staging.replace(name.rfind(".previous-"), std::string_view(".previous-").size(), ".installing-");
        judge_replaced_folder(game_folder, slug, path, version, game_folder / staging);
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
    Path game_folder = root / std::string(slug);
    if (recorded_in(game_folder, slug) && !exists(game_folder) && !forget_game(game_folder, slug)) return;
    remove(aside, "an unfinished uninstallation");
  }

  // False when the list still names the game folder: the aside folder must then stay.
  bool forget_game(const Path& game_folder, std::string_view slug) {
    auto forgotten = [&]() -> Status {
      auto lock = TRY(lock_installed_games(app_));
      games_ = TRY(load_installed_games(app_));
      if (!recorded_in(game_folder, slug) || exists(game_folder)) return {};
      remove_games_with_slug(games_, slug);
      TRY(save_installed_games(app_, games_));
      report_.done.push_back(fmt::format("an unfinished uninstallation: {} left the list", slug));
      return {};
    }();
    if (forgotten) return true;
    report_.left.push_back(fmt::format("an unfinished uninstallation of {}: {}", slug, forgotten.error()));
    return false;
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
    if (!entry || game_files_present(fs_, *entry)) {
      discard(old_folder, "a finished move's old folder");
      return;
    }
    report_.left.push_back(fmt::format("an interrupted move: {} stays, the recorded copy of {} is not there",
                                       path_text(old_folder), slug));
  }

  void recover_root(const Path& root, Phase phase) {
    auto entries = fs_.list_directory(root);
    if (!entries) return;
    for (const auto& entry : *entries) {
      Path path = root / entry.name;
      if (!exists(path)) continue;  // moved by an earlier step of this pass
      auto parsed = parse_working_folder_name(entry.name);
      if (!parsed) {
        if (entry.kind == EntryKind::directory && validate_game_identifier(entry.name))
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

  // Install_game answers a recorded version with its executable present at once, so its part
  // and progress files can never be used again: the install was killed before deleting them.
  void recover_download_files() {
    auto data = app_.data_folder();
    if (!data) return;
    Path downloads = *data / "downloads";
    std::set<std::string> seen;
    for (const auto& game : games_) {
      if (!seen.insert(game.slug).second) continue;  // install_game looks at the first entry only
      if (download_in_use(game.slug)) continue;
      if (!validate_game_identifier(game.slug) || !validate_game_identifier(game.version)) continue;
      if (!game_files_present(fs_, game)) continue;
      std::string stem = fmt::format("{}-{}", game.slug, game.version);
      for (const std::string& name : {stem + ".zip.part", stem + ".progress", stem + ".progress.tmp"}) {
        Path path = downloads / name;
        if (exists(path)) remove(path, "a finished installation's download file");
      }
    }
  }

  const AppHandle& app_;
  FileSystem& fs_;
  const RecoveryScope& scope_;
  std::vector<InstalledGame> games_;
  std::optional<Path> default_root_;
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
  return Recovery(app, scope).run();
}

Result<GameFoldersLock> begin_folder_command(const AppHandle& app, const RecoveryScope& scope) {
  GameFoldersLock lock = TRY(lock_game_folders(app));
  recover_folder_operations(app, lock, scope);
  return lock;
}

Result<std::optional<RecoveryReport>> recover_at_start(const AppHandle& app, const RecoveryScope& scope) {
  auto lock = TRY(try_lock_game_folders(app));
  if (!lock) return std::optional<RecoveryReport>();
  return std::optional<RecoveryReport>(recover_folder_operations(app, *lock, scope));
}

}  // namespace ulvara
