/*
 * Converts installed-game records to and from JSON and writes the library information answers.
 * Writing goes through a JsonWriter, which decides the layout, or builds a parsed value. Reading
 * from text or from a parsed value shares one field table and one conversion, so both sources
 * accept the same members.
 */
#include "records/installed_game.h"

#include <array>

#include "platform/utf8.h"

namespace ulvara {

std::string installed_game_name(std::string_view title) {
  // Trimming comes before the cut, so leading white space does not use up the limit, which counts
  // characters and not bytes.
  constexpr size_t kMaxNameChars = 120;
  return std::string(first_chars(trim_unicode_whitespace(title), kMaxNameChars));
}

namespace {

// The order is binding: the array form is read by position, and installed_game_from_fields takes
// the values by the same indexes. With both flags set, no member may be left out of an object or
// an array.
constexpr std::array<FieldSpec, 5> kInstalledGameFields{{
    {"slug", FieldKind::string, true, true},
    {"name", FieldKind::string, true, true},
    {"version", FieldKind::string, true, true},
    {"installDir", FieldKind::string, true, true},
    {"executablePath", FieldKind::string, true, true},
}};
// The name goes into error texts, such as "expected struct InstalledGame with 5 elements".
constexpr RecordSpec kInstalledGameSpec{"struct InstalledGame", kInstalledGameFields};

// Takes the values as its own copy because take_string moves the strings out of it.
InstalledGame installed_game_from_fields(FieldValues values) {
  return {take_string(values[0]), take_string(values[1]), take_string(values[2]),
          take_string(values[3]), take_string(values[4])};
}

}  // namespace

// The call order is the member order of the output.
void write_installed_game(JsonWriter& writer, const InstalledGame& game) {
  writer.begin_object();
  writer.member("slug", game.slug);
  writer.member("name", game.name);
  writer.member("version", game.version);
  writer.member("installDir", game.installDir);
  writer.member("executablePath", game.executablePath);
  writer.end_object();
}

std::string installed_game_to_json(const InstalledGame& game) {
  JsonWriter writer(JsonWriter::compact);
  write_installed_game(writer, game);
  return writer.take();
}

std::string installed_games_to_json(const std::vector<InstalledGame>& games) {
  JsonWriter writer(JsonWriter::compact);
  writer.begin_array();
  for (const auto& game : games) write_installed_game(writer, game);
  writer.end_array();
  return writer.take();
}

// The parsed object sorts its keys, so a dump begins with "executablePath" whatever the order
// here.
nlohmann::json installed_game_to_value(const InstalledGame& game) {
  return nlohmann::json{{"slug", game.slug},
                        {"name", game.name},
                        {"version", game.version},
                        {"installDir", game.installDir},
                        {"executablePath", game.executablePath}};
}

// Stops right after the record; a caller that allows nothing behind it has to call expect_end.
JsonResult<InstalledGame> read_installed_game(JsonTextReader& reader) {
  return map_value(reader.read_record(kInstalledGameSpec), installed_game_from_fields);
}

// Errors carry no line or column here, since a parsed value no longer knows its place in a text.
JsonResult<InstalledGame> installed_game_from_value(const nlohmann::json& value) {
  return map_value(record_from_value(value, kInstalledGameSpec), installed_game_from_fields);
}

void write_game_version_info(JsonWriter& writer, const GameVersionInfo& info) {
  writer.begin_object();
  writer.member("version", info.version);
  writer.member("path", info.path);
  writer.key("sizeBytes");
  writer.unsigned_integer(info.sizeBytes);
  writer.key("active");
  writer.boolean(info.active);
  writer.end_object();
}

// An empty version list is still written, as "versions":[].
std::string game_library_info_to_json(const GameLibraryInfo& info) {
  JsonWriter writer(JsonWriter::compact);
  writer.begin_object();
  writer.key("sizeBytes");
  writer.unsigned_integer(info.sizeBytes);
  writer.key("freeBytes");
  writer.unsigned_integer(info.freeBytes);
  writer.key("versions");
  writer.begin_array();
  for (const auto& version : info.versions) write_game_version_info(writer, version);
  writer.end_array();
  writer.end_object();
  return writer.take();
}

}  // namespace ulvara
