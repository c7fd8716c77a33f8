// Backing up one installed version outside the managed folders, and restoring such a backup
// into the managed layout. A backup folder "ULVARA-Backup-{slug}-{version}" holds the version
// folder's copy as `game` and the manifest `ulvara-backup.json`:
//
//   {
//     "executableRelative": "bin/Game.exe",
//     "format": 1,
//     "game": { ...the installed entry, members in key order... }
//   }
//
// A restore copies into ".{version}~restore-temp" first and keeps the replaced version folder
// as ".{version}~previous" until the list is written, so a failure never leaves a half-copied
// version folder in place, and the only copy of a version is never deleted.
#pragma once

#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "platform/expected.h"
#include "records/installed_game.h"

namespace ulvara {

inline constexpr std::string_view kBackupManifestFile = "ulvara-backup.json";

// Answers the backup folder's path.
Result<std::string> backup_game(const AppHandle& app, std::string_view slug, std::string_view version,
                                std::string_view destination_root);

// Answers the restored entry, now the game's only entry in the list. Refused while the game is
// installed in a folder of another root, which the restore would leave behind unnamed.
Result<InstalledGame> restore_game_backup(const AppHandle& app, std::string_view backup_directory,
                                          std::string_view destination_root);

// What a restore takes from a manifest, every rule of the manifest checked.
struct BackupManifest {
  InstalledGame game;
  std::string executable_relative;
};

std::string backup_manifest_text(const InstalledGame& game, std::string_view executable_relative);
Result<BackupManifest> read_backup_manifest(std::string_view text);

// True when a component of the path is a drive or share prefix, the root, or "..".
bool is_unsafe_relative_path(std::string_view path);

}  // namespace ulvara
