/*
 * Reads a call's JSON arguments into typed values and words the answers and refusals that the page
 * gets. read_command_arguments looks up each key of the row in order, read_value checks and
 * converts it, and the first failure ends the reading with a text naming the key and the command.
 * The answer functions at the end turn a body's result into a CommandAnswer.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/path_components.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "shell/command_table.h"

namespace ulvara {
namespace {

// Settings leaves the switch for the last line, so the function returns a text whatever value kind
// holds.
std::string_view expected_description(ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::text:
    case ArgumentKind::path: return "a string";
    case ArgumentKind::u32: return "u32";
    case ArgumentKind::settings: break;
  }
  return "struct DownloadSettings";
}

// A text value is never quoted: it may be a token sent under the wrong key.
std::string describe_argument(const nlohmann::json& value) {
  return value.is_string() ? "a string" : describe_json_value(value);
}

Result<CommandArguments::Value> read_value(const nlohmann::json& value, ArgumentKind kind) {
  // Built before the switch because every kind can refuse with it.
  std::string wrong_type =
      fmt::format("invalid type: {}, expected {}", describe_argument(value), expected_description(kind));
  switch (kind) {
    case ArgumentKind::text:
      if (!value.is_string()) return fail(wrong_type);
      return CommandArguments::Value{value.get<std::string>()};
    case ArgumentKind::path: {
      if (!value.is_string()) return fail(wrong_type);
      std::string path = value.get<std::string>();
      if (holds_nul(path)) return fail(kNulInPathText);
      return CommandArguments::Value{std::move(path)};
    }
    case ArgumentKind::u32: {
      // Refused before the field reader sees it, so that a string's content cannot get into that
      // reader's error text.
      if (value.is_string()) return fail(wrong_type);
      auto field = field_value_from_json(value, FieldKind::u32);
      if (!field) return fail(field.error().text());
      // The reader returns integers as uint64_t; the cast relies on FieldKind::u32 having refused
      // anything above 4294967295.
      return CommandArguments::Value{static_cast<uint32_t>(std::get<uint64_t>(*field))};
    }
    case ArgumentKind::settings: {
      if (value.is_string()) return fail(wrong_type);
      auto settings = download_settings_from_value(value);
      if (!settings) return fail(settings.error().text());
      if (settings->installDirectory && holds_nul(*settings->installDirectory))
        return fail(fmt::format("installDirectory: {}", kNulInPathText));
      return CommandArguments::Value{std::move(*settings)};
    }
  }
  return fail(wrong_type);
}

std::string refusal(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace

Result<CommandArguments> read_command_arguments(std::string_view command, const std::vector<ArgumentSpec>& specs,
                                                const nlohmann::json& arguments) {
  CommandArguments values;
  for (const ArgumentSpec& spec : specs) {
    // Checked inside the loop, so a command without keys accepts any arguments, even null, and a
    // command with keys names its first one in the refusal.
    if (!arguments.is_object())
      return fail(refusal(command, spec.key,
                          fmt::format("the arguments are {}, not a JSON object", describe_argument(arguments))));
    // Only the row's keys are looked up; other members of the object are ignored.
    auto member = arguments.find(spec.key);
    if (member == arguments.end())
      return fail(refusal(command, spec.key, fmt::format("command {} missing required key {}", command, spec.key)));
    auto value = read_value(*member, spec.kind);
    if (!value) return fail(refusal(command, spec.key, value.error()));
    values.add(spec.key, std::move(*value));
  }
  return values;
}

std::string unknown_command_text(std::string_view name) { return fmt::format("Command {} not found", name); }

CommandAnswer answer_null(Status status) {
  if (!status) return std::unexpected(std::move(status).error());
  return std::string("null");
}

CommandAnswer answer_json(Result<std::string> json) { return json; }

CommandAnswer answer_text_or_null(Result<std::optional<std::string>> text) {
  if (!text) return std::unexpected(std::move(text).error());
  // Only a missing text becomes null; an empty one goes on and is written as a JSON string.
  if (!*text) return std::string("null");
  std::string out;
  append_json_string(out, **text);
  return out;
}

}  // namespace ulvara
