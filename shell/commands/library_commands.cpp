/*
 * Adds the table rows that list, launch, inspect, switch, uninstall and register installed games.
 * Each body is a thin adapter: it reads the declared arguments by name, calls one library function
 * with the app handle, and wraps the result as JSON or as null. The names used in a body must
 * match the names in its row's argument list.
 */
#include "library/game_versions.h"
#include "library/installed_games.h"
#include "library/register_game.h"
#include "library/uninstall_game.h"
#include "shell/commands/command_groups.h"

namespace ulvara {

void add_library_commands(CommandTable& table) {
  // This row names its thread; the rows below leave that field out and take its default.
  table.push_back({"get_installed_games", {}, [](const CommandContext& c, const CommandArguments&) {
                     return answer_record(get_installed_games(c.app), installed_games_to_json);
                   },
                   CommandThread::lists});
  table.push_back({"launch_game", {text_argument("slug")}, [](const CommandContext& c, const CommandArguments& a) {
                     // Success carries no value, so the page gets null or the failure.
                     return answer_null(launch_game(c.app, a.text("slug")));
                   }});
  table.push_back({"get_game_library_info", {text_argument("slug")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_record(get_game_library_info(c.app, a.text("slug")), game_library_info_to_json);
                   }});
  table.push_back({"activate_game_version", {text_argument("slug"), text_argument("version")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_record(activate_game_version(c.app, a.text("slug"), a.text("version")),
                                          installed_game_to_json);
                   }});
  table.push_back({"uninstall_game", {text_argument("slug"), text_argument("version")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     // The answer is a list of games, written by the same converter as
                     // get_installed_games, so the caller needs no second call to refresh its
                     // list.
                     return answer_record(uninstall_game(c.app, a.text("slug"), a.text("version")),
                                          installed_games_to_json);
                   }});
  table.push_back({"register_existing_game",
                   {text_argument("slug"), text_argument("title"), text_argument("version"),
                    path_argument("installDir"), path_argument("executablePath")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     // Filled by position from five texts: swapping two of them would still
                     // compile, so keep this in the order of the struct's fields.
                     ExistingGame game{a.text("slug"), a.text("title"), a.text("version"), a.text("installDir"),
                                       a.text("executablePath")};
                     return answer_record(register_existing_game(c.app, game), installed_game_to_json);
                   }});
}

}  // namespace ulvara
