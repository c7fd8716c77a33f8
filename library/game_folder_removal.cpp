/*
 * Removes a game's folder in steps that can be undone until the deletion starts, whether the path
 * is a real folder or a symbolic link to one. A check resolves the link, compares its target with
 * folders that must survive and opens it; the entry is then renamed aside, and deleted last.
 * GameFolderRemoval carries the state between these steps: the checked link, the versions, the
 * aside path and the names given so far. A plain folder goes as one tree, while behind a link
 * entries are matched by name.
 */
#include "library/game_folder_removal.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/path_components.h"
#include "records/download_settings.h"
#include "records/game_rules.h"

namespace ulvara {
namespace {

constexpr std::string_view kRefusal = "Could not remove the managed game folder: ";

// An inode number is unique only within its device, so both must match. A rename keeps both, which
// lets a link be recognised after it has moved aside.
bool same_object(const FileStatus& a, const FileStatus& b) { return a.device == b.device && a.inode == b.inode; }

// The working folders that an install, restore, registration or deletion keeps in a game folder
// for one of its versions (records/working_folders.h).
std::optional<std::string> version_of_working_folder(std::string_view name) {
  auto found = parse_working_folder_name(name);
  if (!found) return std::nullopt;
  switch (found->kind) {
    case WorkingFolderKind::installing:
    case WorkingFolderKind::install_previous:
    case WorkingFolderKind::restore_temp:
    case WorkingFolderKind::restore_previous:
    case WorkingFolderKind::registering:
    case WorkingFolderKind::deleting:
      return found->base;
    // Kinds such as moving and moved are built from a slug, so their base must not be compared
    // with version names; such an entry counts as something else.
    default:
      return std::nullopt;
  }
}

// The folders no link of a game folder may lead to or hold: emptying it would reach the user's
// own files, the launcher's data or other games.
std::vector<Path> guarded_folders(const AppHandle& app, const std::vector<InstalledGame>& games) {
  std::vector<Path> guarded;
  if (auto home = app.environment->get("HOME"); home && Path(*home).is_absolute()) guarded.emplace_back(*home);
  if (auto data = app.data_folder()) {
    guarded.push_back(*data);
    guarded.push_back(*data / "games");
  }
  // The root above each game is guarded, not the game folder: a recorded link resolves to the
  // target itself, so guarding it would refuse every link that is checked. Entries whose paths do
  // not resolve add no guard.
  for (const InstalledGame& game : games)
    if (auto paths = resolve_managed_install(game); paths && paths->game_folder.is_absolute())
      guarded.push_back(paths->game_folder.parent_path());
  return guarded;
}

}  // namespace

Result<std::optional<CheckedGameFolderLink>> check_game_folder_link(const AppHandle& app,
                                                                    const std::vector<InstalledGame>& games,
                                                                    const Path& game_folder, std::string_view slug) {
  FileSystem& fs = *app.fs;
  auto link = fs.link_status(game_folder);
  if (!link || !link->is_symlink()) return std::nullopt;
  auto refused = [](std::string_view reason) { return fail(fmt::format("{}{}", kRefusal, reason)); };
  auto target = fs.canonical(game_folder);
  if (!target) return refused(target.error().message());
  auto not_own = [&] {
    return refused(fmt::format("it is a link to {}, which is not this game's own folder", path_text(*target)));
  };
  // For the slug space-miner, a link to /mnt/big/space-miner passes this test and one to /mnt/big
  // does not.
  if (target->filename() != slug) return not_own();
  std::vector<Path> guarded = guarded_folders(app, games);
  guarded.push_back(game_folder.parent_path());
  auto settings = load_download_settings(app);
  if (!settings) return refused(settings.error());
  if (settings->installDirectory) guarded.emplace_back(*settings->installDirectory);
  for (const Path& folder : guarded) {
    if (!folder.is_absolute()) continue;
    // The target is canonical, so each guard is resolved too; a guard reached through another link
    // would otherwise never match. One that cannot be resolved refuses the whole check.
    auto resolved = canonical_of_future_path(fs, folder);
    if (!resolved) return refused(resolved.error().message());
    // Only a guard at or below the target refuses. With the target /mnt/games/space-miner, the
    // guard /mnt/games is fine, but /mnt/games/space-miner/data is not.
    if (path_lies_in(resolved->native(), target->native())) return not_own();
  }
  // The folder checked is held from now on; it must be the one the link leads to now, and no
  // link itself.
  auto folder = fs.open_directory(*target, /*follow_last=*/false);
  if (!folder) return refused(folder.error().message());
  auto identity = (*folder)->status();
  if (!identity) return refused(identity.error().message());
  // This status follows the link again: if it was redirected after the path was resolved, the
  // object found differs from the one held open.
  auto led_to = fs.status(game_folder);
  if (!led_to || !same_object(*led_to, *identity)) return not_own();
  return CheckedGameFolderLink{std::move(*target), *link, *identity, std::move(*folder)};
}

std::vector<std::string> recorded_versions(const std::vector<InstalledGame>& games, const Path& game_folder,
                                           std::string_view slug) {
  std::vector<std::string> versions;
  for (const InstalledGame& game : games) {
    auto paths = resolve_managed_install(game);
    // The slug alone is not enough, since the same game may be recorded in another root, and those
    // versions must not be deleted here.
    if (game.slug == slug && paths && same_path(paths->game_folder.native(), game_folder.native()))
      versions.push_back(game.version);
  }
  return versions;
}

SysResult<bool> remove_recorded_versions(FolderHandle& folder, const Path& shown, std::vector<std::string> versions,
                                         std::string_view run) {
  auto entries = folder.list();
  if (!entries) return std::unexpected(entries.error());
  // What an uninstallation named for deletion is known by its run once the list forgot it.
  for (const DirEntry& entry : *entries)
    if (auto found = parse_working_folder_name(entry.name);
        found && !run.empty() && found->kind == WorkingFolderKind::deleting && found->run == run)
      versions.push_back(found->base);
  auto recorded = [&](std::string_view version) {
    return std::find(versions.begin(), versions.end(), version) != versions.end();
  };
  bool holds_others = false;
  for (const DirEntry& entry : *entries) {
    SysStatus removed;
    // A plain file that merely bears a version's name is not taken for one; it counts as something
    // else and keeps the link alive.
    if (recorded(entry.name) && entry.kind == EntryKind::directory) {
      // A version folder leaves its name first, so that no half of it passes for a version.
      removed = discard_folder_at(folder, entry.name, shown / entry.name);
    } else if (auto version = version_of_working_folder(entry.name); version && recorded(*version)) {
      // A working name cannot pass for a version, so this tree is deleted where it stands, without
      // a rename first.
      removed = remove_tree_at(folder, entry.name, shown / entry.name);
    } else {
      holds_others = true;
    }
    // The first failure ends the loop: what was deleted before it stays deleted, and later entries
    // are untouched.
    if (!removed) return std::unexpected(removed.error());
  }
  return holds_others;
}

SysStatus remove_through_link(FileSystem& fs, CheckedGameFolderLink& link, const Path& aside, const Path& place,
                              std::vector<std::string> versions) {
  auto own = fs.link_status(aside);
  if (!own) return std::unexpected(own.error());
  if (!same_object(*own, link.link))
    return std::unexpected(SystemError::text(
        fmt::format("the link {} was replaced after it was checked; nothing was deleted through it", path_text(aside))));
  // When the aside's name does not parse, the run stays empty and no deleting name is matched by
  // run, only by the versions passed in.
  std::string run;
  if (auto found = parse_working_folder_name(aside.filename().native())) run = found->run;
  auto holds_others = remove_recorded_versions(*link.folder, link.target, std::move(versions), run);
  if (!holds_others) return std::unexpected(holds_others.error());
  auto leads_to = fs.status(aside);
  bool still_there = leads_to && same_object(*leads_to, link.identity);
  // The link goes back only if all three hold. If the rename fails, for instance because something
  // now stands at the place, control falls through and the link alone is removed; the files behind
  // it stay.
  if (*holds_others && still_there && rename_no_replace_durably(fs, aside, place)) return {};
  auto removed = fs.remove_file(aside);
  if (!removed && !removed.error().not_found()) return removed;
  return {};
}

Result<GameFolderRemoval> GameFolderRemoval::check(const AppHandle& app, const std::vector<InstalledGame>& games,
                                                   const Path& game_folder, std::string_view slug) {
  auto link = TRY(check_game_folder_link(app, games, game_folder, slug));
  return GameFolderRemoval(game_folder, std::move(link), recorded_versions(games, game_folder, slug));
}

Result<GameFolderRemoval> GameFolderRemoval::check_aside(const AppHandle& app, const std::vector<InstalledGame>& games,
                                                         const Path& aside, const Path& place,
                                                         std::vector<std::string> versions) {
  FileSystem& fs = *app.fs;
  std::optional<CheckedGameFolderLink> link;
  // A link that leads nowhere (its folder was deleted, or taken aside by the same uninstall)
  // simply goes, as a folder would.
  auto led_to = fs.status(aside);
  // Only "not found" skips the check. Any other error goes through it, so that a link that cannot
  // be followed is refused and not deleted.
  if (led_to || !led_to.error().not_found())
    link = TRY(check_game_folder_link(app, games, aside, place.filename().native()));
  GameFolderRemoval removal(place, std::move(link), std::move(versions));
  removal.aside_ = aside;
  return removal;
}

Status GameFolderRemoval::take_aside(FileSystem& fs, const Path& aside) {
  if (auto renamed = rename_no_replace_durably(fs, place_, aside); !renamed)
    return fail(fmt::format("{}{}", kRefusal, renamed.error().message()));
  // Set only after the rename succeeded, and before the checks below, because put_back renames
  // nothing while it is empty.
  aside_ = aside;
  if (!link_) return {};
  // Another link put in the checked one's place between the check and the rename (by whoever
  // may write in the root) would lead elsewhere: it goes back, and nothing is deleted.
  auto moved = fs.link_status(aside_);
  if (!moved || !same_object(*moved, link_->link)) {
    (void)put_back(fs);
    return fail(fmt::format("{}the link {} was replaced while it was checked; nothing was deleted", kRefusal,
                            path_text(place_)));
  }
  if (auto named = name_versions(); !named) {
    (void)put_back(fs);
    return named;
  }
  return {};
}

Status GameFolderRemoval::name_versions() {
  if (!link_) return {};
  auto removal_error = [](const SystemError& error) { return fail(fmt::format("{}{}", kRefusal, error.message())); };
  auto run = parse_working_folder_name(aside_.filename().native());
  if (!run || run->run.empty()) return fail(fmt::format("{}{} is no working name", kRefusal, path_text(aside_)));
  FolderHandle& folder = *link_->folder;
  auto entries = folder.list();
  if (!entries) return removal_error(entries.error());
  for (const DirEntry& entry : *entries) {
    if (entry.kind != EntryKind::directory || std::find(versions_.begin(), versions_.end(), entry.name) == versions_.end())
      continue;
    // The aside's parsed name lends its run, and only the base changes: beside
    // .space-miner~deleting-r1, the folder 1.2.0 becomes .1.2.0~deleting-r1.
    WorkingFolder of_version = *run;
    of_version.base = entry.name;
    std::string name = sibling_name(of_version, WorkingFolderKind::deleting);
    // One failed rename gives the earlier ones their names back, so the versions are not left half
    // named.
    if (auto renamed = folder.rename_no_replace(entry.name, name); !renamed) {
      (void)unname_versions();
      return removal_error(renamed.error());
    }
    named_.emplace_back(entry.name, std::move(name));
  }
  if (!named_.empty()) (void)folder.sync();
  return {};
}

SysStatus GameFolderRemoval::unname_versions() {
  SysStatus result;
  if (!link_) return result;
  // Goes on after a failure, so that as many versions as possible get their names back, and
  // reports the first error.
  for (auto it = named_.rbegin(); it != named_.rend(); ++it)
    if (auto renamed = link_->folder->rename_no_replace(it->second, it->first); !renamed && result) result = renamed;
  if (!named_.empty()) (void)link_->folder->sync();
  named_.clear();
  return result;
}

// The versions are renamed through the held folder, so this works wherever the link stands.
// Afterwards the aside path is empty, even on failure: remove needs a new take_aside first.
SysStatus GameFolderRemoval::put_back(FileSystem& fs) {
  SysStatus result = unname_versions();
  if (aside_.empty()) return result;
  if (auto renamed = rename_no_replace_durably(fs, aside_, place_); !renamed && result) result = renamed;
  aside_.clear();
  return result;
}

SysStatus GameFolderRemoval::remove(FileSystem& fs) {
  // No link is held for a plain folder, nor for one that check_aside found leading nowhere; in
  // both cases the entry at the aside path goes as it is.
  if (!link_) return remove_tree(fs, aside_);
  return remove_through_link(fs, *link_, aside_, place_, versions_);
}

Status remove_game_folder_aside(const AppHandle& app, const std::vector<InstalledGame>& games, const Path& aside,
                                const Path& place, std::vector<std::string> versions) {
  if (!app.fs->link_status(aside)) return {};
  // The check runs anew because remove needs a held folder and a link identity, and neither
  // outlives the operation that took the folder aside.
  auto removal = TRY(GameFolderRemoval::check_aside(app, games, aside, place, std::move(versions)));
  if (auto removed = removal.remove(*app.fs); !removed) return fail(removed.error().message());
  return {};
}

}  // namespace ulvara
