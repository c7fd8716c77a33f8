#include "install/download_commands.h"
#include "install/install_game.h"
#include "shell/commands/command_groups.h"

namespace ulvara {
namespace {

// Without the shared state (a context that was given none) the commands answer as for a
// broken one.
Result<DownloadManager*> download_state(const CommandContext& context) {
  if (!context.download_manager) return fail(kDownloadManagerUnavailableText);
  return context.download_manager;
}

}  // namespace

void add_download_commands(CommandTable& table) {
  table.push_back({"install_game",
                   {text_argument("slug"), text_argument("title"), text_argument("version"), text_argument("ticket")},
                   [](const CommandContext& c, const CommandArguments& a) -> CommandAnswer {
                     DownloadManager* state = TRY(download_state(c));
                     return answer_record(install_game(c.app, *state, a.text("slug"), a.text("title"),
                                                       a.text("version"), a.text("ticket")),
                                          installed_game_to_json);
                   },
                   CommandThread::task});
  // Pause and cancel reach a running download within moments: a flag under the manager's
  // lock, or the two files of a download that is not running. Nothing else orders them.
  table.push_back({"pause_game_download", {text_argument("slug")},
                   [](const CommandContext& c, const CommandArguments& a) -> CommandAnswer {
                     DownloadManager* state = TRY(download_state(c));
                     return answer_null(pause_game_download(*state, a.text("slug")));
                   },
                   CommandThread::window});
  table.push_back({"cancel_game_download", {text_argument("slug"), text_argument("version")},
                   [](const CommandContext& c, const CommandArguments& a) -> CommandAnswer {
                     DownloadManager* state = TRY(download_state(c));
                     return answer_null(cancel_game_download(c.app, *state, a.text("slug"), a.text("version")));
                   },
                   CommandThread::window});
}

}  // namespace ulvara
