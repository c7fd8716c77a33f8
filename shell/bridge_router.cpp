/*
 * Takes the text of one bridge request, finds its kind and passes it to a command, a shell
 * operation or the page-ready callback. Malformed or refused requests are answered at once with an
 * error text; a command or operation that is let through gets the answer channel. The two differ
 * in their gate: the launcher's own page in the main window calls commands without a permission
 * check, while operations need a permission whoever calls. The methods are const and change no
 * member of the router.
 */
#include "shell/bridge_router.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "shell/command_table.h"
#include "shell/guarded.h"

namespace ulvara {

ContentOrigin content_origin_of(std::string_view page_uri) {
  if (!page_uri.starts_with(kAppOrigin)) return ContentOrigin::remote;
  std::string_view rest = page_uri.substr(kAppOrigin.size());
  // "app://ulvara.evil" or "app://ulvara:8" are other origins.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#' ? ContentOrigin::local
                                                                                          : ContentOrigin::remote;
}

namespace {

CommandAnswer refusal(std::string text) { return std::unexpected(std::move(text)); }

// The request's `args`: an object, `{}` when absent.
nlohmann::json arguments_of(const nlohmann::json& request) {
  auto found = request.find("args");
  // An explicit null counts as absent too. Other types come back unchanged, so a caller that needs
  // an object must check.
  if (found == request.end() || found->is_null()) return nlohmann::json::object();
  return *found;
}

}  // namespace

BridgeRouter::BridgeRouter(PermissionList permissions, CommandHandler commands, ShellOperationTable operations,
                           std::function<void()> on_page_ready)
    : permissions_(std::move(permissions)),
      commands_(std::move(commands)),
      operations_(std::move(operations)),
      on_page_ready_(std::move(on_page_ready)) {}

void BridgeRouter::handle(const BridgeCaller& caller, std::string_view request_text, AnswerChannel answer) const {
  // With exceptions off, bad JSON yields a discarded value instead of a throw.
  nlohmann::json request = nlohmann::json::parse(request_text, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return answer(refusal("Invalid bridge request: not a JSON object."));
  auto kind = request.find("kind");
  if (kind == request.end() || !kind->is_string())
    return answer(refusal("Invalid bridge request: \"kind\" must be a text."));
  if (*kind == "invoke") return invoke(caller, request, std::move(answer));
  if (*kind == "op") return operation(caller, request, std::move(answer));
  if (*kind == "ready") {
    // A foreign page gets the same answer but does not trigger the callback.
    if (content_origin_of(caller.page_uri) == ContentOrigin::local && on_page_ready_) on_page_ready_();
    return answer(CommandAnswer("null"));
  }
  answer(refusal(fmt::format("Invalid bridge request: unknown kind \"{}\".", kind->get<std::string>())));
}

void BridgeRouter::invoke(const BridgeCaller& caller, const nlohmann::json& request, AnswerChannel answer) const {
  auto name = request.find("cmd");
  if (name == request.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return answer(refusal("Invalid bridge request: \"cmd\" must be a command name."));
  std::string command = name->get<std::string>();
  ContentOrigin origin = content_origin_of(caller.page_uri);
  // Our own page in the main window calls commands freely; anything else goes through the
  // permission decision, which grants no command to anyone.
  bool own_page = origin == ContentOrigin::local && caller.window_label == "main";
  if (!own_page && !permissions_.allows({"", command}, caller.window_label, origin))
    return answer(refusal(fmt::format("The command {} is not allowed from this page.", command)));
  // An empty handler is treated like one that knows no command.
  if (!commands_) return answer(refusal(unknown_command_text(command)));

  // The handler answers only when it takes the call; keep a copy of the channel for the refusal.
  AnswerChannel kept = answer;
  // The move gives the original channel away, so only the copy made above can carry the refusal.
  if (!commands_(CommandCall{command, arguments_of(request), std::move(answer)}))
    kept(refusal(unknown_command_text(command)));
}

void BridgeRouter::operation(const BridgeCaller& caller, const nlohmann::json& request, AnswerChannel answer) const {
  auto name = request.find("op");
  if (name == request.end() || !name->is_string())
    return answer(refusal("Invalid bridge request: \"op\" must be a shell operation name."));
  std::string op = name->get<std::string>();
  ShellOperation shell_operation = shell_operation_from_name(op);
  // The permission comes before the lookup, so a caller without it is told the same whether or not
  // the operation exists here.
  if (!permissions_.allows(shell_operation, caller.window_label, content_origin_of(caller.page_uri)))
    return answer(refusal(fmt::format("The shell operation {} is not allowed.", op)));
  auto body = operations_.find(op);
  if (body == operations_.end())
    return answer(refusal(fmt::format("The shell operation {} is not available in this launcher.", op)));
  nlohmann::json arguments = arguments_of(request);
  // Arrays and plain values stop here, so operations can rely on an object.
  if (!arguments.is_object())
    return answer(refusal(fmt::format("Invalid arguments for {}: expected an object.", op)));
  // An exception becomes the operation's failure; an answer already given stays the only one.
  auto once = std::make_shared<std::atomic_flag>();
  // test_and_set returns false the first time only, so later outcomes are discarded, even from
  // another thread.
  AnswerChannel answer_once = [once, answer = std::move(answer)](CommandAnswer outcome) {
    if (!once->test_and_set()) answer(std::move(outcome));
  };
  // If the operation throws after answering, the refusal meets the set flag and is dropped.
  if (auto ran = guarded(fmt::format("The shell operation {}", op), [&] { body->second(arguments, answer_once); }); !ran)
    answer_once(refusal(ran.error()));
}

}  // namespace ulvara
