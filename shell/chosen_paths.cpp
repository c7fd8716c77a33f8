#include "shell/chosen_paths.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace ulvara {

std::optional<std::string> unusable_path_refusal(std::string_view path, bool directory) {
  if (is_valid_utf8(path)) return std::nullopt;
  // The first name that is not UTF-8, with the folders above it.
  size_t end = 0;
  while (end < path.size()) {
    size_t next = path.find('/', end + 1);
    end = next == std::string_view::npos ? path.size() : next;
    if (!is_valid_utf8(path.substr(0, end))) break;
  }
  const char* kind = directory ? "folder" : "file";
  std::string shown = utf8_lossy(path);
  if (end == path.size())
    return fmt::format("The {} \"{}\" cannot be used: its name is not valid UTF-8 text. Rename it or choose another {}.",
                       kind, shown, kind);
  return fmt::format(
      "The {} \"{}\" cannot be used: the name of the folder \"{}\" in its path is not valid UTF-8 text. Rename that "
      "folder or choose another {}.",
      kind, shown, utf8_lossy(path.substr(0, end)), kind);
}

CommandAnswer chooser_answer(const std::optional<std::vector<std::string>>& chosen, ChooserKind kind) {
  if (!chosen) return nlohmann::json(nullptr).dump();
  for (const std::string& path : *chosen)
    if (auto refusal = unusable_path_refusal(path, kind.directory)) return std::unexpected(std::move(*refusal));
  if (kind.multiple) return nlohmann::json(*chosen).dump();
  return chosen->empty() ? nlohmann::json(nullptr).dump() : nlohmann::json(chosen->front()).dump();
}

}  // namespace ulvara
