// Variables the launcher changes only for its web view's processes, which read them from the
// environment they inherit. The programs the launcher starts itself (games, tools) get each
// variable back as the launcher was given it.
//
//   set_web_view_environment("GLIBC_TUNABLES", with_fixed_mmap_threshold(getenv("GLIBC_TUNABLES")));
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvara {

// Sets the variable in this process's environment. Call it at the start of main, before any
// other thread runs.
void set_web_view_environment(const std::string& name, const std::string& value);

// The value the launcher was given for a variable changed above (nullopt inside: it had none);
// nullopt when the variable was not changed.
std::optional<std::optional<std::string>> launcher_given_value(std::string_view name);

}  // namespace ulvara
