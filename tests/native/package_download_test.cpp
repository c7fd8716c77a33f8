// The download phase against the development service: resume, faults of the server, pause and
// cancel at every kind of wait, the shared limit, and the HTTPS path.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "install/download_manager.h"
#include "install/install_package.h"
#include "install/package_download.h"
#include "records/list_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/game_files.h"
#include "tests/support/results.h"
#include "tests/support/dev_service.h"

namespace ulvara {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::failure_of;
using testing::FsOp;
using testing::DevService;
using testing::package_bytes;
using testing::read_file;
using testing::write_file;

// Runs real downloads over HTTP from a local service into a private data folder, then compares the
// part file, the progress file, the logged requests and the events sent. A test builds its
// fixture, optionally writes settings or partial files, queues faults that the service plays on
// the coming requests, and then downloads on its own thread or on a second one. The saved count
// links the runs: one run leaves it in the progress file and the next turns it into the start of
// its range. Tests that stop a download wait for an event or a logged request first, so the stop
// lands in the intended wait.
constexpr uint64_t KiB = 1024;
constexpr const char* kSlug = "star-run";
constexpr const char* kExecutable = "Star Run/StarRun.exe";

// One game, one service and one app folder per instance, so the request log, events and files a
// test reads come from its own downloads. `control` is a shared pointer so that a test can put in
// a fresh one after a stop; `download` reads it when it is called.
struct DownloadFixture {
  AppFixture fixture;
  DevService service;
  DownloadManager manager;
  std::shared_ptr<DownloadControl> control = std::make_shared<DownloadControl>();
  std::string package;
  DownloadFiles files;

  explicit DownloadFixture(size_t package_size = 5000, testing::DevServiceOptions options = {})
      : service(options), package(package_bytes(package_size)) {
    fixture.app.account_service = {service.url(), std::nullopt};
    fixture.app.download_stall_timeout = 120s;  // only a stop request may end a stall here
    // The service must know the package before `download` asks it for a ticket for this slug.
    service.add_package(kSlug, package, kExecutable);
    // The same paths the download works out for this slug and version, so files written here
    // beforehand are the ones it finds and resumes.
    files = download_files(fixture.data(), kSlug, "1.0.0");
  }

  // Writes the complete settings file each time: the defaults below, overlaid with `values`. An
  // earlier override therefore does not last; after a call with a limit of 0.1, a call with an
  // empty object puts the limit back to null.
  void settings(const nlohmann::json& values) {
    nlohmann::json all = {{"installDirectory", nullptr}, {"maxDownloadMbps", nullptr},
                          {"maxConcurrentDownloads", 2},  {"preallocateSpace", true}};
    all.update(values);
    write_file(fixture.data() / "download-settings.json", all.dump(2));
  }

  // Leaves a part file holding the first `count` bytes of the package (and `extra` after
  // them) with `count` saved as progress.
  void partial(uint64_t count, const std::string& extra = "") {
    // Bytes in `extra` lie beyond the saved count, as when a run ends after writing data but
    // before saving its progress. The count, not the length of the file, decides where the resume
    // begins.
    write_file(files.part, package.substr(0, count) + extra);
    write_file(files.progress, std::to_string(count));
  }

  // Without a ticket a new one is issued by the service; a given one is passed on as it is, which
  // lets a test choose its text.
  Result<DownloadedPackage> download(std::optional<std::string> ticket = std::nullopt) {
    GameDownload game{kSlug, "Star Run", "1.0.0", ticket ? *ticket : service.ticket(kSlug)};
    return download_game_package(fixture.app, *control, *manager.throttle, game);
  }

  // Runs the download on a thread of its own.
  std::future<Result<DownloadedPackage>> start() {
    std::string ticket = service.ticket(kSlug);
    // The lambda works on this fixture, so the future must go first. Tests declare it after the
    // fixture, and the destructor of a future from std::async waits for its thread.
    return std::async(std::launch::async, [this, ticket] { return download(ticket); });
  }

