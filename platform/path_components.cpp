/*
 * Splits path texts into typed components and answers questions of containment, depth and naming
 * from those lists. path_components does the splitting, after prefix_length has measured a drive
 * or share; components_below compares two such lists, and the depth, containment and relative path
 * results are all drawn from what it leaves over.
 */
#include "platform/path_components.h"

#include <algorithm>
#include <cctype>

namespace ulvara {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Length of a leading drive ("C:") or share ("\\server\share") prefix, 0 when none.
size_t prefix_length(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) return 2;
  // For "\\server\share\g" the server ends at 8 and the share at 14, so the prefix is 14
  // characters. A third separator in a row rules a share out, and "\\server" alone is a prefix as
  // a whole.
  if (p.size() >= 3 && is_separator(p[0]) && is_separator(p[1]) && !is_separator(p[2])) {
    size_t server_end = p.find_first_of("/\\", 2);
    if (server_end == std::string_view::npos) return p.size();
    size_t share_end = p.find_first_of("/\\", server_end + 1);
    return share_end == std::string_view::npos ? p.size() : share_end;
  }
  return 0;
}

bool is_drive(const std::string& prefix) { return prefix.size() == 2 && prefix[1] == ':'; }

// The components of `path` after those of `base`; nullopt when it does not lie in it.
std::optional<std::vector<PathComponent>> components_below(std::string_view path, std::string_view base) {
  auto p = path_components(path);
  auto b = path_components(base);
  // The size test comes first because std::equal reads as many elements of p as b has.
  if (b.size() > p.size() || !std::equal(b.begin(), b.end(), p.begin())) return std::nullopt;
  return std::vector<PathComponent>(p.begin() + static_cast<std::ptrdiff_t>(b.size()), p.end());
}

}  // namespace

bool PathComponent::operator==(const PathComponent& other) const {
  if (kind != other.kind) return false;
  // Only drive letters ignore case; share prefixes and names must match exactly.
  if (kind == Kind::prefix && is_drive(text) && is_drive(other.text))
    return upper(text[0]) == upper(other.text[0]);
  return text == other.text;
}

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> out;
  size_t i = prefix_length(path);
  if (i > 0) out.push_back({PathComponent::Kind::prefix, std::string(path.substr(0, i))});
  // Kept apart from the prefix so that "C:g" and "C:\g" differ: only the second has a root
  // component.
  bool rooted = i < path.size() && is_separator(path[i]);
  if (rooted) out.push_back({PathComponent::Kind::root, {}});
  bool first = true;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    if (i >= path.size()) break;
    size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view name = path.substr(i, end - i);
    if (name == ".") {
      // Only a relative path's leading "." counts, as it does on Windows.
      if (first && out.empty()) out.push_back({PathComponent::Kind::current, "."});
    } else if (name == "..") {
      out.push_back({PathComponent::Kind::parent, ".."});
    } else {
      out.push_back({PathComponent::Kind::name, std::string(name)});
    }
    // Cleared after any component, even a dropped ".", so only the very first one can count as
    // leading.
    first = false;
    i = end;
  }
  return out;
}

bool path_lies_in(std::string_view path, std::string_view folder) {
  // A depth of 0 also counts, which is how a path lies in itself.
  return depth_below(path, folder).has_value();
}

std::optional<size_t> depth_below(std::string_view path, std::string_view base) {
  auto below = components_below(path, base);
  if (!below) return std::nullopt;
  return below->size();
}

std::optional<std::string> relative_below(std::string_view path, std::string_view base) {
  auto below = components_below(path, base);
  if (!below) return std::nullopt;
  std::string out;
  for (const auto& part : *below) {
    if (!out.empty()) out += '/';
    out += part.text;
  }
  return out;
}

std::optional<std::string> last_name(std::string_view path) {
  auto parts = path_components(path);
  // "D:\" ends in a root component and "a/.." in a parent, so neither has a last name.
  if (parts.empty() || parts.back().kind != PathComponent::Kind::name) return std::nullopt;
  return parts.back().text;
}

bool has_prefix_or_root(std::string_view path) {
  return prefix_length(path) > 0 || (!path.empty() && is_separator(path[0]));
}

std::string join_relative(std::string_view base, std::string_view relative) {
  std::string out(base);
  for (const auto& part : path_components(relative)) {
    // Inner "." parts are already gone after the split, so this drops a leading one; ".." is
    // joined as written.
    if (part.kind == PathComponent::Kind::current) continue;
    // A base that already ends in "/" gets no second one.
    if (out.empty() || out.back() != '/') out += '/';
    out += part.text;
  }
  return out;
}

}  // namespace ulvara
