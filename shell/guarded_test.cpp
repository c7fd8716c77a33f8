/*
 * Checks that guarded returns success for a body that finishes, and turns a thrown value into
 * failure text naming what ran. One table drives the calls while the log goes to a temporary
 * folder, whose file is then searched for the same texts.
 */
#include "shell/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/logging.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

TEST(Guarded, AnExceptionBecomesTheFailureTextOfWhatRan) {
  struct Case {
    const char* what;
    std::function<void()> body;
    Status outcome;
  } cases[] = {
      {"nothing thrown", [] {}, Status{}},
      {"a standard exception", [] { throw std::runtime_error("boom"); },
       fail("The tray menu failed with an internal error: boom")},
      {"anything else", [] { throw 42; }, fail("The tray menu failed with an internal error: unknown error")},
  };
  testing::TempFolder logs;
  ASSERT_TRUE(configure_logging({.folder = logs.path(), .console = ConsoleOutput::none}));
  for (const Case& c : cases) EXPECT_EQ(guarded("The tray menu", c.body), c.outcome) << c.what;
  std::string logged = testing::read_file(logs.path() / std::string(kLogFileName));
  (void)configure_logging({.console = ConsoleOutput::none});
  // The line break in the searched text proves that nothing follows the cause on its line.
  EXPECT_NE(logged.find("[ERROR][ulvara_launcher] The tray menu failed with an internal error: boom\n"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("[ERROR][ulvara_launcher] The tray menu failed with an internal error: unknown error\n"),
            std::string::npos)
      << logged;
}

}  // namespace
}  // namespace ulvara