  // Waits until the download has sent an event with `status` (the test fails after a minute).
  void wait_for_event(std::string_view status) {
    // 6000 rounds of 10 ms make the minute. The events are searched from the start each round, so
    // one sent before the call counts too.
    for (int i = 0; i < 6000; ++i) {
      for (const auto& event : fixture.events.events())
        if (nlohmann::json::parse(event.payload).at("status") == status) return;
      std::this_thread::sleep_for(10ms);
    }
    // FAIL leaves only this helper; the calling test carries on, and so still sets its stop
    // request and collects the thread.
    FAIL() << "no " << status << " event";
  }
  // Waits until the service has seen `count` download requests.
  void wait_for_requests(size_t count) {
    // Gives up after the same minute, but without a failure of its own; the checks that follow in
    // the test have to notice.
    for (int i = 0; i < 6000 && service.downloads().size() < count; ++i) std::this_thread::sleep_for(10ms);
  }

  nlohmann::json last_event() const { return nlohmann::json::parse(fixture.events.events().back().payload); }
  bool part_exists() const { return std::filesystem::exists(files.part); }
  bool progress_exists() const { return std::filesystem::exists(files.progress); }
  // The range of each logged request in order of arrival, null where none was asked for. The log
  // spans all runs against this service, so a failed try and its resume both appear.
  std::vector<nlohmann::json> ranges() {
    std::vector<nlohmann::json> out;
    for (const auto& request : service.downloads()) out.push_back(request.at("range"));
    return out;
  }
};

// Answers the result of a download run on a thread, failing the test if it does not end.
Result<DownloadedPackage> finish(std::future<Result<DownloadedPackage>>& running) {
  // The 60 seconds are half the fixture's stall timeout of 120, so a download that only its stall
  // timeout would end is reported here as hung.
  if (running.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the download did not end";
    std::abort();  // a hung download thread cannot be joined
  }
  // A future gives up its result once, so a test calls this a single time per started download.
  return running.get();
}

TEST(PackageDownload, DownloadsTheWholePackageIntoThePartFile) {
  DownloadFixture f(700 * KiB);
  auto package = f.download();
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(read_file(f.files.part), f.package);
  EXPECT_EQ(package->part_file, f.files.part);
  EXPECT_EQ(package->progress_file, f.files.progress);
  EXPECT_EQ(package->total, 700 * KiB);
  EXPECT_EQ(package->downloaded, 700 * KiB);
  EXPECT_EQ(package->declared_executable, kExecutable);
  EXPECT_EQ(package->expected_sha256.size(), 64u);
  EXPECT_EQ(package->install_root, f.fixture.data() / "games");
  EXPECT_TRUE(std::filesystem::is_directory(package->install_root));
  EXPECT_EQ(package->title, "Star Run");
  // The progress file keeps the last count saved while receiving (every 256 KiB or more).
  uint64_t saved = std::stoull(read_file(f.files.progress));
  // Two steps of 256 KiB fit into 700 KiB and a third would need 768, so the saved count may lag
  // behind the finished part file. It is a point to resume from, not the size of the package.
  EXPECT_GE(saved, 512 * KiB);
  EXPECT_LE(saved, 700 * KiB);
  auto requests = f.service.downloads();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at("range"), nullptr) << "a fresh download asks for no range";
  EXPECT_EQ(requests[0].at("ticket"), "given");
}

TEST(PackageDownload, ResumesAfterADroppedConnectionFromTheSavedCount) {
  DownloadFixture f(3 * 1024 * KiB);
  // The fault is used up by the first request; the resume below gets a normal answer.
  f.service.add_fault({{"dropAfterBytes", 1500000}});
  EXPECT_EQ(failure_of(f.download()), "The download ended before the full package arrived. Resume it from Downloads.");
  // What was saved depends on how the data arrived, so the test reads the count instead of fixing
  // it, and uses it below to work out the expected range.
  uint64_t saved = std::stoull(read_file(f.files.progress));
  EXPECT_GT(saved, 0u);
  EXPECT_LE(saved, 1500000u);
  // Only the bytes up to the saved count have to be right. Those after it may be there or not,
  // since the resume fetches them again.
  EXPECT_EQ(read_file(f.files.part).substr(0, saved), f.package.substr(0, saved));

  auto package = f.download();
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(read_file(f.files.part), f.package);
  EXPECT_EQ(f.ranges(), (std::vector<nlohmann::json>{nullptr, "bytes=" + std::to_string(saved) + "-"}));
}

