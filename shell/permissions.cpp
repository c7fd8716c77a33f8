/*
 * Decides whether a shell operation asked for by a page may run, by searching a list that is fixed
 * in the code. granted_shell_operations() flattens a table of areas and their operations into
 * entries, each tied to local content and the window "main". A dotted name is split by
 * shell_operation_from_name(), and allows() compares area, operation, origin and window label with
 * one entry after another. There are no deny entries: a call is refused when nothing matches.
 */
#include "shell/permissions.h"

#include <set>

namespace ulvara {

// Matches the whole label, case-sensitively, by recursion on what is left of both texts. "pop-*"
// against "pop-1" uses up "pop-" pair by pair; the star then skips 0 characters, leaving "1",
// which the empty pattern refuses, and then 1, which leaves nothing and matches.
bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  if (pattern.empty()) return label.empty();
  if (pattern.front() == '*') {
    // The bound includes label.size() so that a star can take the whole rest, or nothing of an
    // empty label; with < even "*" would not match "main".
    for (size_t skip = 0; skip <= label.size(); ++skip)
      if (window_pattern_matches(pattern.substr(1), label.substr(skip))) return true;
    return false;
  }
  // The emptiness test must come first, since front() is undefined on an empty view.
  return !label.empty() && pattern.front() == label.front() &&
         window_pattern_matches(pattern.substr(1), label.substr(1));
}

bool PermissionList::allows(const ShellOperation& operation, std::string_view window_label,
                            ContentOrigin origin) const {
  for (const auto& entry : entries_) {
    // Both parts must agree, because areas share operation names: "new" exists under image, menu
    // and tray.
    if (entry.operation.area != operation.area || entry.operation.operation != operation.operation) continue;
    if (entry.origin != origin) continue;
    for (const auto& pattern : entry.window_patterns)
      if (window_pattern_matches(pattern, window_label)) return true;
  }
  return false;
}

ShellOperation shell_operation_from_name(std::string_view name) {
  // Only the first point splits: "a.b.c" gives the area "a" and the operation "b.c".
  size_t point = name.find('.');
  // No granted entry has an empty area, so a name without a point is refused by that list.
  if (point == std::string_view::npos) return {"", std::string(name)};
  return {std::string(name.substr(0, point)), std::string(name.substr(point + 1))};
}

namespace {

struct AreaGrant {
  std::string_view area;
  std::vector<std::string_view> operations;
};

// The page may read everything about its window but change nothing: window behaviour (show,
// hide into the tray, focus) belongs to the native side. The page writes to the program's log
// only through its own command, so the log area is not granted at all.
const std::vector<AreaGrant>& area_grants() {
  // Built once, on the first call. The views point at string literals, so they stay valid for the
  // whole run.
  static const std::vector<AreaGrant> grants{
      {"app", {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
               "remove_listener", "supports_multiple_windows"}},
      {"dialog", {"message", "open"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
                "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
                "is_checked", "set_checked", "set_icon"}},
      {"notification", {"is_permission_granted", "request_permission", "notify", "register_action_types",
                        "register_listener", "remove_listener", "cancel", "get_pending", "remove_active",
                        "get_active", "check_permissions", "show", "batch", "list_channels", "delete_channel",
                        "create_channel", "permission_state"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                "is_absolute"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
                "set_show_menu_on_left_click"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                  "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                  "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
                  "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
                  "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
                  "internal_toggle_maximize"}},
  };
  return grants;
}

}  // namespace

PermissionList granted_shell_operations() {
  std::vector<PermissionEntry> entries;
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& grant : area_grants()) {
    for (auto operation : grant.operations) {
      // A pair listed twice in the table still gives one entry.
      if (!seen.insert({grant.area, operation}).second) continue;
      // The pattern has no star, so only the exact label "main" fits.
      entries.push_back({{std::string(grant.area), std::string(operation)}, ContentOrigin::local, {"main"}});
    }
  }
  return PermissionList(std::move(entries));
}

}  // namespace ulvara
