// Matchers for results, so a failed expectation shows the message text that came back:
//
//   EXPECT_THAT(backup_game(app, "x", "1", root), FailsWith("This installed game version was not found."));
//   EXPECT_THAT(restore_game_backup(app, backup, root), Succeeds());
#pragma once

#include <gmock/gmock.h>

#include <string>

namespace ulvara::testing {

MATCHER_P(FailsWith, message, "fails with \"" + std::string(message) + "\"") {
  if (arg) {
    *result_listener << "which succeeded";
    return false;
  }
  *result_listener << "which failed with \"" << arg.error() << "\"";
  return arg.error() == std::string(message);
}

MATCHER(Succeeds, "succeeds") {
  if (arg) return true;
  *result_listener << "which failed with \"" << arg.error() << "\"";
  return false;
}

}  // namespace ulvara::testing
