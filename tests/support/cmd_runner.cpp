/*
 * Runs the command program with an environment that puts its folders, keyring and shutdown tool
 * below one home. The JSON variants end in run_text(), which starts one process per call and
 * copies its exit code and both outputs. The environment is read at each call, so a test can
 * change it after construction.
 */
#include "tests/support/cmd_runner.h"

#include <gtest/gtest.h>

#include "platform/processes.h"

namespace ulvara::testing {

CmdRunner::CmdRunner(const std::filesystem::path& home) : home_(home) {
  environment = {
      {"HOME", (home / "home").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"SECRET_BACKEND", "file"},
      {"SECRET_FILE_TEST_PATH", (home / "keyring").string()},
      {"SECRET_FILE_TEST_PASSWORD", "integration test password"},
      {"ULVARA_SHUTDOWN_TOOL", (home / "no-shutdown-tool").string()},
      {"ULVARA_SHUTDOWN_RECORD", (home / "no-shutdown-scheduled").string()},
  };
}

CmdOutcome CmdRunner::run(const std::string& name, const nlohmann::json& arguments) const {
  return run_text(name, arguments.dump());
}

CmdOutcome CmdRunner::run_text(const std::string& name, const std::optional<std::string>& arguments) const {
  ProcessSpec spec{.program = ULVARA_CMD_PATH, .arguments = {name}};
  if (arguments) spec.arguments.push_back(*arguments);
  spec.environment = environment;
  auto ran = real_processes().run(spec);
  EXPECT_TRUE(ran) << ran.error().message();
  // EXPECT_TRUE does not leave the function; without this return a failed start would go on to
  // read a missing result. The caller sees exit code -1.
  if (!ran) return {};
  return {ran->exit_code, ran->standard_output, ran->standard_error};
}

nlohmann::json CmdRunner::answer(const std::string& name, const nlohmann::json& arguments) const {
  CmdOutcome outcome = run(name, arguments);
  EXPECT_EQ(outcome.exit_code, 0) << name << ": " << outcome.err;
  if (outcome.exit_code != 0) return nullptr;
  // Output that is not JSON gives a discarded value, not an exception.
  return nlohmann::json::parse(outcome.out, nullptr, false);
}

}  // namespace ulvara::testing
