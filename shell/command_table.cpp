/*
 * Assembles the command table by passing one vector through the group functions in turn.
 */
#include "shell/command_table.h"

#include "shell/commands/command_groups.h"

namespace ulvara {

CommandTable standard_command_table() {
  CommandTable table;
  add_settings_commands(table);
  add_session_commands(table);
  add_shell_commands(table);
  add_library_commands(table);
  add_game_folder_commands(table);
  add_software_commands(table);
  // Returned by value, so each caller owns a separate table.
  return table;
}

}  // namespace ulvara
