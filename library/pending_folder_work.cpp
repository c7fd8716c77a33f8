/*
 * Keeps a RecoveryScope as a JSON object with two lists of paths. Loading takes an absent file as
 * an empty scope but reports an unreadable or malformed one, so noted folders are not silently
 * forgotten. Saving replaces the whole record, so adding to it means loading, merging with
 * add_to_scope and saving the result.
 */
#include "library/pending_folder_work.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/path_components.h"
#include "records/list_store.h"

namespace ulvara {
namespace {

constexpr std::string_view kPendingWorkFile = "pending-folder-work.json";

// Compares with the growing list, so repeats within `more` are dropped too: /a plus /b, /b gives
// /a, /b.
void add_paths(std::vector<Path>& to, const std::vector<Path>& more) {
  for (const Path& path : more) {
    auto same = [&](const Path& known) { return same_path(known.native(), path.native()); };
    if (std::none_of(to.begin(), to.end(), same)) to.push_back(path);
  }
}

Result<std::vector<Path>> read_paths(const nlohmann::json& record, const char* key) {
  std::vector<Path> paths;
  auto member = record.find(key);
  // A missing key means an empty list, while a key holding null is refused as not a list.
  if (member == record.end()) return paths;
  if (!member->is_array()) return fail(fmt::format("`{}` is not a list", key));
  for (const auto& path : *member) {
    if (!path.is_string()) return fail(fmt::format("`{}` holds something other than a path", key));
    if (holds_nul(path.get_ref<const std::string&>())) return fail(fmt::format("`{}`: {}", key, kNulInPathText));
    paths.emplace_back(path.get<std::string>());
  }
  return paths;
}

nlohmann::json paths_value(const std::vector<Path>& paths) {
  nlohmann::json list = nlohmann::json::array();
  for (const Path& path : paths) list.push_back(path.native());
  return list;
}

}  // namespace

void add_to_scope(RecoveryScope& scope, const RecoveryScope& more) {
  add_paths(scope.roots, more.roots);
  add_paths(scope.game_folders, more.game_folders);
}

Result<RecoveryScope> load_pending_folder_work(const AppHandle& app) {
  Path path = TRY(store_file_path(app, kPendingWorkFile));
  auto text = app.fs->read_file(path);
  if (!text) {
    if (text.error().not_found()) return RecoveryScope{};
    return fail(fmt::format("The pending folder work could not be read: {}", text.error().message()));
  }
  auto invalid = [](std::string_view why) {
    return fail(fmt::format("The pending folder work record is invalid: {}", why));
  };
  nlohmann::json record = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // Without exceptions, malformed text parses to a discarded value, which is no object either, so
  // this one check covers both.
  if (!record.is_object()) return invalid("not a JSON object");
  auto roots = read_paths(record, "roots");
  if (!roots) return invalid(roots.error());
  auto game_folders = read_paths(record, "gameFolders");
  if (!game_folders) return invalid(game_folders.error());
  return RecoveryScope{std::move(*roots), std::move(*game_folders)};
}

Status save_pending_folder_work(const AppHandle& app, const RecoveryScope& scope) {
  Path path = TRY(store_file_path(app, kPendingWorkFile));
  FileSystem& fs = *app.fs;
  if (scope.empty()) {
    auto removed = fs.remove_file(path);
    // A file already gone is the wanted state, so saving an empty scope twice succeeds.
    if (!removed && !removed.error().not_found()) return fail(removed.error().message());
    if (removed) (void)fs.sync_directory(path.parent_path());
    return {};
  }
  nlohmann::json record = {{"roots", paths_value(scope.roots)}, {"gameFolders", paths_value(scope.game_folders)}};
  Path temporary = path;
  temporary += ".tmp";
  // By default dump throws on bytes that are not UTF-8; `replace` writes U+FFFD in their place.
  auto written = replace_file_atomically(
      fs, path, temporary, record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!written) return fail(written.error().message());
  return {};
}

}  // namespace ulvara
