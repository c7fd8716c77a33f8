/*
 * Decides whether a text may name a game or version folder, and whether a stored installation has
 * the expected folder names with its executable inside. resolve_managed_install checks the
 * identifiers first, then compares the stored folder from its last name upwards, and builds the
 * returned paths only after these checks have passed.
 */
#include "records/game_rules.h"

#include "platform/path_components.h"

namespace ulvara {
namespace {

bool identifier_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// The path without its last component, as written; "" when nothing is left.
std::string_view parent_text(std::string_view path) {
  // First skips trailing separators, then the last name, and keeps the separator before it:
  // "D:\Games\my-game\1.0\" gives "D:\Games\my-game\", and "1.0" gives "".
  size_t end = path.size();
  while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
  while (end > 0 && path[end - 1] != '/' && path[end - 1] != '\\') --end;
  return path.substr(0, end);
}

}  // namespace

Result<std::string> validate_game_identifier(std::string_view text) {
  // "." and ".." need their own test because the character rule below would accept them.
  if (text.empty() || text.size() > 80 || text == "." || text == "..") return fail(kInvalidIdentifierText);
  for (char c : text)
    if (!identifier_char(c)) return fail(kInvalidIdentifierText);
  return std::string(text);
}

Result<std::string> validate_new_game_identifier(std::string_view text) {
  if (text.starts_with('.')) return fail(kInvalidIdentifierText);
  return validate_game_identifier(text);
}

Result<ManagedInstallPaths> resolve_managed_install(const InstalledGame& game) {
  constexpr const char* kMismatch = "The saved installation path does not match ULVARA's managed game folder.";
  // Runs before the path is looked at, so a slug of ".." is refused even when the stored folder
  // contains the same text.
  TRY(validate_game_identifier(game.slug));
  TRY(validate_game_identifier(game.version));

  auto components = path_components(game.installDir);
  // An empty path, "D:\" or "C:" has no last name to remove. A final ".." does pass here and is
  // then refused by the comparison with the version.
  bool has_parent = !components.empty() && (components.back().kind == PathComponent::Kind::name ||
                                            components.back().kind == PathComponent::Kind::current ||
                                            components.back().kind == PathComponent::Kind::parent);
  if (!has_parent) return fail("Invalid installation folder.");
  if (last_name(game.installDir) != game.version) return fail(kMismatch);

  std::string game_folder(parent_text(game.installDir));
  // A parent that is only a prefix or root ("C:\", "/") has no name to match the slug.
  if (last_name(game_folder) != game.slug) return fail(kMismatch);
  if (!path_lies_in(game.executablePath, game.installDir)) return fail(kMismatch);

  // Paths used on the disk drop a trailing separator of the stored text.
  std::string version_folder = game.installDir;
  // The size limit keeps a lone "/" from becoming empty. game_folder needs the same trimming
  // because parent_text leaves its separator on.
  while (version_folder.size() > 1 && (version_folder.back() == '/' || version_folder.back() == '\\'))
    version_folder.pop_back();
  while (game_folder.size() > 1 && (game_folder.back() == '/' || game_folder.back() == '\\')) game_folder.pop_back();
  return ManagedInstallPaths{version_folder, game_folder, game.executablePath};
}

}  // namespace ulvara
