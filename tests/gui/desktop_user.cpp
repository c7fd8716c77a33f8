// A person's desktop for the GUI tests: a home of its own and the program's command tool run in
// it. Apart from gui_support.cpp, which the benchmarks share, since it needs the tool's path.
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "tests/gui/gui_support.h"

namespace ulvara::gui {

DesktopUser::DesktopUser(const fs::path& home) : home_(home) {
  fs::remove_all(home_);
  environment_ = private_home_environment(home_);
}

void DesktopUser::break_credential_store() const {
  fs::remove_all(home_ / "keyrings");
  std::ofstream(home_ / "keyrings") << "not a folder\n";
}

json DesktopUser::command(const std::string& name, const json& arguments) const {
  std::string command = "env";
  for (const auto& [variable, value] : environment_) command += " " + variable + "=" + shell_quoted(value);
  fs::path errors = home_ / "ulvara-cmd.err";
  command += fmt::format(" {} {} {} 2>{}", shell_quoted(ULVARA_CMD_PATH), shell_quoted(name),
                         shell_quoted(arguments.dump()), shell_quoted(errors.string()));
  std::string output = run_and_read(command);
  json parsed = json::parse(output, nullptr, false);
  if (parsed.is_discarded())
    throw std::runtime_error(fmt::format("{} through ulvara-cmd failed: {}{}", name, output, read_file(errors)));
  return parsed;
}

}  // namespace ulvara::gui