// A game's download of one version leaves no other version's partial files behind: the page
// downloads one version of a game at a time, so nothing could resume them. Another game's files
// stay, also where the game's name begins the same, and so do names two games could own.
TEST(PackageDownload, AVersionsDownloadRemovesTheGamesOtherVersionsFiles) {
  DownloadFixture f(3 * 1024 * KiB);
  f.partial(1024 * KiB);  // the same version: resumed
  Path downloads = f.files.part.parent_path();
  // Names that can only be this game's: the slug, a dash and a version that starts with a digit.
  // "1.0.0-beta" begins with the text of the current version and must still count as another one,
  // and a progress file without its part file goes too.
  const std::vector<std::string> gone = {"star-run-0.9.zip.part", "star-run-0.9.progress", "star-run-0.9.progress.tmp",
                                         "star-run-1.0.0-beta.zip.part", "star-run-1.0.0-beta.progress",
                                         "star-run-1.0.1.progress"};
  // "star-run-2-1.0" can be read as version 2-1.0 of star-run or as version 1.0 of star-run-2, so
  // it stays. "star-run-v0.9" stays as well, because what follows the slug does not start with a
  // digit.
  const std::vector<std::string> kept = {"star-0.9.zip.part", "star-0.9.progress", "star-run-deluxe-0.9.zip.part",
                                         "star-run-2-1.0.zip.part", "star-run-v0.9.zip.part", "notes.txt"};
  for (const auto& name : gone) write_file(downloads / name, "x");
  for (const auto& name : kept) write_file(downloads / name, "x");

  auto package = f.download();
  ASSERT_TRUE(package.has_value()) << package.error();
  // The range shows that the clean-up passed over the current version: had its files gone too, the
  // request would have had no range.
  EXPECT_EQ(f.ranges(), (std::vector<nlohmann::json>{"bytes=" + std::to_string(1024 * KiB) + "-"}));
  for (const auto& name : gone) EXPECT_FALSE(std::filesystem::exists(downloads / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(downloads / name)) << name;
}

// The digest of a resumed download covers the kept part, read back from the disk, and the
// rest: a kept part that went bad on the disk fails the verification before any extraction.
TEST(PackageDownload, AResumedDownloadIsVerifiedWholeKeptPartIncluded) {
  for (bool corrupted : {false, true}) {
    SCOPED_TRACE(corrupted ? "corrupted kept part" : "sound kept part");
    DownloadFixture f(3 * 1024 * KiB);
    // 2,097,155 bytes, three past a round 2 MiB, so the kept part does not end on a block border
    // when it is read back for the digest.
    f.partial(2 * 1024 * KiB + 3);
    if (corrupted) {
      std::string kept = read_file(f.files.part);
      // Flips one bit well inside the kept 2,097,155 bytes. The length stays the same, so only the
      // digest can tell the two files apart.
      kept[1234567] ^= 0x20;
      write_file(f.files.part, kept);
    }
    auto package = f.download();
    // The download succeeds in both cases: it hands over the received digest beside the expected
    // one and leaves the comparison to the installation.
    ASSERT_TRUE(package.has_value()) << package.error();
    EXPECT_EQ(f.ranges(), (std::vector<nlohmann::json>{"bytes=" + std::to_string(2 * 1024 * KiB + 3) + "-"}));
    ASSERT_TRUE(package->received_sha256);
    EXPECT_EQ(*package->received_sha256 == package->expected_sha256, !corrupted);
    if (!corrupted) continue;
    EXPECT_EQ(failure_of(install_downloaded_package(*package)),
              "Package integrity verification failed (SHA-256 mismatch). The downloaded file was discarded; ask the "
              "publisher to re-upload the build.");
    EXPECT_FALSE(f.part_exists());
    EXPECT_FALSE(f.progress_exists());
    // The mismatch is found before the game gets a folder, so there is nothing of it to clean up
    // under the install root.
    EXPECT_FALSE(std::filesystem::exists(package->install_root / kSlug));
  }
}

TEST(PackageDownload, ServerAnswersToAResumeThatRestartCleanlyFromTheStart) {
  struct Case {
    const char* name;
    nlohmann::json fault;
    size_t requests;  // the resume, and a repeated request without a range when one was needed
  };
  // A good answer to this resume is "bytes 1000-4999/5000" with a length of 4000. When the server
  // ignores the range, its reply already is the whole package and one request is enough. In the
  // other cases the reply cannot be placed in the file, so it is dropped and the package is
  // requested again from the start.
  const Case cases[] = {
      {"the server ignores the range", {{"ignoreRange", true}}, 1},
      {"a range that starts elsewhere", {{"contentRange", "bytes 999-4999/5000"}}, 2},
      {"a size that is not a number", {{"contentRange", "bytes 1000-4999/*"}}, 2},
      {"a capital B", {{"contentRange", "Bytes 1000-4999/5000"}}, 2},
      {"a length that disagrees with the range", {{"contentLength", 3999}}, 2},
  };
  for (const auto& c : cases) {
    DownloadFixture f(5000);
    // The garbage would survive if the restart wrote over the old part file without emptying it or
    // went on at its end; the comparison of the whole file below catches both.
    f.partial(1000, "garbage after the saved count");
    f.service.add_fault(c.fault);
    auto package = f.download();
    ASSERT_TRUE(package.has_value()) << c.name << ": " << package.error();
    EXPECT_EQ(read_file(f.files.part), f.package) << c.name;
    auto ranges = f.ranges();
    // Has to stop the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(ranges.size(), c.requests) << c.name;
    EXPECT_EQ(ranges[0], "bytes=1000-") << c.name;
    if (c.requests == 2) {
      EXPECT_EQ(ranges[1], nullptr) << c.name;
    }
  }
}

TEST(PackageDownload, ARangeNotSatisfiableDiscardsThePartialFilesSoTheNextTryStartsAfresh) {
  // The first round has the service play a 416 to a resume that is in fact possible; the second
  // gets a real one from a range that starts past the end.
  for (bool scripted : {true, false}) {
    DownloadFixture f(5000);
    if (scripted) {
      f.partial(1000);
      f.service.add_fault({{"status", 416}, {"body", "{}"}});
    } else {
      f.partial(5000, std::string(600, 'x'));  // the package on the server became smaller
      // The part file has 5600 bytes, so a saved count of 5500 is believable, but the server's
      // package ends at 5000 and cannot serve "bytes=5500-".
      write_file(f.files.progress, "5500");
    }
    EXPECT_EQ(failure_of(f.download()),
              "The server could not resume this download (416 Range Not Satisfiable). The partial file was "
              "discarded; retry to download it again.");
    EXPECT_FALSE(f.part_exists());
    EXPECT_FALSE(f.progress_exists());
    // With both files gone there is no count to resume from. If they had been kept, the second
    // round would run into the same 416 on every try.
    ASSERT_TRUE(f.download().has_value());
    EXPECT_EQ(read_file(f.files.part), f.package);
    EXPECT_EQ(f.ranges().back(), nullptr);
  }
}

TEST(PackageDownload, RefusedRepliesEndWithTheirMessageAndLeaveTheFilesAsFound) {
  const std::string long_body(1000, 'e');
  struct Case {
    const char* name;
    nlohmann::json fault;
    bool resume;
    std::string answer;
    // Set where a resume has already given up its partial files for a restart before the refusal
    // comes; there is then nothing left to keep.
    bool files_discarded = false;
  };
  // The answers pin down details of the texts: a body is cut after 240 characters, and a byte that
  // is not valid UTF-8 becomes the replacement character. The short range agrees with its own
  // length of 1000, but 1000 kept and 1000 sent make 2000 of 5000. The last size is 8 GiB plus one
  // byte.
  const Case cases[] = {
      {"server error with a long body", {{"status", 500}, {"body", long_body}}, false,
       "Download server returned 500 Internal Server Error: " + long_body.substr(0, 240)},
      {"expired ticket", {{"status", 401}, {"body", R"({"error":"Ticket expired."})"}}, false,
       R"(Download server returned 401 Unauthorized: {"error":"Ticket expired."})"},
      {"a status without a standard phrase", {{"status", 599}, {"body", ""}}, false,
       "Download server returned 599 <unknown status code>: "},
      {"a body that is not UTF-8", {{"status", 404}, {"bodyBase64", "Y2Fmww=="}}, false,  // "caf" and 0xC3
       "Download server returned 404 Not Found: caf\xef\xbf\xbd"},
      {"a resume refused", {{"status", 503}, {"body", "busy"}}, true,
       "The server could not resume this download (503 Service Unavailable). The partial file was kept; retry to "
       "restart safely."},
      {"the repeated request after an invalid range answered 206 again",
       {{"faults", {{{"contentRange", "bytes 0-1/2"}}, {{"status", 206}, {"body", "partial again"}}}}}, true,
       "Download server returned 206 Partial Content: partial again", true},
      {"no checksum", {{"omitSha256", true}}, false,
       "The server did not provide a valid trusted SHA-256 checksum. Installation was stopped."},
      {"a checksum one digit short", {{"sha256", std::string(63, 'a')}}, false,
       "The server did not provide a valid trusted SHA-256 checksum. Installation was stopped."},
      {"a checksum with a letter past f", {{"sha256", std::string(63, 'a') + "g"}}, false,
       "The server did not provide a valid trusted SHA-256 checksum. Installation was stopped."},
      {"no package size", {{"omitLength", true}}, false,
       "The server did not provide the package size. Installation was stopped."},
      {"a range that stops before the end", {{"contentRange", "bytes 1000-1999/5000"}, {"contentLength", 1000}}, true,
       "The server's range length does not match the declared package size. Retry the download."},
      {"a package above 8 GiB", {{"contentLength", 8589934593ull}}, false, "The download exceeds the 8 GB package limit."},
  };
  for (const auto& c : cases) {
    DownloadFixture f(5000);
    if (c.resume) f.partial(1000);
    f.service.add_fault(c.fault);
    auto result = f.download();
    EXPECT_EQ(failure_of(result), c.answer) << c.name;
    // A fresh download that is refused has not created a part file yet, and a refused resume
    // leaves the old one alone. So the files exist afterwards exactly when they did before, except
    // where a restart discarded them.
    EXPECT_EQ(f.part_exists(), c.resume && !c.files_discarded) << c.name;
    EXPECT_EQ(f.progress_exists(), c.resume && !c.files_discarded) << c.name;
    if (c.resume && !c.files_discarded) {
      EXPECT_EQ(read_file(f.files.progress), "1000") << c.name;
    }
    EXPECT_TRUE(f.fixture.events.events().empty()) << "a failure sends no event: " << c.name;
  }
}

TEST(PackageDownload, ASizeOfExactlyEightGibibytesPassesTheLimitCheck) {
  DownloadFixture f(5000);
  // Space for the download and the installation is checked as well, and comes to twice the
  // package: about 17.2 GB here. The large figure keeps that check from ending the test first.
  f.fixture.fs.set_free_space(1000ull * 1000 * 1000 * 1000);
  f.service.add_fault({{"contentLength", 8589934592ull}});
  // The limit passes; the body then ends long before the declared size.
  EXPECT_EQ(failure_of(f.download()), "The download ended before the full package arrived. Resume it from Downloads.");
}

TEST(PackageDownload, NotEnoughFreeSpaceIsRefusedBeforeAnythingIsReceived) {
  DownloadFixture f(5000);
  // 5000 bytes are needed for the part file and as many again for the installed game; 9000 would
  // hold the download but not both.
  f.fixture.fs.set_free_space(9000);
  EXPECT_EQ(failure_of(f.download()),
            "Not enough free space on the selected drive. About 10.0 KB is needed for the download and installation; "
            "9.0 KB is available.");
  EXPECT_FALSE(f.part_exists());
}

// A recorded game's new version goes beside its others, where a move put them, so that drive's
// space is the one measured; the settings' install root is not even made.
TEST(PackageDownload, ARecordedGamesVersionIsMeasuredWhereItsFolderIs) {
  DownloadFixture f(5000);
  Path other_drive = f.fixture.home / "other-drive";
  Path settings_root = f.fixture.home / "library";
  f.settings({{"installDirectory", settings_root.string()}});
  // The record makes 0.9 an installed version whose folder is on the other drive; without it the
  // root from the settings would be used.
  ASSERT_TRUE(save_installed_games(f.fixture.app, {testing::write_game_files(other_drive, kSlug, "0.9")}));
  std::vector<Path> measured;
  f.fixture.fs.on_call(FsOp::free_space, {}, [&](const Path& p) { measured.push_back(p); });

  auto package = f.download();
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(package->install_root, other_drive);
  // Two places are measured in this order: the folder that receives the part file, then the root
  // the game will be installed under. They may be on different drives.
  EXPECT_EQ(measured, (std::vector<Path>{f.files.folder, other_drive}));
  EXPECT_FALSE(std::filesystem::exists(settings_root));
}

TEST(PackageDownload, PauseAndCancelEndTheDownloadWhileItWaits) {
  struct Case {
    const char* name;
    nlohmann::json fault;        // how the server holds the download back
    std::optional<double> mbps;  // or the speed limit
    const char* wait_for;        // the event after which the request is made (none: the request log)
    bool cancel;
  };
  // A wait on the speed limit, on the body and on the reply's head are three separate waits, and
  // each must notice both kinds of stop. At 0.1 MB/s the 1 MiB package takes about ten seconds,
  // which leaves time to stop it midway.
  const Case cases[] = {
      {"pause while throttled", nullptr, 0.1, "Downloading", false},
      {"cancel while throttled", nullptr, 0.1, "Downloading", true},
      {"pause while the body stalls", {{"stallAfterBytes", 300 * KiB}}, std::nullopt, "Downloading", false},
      {"cancel while the body stalls", {{"stallAfterBytes", 300 * KiB}}, std::nullopt, "Downloading", true},
      {"pause while the server does not answer", {{"stallBeforeHead", true}}, std::nullopt, nullptr, false},
      {"cancel while the server does not answer", {{"stallBeforeHead", true}}, std::nullopt, nullptr, true},
  };
  for (const auto& c : cases) {
    DownloadFixture f(1024 * KiB);
    if (c.mbps) f.settings({{"maxDownloadMbps", *c.mbps}});
    if (!c.fault.is_null()) f.service.add_fault(c.fault);
    auto running = f.start();
    // A "Downloading" event proves that the body is being received. Before the head arrives there
    // is no such event, so the service's log is the only sign that the request is waiting.
    if (c.wait_for) {
      f.wait_for_event(c.wait_for);
    } else {
      f.wait_for_requests(1);
    }
    (c.cancel ? f.control->cancelled : f.control->paused) = true;
    // Must return within 60 seconds while the stall timeout is 120, so the stop request itself has
    // to wake the wait.
    auto result = finish(running);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(failure_of(result), c.cancel ? "Download cancelled." : "Download paused.") << c.name;
    auto closing = f.last_event();
    EXPECT_EQ(closing.at("status"), c.cancel ? "Cancelled" : "Paused") << c.name;
    if (c.cancel) {
      EXPECT_FALSE(f.part_exists()) << c.name;
      EXPECT_FALSE(f.progress_exists()) << c.name;
      continue;
    }
    if (!c.wait_for) {
      EXPECT_EQ(closing.at("total"), 0) << "the size is not known yet: " << c.name;
      continue;
    }
    // The saved count is what the part file holds, and the next run continues from it.
    uint64_t saved = closing.at("downloaded");
    // On a pause the exact count is saved, not just the last step of 256 KiB, and the event
    // reports the same number.
    EXPECT_EQ(read_file(f.files.progress), std::to_string(saved)) << c.name;
    EXPECT_EQ(read_file(f.files.part).substr(0, saved), f.package.substr(0, saved)) << c.name;
    // Lifts the speed limit, so the rest does not trickle in at 0.1 MB/s.
    f.settings(nlohmann::json::object());
    // The old control still says paused and would end the resumed run too.
    f.control = std::make_shared<DownloadControl>();
    f.service.release_stalled();
    auto resumed = f.download();
    ASSERT_TRUE(resumed.has_value()) << c.name << ": " << resumed.error();
    EXPECT_EQ(read_file(f.files.part), f.package) << c.name;
    EXPECT_EQ(f.ranges().back(), "bytes=" + std::to_string(saved) + "-") << c.name;
  }
}

TEST(PackageDownload, AStopBeforeTheServerAnswersAResumeKeepsOrDropsTheResumeData) {
  for (bool cancel : {false, true}) {
    DownloadFixture f(5000);
    f.partial(1000);
    f.service.add_fault({{"stallBeforeHead", true}});
    auto running = f.start();
    f.wait_for_requests(1);
    (cancel ? f.control->cancelled : f.control->paused) = true;
    EXPECT_EQ(failure_of(finish(running)), cancel ? "Download cancelled." : "Download paused.");
    // Nothing new has arrived, so the 1000 comes from the saved progress, while the total stays 0
    // because only the reply could tell it. The whole object is compared, so an additional field
    // would fail as well.
    EXPECT_EQ(f.last_event(), (nlohmann::json{{"downloaded", 1000},
                                              {"slug", kSlug},
                                              {"status", cancel ? "Cancelled" : "Paused"},
                                              {"total", 0}}));
    // A pause keeps the earlier 1000 bytes for the next try; a cancel removes them although this
    // run added nothing to them.
    EXPECT_EQ(f.part_exists(), !cancel);
    if (!cancel) {
      EXPECT_EQ(read_file(f.files.progress), "1000");
    }
  }
}

TEST(PackageDownload, ASilentServerEndsTheDownloadAfterTheStallTimeOut) {
  struct Case {
    nlohmann::json fault;
    std::string answer;
  };
  // The same timeout covers both waits, with different texts: before the head the download could
  // not begin, after it the download was interrupted.
  const Case cases[] = {
      {{{"stallBeforeHead", true}}, "Could not download the game: the server sent no reply for 1.5 seconds"},
      {{{"stallAfterBytes", 1000}}, "Download interrupted: the server sent no data for 1.5 seconds"},
  };
  for (const auto& c : cases) {
    DownloadFixture f(5000);
    // Replaces the fixture's 120 seconds, since here the timeout is what must end the wait; the
    // texts above quote this value.
    f.fixture.app.download_stall_timeout = 1500ms;
    f.service.add_fault(c.fault);
    EXPECT_EQ(failure_of(f.download()), c.answer);
  }
}

TEST(PackageDownload, ATrickleIsSlowButNotAStall) {
  DownloadFixture f(40 * KiB);
  f.fixture.app.download_stall_timeout = 1s;
  // 40 KiB at 20 KiB per second take about two seconds, twice the timeout, but a chunk of 4 KiB
  // comes every 0.2 seconds. The timeout therefore has to count the silence since the last data,
  // not the whole download.
  f.service.add_fault({{"trickleBytesPerSecond", 20 * KiB}, {"trickleChunkBytes", 4 * KiB}});
  auto package = f.download();
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(read_file(f.files.part), f.package);
}

TEST(PackageDownload, TwoDownloadsShareOneSpeedLimit) {
  // Each package alone would take half a second at 1 MB/s; sharing the budget, the two take a
  // second together. Only the lower bound is checked: a slow machine takes longer, never less.
  DownloadFixture first(512 * KiB);
  first.settings({{"maxDownloadMbps", 1.0}});
  // A second app with its own data folder and events, so the two downloads have only the service
  // and the throttle in common.
  AppFixture second_app;
  second_app.app.account_service = first.fixture.app.account_service;
  first.service.add_package("moon-run", package_bytes(512 * KiB, 2));
  // Both apps must ask for the same limit, as each download reads it from its own settings file.
  write_file(second_app.data() / "download-settings.json", read_file(first.fixture.data() / "download-settings.json"));
  DownloadControl second_control;

  // Taken before either download starts, so the measured time cannot come out shorter than the
  // time they took together.
  auto started = std::chrono::steady_clock::now();
  auto one = first.start();
  auto two = std::async(std::launch::async, [&, ticket = first.service.ticket("moon-run")] {
    // Passing the first fixture's throttle is what makes the limit shared; with one throttle each,
    // both could finish after about half a second.
    return download_game_package(second_app.app, second_control, *first.manager.throttle,
                                 {"moon-run", "Moon Run", "1.0.0", ticket});
  });
  ASSERT_TRUE(finish(one).has_value());
  ASSERT_TRUE(finish(two).has_value());
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 1s);
  // The throttle's next free slot lies after all the time booked so far. Two packages of 512 KiB
  // at 1 MB/s book at least one second, however the two threads took turns.
  EXPECT_GE(*first.manager.throttle->next_slot() - started, 1s) << "the bookings of both lie on one timeline";
}

