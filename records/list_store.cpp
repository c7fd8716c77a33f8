/*
 * Keeps two lists, installed games and software entries, as JSON files in the app's data folder.
 * Both share one load path, which parses the whole file and then checks stored paths, and one save
 * path, which rewrites the whole file through a temporary one. The lookup, removal and filter
 * helpers work on lists in memory, so a change reaches the disk only when the caller saves.
 */
#include "records/list_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "platform/path_components.h"

namespace ulvara {
namespace {

constexpr std::string_view kInstalledGamesFile = "installed_games.json";
constexpr std::string_view kSoftwareEntriesFile = "library.json";

struct PathMember {
  std::string_view key;
  // Refers to the string inside the record, so a PathMember must not outlive the record it came
  // from.
  const std::string& text;
};

std::vector<PathMember> path_members(const InstalledGame& game) {
  return {{"installDir", game.installDir}, {"executablePath", game.executablePath}};
}
std::vector<PathMember> path_members(const SoftwareEntry& entry) { return {{"executablePath", entry.executablePath}}; }

// A stored path is used as written, so it holds to the rule of the commands' path arguments.
template <class T>
std::optional<std::string> path_fault(const std::vector<T>& items) {
  // Entries are counted from 1 in the message: a fault at index 0 is reported as entry 1. The
  // first fault ends the search.
  for (size_t i = 0; i < items.size(); ++i)
    for (const PathMember& member : path_members(items[i]))
      if (holds_nul(member.text)) return fmt::format("`{}` of entry {}: {}", member.key, i + 1, kNulInPathText);
  return std::nullopt;
}

template <class T, class ReadElement>
Result<std::vector<T>> load_list(const AppHandle& app, std::string_view file_name,
                                 std::string_view invalid_message, ReadElement read_element) {
  Path path = TRY(store_file_path(app, file_name));
  auto text = read_text_file(*app.fs, path);
  if (!text) {
    // Only an absent file is an empty list: a list that could not be read must never be
    // replaced by a later save.
    if (text.error().not_found()) return std::vector<T>{};
    return fail(text.error().message());
  }
  std::vector<T> items;
  // The reader holds only a view of the text, so the loaded text has to stay alive until parsing
  // ends.
  JsonTextReader reader(*text);
  auto parsed = reader.read_list([&](JsonTextReader& r) -> JsonResult<void> {
    auto item = read_element(r);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
    return {};
  });
  // Runs only after the list was read, so an earlier error is kept. Anything but white space after
  // the closing bracket rejects the file.
  if (parsed) parsed = reader.expect_end();
  if (!parsed) return fail(fmt::format(fmt::runtime(invalid_message), parsed.error().text()));
  // One bad path refuses the whole list, as a syntax error does; dropping just that entry would
  // let a later save erase it from the file.
  if (auto fault = path_fault(items)) return fail(fmt::format(fmt::runtime(invalid_message), *fault));
  return items;
}

template <class T, class WriteElement>
Status save_list(const AppHandle& app, std::string_view file_name, const std::vector<T>& items,
                 WriteElement write_element) {
  Path path = TRY(store_file_path(app, file_name));
  JsonWriter writer(JsonWriter::pretty);
  writer.begin_array();
  for (const auto& item : items) write_element(writer, item);
  writer.end_array();
  // The suffix joins the file name, so "library.json" is paired with "library.json.tmp" in the
  // same folder.
  Path temporary = path;
  temporary += ".tmp";
  TRY(replace_file_atomically(*app.fs, path, temporary, writer.take()));
  return {};
}

// One mutex for the whole process, created on first use; C++ makes that initialization
// thread-safe.
std::mutex& installed_games_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<Path> store_file_path(const AppHandle& app, std::string_view file_name) {
  Path folder = TRY(app.ensure_data_folder());
  return folder / file_name;
}

Result<Path> installed_games_path(const AppHandle& app) { return store_file_path(app, kInstalledGamesFile); }

Result<std::vector<InstalledGame>> load_installed_games(const AppHandle& app) {
  return load_list<InstalledGame>(app, kInstalledGamesFile, "Installed games list is invalid: {}", read_installed_game);
}

Status save_installed_games(const AppHandle& app, const std::vector<InstalledGame>& games) {
  return save_list(app, kInstalledGamesFile, games, write_installed_game);
}

Result<Path> software_entries_path(const AppHandle& app) { return store_file_path(app, kSoftwareEntriesFile); }

Result<std::vector<SoftwareEntry>> load_software_entries(const AppHandle& app) {
  return load_list<SoftwareEntry>(app, kSoftwareEntriesFile, "Library data is invalid: {}", read_software_entry);
}

Status save_software_entries(const AppHandle& app, const std::vector<SoftwareEntry>& entries) {
  return save_list(app, kSoftwareEntriesFile, entries, write_software_entry);
}

// Loading and saving do not take this lock themselves. A caller that loads, edits and saves should
// hold the result across all three steps, or a change written by another holder in between could
// be overwritten.
Result<InstalledGamesLock> lock_installed_games(const AppHandle& app) {
  return lock_data_file(app, installed_games_mutex(), "installed_games.json.lock");
}

// Returns the first match, or null when there is none. The pointer leads into the caller's vector,
// so adding or removing games can leave it dangling.
const InstalledGame* find_game_by_slug(const std::vector<InstalledGame>& games, std::string_view slug) {
  auto it = std::find_if(games.begin(), games.end(), [&](const auto& g) { return g.slug == slug; });
  return it == games.end() ? nullptr : &*it;
}

// Both fields must match exactly; versions are compared as text, so "1.0" and "1.0.0" differ. The
// pointer has the same lifetime limit as in find_game_by_slug.
const InstalledGame* find_game_by_slug_and_version(const std::vector<InstalledGame>& games,
                                                   std::string_view slug, std::string_view version) {
  auto it = std::find_if(games.begin(), games.end(),
                         [&](const auto& g) { return g.slug == slug && g.version == version; });
  return it == games.end() ? nullptr : &*it;
}

// Removes every version stored under the slug, and leaves the list as it was when none matches.
void remove_games_with_slug(std::vector<InstalledGame>& games, std::string_view slug) {
  std::erase_if(games, [&](const auto& g) { return g.slug == slug; });
}

void remove_software_with_id(std::vector<SoftwareEntry>& entries, std::string_view id) {
  std::erase_if(entries, [&](const auto& e) { return e.id == id; });
}

bool game_files_present(FileSystem& fs, const InstalledGame& game) {
  // Tested first, so an executable path outside the install folder counts as absent without a disk
  // query.
  if (!path_lies_in(game.executablePath, game.installDir)) return false;
  auto status = fs.status(game.executablePath);
  // A failed status query also counts as absent, so the caller cannot tell a missing file from an
  // unreadable one.
  return status && status->is_file();  // a folder, pipe or device is no executable
}

// Returns copies in their original order and leaves the input list untouched.
std::vector<InstalledGame> keep_present_games(FileSystem& fs, const std::vector<InstalledGame>& games) {
  std::vector<InstalledGame> present;
  for (const auto& game : games)
    if (game_files_present(fs, game)) present.push_back(game);
  return present;
}

}  // namespace ulvara
