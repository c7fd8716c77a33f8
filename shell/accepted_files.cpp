/*
 * Maps each accepted type to a known kind and keeps that kind's name only while the types agree;
 * the first unknown or differing one settles on the general name.
 */
#include "shell/accepted_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

namespace ulvara {

namespace {

constexpr std::string_view kAnyKind = "Accepted files";

// The kinds of file the page's fields take, by media type and extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kKinds{{
    {"application/zip", "ZIP archives"},
    {"application/x-zip-compressed", "ZIP archives"},
    {"application/x-zip", "ZIP archives"},
    {".zip", "ZIP archives"},
}};

// Taken by value because it is lower-cased in place to match the table's lower-case entries. The
// view returned points at a literal, not at that copy.
std::optional<std::string_view> kind_of(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [accepted, kind] : kKinds)
    if (type == accepted) return kind;
  return std::nullopt;
}

}  // namespace

std::string accepted_files_name(const std::vector<std::string>& accepted) {
  std::optional<std::string_view> common;
  for (const std::string& type : accepted) {
    auto kind = kind_of(type);
    if (!kind || (common && *common != *kind)) return std::string(kAnyKind);
    common = kind;
  }
  // No kind is set here only when the list was empty, since the loop returns on an unknown type.
  return std::string(common.value_or(kAnyKind));
}

}  // namespace ulvara
