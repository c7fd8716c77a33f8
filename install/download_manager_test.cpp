/*
 * Exercises the shared download state together with the pause and cancel commands that act on it.
 * No download task runs here: registering a slug stands for a running download, and the tests read
 * the control block's flags to see what a task would see. Files written through the fixture show
 * when cancelling deletes and when it leaves the disk alone. The last test breaks the state on
 * purpose and repeats the calls.
 */
#include "install/download_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "install/download_commands.h"
#include "install/download_files.h"
#include "tests/support/app_fixture.h"
#include "tests/support/results.h"

namespace ulvara {
namespace {

using testing::failure_of;

using testing::AppFixture;

// Breaks the state the only way it can break: an exception escaping a step under the lock.
void break_state(DownloadManager& manager) {
  // The expected throw also checks that with_map passes the exception on after marking the state
  // broken.
  EXPECT_THROW((void)manager.active_downloads.with_map([](ActiveDownloads::Map&) { throw std::bad_alloc(); }),
               std::bad_alloc);
}

TEST(DownloadManager, OneDownloadPerSlugUntilItIsUnregistered) {
  DownloadManager manager;
  auto first = manager.register_download("star-run");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(failure_of(manager.register_download("star-run")), "This game is already being downloaded.");
  EXPECT_TRUE(manager.register_download("Star-Run").has_value()) << "slugs compare byte for byte";
  EXPECT_FALSE((*first)->paused.load());
  EXPECT_FALSE((*first)->cancelled.load());

  manager.unregister_download("star-run");
  auto again = manager.register_download("star-run");
  ASSERT_TRUE(again.has_value());
  // `first` still owns the old block, so its address cannot have been reused and comparing the
  // pointers is meaningful.
  EXPECT_NE(again->get(), first->get()) << "a new run gets a new control block";
}

TEST(DownloadManager, PauseSetsOnlyThePauseRequestOfThatSlug) {
  DownloadManager manager;
  auto running = *manager.register_download("star-run");
  // The second registration shows that a pause reaches only the slug it names.
  auto other = *manager.register_download("moon-run");
  ASSERT_TRUE(pause_game_download(manager, "star-run").has_value());
  EXPECT_TRUE(running->paused.load());
  EXPECT_FALSE(running->cancelled.load());
  EXPECT_FALSE(other->paused.load());
}

TEST(DownloadManager, PauseWithoutARunningDownloadOfThatSlug) {
  DownloadManager manager;
  (void)manager.register_download("star-run");
  // Pausing does not validate the slug, so "" and ".." get the same answer as a well-formed slug
  // that is not downloading. "STAR-RUN" misses because keys are compared byte for byte.
  for (const char* slug : {"moon-run", "", "..", "STAR-RUN"})
    EXPECT_EQ(failure_of(pause_game_download(manager, slug)), "No active download was found.") << slug;
}

TEST(DownloadManager, CancelOfARunningDownloadSetsCancelWithdrawsPauseAndLeavesTheFiles) {
  AppFixture fixture;
  DownloadManager manager;
  auto running = *manager.register_download("star-run");
  // Starting from a paused download proves that cancelling clears the flag, rather than finding it
  // already false.
  running->paused = true;
  DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
  testing::write_file(files.part, "part");
  testing::write_file(files.progress, "4");

  ASSERT_TRUE(cancel_game_download(fixture.app, manager, "star-run", "1.0").has_value());
  EXPECT_TRUE(running->cancelled.load());
  EXPECT_FALSE(running->paused.load());
  EXPECT_TRUE(std::filesystem::exists(files.part)) << "the running task removes its own files";
  EXPECT_TRUE(std::filesystem::exists(files.progress));
}

TEST(DownloadManager, CancelWithNothingRunningDeletesOnlyThatVersionsPartAndProgressFiles) {
  AppFixture fixture;
  DownloadManager manager;
  DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
  DownloadFiles other_version = download_files(fixture.data(), "star-run", "2.0");
  for (const Path& path : {files.part, files.progress, other_version.part, other_version.progress})
    testing::write_file(path, "x");
  // The ".tmp" file is not one of the paths in DownloadFiles, so cancelling leaves it in place, as
  // checked below.
  Path leftover_temporary = progress_temporary_path(files.progress);
  testing::write_file(leftover_temporary, "7");

  ASSERT_TRUE(cancel_game_download(fixture.app, manager, "star-run", "1.0").has_value());
  EXPECT_FALSE(std::filesystem::exists(files.part));
  EXPECT_FALSE(std::filesystem::exists(files.progress));
  EXPECT_TRUE(std::filesystem::exists(other_version.part));
  EXPECT_TRUE(std::filesystem::exists(leftover_temporary));

  // Again, with the files gone: still null.
  EXPECT_TRUE(cancel_game_download(fixture.app, manager, "star-run", "1.0").has_value());
}

TEST(DownloadManager, CancelIgnoresFilesThatCannotBeDeleted) {
  AppFixture fixture;
  DownloadManager manager;
  DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
  testing::write_file(files.part, "x");
  testing::write_file(files.progress, "1");
  // Only the part file refuses deletion. The discard ignores that result and goes on to the
  // progress file, and the command still succeeds.
  fixture.fs.fail(testing::FsOp::remove_file, EACCES, [&](const Path& p) { return p == files.part; });
  EXPECT_TRUE(cancel_game_download(fixture.app, manager, "star-run", "1.0").has_value());
  EXPECT_TRUE(std::filesystem::exists(files.part));
  EXPECT_FALSE(std::filesystem::exists(files.progress)) << "the progress file is still tried";
}

TEST(DownloadManager, CancelChecksBothIdentifiersBeforeTouchingAnything) {
  AppFixture fixture;
  DownloadManager manager;
  auto running = *manager.register_download("star-run");
  DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
  testing::write_file(files.part, "x");
  // Each pair has one bad half, so both checks are exercised. With {"star-run", ".."} the slug is
  // running: were the version checked after the lookup, the download would already be cancelled by
  // the time the call failed.
  const std::pair<const char*, const char*> cases[] = {{"..", "1.0"}, {"star-run", ".."}, {"", "1.0"},
                                                       {"star run", "1.0"}, {"star-run", "1.0/.."}};
  for (auto [slug, version] : cases) {
    EXPECT_EQ(failure_of(cancel_game_download(fixture.app, manager, slug, version)), "Invalid game identifier or version.")
        << slug << " " << version;
  }
  EXPECT_FALSE(running->cancelled.load());
  EXPECT_TRUE(std::filesystem::exists(files.part));
}

TEST(DownloadManager, CancelWithoutADataFolderAnswersItsTextAndDeletesNothing) {
  AppFixture fixture;
  // No download is registered, so cancelling gets as far as asking for the data folder. With one
  // running it would return before that.
  fixture.app.folders.data.reset();
  DownloadManager manager;
  EXPECT_EQ(failure_of(cancel_game_download(fixture.app, manager, "star-run", "1.0")), "unknown path");
}

TEST(DownloadManager, ABrokenStateAnswersUnavailableForEveryUseFromThenOn) {
  AppFixture fixture;
  DownloadManager manager;
  auto running = *manager.register_download("star-run");
  // The files belong to a slug that is not running, the case in which cancelling normally deletes
  // them. The failed lookup has to end the command before that fallback.
  DownloadFiles files = download_files(fixture.data(), "moon-run", "1.0");
  testing::write_file(files.part, "x");

  break_state(manager);
  EXPECT_TRUE(manager.active_downloads.broken());
  EXPECT_EQ(failure_of(pause_game_download(manager, "star-run")), "Download manager is unavailable.");
  EXPECT_EQ(failure_of(cancel_game_download(fixture.app, manager, "moon-run", "1.0")), "Download manager is unavailable.");
  EXPECT_EQ(failure_of(manager.register_download("other")), "Download manager is unavailable.");
  manager.unregister_download("star-run");  // skipped, never throws
  // The entry was never erased, yet the answer is "unavailable" and not "already being
  // downloaded": the broken mark is tested before the map is looked at.
  EXPECT_EQ(failure_of(manager.register_download("star-run")), "Download manager is unavailable.");

  // The pause step never ran on the broken map, so the flag of the block registered earlier is
  // unchanged.
  EXPECT_FALSE(running->paused.load());
  EXPECT_TRUE(std::filesystem::exists(files.part)) << "a broken state deletes nothing";
  // Invalid identifiers are still refused first.
  EXPECT_EQ(failure_of(cancel_game_download(fixture.app, manager, "..", "1.0")), "Invalid game identifier or version.");
}

}  // namespace
}  // namespace ulvara
