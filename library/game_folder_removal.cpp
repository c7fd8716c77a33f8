#include "library/game_folder_removal.h"

#include <fmt/format.h>

#include <vector>

#include "library/game_versions.h"
#include "platform/path_components.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

// The working folders that an install, restore, registration or deletion keeps in a game folder
// (records/working_folders.h).
bool is_game_folder_working_name(std::string_view name) {
  auto found = parse_working_folder_name(name);
  if (!found) return false;
  switch (found->kind) {
    case WorkingFolderKind::installing:
    case WorkingFolderKind::install_previous:
    case WorkingFolderKind::restore_temp:
    case WorkingFolderKind::restore_previous:
    case WorkingFolderKind::registering:
    case WorkingFolderKind::deleting:
      return true;
    default:
      return false;
  }
}

}  // namespace

Status check_game_folder_link(FileSystem& fs, const Path& game_folder, std::string_view slug) {
  auto own = fs.link_status(game_folder);
  if (!own || !own->is_symlink()) return {};
  auto refused = [](std::string_view reason) {
    return fail(fmt::format("Could not remove the managed game folder: {}", reason));
  };
  auto target = fs.canonical(game_folder);
  if (!target) return refused(target.error().message());
  auto root = fs.canonical(game_folder.parent_path());
  if (!root) return refused(root.error().message());
  // Any folder named as a version there would be deleted: a folder of another name (a home
  // folder, a drive) or one that holds the library itself is not the game's to empty.
  if (target->filename() != slug || path_lies_in(root->native(), target->native()))
    return refused(fmt::format("it is a link to {}, which is not this game's own folder", path_text(*target)));
  return {};
}

SysStatus remove_uninstalled_game_folder(FileSystem& fs, const Path& aside, const Path& place) {
  auto top = fs.link_status(aside);
  if (!top) return top.error().not_found() ? SysStatus{} : std::unexpected(top.error());
  if (!top->is_symlink()) return remove_tree(fs, aside);

  auto entries = fs.list_directory(aside);
  if (!entries && !entries.error().not_found()) return std::unexpected(entries.error());
  bool holds_others = false;
  for (const DirEntry& entry : entries.value_or(std::vector<DirEntry>{})) {
    SysStatus removed;
    // A version folder leaves its name first, so that no half of it passes for a version.
    if (is_version_folder(entry)) removed = discard_folder(fs, aside / entry.name);
    else if (is_game_folder_working_name(entry.name)) removed = remove_tree(fs, aside / entry.name);
    else holds_others = true;
    if (!removed) return removed;
  }
  if (holds_others && rename_no_replace_durably(fs, aside, place)) return {};
  return fs.remove_file(aside);
}

}  // namespace ulvara
