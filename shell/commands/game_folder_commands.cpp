/*
 * Adds the table rows that back up, restore and move a game's folder. Each row declares its
 * arguments, passes them to a library function and names the converter that turns the result into
 * JSON. All of them run on the commands thread and are marked as long copies.
 */
#include "library/game_backup.h"
#include "library/game_move.h"
#include "records/json_writer.h"
#include "shell/commands/command_groups.h"

namespace ulvara {
namespace {

// Adapts append_json_string, which appends to a buffer, to the shape answer_record takes: a value
// in, JSON text out.
std::string json_text(const std::string& text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace

void add_game_folder_commands(CommandTable& table) {
  table.push_back({"backup_game", {text_argument("slug"), text_argument("version"), path_argument("destinationRoot")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     // The backup yields plain text, not a game record, so it is encoded as a JSON
                     // string.
                     return answer_record(
                         backup_game(c.app, a.text("slug"), a.text("version"), a.text("destinationRoot")), json_text);
                   },
                   CommandThread::commands, /*long_copy=*/true});
  table.push_back({"restore_game_backup", {path_argument("backupDirectory"), path_argument("destinationRoot")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     // No slug or version is passed: the two paths are all the caller supplies to
                     // identify the game.
                     return answer_record(
                         restore_game_backup(c.app, a.text("backupDirectory"), a.text("destinationRoot")),
                         installed_game_to_json);
                   },
                   CommandThread::commands, /*long_copy=*/true});
  table.push_back({"move_game_install",
                   {text_argument("slug"), text_argument("version"), path_argument("destinationRoot")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_record(
                         move_game_install(c.app, a.text("slug"), a.text("version"), a.text("destinationRoot")),
                         installed_game_to_json);
                   },
                   CommandThread::commands, /*long_copy=*/true});
}

}  // namespace ulvara
