// The native command contract as a table: one row per command with its exact name, its JSON
// argument keys and kinds in reading order, the thread it runs on, and its body. The
// dispatcher reads the arguments by the row, so a body only ever sees typed values.
//
//   table.push_back({"launch_game", {text_argument("slug")},
//                    [](const CommandContext& c, const CommandArguments& a) {
//                      return answer_null(launch_game(c.app, a.text("slug")));
//                    }});
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"
#include "records/download_settings.h"
#include "shell/command_call.h"
#include "shell/command_context.h"

namespace ulvara {

enum class ArgumentKind {
  text,      // a JSON string, taken exactly as sent
  path,      // a JSON string naming a file or folder: a NUL would cut it short at the system, so none
  u32,       // a whole number from 0 to 4,294,967,295, written without fraction or exponent
  settings,  // a DownloadSettings object
};

struct ArgumentSpec {
  std::string_view key;
  ArgumentKind kind;
};

constexpr ArgumentSpec text_argument(std::string_view key) { return {key, ArgumentKind::text}; }
constexpr ArgumentSpec path_argument(std::string_view key) { return {key, ArgumentKind::path}; }
constexpr ArgumentSpec u32_argument(std::string_view key) { return {key, ArgumentKind::u32}; }
constexpr ArgumentSpec settings_argument(std::string_view key) { return {key, ArgumentKind::settings}; }

// The arguments of one call, read and converted by their row. Asking for a key the row does
// not list, or with another kind, is a programming error (std::logic_error).
class CommandArguments {
 public:
  using Value = std::variant<std::string, uint32_t, DownloadSettings>;

  void add(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  uint32_t u32(std::string_view key) const { return get<uint32_t>(key); }
  const DownloadSettings& settings(std::string_view key) const { return get<DownloadSettings>(key); }

 private:
  template <class T>
  const T& get(std::string_view key) const;

  std::vector<std::pair<std::string_view, Value>> values_;
};

// Where a command runs. The calls of one line run one at a time in the order they arrive, each
// answered when it ends; the lines, the tasks and the window's thread run beside each other,
// so that no command waits behind another that it has nothing to do with.
enum class CommandThread {
  window,    // at once on the calling (window's) thread: brief, and must never wait behind a copy
  commands,  // the command thread: the lists, the settings and the game folders
  lists,     // reads of the lists and settings: after the command thread's earlier calls, but never
             // waiting for a copy it is running (a copy changes the lists only when it commits)
  session,   // the credential store, which may wait on the keyring
  shutdown,  // the system's shutdown tool, run to its end
  task,      // a task on the worker threads, several at once (install_game)
};

using CommandBody = std::function<CommandAnswer(const CommandContext&, const CommandArguments&)>;

struct CommandRow {
  std::string_view name;
  std::vector<ArgumentSpec> arguments;  // every key required, read in this order
  CommandBody body;
  CommandThread thread = CommandThread::commands;
  bool long_copy = false;  // copies game folders: the reads of the lists do not wait for it
};

using CommandTable = std::vector<CommandRow>;

// Every row whose body exists; see shell/commands/.
CommandTable standard_command_table();

// Reads the row's keys in order; the first that fails gives the refusal text, which names the
// command, the key and the reason (never the value of a text).
Result<CommandArguments> read_command_arguments(std::string_view command, const std::vector<ArgumentSpec>& specs,
                                                const nlohmann::json& arguments);

// The shell's refusal of a name that is not a command.
std::string unknown_command_text(std::string_view name);

// Answer forms: success as compact JSON text, failure as the body's message text.
CommandAnswer answer_null(Status status);
CommandAnswer answer_json(Result<std::string> json);
CommandAnswer answer_text_or_null(Result<std::optional<std::string>> text);

template <class T, class ToJson>
CommandAnswer answer_record(Result<T> record, ToJson&& to_json) {
  if (!record) return std::unexpected(std::move(record).error());
  return to_json(*record);
}

template <class T, class ToJson>
CommandAnswer answer_record_or_null(Result<std::optional<T>> record, ToJson&& to_json) {
  if (!record) return std::unexpected(std::move(record).error());
  if (!*record) return std::string("null");
  return to_json(**record);
}

template <class T>
const T& CommandArguments::get(std::string_view key) const {
  for (const auto& [name, value] : values_) {
    if (name != key) continue;
    if (const T* typed = std::get_if<T>(&value)) return *typed;
    break;
  }
  throw std::logic_error("command argument `" + std::string(key) + "` is not in its row with this kind");
}

}  // namespace ulvara
