// Paths compared as Windows writes them, component by component, without touching the disk:
// backslash and slash both separate, repeated separators and "." count as nothing (except a
// leading "." of a relative path), a trailing separator adds nothing, a drive letter matches
// in either case, ".." is kept as written. Used for stored paths and for paths inside
// packages and backups, which may come from Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvara {

// The system reads a path up to its first NUL, so what follows one would be dropped silently
// (a game started by a cut path): a path text holding one is refused wherever it comes from,
// a command's arguments, a stored list or a backup's manifest.
inline constexpr const char* kNulInPathText = "the path holds a NUL character, which no file or folder name can hold";
inline bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

struct PathComponent {
  enum class Kind { prefix, root, current, parent, name };
  Kind kind;
  std::string text;  // prefix as written ("C:", "\\server\share"), or the name

  bool operator==(const PathComponent& other) const;
};

std::vector<PathComponent> path_components(std::string_view path);

// True when `folder`'s components, in order, begin `path`'s (a path lies in itself).
bool path_lies_in(std::string_view path, std::string_view folder);

// Number of components of `path` after those of `base`; nullopt when it does not lie in it.
std::optional<size_t> depth_below(std::string_view path, std::string_view base);

// True when both name the same folder, component by component.
inline bool same_path(std::string_view a, std::string_view b) { return depth_below(a, b) == std::optional<size_t>(0); }

// The components of `path` after those of `base`, joined with "/" ("" for the folder itself);
// nullopt when it does not lie in it.
std::optional<std::string> relative_below(std::string_view path, std::string_view base);

// The last component when it is a plain name (not a prefix, root, "." or "..").
std::optional<std::string> last_name(std::string_view path);

// True when the path starts with a drive or share prefix or a root separator.
bool has_prefix_or_root(std::string_view path);

// Joins the components of a relative Windows-or-POSIX path onto `base` with "/".
// Refuses nothing: callers check components first.
std::string join_relative(std::string_view base, std::string_view relative);

}  // namespace ulvara
