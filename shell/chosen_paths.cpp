/*
 * Turns the paths from a closed chooser into the page's JSON answer, or into a refusal.
 */
#include "shell/chosen_paths.h"

#include <nlohmann/json.hpp>

#include "records/recordable_path.h"

namespace ulvara {

CommandAnswer chooser_answer(const std::optional<std::vector<std::string>>& chosen, ChooserKind kind) {
  if (!chosen) return nlohmann::json(nullptr).dump();
  // Checked before any dump(), which throws on text that is not valid UTF-8.
  for (const std::string& path : *chosen)
    if (auto recordable = check_recordable_path(Path(path), kind.directory ? RecordedPath::folder : RecordedPath::file);
        !recordable)
      return std::unexpected(recordable.error());
  if (kind.multiple) return nlohmann::json(*chosen).dump();
  return chosen->empty() ? nlohmann::json(nullptr).dump() : nlohmann::json(chosen->front()).dump();
}

}  // namespace ulvara