TEST(PackageDownload, TheTicketIsSentEncodedAndNeverShown) {
  DownloadFixture f(5000);
  // These characters have a meaning in a query: unencoded, "&" would end the value, "#" would cut
  // off the rest and "+" would be read as a space.
  const std::string ticket = "a b+c/d?e&f=g%h#i";
  // Registers this exact text as a ticket for the game, so the download below succeeds only if the
  // service decodes the same string.
  f.service.control("POST", "/tickets", {{"slug", kSlug}, {"ticket", ticket}});
  ASSERT_TRUE(f.download(ticket).has_value()) << "the service read the ticket as it was issued";

  // An address that refuses connections: the failure names the address without its query.
  f.fixture.app.account_service.base_url = "http://127.0.0.1:1";
  auto refused = f.download("secret-ticket-123");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Could not download the game: ")) << refused.error();
  EXPECT_EQ(refused.error().find("secret-ticket-123"), std::string::npos) << refused.error();
}

TEST(PackageDownload, HttpsNeedsTheTestCertificateAuthority) {
  DownloadFixture f(300 * KiB, {.https = true});
  ASSERT_TRUE(f.service.url().starts_with("https://"));
  auto untrusted = f.download();
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_TRUE(untrusted.error().starts_with("Could not download the game: ")) << untrusted.error();
  // Only the word is checked, as the rest of the text comes from the TLS library. It tells a
  // refused certificate from a connection that failed for another reason.
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

  // Naming the authority's file is the only change between the two tries, so it alone accounts for
  // the success.
  f.fixture.app.account_service.test_ca_file = f.service.ca_file();
  auto package = f.download();
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(read_file(f.files.part), f.package);
}

