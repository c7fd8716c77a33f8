/*
 * Checks the naming, parsing, writing and resuming of download files against a real folder
 * supplied by the fixture. Tables of cases cover the limits of the count format and of its match
 * with the part file. Injected file-system failures show what stays on disk when a step goes
 * wrong. A fresh fixture for each table case keeps files and faults from reaching the next one.
 */
#include "install/download_files.h"

#include <gtest/gtest.h>

#include "tests/support/app_fixture.h"
#include "tests/support/results.h"

namespace ulvara {
namespace {

using testing::failure_of;

using testing::AppFixture;
using testing::FsOp;
using testing::read_file;
using testing::write_file;

// These functions only build paths, so the test needs no fixture and no folder has to exist.
TEST(DownloadFiles, NamesCarrySlugThenVersionInTheDownloadsFolder) {
  DownloadFiles files = download_files("/data", "star-run", "1.2.0");
  EXPECT_EQ(files.folder, Path("/data/downloads"));
  EXPECT_EQ(files.part, Path("/data/downloads/star-run-1.2.0.zip.part"));
  EXPECT_EQ(files.progress, Path("/data/downloads/star-run-1.2.0.progress"));
  EXPECT_EQ(progress_temporary_path(files.progress), Path("/data/downloads/star-run-1.2.0.progress.tmp"));
}

// The largest uint64_t, 18446744073709551615, is still a count; one more has no value instead of
// wrapping to 0. Leading zeros are plain digits, so "007" gives 7 and is not read as octal.
TEST(ParseProgressOffset, AcceptsOnlyPlainDecimalCounts) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},
      {"12", 12},
      {"+12", 12},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // overflow
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-5", std::nullopt},
      {"12 ", std::nullopt},
      {" 12", std::nullopt},
      {"12\n", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"１２", std::nullopt},  // full-width digits
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_progress_offset(text), expected) << '"' << text << '"';
}

TEST(WriteDownloadProgress, ReplacesTheFileWithTheBareCount) {
  AppFixture fixture;
  DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
  write_file(files.progress, "12");
  ASSERT_TRUE(write_download_progress(fixture.fs, files.progress, 2621440).has_value());
  // The text must carry no line end: parse_progress_offset refuses "12\n", and the next resume
  // would then discard the download.
  EXPECT_EQ(read_file(files.progress), "2621440");
  // The rename moves the temporary file onto the progress file, so nothing is left under the
  // ".tmp" name.
  EXPECT_FALSE(std::filesystem::exists(progress_temporary_path(files.progress)));
}

// The two faults stop the replacement at different stages: while the temporary file is written,
// and when it is renamed over the old one. Neither stage may touch the old count, so "12" has to
// survive both.
TEST(WriteDownloadProgress, AFailedWriteKeepsTheOldCountAndAnswersTheSystemText) {
  struct Case {
    FsOp op;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {FsOp::write_file, ENOSPC, "No space left on device (os error 28)"},
      {FsOp::rename, EACCES, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
    write_file(files.progress, "12");
    fixture.fs.fail(c.op, c.code);
    EXPECT_EQ(failure_of(write_download_progress(fixture.fs, files.progress, 99)), c.text);
    EXPECT_EQ(read_file(files.progress), "12");
  }
}

TEST(ResumeOffset, ContinuesOnlyFromACountThePartFileHolds) {
  struct Case {
    const char* name;
    std::optional<std::string> part;      // none: no part file
    std::optional<std::string> progress;  // none: no progress file
    uint64_t expected;
    bool files_kept;
  };
  // The length sets the boundary cases below: 3000 is the last count the part file covers, and
  // 3001 is the first it does not.
  const std::string part(3000, 'x');
  const Case cases[] = {
      {"no part file, old progress left", std::nullopt, "12", 0, true},
      {"part without progress", part, std::nullopt, 0, false},
      {"empty progress", part, "", 0, false},
      {"progress with a space", part, "12 ", 0, false},
      {"negative progress", part, "-5", 0, false},
      {"progress past the part", part, "3001", 0, false},
      {"progress at the part's end", part, "3000", 3000, true},
      {"progress with a plus", part, "+12", 12, true},
      {"zero progress", part, "0", 0, true},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
    if (c.part) write_file(files.part, *c.part);
    if (c.progress) write_file(files.progress, *c.progress);
    EXPECT_EQ(resume_offset(fixture.fs, files), c.expected) << c.name;
    // Kept means that each file exists exactly when the case created it. The case without a part
    // file therefore counts as kept, because its old progress file is still there.
    bool kept = std::filesystem::exists(files.part) == c.part.has_value() &&
                std::filesystem::exists(files.progress) == c.progress.has_value();
    EXPECT_EQ(kept, c.files_kept) << c.name;
  }
}

TEST(ResumeOffset, AnUnreadableProgressFileStartsAfresh) {
  AppFixture fixture;
  DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
  write_file(files.part, std::string(100, 'x'));
  write_file(files.progress, "50");
  // The fault is limited to the progress file. Its count of 50 would fit the 100-byte part file,
  // so only the failed read can cause the restart at 0.
  fixture.fs.fail(FsOp::read_file, EIO, [&](const Path& p) { return p == files.progress; });
  EXPECT_EQ(resume_offset(fixture.fs, files), 0u);
  EXPECT_FALSE(std::filesystem::exists(files.part));
}

}  // namespace
}  // namespace ulvara
