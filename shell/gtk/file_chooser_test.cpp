// The page's `dialog.open` through GTK's own chooser on a display (run under Xvfb): the folder is
// chosen in the real dialog and the operation's answer is read as the page would get it. A folder
// whose name is not UTF-8 is refused with a text that names it, and the process goes on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "shell/gtk/shell_operations.h"
#include "shell/gtk/windowless_shell.h"
#include "tests/support/temp_folder.h"

namespace ulvara::gtk {
namespace {

using nlohmann::json;

// The shown chooser with this title, or null.
GtkFileChooser* shown_chooser(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* at = windows; at && !found; at = at->next) {
    GtkWindow* window = GTK_WINDOW(at->data);
    const char* shown_title = gtk_window_get_title(window);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && shown_title &&
        shown_title == title)
      found = GTK_FILE_CHOOSER(window);
  }
  g_list_free(windows);
  return found;
}

void run_main_loop_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// The chooser opened by the page's call, moved into `folder` and accepted as a person's Open
// button does; answers the operation's answer.
CommandAnswer choose_folder(ShellOperationTable& table, const std::filesystem::path& folder) {
  std::optional<CommandAnswer> answered;
  table.at("dialog.open")(json{{"directory", true}, {"multiple", false}, {"title", "Choose game installation folder"}},
                          [&answered](CommandAnswer answer) { answered = std::move(answer); });
  GtkFileChooser* chooser = shown_chooser("Choose game installation folder");
  if (!chooser) return std::unexpected("no GTK file chooser dialog was shown (a desktop portal on the bus?)");
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The chooser checks the folder before it moves there.
  auto moved = [&] {
    gchar* current = gtk_file_chooser_get_current_folder(chooser);
    bool there = current && folder == current;
    g_free(current);
    return there;
  };
  run_main_loop_until(moved);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  run_main_loop_until([&] { return answered.has_value(); });
  return *answered;
}

TEST(FileChooser, AFolderWhoseNameIsNotUtf8IsRefusedAndTheShellGoesOn) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  testing::TempFolder root;
  const std::filesystem::path latin1 = root / "caf\xE9", games = root / "Games";
  std::filesystem::create_directory(latin1);
  std::filesystem::create_directory(games);
  WindowlessShell window;
  PageEventGate events;
  SelfUpdater updater{UpdaterSettings{}, AppHandle{}};
  ShellOperationTable table = shell_operation_table(window, events, updater);

  EXPECT_EQ(choose_folder(table, latin1),
            CommandAnswer(std::unexpected("The folder " + root.path().string() +
                                          "/caf\xEF\xBF\xBD has a name that is not valid UTF-8 and cannot be "
                                          "recorded. Rename it or choose another folder.")));
  // Still running: the next choice is answered.
  EXPECT_EQ(choose_folder(table, games), CommandAnswer(json(games.string()).dump()));
}

}  // namespace
}  // namespace ulvara::gtk
