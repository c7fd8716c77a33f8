// The process environment as the core reads it, so tests can set variables without touching
// the real environment of the test process.
//
//   if (auto windir = app.environment->get("WINDIR")) …
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ulvara {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is not set (an empty value is set).
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

Environment& real_environment();

// A fixed set of variables, for tests and tools.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string, std::less<>> values) : values_(std::move(values)) {}
  void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
  std::optional<std::string> get(std::string_view name) const override;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace ulvara
