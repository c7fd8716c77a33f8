/*
 * Drives the receiving loop and the opening of the part file against real files in a temporary
 * data folder, with the network replaced by a scripted list of steps and the time by a clock that
 * the tests move. A test first builds the script, then lets the fixture open the part file and
 * hand it to the loop, and afterwards compares four traces: the answer, the part file, the
 * progress file and the events sent. Callbacks inside the script or the clock change the time or
 * the stop flags in the middle of a run, so pauses, stalls and timed reports happen at exact
 * points without threads.
 */
#include "install/body_receiver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "install/package_download.h"
#include "tests/support/app_fixture.h"
#include "tests/support/results.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_body.h"
#include "tests/support/sha256_hex.h"

namespace ulvara {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::failure_of;
using testing::FsOp;
using testing::ManualClock;
using testing::read_file;
using testing::ScriptedBody;
using testing::write_file;

constexpr uint64_t KiB = 1024;

// A receiving loop over a part file in a temporary data folder, with a clock moved by hand.
struct ReceiverFixture {
  AppFixture fixture;
  // Declared before the throttle, which is constructed with a reference to it; members are
  // initialised in the order of declaration.
  ManualClock clock;
  DownloadThrottle throttle{clock};
  DownloadControl control;
  DownloadFiles files;
  std::optional<double> limit;

  ReceiverFixture() {
    // The app and the throttle now read the same clock, so one advance moves report intervals,
    // stall detection and throttle waits together. The app keeps a pointer into this object, so a
    // fixture must stay where it was built.
    fixture.app.clock = &clock;
    files = download_files(fixture.data(), "star-run", "1.0");
    std::filesystem::create_directories(files.folder);
  }

  Result<std::string> receive(ScriptedBody& body, uint64_t total, uint64_t resume_offset = 0) {
    // Without preallocation the file's size shows how much was really written, which the pause
    // test relies on. With it, a part file paused at 320 KiB could already have the full size of
    // the package.
    auto part = open_part_file(fixture.fs, files, resume_offset, total, /*preallocate=*/false);
    if (!part) return fail(part.error());
    // The fields are filled by position. The resume offset and the total have the same type, so
    // swapping them would still compile.
    ReceiveJob job{fixture.app, control, throttle, limit, "star-run", files, resume_offset, total};
    return receive_package_body(job, body, std::move(*part));
  }

