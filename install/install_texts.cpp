/*
 * Builds the installation's error messages: two are fixed sentences, two insert run-time values,
 * with byte counts turned into text by size_text and the system's own text inserted as it comes.
 * Each call returns a new string.
 */
#include "install/install_texts.h"

#include <fmt/format.h>

#include "records/size_text.h"

namespace ulvara {

std::string installation_space_error(uint64_t needed, uint64_t available) {
  return fmt::format("Not enough free space to install this game. It needs about {}; {} is available.", size_text(needed),
                     size_text(available));
}

std::string unsafe_package_path_error() { return "The package contains an unsafe file path."; }

std::string reserve_file_space_error(std::string_view system_text) {
  return fmt::format("Could not reserve space for an installed file: {}", system_text);
}

std::string no_executable_found_error() {
  return "The ZIP was extracted, but no Windows .exe was found. Ask the publisher to include the game's executable.";
}

}  // namespace ulvara
