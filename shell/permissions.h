// Which of the shell's own operations the page may call: a fixed list of granted operations,
// each bound to local content (our embedded page) and the window "main". Everything not
// granted is refused.
//
//   const PermissionList& list = granted_shell_operations();
//   if (!list.allows({"dialog", "open"}, "main", ContentOrigin::local)) refuse(...);
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ulvara {

enum class ContentOrigin { local, remote };

struct ShellOperation {
  std::string area;       // "dialog"
  std::string operation;  // "open"
  std::string name() const { return area + "." + operation; }
};

struct PermissionEntry {
  ShellOperation operation;
  ContentOrigin origin = ContentOrigin::local;
  std::vector<std::string> window_patterns;  // "main"; "*" stands for any run of characters
};

class PermissionList {
 public:
  explicit PermissionList(std::vector<PermissionEntry> entries) : entries_(std::move(entries)) {}

  bool allows(const ShellOperation& operation, std::string_view window_label, ContentOrigin origin) const;
  const std::vector<PermissionEntry>& entries() const { return entries_; }

 private:
  std::vector<PermissionEntry> entries_;
};

// The program's list: the granted operations for the page in the window "main".
PermissionList granted_shell_operations();

// "dialog.open" → {"dialog", "open"}; the area is empty when the name has no point.
ShellOperation shell_operation_from_name(std::string_view name);

// Whether a label matches a window pattern ("*" matches any run of characters).
bool window_pattern_matches(std::string_view pattern, std::string_view label);

}  // namespace ulvara
