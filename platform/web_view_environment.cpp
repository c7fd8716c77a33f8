/*
 * Changes environment variables of this process while remembering what each held at its first
 * change, so that the earlier value can be looked up later.
 */
#include "platform/web_view_environment.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace ulvara {
namespace {

std::vector<std::pair<std::string, std::optional<std::string>>>& given_values() {
  static std::vector<std::pair<std::string, std::optional<std::string>>> values;
  return values;
}

}  // namespace

void set_web_view_environment(const std::string& name, const std::string& value) {
  // Recorded once per name, before setenv; a second change would otherwise store the launcher's
  // own value as the given one.
  if (!launcher_given_value(name)) {
    const char* given = std::getenv(name.c_str());
    given_values().emplace_back(name, given ? std::optional<std::string>(given) : std::nullopt);
  }
  setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::optional<std::string>> launcher_given_value(std::string_view name) {
  for (const auto& [changed, given] : given_values())
    if (changed == name) return given;
  return std::nullopt;
}

}  // namespace ulvara