TEST(PackageDownload, ATestCertificateFileThatCannotBeReadIsAClearFailure) {
  DownloadFixture f(5000);
  f.fixture.app.account_service.test_ca_file = f.fixture.home / "missing.pem";
  auto result = f.download();
  ASSERT_FALSE(result.has_value());
  // The download stops with the path and the system's reason; it does not carry on with the
  // system's own certificates.
  EXPECT_EQ(failure_of(result), "Could not download the game: Could not read the certificate file " +
                                (f.fixture.home / "missing.pem").string() + ": No such file or directory (os error 2)");
}

TEST(PackageDownload, FailuresBeforeTheRequestAnswerTheirTexts) {
  {
    DownloadFixture f(5000);
    // Cleared only after the constructor has used the data folder for its paths and the package.
    f.fixture.app.folders.data.reset();
    EXPECT_EQ(failure_of(f.download()), "unknown path");
  }
  {
    DownloadFixture f(5000);
    // Fails for the download folder alone, so other private folders can still be made and the
    // error is sure to come from this step.
    f.fixture.fs.fail(testing::FsOp::create_private_directories, EACCES,
                      [&](const Path& p) { return p == f.files.folder; });
    EXPECT_EQ(failure_of(f.download()), "Permission denied (os error 13)");
  }
  {
    DownloadFixture f(5000);
    f.settings({{"installDirectory", (f.fixture.home / "file" / "games").string()}});
    // A regular file stands where the install root needs a parent folder, so "games" cannot be
    // made below it and the system answers "Not a directory".
    write_file(f.fixture.home / "file", "a file where a folder should be");
    EXPECT_EQ(failure_of(f.download()), "Could not access the installation drive: Not a directory (os error 20)");
  }
  {
    DownloadFixture f(5000);
    write_file(f.fixture.data() / "download-settings.json", "{");
    auto result = f.download();
    ASSERT_FALSE(result.has_value());
    // Unreadable settings stop the download instead of falling back to defaults. The ticket was
    // still issued, but the log of downloads stays empty.
    EXPECT_TRUE(f.service.downloads().empty()) << "nothing is requested with unreadable settings";
  }
}

}  // namespace
}  // namespace ulvara
