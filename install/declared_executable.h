// The executable a publisher declares for a package (the download's x-archive-executable
// header): normalised, checked, and located in the extracted files. Never replaced by a search.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

inline constexpr size_t kMaxDeclaredExecutableBytes = 240;

// Surrounding white space removed and every "\" turned into "/".
std::string normalise_declared_executable(std::string_view declared);

// A piece that is empty, "." or "..".
bool has_unsafe_path_piece(const std::vector<std::string_view>& pieces);

// The pieces of `relative` joined one by one onto `base`.
Path join_path_pieces(const Path& base, const std::vector<std::string_view>& pieces);

// The declared executable inside the staging folder, or the publisher-facing message.
Result<Path> locate_declared_executable(FileSystem& fs, const Path& staging, std::string_view declared);

}  // namespace ulvara
