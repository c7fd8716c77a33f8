/*
 * Turns the path that a publisher declares into a file inside the staging folder, or into a
 * message for the user. The text is normalised first, so the later checks see a single kind of
 * separator; it is then split and judged as text, and only a path that passes is joined to the
 * staging folder and looked up on disk.
 */
#include "install/declared_executable.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/path_components.h"
#include "platform/utf8.h"

namespace ulvara {
namespace {

// Empty pieces are kept so that they can be refused later: "bin//game.exe" gives "bin", "" and
// "game.exe". The pieces are views into `path`, which must outlive them.
std::vector<std::string_view> split_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return pieces;
    start = slash + 1;
  }
}

bool ends_with_exe(std::string_view path) {
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return tail == ".exe";
}

}  // namespace

std::string normalise_declared_executable(std::string_view declared) {
  std::string path(trim_unicode_whitespace(declared));
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool has_unsafe_path_piece(const std::vector<std::string_view>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [](std::string_view p) { return p.empty() || p == "." || p == ".."; });
}

Path join_path_pieces(const Path& base, const std::vector<std::string_view>& pieces) {
  Path joined = base;
  // Appending an absolute piece would replace the base, so the pieces should be checked before
  // they are joined.
  for (auto piece : pieces) joined /= std::string(piece);
  return joined;
}

Result<Path> locate_declared_executable(FileSystem& fs, const Path& staging, std::string_view declared) {
  std::string path = normalise_declared_executable(declared);
  auto pieces = split_pieces(path);
  // A colon would allow a drive such as "C:/game.exe".
  bool unsafe = path.size() > kMaxDeclaredExecutableBytes || path.starts_with('/') ||
                path.find(':') != std::string::npos || has_unsafe_path_piece(pieces) || !ends_with_exe(path);
  if (unsafe) return fail("The publisher supplied an unsafe executable path. Installation was stopped.");

  Path candidate = join_path_pieces(staging, pieces);
  auto status = fs.status(candidate);
  if (path_lies_in(candidate.native(), staging.native()) && status && status->is_file()) return candidate;
  return fail(fmt::format(
      "The publisher-declared executable '{}' was not found in the ZIP. Ask the publisher to correct the executable path.",
      path));
}

}  // namespace ulvara
