// Whole-file JSON list stores in the application-data folder: installed_games.json and
// library.json. A list is read whole, changed by the caller and written back whole, through
// a temporary file renamed over the old one.
//
//   auto lock = TRY(lock_installed_games(app));   // around every load-change-save
//   auto games = TRY(load_installed_games(app));
//   remove_games_with_slug(games, slug);
//   TRY(save_installed_games(app, games));
#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "records/data_folder_lock.h"
#include "records/installed_game.h"
#include "records/software_entry.h"

namespace ulvara {

// The path of a file directly in the application-data folder, which is created first.
Result<Path> store_file_path(const AppHandle& app, std::string_view file_name);

Result<Path> installed_games_path(const AppHandle& app);
Result<std::vector<InstalledGame>> load_installed_games(const AppHandle& app);
Status save_installed_games(const AppHandle& app, const std::vector<InstalledGame>& games);

Result<Path> software_entries_path(const AppHandle& app);
Result<std::vector<SoftwareEntry>> load_software_entries(const AppHandle& app);
Status save_software_entries(const AppHandle& app, const std::vector<SoftwareEntry>& entries);

// Holds the right to change installed_games.json: one load-change-save at a time in this
// process and across processes (records/data_folder_lock.h). Never hold it across a download,
// an extraction or a folder copy. Not reentrant.
using InstalledGamesLock = DataFolderLock;

Result<InstalledGamesLock> lock_installed_games(const AppHandle& app);

const InstalledGame* find_game_by_slug(const std::vector<InstalledGame>& games, std::string_view slug);
const InstalledGame* find_game_by_slug_and_version(const std::vector<InstalledGame>& games,
                                                   std::string_view slug, std::string_view version);
void remove_games_with_slug(std::vector<InstalledGame>& games, std::string_view slug);
void remove_software_with_id(std::vector<SoftwareEntry>& entries, std::string_view id);

// The entries whose executable lies in their installDir and is an existing file (links
// followed, not a folder).
std::vector<InstalledGame> keep_present_games(FileSystem& fs, const std::vector<InstalledGame>& games);

// Both tests of keep_present_games for one entry.
bool game_files_present(FileSystem& fs, const InstalledGame& game);

}  // namespace ulvara
