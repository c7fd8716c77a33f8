/*
 * Answers lookups from the process through getenv, or from a map the object holds.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace ulvara {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

Environment& real_environment() {
  // Built on the first call, so static initialisers elsewhere can use it.
  static ProcessEnvironment environment;
  return environment;
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace ulvara
