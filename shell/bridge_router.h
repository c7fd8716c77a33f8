// The native side of the page bridge: one request text from the bridge script is checked
// against its sender and the permission list, then handed to the command handler (native
// commands) or to the shell operation's body. Every request is answered exactly once.
//
//   BridgeRouter router(granted_shell_operations(), dispatch, operations, on_ready);
//   router.handle({"main", "app://ulvara/index.html"}, R"({"kind":"invoke","cmd":"x","args":{}})", answer);
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/command_call.h"
#include "shell/permissions.h"

namespace ulvara {

// The program's own origin: the embedded page is served under it.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://ulvara";
inline constexpr std::string_view kAppStartUri = "app://ulvara/index.html";

// Local for pages of our own origin, remote for anything else.
ContentOrigin content_origin_of(std::string_view page_uri);

struct BridgeCaller {
  std::string window_label;  // the window whose view sent the request
  std::string page_uri;      // the URI of the view's top frame
};

// Handles one native command call; false when the name is not one of the program's commands
// (nothing answered then).
using CommandHandler = std::function<bool(CommandCall)>;

// The body of one shell operation ("dialog.open"): answers exactly once, perhaps later.
using ShellOperationBody = std::function<void(const nlohmann::json& arguments, AnswerChannel answer)>;
using ShellOperationTable = std::map<std::string, ShellOperationBody, std::less<>>;

class BridgeRouter {
 public:
  BridgeRouter(PermissionList permissions, CommandHandler commands, ShellOperationTable operations,
               std::function<void()> on_page_ready);

  void handle(const BridgeCaller& caller, std::string_view request_text, AnswerChannel answer) const;

 private:
  void invoke(const BridgeCaller& caller, const nlohmann::json& request, AnswerChannel answer) const;
  void operation(const BridgeCaller& caller, const nlohmann::json& request, AnswerChannel answer) const;

  PermissionList permissions_;
  CommandHandler commands_;
  ShellOperationTable operations_;
  std::function<void()> on_page_ready_;
};

}  // namespace ulvara
