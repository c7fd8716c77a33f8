/*
 * Adds the rows that read and store the download settings, each answering with settings as JSON.
 */
#include "records/download_settings.h"
#include "shell/commands/command_groups.h"

namespace ulvara {

void add_settings_commands(CommandTable& table) {
  table.push_back({"get_download_settings", {}, [](const CommandContext& c, const CommandArguments&) {
                     // This result goes to answer_json without a converter, whereas the stored
                     // settings below need download_settings_to_json.
                     return answer_json(get_download_settings(c.app));
                   },
                   CommandThread::lists});
  table.push_back({"set_download_settings", {settings_argument("settings")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_record(set_download_settings(c.app, a.settings("settings")),
                                          download_settings_to_json);
                   }});
}

}  // namespace ulvara
