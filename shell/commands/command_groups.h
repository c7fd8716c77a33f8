// The rows of the command table, one group per subsystem. A new command is one row in the
// group of the code that holds its body; a new group is a file here, declared below and
// called from standard_command_table().
#pragma once

#include "shell/command_table.h"

namespace ulvara {

void add_settings_commands(CommandTable& table);  // download settings
void add_session_commands(CommandTable& table);   // session credentials
void add_shell_commands(CommandTable& table);     // PC shutdown, front-end error log
void add_library_commands(CommandTable& table);   // installed-library operations
void add_game_folder_commands(CommandTable& table);  // backup, restore and move of a game's folder
void add_software_commands(CommandTable& table);  // the user's own applications
void add_download_commands(CommandTable& table);  // install_game, pause and cancel of a download

}  // namespace ulvara
