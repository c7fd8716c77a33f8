/*
 * Pins down when a download is refused for lack of disk space, and the exact wording of the
 * refusal. The first test feeds decide_download_space a table of made-up drive readings, so no
 * disk is asked. The second goes through check_download_space while the fixture's file system
 * fails to report free space for one folder at a time. The last asks same_volume about real
 * folders, a link and a missing path.
 */
#include "install/download_space.h"

#include <gtest/gtest.h>

#include "tests/support/app_fixture.h"
#include "tests/support/results.h"

namespace ulvara {
namespace {

using testing::failure_of;

constexpr uint64_t GB = 1000000000ull;
constexpr uint64_t MB = 1000000ull;

// One drive must hold what is left to download plus the whole installation; two drives are judged
// separately. With 6 GB in total and 5 GB already in the part file, one drive needs 1 + 6 = 7 GB,
// while two drives need 1 GB and 6 GB.
TEST(DecideDownloadSpace, NeedsRoomForWhatIsLeftToDownloadAndForTheInstallation) {
  struct Case {
    const char* name;
    // In order: free bytes for downloads, free bytes for the installation, and whether both are
    // the same drive.
    DriveSpace space;
    uint64_t total;
    uint64_t existing;
    std::optional<std::string> refusal;
  };
  // A part file longer than the package leaves 0 bytes to fetch rather than a wrapped-around huge
  // number, so 6 GB is just enough. In the rounding case 1250 MB is refused against 1249 MB
  // although both print as 1.2 GB. A total of 0 stands for an unknown size, and then both readings
  // must reach kUnknownSizeFloor.
  const Case cases[] = {
      {"same drive: download and installation together", {10 * GB, 10 * GB, true}, 6 * GB, 0,
       "Not enough free space on the selected drive. About 12.0 GB is needed for the download and installation; 10.0 GB is available."},
      {"same drive: the part file already holds most of it", {10 * GB, 10 * GB, true}, 6 * GB, 5 * GB, std::nullopt},
      {"same drive: exactly enough", {12 * GB, 0, true}, 6 * GB, 0, std::nullopt},
      {"same drive: a part file longer than the package", {6 * GB, 6 * GB, true}, 6 * GB, 7 * GB, std::nullopt},
      {"different drives: the cache needs only what is left", {1 * GB, 6 * GB, false}, 6 * GB, 5 * GB, std::nullopt},
      {"different drives: cache too small", {1 * GB, 100 * GB, false}, 6 * GB, 4 * GB,
       "Not enough free space for the download cache. About 2.0 GB is needed; 1.0 GB is available."},
      {"different drives: the install drive needs the whole total", {100 * GB, 5 * GB, false}, 6 * GB, 5 * GB,
       "Not enough free space on the installation drive. At least 6.0 GB is estimated; 5.0 GB is available."},
      {"gigabytes round to one digit", {1249 * MB, 100 * GB, false}, 1250 * MB, 0,
       "Not enough free space for the download cache. About 1.2 GB is needed; 1.2 GB is available."},
      {"below a gigabyte in megabytes", {100 * GB, 30 * MB, false}, 40 * MB, 0,
       "Not enough free space on the installation drive. At least 40.0 MB is estimated; 30.0 MB is available."},
      {"each size in its own unit", {500 * MB, 500 * MB, true}, 600 * MB, 0,
       "Not enough free space on the selected drive. About 1.2 GB is needed for the download and installation; 500.0 MB is "
       "available."},
      {"unknown size with room on both", {GB, GB, false}, 0, 0, std::nullopt},
      {"unknown size, little room on downloads", {100 * MB, GB, false}, 0, 0,
       "Not enough free space on the download or installation drive."},
      {"unknown size, little room to install", {GB, 100 * MB, true}, 0, 0,
       "Not enough free space on the download or installation drive."},
      {"unknown size at exactly the floor", {kUnknownSizeFloor, kUnknownSizeFloor, false}, 0, 0, std::nullopt},
      {"a known size adds no margin", {1, 1, false}, 1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    Status decided = decide_download_space(c.space, c.total, c.existing);
    if (c.refusal) {
      EXPECT_EQ(failure_of(decided), *c.refusal) << c.name;
    } else {
      // The message is evaluated only when the expectation fails, so error() is not called on a
      // success.
      EXPECT_TRUE(decided.has_value()) << c.name << ": " << decided.error();
    }
  }
}

TEST(CheckDownloadSpace, NamesTheDriveWhoseSpaceCannotBeRead) {
  testing::AppFixture fixture;
  Path downloads = fixture.home / "downloads";
  Path games = fixture.home / "games";
  std::filesystem::create_directories(downloads);
  std::filesystem::create_directories(games);
  fixture.fs.fail(testing::FsOp::free_space, EIO, [&](const Path& p) { return p == downloads; });
  EXPECT_EQ(failure_of(check_download_space(fixture.fs, downloads, games, 10, 0)),
            "Could not check download-drive space: Input/output error (os error 5)");
  // The first failure has to go, or the downloads folder could still fail and hide the answer for
  // the games folder.
  fixture.fs.clear();
  fixture.fs.fail(testing::FsOp::free_space, EIO, [&](const Path& p) { return p == games; });
  EXPECT_EQ(failure_of(check_download_space(fixture.fs, downloads, games, 10, 0)),
            "Could not check installation-drive space: Input/output error (os error 5)");
}

TEST(SameVolume, FoldersOfOneFileSystemAreOneDriveAndAnUnresolvableFolderIsNone) {
  testing::AppFixture fixture;
  std::filesystem::create_directories(fixture.home / "a" / "b");
  std::filesystem::create_directories(fixture.home / "c");
  std::filesystem::create_symlink(fixture.home / "c", fixture.home / "link");
  EXPECT_TRUE(same_volume(fixture.fs, fixture.home / "a" / "b", fixture.home / "link"));
  EXPECT_FALSE(same_volume(fixture.fs, fixture.home / "a", fixture.home / "missing"));
  // Skipped where there is no procfs to serve as a second file system.
  if (std::filesystem::is_directory("/proc/self")) {
    EXPECT_FALSE(same_volume(fixture.fs, fixture.home.path(), "/proc/self")) << "procfs is a file system of its own";
  }
}

}  // namespace
}  // namespace ulvara
