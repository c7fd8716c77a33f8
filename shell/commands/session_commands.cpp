#include "records/session_credentials.h"
#include "shell/commands/command_groups.h"

namespace ulvara {

// On a line of their own: the keyring may stall or ask to be unlocked, which must not freeze
// the window, and a sign-out or a renewed session must not wait behind a game copy.
void add_session_commands(CommandTable& table) {
  table.push_back({"set_session_token", {text_argument("token")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_null(set_session_token(*c.app.credentials, a.text("token")));
                   },
                   CommandThread::session});
  table.push_back({"get_session_token", {}, [](const CommandContext& c, const CommandArguments&) {
                     return answer_text_or_null(get_session_token(*c.app.credentials));
                   },
                   CommandThread::session});
  table.push_back({"clear_session_token", {}, [](const CommandContext& c, const CommandArguments&) {
                     return answer_null(clear_session_token(*c.app.credentials));
                   },
                   CommandThread::session});
  table.push_back({"set_session_credentials", {text_argument("accessToken"), text_argument("refreshToken")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_null(set_session_credentials(*c.app.credentials, a.text("accessToken"),
                                                                a.text("refreshToken")));
                   },
                   CommandThread::session});
  table.push_back({"get_session_credentials", {}, [](const CommandContext& c, const CommandArguments&) {
                     return answer_record_or_null(get_session_credentials(*c.app.credentials),
                                                  session_credentials_to_json);
                   },
                   CommandThread::session});
}

}  // namespace ulvara