  // (status, downloaded, total) of each event, in order.
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> events() const {
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> out;
    for (const auto& event : fixture.events.events()) {
      // These are EXPECT checks because an ASSERT returns without a value and so cannot be used in
      // a function that returns one.
      EXPECT_EQ(event.name, "game-download-progress");
      auto payload = nlohmann::json::parse(event.payload);
      EXPECT_EQ(payload.at("slug"), "star-run");
      out.emplace_back(payload.at("status"), payload.at("downloaded"), payload.at("total"));
    }
    return out;
  }
  bool part_exists() const { return std::filesystem::exists(files.part); }
  bool progress_exists() const { return std::filesystem::exists(files.progress); }
};

std::vector<ScriptedBody::Step> chunks(size_t count, size_t size, char fill = 'x') {
  std::vector<ScriptedBody::Step> steps;
  // Neighbouring chunks get different fill bytes, so a chunk written twice or at the wrong offset
  // changes the file's content. The pattern repeats after 20 chunks, and from 'x' it soon leaves
  // the letters, which is harmless because the bytes are only compared.
  for (size_t i = 0; i < count; ++i) steps.push_back(ScriptedBody::data(std::string(size, static_cast<char>(fill + i % 20))));
  return steps;
}

TEST(ReceivePackageBody, WritesEveryChunkAtItsOffsetAndSavesProgressEvery256KiB) {
  ReceiverFixture f;
  // The 16th chunk brings the count to 256 KiB and the 32nd to 512 KiB. The last 8 chunks add 128
  // KiB, too little for a third save or report.
  auto steps = chunks(40, 16 * KiB);  // 640 KiB
  std::string expected;
  for (const auto& step : steps) expected += step.bytes;
  steps.push_back(ScriptedBody::end());
  ScriptedBody body(steps);
  ASSERT_TRUE(f.receive(body, 640 * KiB).has_value());
  EXPECT_EQ(read_file(f.files.part), expected);
  // Saved at 256 and 512 KiB, not rewritten at the end.
  EXPECT_EQ(read_file(f.files.progress), std::to_string(512 * KiB));
  using E = std::tuple<std::string, uint64_t, uint64_t>;
  EXPECT_EQ(f.events(), (std::vector<E>{{"Downloading", 256 * KiB, 640 * KiB}, {"Downloading", 512 * KiB, 640 * KiB}}));
}

TEST(ReceivePackageBody, ASmallQuickDownloadSendsNoProgressEventButASlowOneReportsEvery500ms) {
  {
    // 100 KiB stays below the 256 KiB step and the clock never moves, so neither reason for a
    // report arises.
    ReceiverFixture f;
    ScriptedBody body({ScriptedBody::data(std::string(100 * KiB, 'a')), ScriptedBody::end()});
    ASSERT_TRUE(f.receive(body, 100 * KiB).has_value());
    EXPECT_TRUE(f.events().empty());
  }
  ReceiverFixture f;
  // By the arrival of each chunk the clock stands at 0, 499, 500 and 600 ms. The third chunk
  // reaches the interval exactly and is reported with 12 bytes; the fourth comes only 100 ms after
  // that report, and the end of the body adds none.
  ScriptedBody body({
      ScriptedBody::data("aaaa"),
      ScriptedBody::data("bbbb", [&] { f.clock.advance(499ms); }),
      ScriptedBody::data("cccc", [&] { f.clock.advance(1ms); }),
      ScriptedBody::data("dddd", [&] { f.clock.advance(100ms); }),
      ScriptedBody::end(),
  });
  ASSERT_TRUE(f.receive(body, 16).has_value());
  using E = std::tuple<std::string, uint64_t, uint64_t>;
  EXPECT_EQ(f.events(), (std::vector<E>{{"Downloading", 12, 16}}));
}

TEST(ReceivePackageBody, ResumedWritingContinuesAtTheOffsetAndOverwritesWhatFollows) {
  ReceiverFixture f;
  // The file holds 1000 bytes more than the progress file vouches for. The first new chunk
  // replaces bytes 2000 to 2999 and the second appends 3000 to 3499.
  write_file(f.files.part, std::string(3000, 'o'));
  write_file(f.files.progress, "2000");
  ScriptedBody body({ScriptedBody::data(std::string(1000, 'n')), ScriptedBody::data(std::string(500, 'm')),
                     ScriptedBody::end()});
  ASSERT_TRUE(f.receive(body, 3500, 2000).has_value());
  EXPECT_EQ(read_file(f.files.part), std::string(2000, 'o') + std::string(1000, 'n') + std::string(500, 'm'));
}

TEST(ReceivePackageBody, AResumedPartFileLongerThanThePackageIsCutToIt) {
  ReceiverFixture f;
  // New data fills bytes 4000 to 4999, so the old bytes 5000 to 5999 would remain behind the
  // package if the file were not cut.
  write_file(f.files.part, std::string(6000, 'o'));
  ScriptedBody body({ScriptedBody::data(std::string(1000, 'n')), ScriptedBody::end()});
  ASSERT_TRUE(f.receive(body, 5000, 4000).has_value());
  EXPECT_EQ(read_file(f.files.part), std::string(4000, 'o') + std::string(1000, 'n'));
}

// The digest is taken while the bytes arrive: a resume's kept part is read back from the file
// first, then what follows; whatever the kept part holds is what is hashed.
TEST(ReceivePackageBody, AnswersTheDigestOfTheKeptPartAndTheRest) {
  struct Case {
    const char* name;
    std::string kept;  // in the part file before the resume
    uint64_t resume;
    size_t chunk_count, chunk_size;
  };
  // The odd length leaves a partial last block for any even block size. The i / 7777 term breaks
  // the 256-byte period of i * 31, so reading a block twice or skipping one would change the
  // digest.
  std::string big_kept(3 * 1024 * KiB + 5, '\0');
  for (size_t i = 0; i < big_kept.size(); ++i) big_kept[i] = static_cast<char>(i * 31 + i / 7777);
  // In the fourth case the file has 3 MiB + 5 bytes but the resume starts at 2 MiB, so only the
  // first 2 MiB and the 1234 new bytes may be hashed. The last case has one altered byte, which
  // must show in the digest instead of being taken for the original.
  const Case cases[] = {
      {"fresh", "", 0, 200, 16 * KiB},
      {"small kept part", std::string(2000, 'o'), 2000, 3, 1000},
      {"kept part of several blocks", big_kept, big_kept.size(), 90, 17 * KiB},
      {"kept part longer than the package", big_kept, 2 * 1024 * KiB, 1, 1234},
      {"corrupted kept part", std::string(4000, 'o').replace(100, 1, "X"), 4000, 1, 1000},
  };
  for (const auto& c : cases) {
    ReceiverFixture f;
    if (!c.kept.empty()) {
      write_file(f.files.part, c.kept);
      write_file(f.files.progress, std::to_string(c.resume));
    }
    auto steps = chunks(c.chunk_count, c.chunk_size, 'a');
    // Only the bytes before the resume offset count as kept; whatever the file holds beyond it
    // must not reach the digest.
    std::string expected = c.kept.substr(0, c.resume);
    for (const auto& step : steps) expected += step.bytes;
    steps.push_back(ScriptedBody::end());
    ScriptedBody body(steps);
    auto digest = f.receive(body, expected.size(), c.resume);
    ASSERT_TRUE(digest) << c.name << ": " << digest.error();
    EXPECT_EQ(read_file(f.files.part), expected) << c.name;
    EXPECT_EQ(*digest, testing::sha256_hex(expected)) << c.name;
  }
}

TEST(ReceivePackageBody, StopRequestsEndTheLoopAndLeaveTheFilesAsPromised) {
  struct Case {
    const char* name;
    bool pause;
    bool cancel;
    std::string answer;
    std::string closing_event;
    bool files_kept;
  };
  const Case cases[] = {
      {"pause", true, false, "Download paused.", "Paused", true},
      {"cancel", false, true, "Download cancelled.", "Cancelled", false},
      {"both: cancel wins", true, true, "Download cancelled.", "Cancelled", false},
  };
  for (const auto& c : cases) {
    ReceiverFixture f;
    auto steps = chunks(20, 16 * KiB);  // 320 KiB: one save at 256 KiB
    // The flags change during a step that brings no data, so the request has to be noticed while
    // the loop waits. If it were missed, the next step would raise the count above 320 KiB.
    steps.push_back(ScriptedBody::nothing([&] {
      if (c.pause) f.control.paused = true;
      if (c.cancel) f.control.cancelled = true;
    }));
    steps.push_back(ScriptedBody::data("never written"));
    ScriptedBody body(steps);
    EXPECT_EQ(failure_of(f.receive(body, 1000 * KiB)), c.answer) << c.name;
    auto events = f.events();
    // Calling back() on an empty vector is undefined, so the test stops here if no event was sent.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_tuple(c.closing_event, 320 * KiB, 1000 * KiB)) << c.name;
    EXPECT_EQ(f.part_exists(), c.files_kept) << c.name;
    EXPECT_EQ(f.progress_exists(), c.files_kept) << c.name;
    if (c.files_kept) {
      EXPECT_EQ(read_file(f.files.progress), std::to_string(320 * KiB)) << "a pause saves the exact count";
      EXPECT_EQ(std::filesystem::file_size(f.files.part), 320 * KiB);
    }
  }
}

TEST(ReceivePackageBody, APauseDuringTheThrottleWaitDropsTheChunkItHeld) {
  ReceiverFixture f;
  f.limit = 1024.0 * 1024.0;  // 1 MB/s: a 512 KiB chunk waits half a second
  int slices = 0;
  // The request arrives in the second slice of the throttle wait, when the 512 KiB chunk has been
  // received but not yet written. The saved count and the closing event therefore stay at the 1000
  // bytes of the first chunk.
  f.clock.on_sleep = [&] {
    if (++slices == 2) f.control.paused = true;
  };
  ScriptedBody body({ScriptedBody::data(std::string(1000, 'a')), ScriptedBody::data(std::string(512 * KiB, 'b')),
                     ScriptedBody::end()});
  EXPECT_EQ(failure_of(f.receive(body, 600 * KiB)), "Download paused.");
  EXPECT_EQ(read_file(f.files.progress), "1000");
  EXPECT_EQ(std::get<1>(f.events().back()), 1000u);
  // The length of a slice bounds how long a pause or cancel can go unnoticed during a throttle
  // wait.
  for (auto slice : f.clock.sleeps()) EXPECT_LE(slice, 150ms);
}

TEST(ReceivePackageBody, FailuresKeepBothFilesWithTheLastSavedCount) {
  struct Case {
    const char* name;
    std::vector<ScriptedBody::Step> tail;
    std::string answer;
  };
  // All three cases fail after 320 KiB of 1000. In the last one, 320 + 700 = 1020 KiB would pass
  // the declared size.
  const Case cases[] = {
      {"body read fails", {ScriptedBody::failure("Recv failure: Connection reset by peer")},
       "Download interrupted: Recv failure: Connection reset by peer"},
      {"body ends early", {ScriptedBody::end()},
       "The download ended before the full package arrived. Resume it from Downloads."},
      {"more data than declared", {ScriptedBody::data(std::string(700 * KiB, 'z'))},
       "The server sent more data than the package size it declared. Retry the download."},
  };
  for (const auto& c : cases) {
    ReceiverFixture f;
    auto steps = chunks(20, 16 * KiB);  // 320 KiB, saved at 256 KiB
    steps.insert(steps.end(), c.tail.begin(), c.tail.end());
    ScriptedBody body(steps);
    EXPECT_EQ(failure_of(f.receive(body, 1000 * KiB)), c.answer) << c.name;
    EXPECT_TRUE(f.part_exists()) << c.name;
    // Unlike a pause, a failure does not save the exact count. The progress file stays 64 KiB
    // behind the data received, so a resume from it fetches that stretch again.
    EXPECT_EQ(read_file(f.files.progress), std::to_string(256 * KiB)) << c.name;
    for (const auto& event : f.events()) EXPECT_EQ(std::get<0>(event), "Downloading") << "no closing event: " << c.name;
  }
}

TEST(ReceivePackageBody, AChunkPastEightGibibytesDeletesBothFiles) {
  ReceiverFixture f;
  constexpr uint64_t limit = 8ull * 1024 * 1024 * 1024;
  write_file(f.files.progress, std::to_string(limit - 10));
  // The first chunk ends exactly at 8 GiB and is accepted; the single byte after it is refused.
  // That byte also exceeds the declared total, so the expected text shows that the package limit
  // is looked at first.
  ScriptedBody body({ScriptedBody::data("0123456789"), ScriptedBody::data("x"), ScriptedBody::end()});
  // The part file is sparse: only its last bytes are written.
  EXPECT_EQ(failure_of(f.receive(body, limit, limit - 10)), "The download exceeds the 8 GB package limit.");
  EXPECT_FALSE(f.part_exists());
  EXPECT_FALSE(f.progress_exists());
}

TEST(ReceivePackageBody, WriteAndProgressFailuresAnswerTheSystemText) {
  struct Case {
    const char* name;
    FsOp op;
    int after;  // matching calls that succeed first
    std::string answer;
  };
  // Three chunks are written before the fourth write fails. For the progress file, the one call
  // that succeeds is the zero recorded when a fresh part file is opened, so the save at 256 KiB is
  // the one that fails.
  const Case cases[] = {
      {"part file write", FsOp::file_write, 3, "No space left on device (os error 28)"},
      {"progress save", FsOp::write_file, 1, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    ReceiverFixture f;
    // Progress is first written to a temporary path, so the fault has to match that path and not
    // the final one.
    Path target = c.op == FsOp::file_write ? f.files.part : progress_temporary_path(f.files.progress);
    f.fixture.fs.fail(c.op, ENOSPC, [target](const Path& p) { return p == target; }, c.after);
    auto steps = chunks(40, 16 * KiB);
    steps.push_back(ScriptedBody::end());
    ScriptedBody body(steps);
    EXPECT_EQ(failure_of(f.receive(body, 640 * KiB)), c.answer) << c.name;
    EXPECT_TRUE(f.part_exists()) << c.name;
    EXPECT_TRUE(f.progress_exists()) << c.name;
  }
}

TEST(ReceivePackageBody, ASilentServerEndsTheDownloadAfterTheStallTimeOut) {
  ReceiverFixture f;
  f.fixture.app.download_stall_timeout = 30s;
  std::vector<ScriptedBody::Step> steps = {ScriptedBody::data("abc")};
  // Each silent step moves the clock by 150 ms, so 200 of them make up the 30 seconds; with the
  // data step that is 201. The script holds 400 so that it cannot run out before the time-out.
  for (int i = 0; i < 400; ++i) steps.push_back(ScriptedBody::nothing([&] { f.clock.advance(150ms); }));
  ScriptedBody body(steps);
  EXPECT_EQ(failure_of(f.receive(body, 10)), "Download interrupted: the server sent no data for 30 seconds");
  EXPECT_EQ(body.steps_taken(), 201u) << "the data, then 30 s of silent slices";
  EXPECT_TRUE(f.part_exists());
}

TEST(OpenPartFile, AFreshStartEmptiesThePartFileRecordsZeroAndReservesTheSize) {
  struct Case {
    bool preallocate;
    uint64_t total;
    uint64_t expected_size;
  };
  // The old 100 bytes must be gone in each case. Reserving gives the file its full size at once,
  // and a total of zero leaves it empty even when reserving is asked for.
  for (const Case c : {Case{true, 5000, 5000}, Case{false, 5000, 0}, Case{true, 0, 0}}) {
    AppFixture fixture;
    DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
    write_file(files.part, std::string(100, 'o'));
    write_file(files.progress, "100");
    auto part = open_part_file(fixture.fs, files, 0, c.total, c.preallocate);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(std::filesystem::file_size(files.part), c.expected_size);
    EXPECT_EQ(read_file(files.progress), "0");
  }
}

TEST(OpenPartFile, FailuresAnswerTheirTexts) {
  struct Case {
    FsOp op;
    std::string answer;
  };
  // A fresh start with a size to reserve passes through all four operations, so each fault is
  // reached. Only a failed reservation gets a text of its own in front of the system's.
  const Case cases[] = {
      {FsOp::open, "Permission denied (os error 13)"},
      {FsOp::file_truncate, "Permission denied (os error 13)"},
      {FsOp::file_allocate, "Could not reserve download space: Permission denied (os error 13)"},
      {FsOp::file_seek, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    DownloadFiles files = download_files(fixture.data(), "star-run", "1.0");
    std::filesystem::create_directories(files.folder);
    fixture.fs.fail(c.op, EACCES);
    EXPECT_EQ(failure_of(open_part_file(fixture.fs, files, 0, 5000, true)), c.answer);
  }
}

}  // namespace
}  // namespace ulvara
