// Fixed messages of the installation, shared by the checks before extraction and the
// extraction itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvara {

inline constexpr const char* kTooManyFilesText = "This package contains too many files.";
inline constexpr const char* kSymbolicLinkText = "The package contains an unsupported symbolic link.";
inline constexpr const char* kTooLargeText = "The extracted game is larger than the 30 GB installation limit.";

std::string installation_space_error(uint64_t needed, uint64_t available);
std::string unsafe_package_path_error();
std::string reserve_file_space_error(std::string_view system_text);
std::string no_executable_found_error();

}  // namespace ulvara
