/*
 * Tests the granted list in two ways, by asking allows() about single calls and by walking through
 * its entries, and then tests the label patterns on their own.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace ulvara {
namespace {

TEST(Permissions, DecisionsForTheMainWindowsPage) {
  PermissionList list = granted_shell_operations();
  // The labels "main2" and "" are refused because the granted pattern "main" has no star and must
  // equal the whole label.
  struct Case {
    const char* operation;
    const char* window;
    ContentOrigin origin;
    bool allowed;
  } cases[] = {
      {"window.is_visible", "main", ContentOrigin::local, true},
      {"window.show", "main", ContentOrigin::local, false},
      {"window.hide", "main", ContentOrigin::local, false},
      {"window.set_title", "main", ContentOrigin::local, false},
      {"window.set_size", "main", ContentOrigin::local, false},
      {"window.internal_toggle_maximize", "main", ContentOrigin::local, true},
      {"dialog.open", "main", ContentOrigin::local, true},
      {"dialog.message", "main", ContentOrigin::local, true},
      {"dialog.save", "main", ContentOrigin::local, false},
      {"process.restart", "main", ContentOrigin::local, true},
      {"process.exit", "main", ContentOrigin::local, false},
      {"log.log", "main", ContentOrigin::local, false},
      {"event.listen", "main", ContentOrigin::local, true},
      {"notification.notify", "main", ContentOrigin::local, true},
      {"updater.download_and_install", "main", ContentOrigin::local, true},
      {"app.exit", "main", ContentOrigin::local, false},
      {"webview.create_webview", "main", ContentOrigin::local, false},
      // Another window, or content that is not our page, gets nothing.
      {"window.is_visible", "settings", ContentOrigin::local, false},
      {"window.is_visible", "main2", ContentOrigin::local, false},
      {"window.is_visible", "", ContentOrigin::local, false},
      {"window.is_visible", "main", ContentOrigin::remote, false},
      {"dialog.open", "main", ContentOrigin::remote, false},
      // The program's own commands are not shell operations: never granted by the list.
      {"get_installed_games", "main", ContentOrigin::local, false},
      {"get_installed_games", "main", ContentOrigin::remote, false},
  };
  // Names pass through shell_operation_from_name(), so the split is tested along with the
  // decision. "get_installed_games" has no point, gets an empty area and so meets no entry.
  for (const auto& c : cases)
    EXPECT_EQ(list.allows(shell_operation_from_name(c.operation), c.window, c.origin), c.allowed)
        << c.operation << " from " << c.window;
}

TEST(Permissions, TheListGrantsEachOperationOnceToLocalContentInMain) {
  PermissionList list = granted_shell_operations();
  std::set<std::string> names;
  for (const auto& entry : list.entries()) {
    // insert() reports false for a name already in the set, so a repeated grant fails here and is
    // printed.
    EXPECT_TRUE(names.insert(entry.operation.name()).second) << entry.operation.name();
    EXPECT_EQ(entry.origin, ContentOrigin::local);
    EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"});
  }
  // The sum of the operations over all areas of the table in permissions.cpp. Adding or removing a
  // grant there means changing this number too, which keeps the list from growing unnoticed.
  EXPECT_EQ(names.size(), 116u);
}

TEST(Permissions, WindowPatterns) {
  EXPECT_TRUE(window_pattern_matches("main", "main"));
  EXPECT_FALSE(window_pattern_matches("main", "Main"));
  EXPECT_TRUE(window_pattern_matches("*", "anything"));
  // The star stands for "1" here; in the next case 'p' and 'm' already differ, so the star is
  // never reached.
  EXPECT_TRUE(window_pattern_matches("pop-*", "pop-1"));
  EXPECT_FALSE(window_pattern_matches("pop-*", "main"));
}

}  // namespace
}  // namespace ulvara
