// Runs ulvara-cmd as a separate process over a temporary home, the way a script uses it:
// data folders under the home, credentials in libsecret's file backend, and a shutdown tool
// path where nothing exists.
//
//   CmdRunner cmd(home.path());
//   CmdOutcome out = cmd.run("get_installed_games");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ulvara::testing {

struct CmdOutcome {
  int exit_code = -1;
  std::string out;  // the answer's JSON and a line feed on success
  std::string err;  // the failure text and a line feed on failure
};

class CmdRunner {
 public:
  explicit CmdRunner(const std::filesystem::path& home);

  CmdOutcome run(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) const;
  // The arguments exactly as given (malformed ones too), or none at all.
  CmdOutcome run_text(const std::string& name, const std::optional<std::string>& arguments) const;
  // The answer parsed, or a null value (and a test failure) when the command failed.
  nlohmann::json answer(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) const;

  std::filesystem::path data_folder() const { return home_ / "data" / "com.ulvara.launcher"; }
  std::vector<std::pair<std::string, std::string>> environment;

 private:
  std::filesystem::path home_;
};

}  // namespace ulvara::testing
