// The record of one installed game, and the answer-only records of the library information
// command, with their JSON forms:
//   compact  {"slug":"…","name":"…","version":"…","installDir":"…","executablePath":"…"}
//   pretty   the same members one per line, for installed_games.json
//   value    a parsed object (keys in byte order), for the backup manifest
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_reader.h"
#include "records/json_writer.h"

namespace ulvara {

struct InstalledGame {
  std::string slug;
  std::string name;
  std::string version;
  std::string installDir;
  std::string executablePath;

  bool operator==(const InstalledGame&) const = default;
};

struct GameVersionInfo {
  std::string version;
  std::string path;
  uint64_t sizeBytes = 0;
  bool active = false;

  bool operator==(const GameVersionInfo&) const = default;
};

struct GameLibraryInfo {
  uint64_t sizeBytes = 0;
  uint64_t freeBytes = 0;
  std::vector<GameVersionInfo> versions;
};

// The record's display name for a title: surrounding white space removed, cut to its first
// 120 characters.
std::string installed_game_name(std::string_view title);

// Appends the record in the writer's layout (compact for answers, pretty for the file).
void write_installed_game(JsonWriter& writer, const InstalledGame& game);
std::string installed_game_to_json(const InstalledGame& game);
std::string installed_games_to_json(const std::vector<InstalledGame>& games);
nlohmann::json installed_game_to_value(const InstalledGame& game);

JsonResult<InstalledGame> read_installed_game(JsonTextReader& reader);
JsonResult<InstalledGame> installed_game_from_value(const nlohmann::json& value);

void write_game_version_info(JsonWriter& writer, const GameVersionInfo& info);
std::string game_library_info_to_json(const GameLibraryInfo& info);

}  // namespace ulvara
