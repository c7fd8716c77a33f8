/*
 * Sends the pause and cancel commands through a real CommandDispatcher and checks both the answers
 * and their effect on a DownloadManager or on the files on disk. Each test builds a fixture, whose
 * call() submits one request and blocks until the reply arrives. The commands reach the fixture's
 * manager through a pointer in the context, so a test can register a download on it directly and
 * watch that download's flags.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "install/download_files.h"
#include "install/download_manager.h"
#include "shell/command_dispatcher.h"
#include "tests/support/app_fixture.h"

namespace ulvara {
namespace {

using nlohmann::json;

struct DownloadCommandsFixture : testing::AppFixture {
  // Declared before the dispatcher, whose context points at it, so the manager is destroyed after
  // the dispatcher.
  DownloadManager manager;
  std::optional<CommandDispatcher> dispatcher;

  explicit DownloadCommandsFixture(bool with_state = true) {
    CommandContext context{app};
    if (with_state) context.download_manager = &manager;
    dispatcher.emplace(std::move(context));
  }

  CommandAnswer call(std::string name, json arguments) {
    // The callback holds a reference to this local promise; waiting for the answer before
    // returning keeps that reference valid.
    std::promise<CommandAnswer> answered;
    auto answer = answered.get_future();
    EXPECT_TRUE(dispatcher->dispatch_command(
        {std::move(name), std::move(arguments), [&answered](CommandAnswer a) { answered.set_value(std::move(a)); }}));
    return answer.get();
  }
};

TEST(DownloadCommands, PauseAndCancelReachTheRunningDownloadThroughTheInjectedState) {
  DownloadCommandsFixture f;
  auto control = *f.manager.register_download("star-run");
  EXPECT_EQ(f.call("pause_game_download", {{"slug", "star-run"}}), CommandAnswer("null"));
  EXPECT_TRUE(control->paused.load());
  // Cancelling the download that was just paused sets its cancelled flag and also clears paused.
  EXPECT_EQ(f.call("cancel_game_download", {{"slug", "star-run"}, {"version", "1.0"}}), CommandAnswer("null"));
  EXPECT_TRUE(control->cancelled.load());
  EXPECT_FALSE(control->paused.load());
  EXPECT_EQ(f.call("pause_game_download", {{"slug", "moon-run"}}),
            CommandAnswer(std::unexpected("No active download was found.")));
  // No moon-run download is registered, so the slug and version would name files to delete; ".."
  // is refused as a version instead.
  EXPECT_EQ(f.call("cancel_game_download", {{"slug", "moon-run"}, {"version", ".."}}),
            CommandAnswer(std::unexpected("Invalid game identifier or version.")));
}

TEST(DownloadCommands, CancelWithNothingRunningDeletesThePausedDownloadsFiles) {
  DownloadCommandsFixture f;
  DownloadFiles files = download_files(f.data(), "star-run", "1.0");
  testing::write_file(files.part, "part");
  testing::write_file(files.progress, "4");
  EXPECT_EQ(f.call("cancel_game_download", {{"slug", "star-run"}, {"version", "1.0"}}), CommandAnswer("null"));
  EXPECT_FALSE(std::filesystem::exists(files.part));
  EXPECT_FALSE(std::filesystem::exists(files.progress));
}

TEST(DownloadCommands, WithoutTheSharedStateBothAnswerThatTheManagerIsUnavailable) {
  DownloadCommandsFixture f(/*with_state=*/false);
  const CommandAnswer unavailable = std::unexpected("Download manager is unavailable.");
  EXPECT_EQ(f.call("pause_game_download", {{"slug", "star-run"}}), unavailable);
  EXPECT_EQ(f.call("cancel_game_download", {{"slug", "star-run"}, {"version", "1.0"}}), unavailable);
}

}  // namespace
}  // namespace ulvara
