/*
 * Tests the log through the files it leaves: line layout, rotation, a folder that cannot be made,
 * and the lines written by a dying process. Tests that end the process run their body in a forked
 * child, and the parent then reads the file the child wrote. The fault helpers in the middle each
 * raise one kind of signal and are built to survive optimization, so their own frames can be found
 * in the backtrace. The last test checks the text of frontend errors without writing a log.
 */
#include "shell/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <chrono>
#include <ctime>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "shell/frontend_log.h"
#include "shell/task_pool.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::read_file;
using testing::TempFolder;

// Line breaks are dropped, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(configure_logging({.folder = folder.path(), .console = ConsoleOutput::none})); }
  // Swaps in a logger without sinks, so the file is closed before the folder member is destroyed.
  void TearDown() override { (void)configure_logging({.console = ConsoleOutput::none}); }
  std::filesystem::path file() const { return folder / std::string(kLogFileName); }
  std::vector<std::string> lines() const { return lines_of(read_file(file())); }

  TempFolder folder;
};

TEST_F(LogFile, LinesCarryUtcDateTimeLevelAndTarget) {
  // A zone far from UTC: a local time stamp would show.
  setenv("TZ", "Pacific/Kiritimati", 1);
  // The C library picks up the changed TZ here, and again after it is unset, so that later tests
  // are not affected.
  tzset();
  // Taken on both sides of the writes, so the stamps must fall between the two even when a second
  // ticks over.
  std::time_t before = std::time(nullptr);
  log_info("plain info");
  log_warning("a warning");
  log_error("an error");
  log_startup_line();
  std::time_t after = std::time(nullptr);
  unsetenv("TZ");
  tzset();

  auto found = lines();
  // Stops the test on a wrong count; the loop below would otherwise index past the four expected
  // entries.
  ASSERT_EQ(found.size(), 4u);
  const std::regex layout(R"(\[(\d{4}-\d{2}-\d{2})\]\[(\d{2}:\d{2}:\d{2})\]\[([A-Z]+)\]\[ulvara_launcher\] (.*))");
  const std::pair<const char*, const char*> expected[] = {
      {"INFO", "plain info"},
      {"WARN", "a warning"},
      {"ERROR", "an error"},
      {"INFO", "ULVARA Launcher starting (version 0.1.26)"},
  };
  // gmtime_r ignores TZ, so this gives the reference in UTC.
  auto utc_text = [](std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buffer);
  };
  for (size_t i = 0; i < found.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(found[i], match, layout)) << found[i];
    EXPECT_EQ(match[3], expected[i].first);
    EXPECT_EQ(match[4], expected[i].second);
    std::string stamp = match[1].str() + " " + match[2].str();
    // Comparing as text works because the fields have fixed widths and run from year down to
    // second.
    EXPECT_TRUE(stamp >= utc_text(before) && stamp <= utc_text(after)) << stamp << " is not UTC";
  }
}

TEST_F(LogFile, FrontendErrorsStayOnOneLine) {
  // The text after the line break imitates a genuine record. It must stay inside the first line,
  // with the break written as an escape.
  log_frontend_error("broken\n[2025-01-01][00:00:00][INFO][ulvara_launcher] forged\r");
  auto found = lines();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].ends_with(
      "[ERROR][ulvara_launcher] Frontend error: broken\\n[2025-01-01][00:00:00][INFO][ulvara_launcher] forged\\r"))
      << found[0];
}

TEST(LogRotation, FilesRotateAtTheSizeLimitAndFiveAreKept) {
  TempFolder folder;
  ASSERT_TRUE(configure_logging({.folder = folder.path(), .console = ConsoleOutput::none}));
  // With the 46-byte prefix and the line break a record takes 1046 bytes, so 956 fit in a file
  // (999,976 bytes). The 7200 records fill seven files and start an eighth, so the two oldest must
  // have been removed.
  const std::string message(999, 'x');
  for (int i = 0; i < 7200; ++i) log_info(message);  // about 7.4 MB
  (void)configure_logging({.console = ConsoleOutput::none});

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename());
    EXPECT_LE(entry.file_size(), 1'000'000u) << entry.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ulvara-launcher.1.log", "ulvara-launcher.2.log", "ulvara-launcher.3.log",
                                              "ulvara-launcher.4.log", "ulvara-launcher.5.log", "ulvara-launcher.log"}));
  // Each rotated file is full: rotation happens near the limit, not earlier.
  EXPECT_GT(std::filesystem::file_size(folder / "ulvara-launcher.3.log"), 990'000u);
}

TEST(LogFolder, AFolderThatCannotBeMadeLeavesTheConsoleAndSaysWhy) {
  TempFolder folder;
  testing::write_file(folder / "file", "not a folder");
  // "file" is a regular file, so no folder can be made below it.
  auto configured = configure_logging({.folder = folder / "file" / "logs", .console = ConsoleOutput::none});
  ASSERT_FALSE(configured);
  EXPECT_NE(configured.error().find("Could not open the log file"), std::string::npos) << configured.error();
  // With neither file nor console the logger has no sinks, and a log call must still be harmless.
  log_info("still fine");
  (void)configure_logging({.console = ConsoleOutput::none});
}

// A sink that ends the process while the logger holds its lock.
class TerminatingSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg&) override { std::terminate(); }
  void flush_() override {}
};

TEST(LogPanic, AFatalErrorIsLoggedAndThePreviousHandlerStillRuns) {
  // The fast style forks without starting the program anew, so parent and child share the folder's
  // path. The child dies without running destructors, which leaves the file for the parent to
  // read.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempFolder folder;
  // The exception is thrown in a thread because the test library would catch one thrown directly
  // in the statement. The expected output is what the standard library's own handler prints, so it
  // shows that the previous handler ran.
  EXPECT_DEATH(
      {
        (void)configure_logging({.folder = folder.path(), .console = ConsoleOutput::none});
        install_log_panic_hook();
        std::thread([] { throw std::runtime_error("boom\nsecond line"); }).join();
      },
      "terminate called after throwing an instance of 'std::runtime_error'");
  auto found = lines_of(read_file(folder / std::string(kLogFileName)));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].ends_with("[ERROR][ulvara_launcher] ULVARA Launcher stopped on an unhandled fatal error: "
                                 "uncaught exception of type std::runtime_error: boom\\nsecond line"))
      << found[0];
}

TEST(LogPanic, AFatalErrorWhileTheLogIsLockedDoesNotHang) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempFolder folder;
  // The failing sink is added after the file sink, so the ordinary record reaches the file before
  // terminate runs inside the logger. That makes two lines, which is why the file is searched
  // below instead of counted.
  EXPECT_DEATH(
      {
        alarm(10);  // a hang ends the child with SIGALRM and no panic line
        (void)configure_logging({.folder = folder.path(), .console = ConsoleOutput::none});
        install_log_panic_hook();
        spdlog::default_logger()->sinks().push_back(std::make_shared<TerminatingSink>());
        log_info("the sink fails while writing this");
      },
      "terminate called without an active exception");
  std::string text = read_file(folder / std::string(kLogFileName));
  EXPECT_NE(text.find("[ERROR][ulvara_launcher] ULVARA Launcher stopped on an unhandled fatal error: terminate "
                      "called without an active exception"),
            std::string::npos)
      << text;
}

// Real faults for the fatal-signal report; the sanitizers would stop them before the fault.
#define ULVARA_REAL_FAULT [[gnu::noinline, gnu::no_sanitize("address", "undefined")]]

ULVARA_REAL_FAULT void write_through_null() {
  // The pointer itself is volatile too, so the compiler cannot see that it is null and drop the
  // write.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}
// Depth counts up from 0 and never equals -1, but being volatile the value leaves the compiler to
// assume that the recursion may end.
volatile int no_depth_ends_it = -1;
ULVARA_REAL_FAULT int overflow_stack(int depth) {
  if (depth == no_depth_ends_it) return 0;
  // Volatile, so each call really uses at least 4096 bytes of stack.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  // The addition after the call keeps it from becoming a tail call, which would reuse the frame
  // and never overflow.
  return overflow_stack(depth + 1) + frame[0];
}
// An alternate signal stack belongs to a single thread, so an overflow on a worker is a separate
// case from one on the main thread.
ULVARA_REAL_FAULT void overflow_worker_stack() {
  TaskPool pool(1);
  pool.submit([] { (void)overflow_stack(0); });
  pool.wait_until_done(std::chrono::steady_clock::time_point::max());
}
ULVARA_REAL_FAULT int divide_by_zero() {
  // Volatile operands keep the division from being worked out at compile time.
  volatile int dividend = 7, zero = 0;
  return dividend / zero;
}
ULVARA_REAL_FAULT void trap() { asm volatile("ud2"); }  // not __builtin_trap: that moves to a cold section
ULVARA_REAL_FAULT void abort_now() { std::abort(); }
volatile int after_the_signal = 0;
ULVARA_REAL_FAULT void send_bus_error() {
  // A sent signal has no fault address, so the report is expected to read "(bus error)" without
  // "at".
  kill(getpid(), SIGBUS);
  after_the_signal = 1;  // keeps this frame: no tail call
}

// The addresses of the frames in a backtrace ("… [0x55d0c1a3b2f4] | …").
std::vector<uintptr_t> frame_addresses(const std::string& line) {
  std::vector<uintptr_t> addresses;
  const std::regex address(R"(\[0x([0-9a-f]+)\])");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), address); it != std::sregex_iterator(); ++it)
    addresses.push_back(std::stoull((*it)[1].str(), nullptr, 16));
  return addresses;
}

TEST(LogFatalSignal, ARealFaultLeavesOneLineWithTheBacktraceOfTheFailingCode) {
  // The forked child keeps the parent's load address, which makes the function addresses in the
  // table comparable with those in the child's backtrace.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    void (*fail)();
    uintptr_t failing_code;  // a frame of the backtrace lies just after it
    int signal;
    const char* reason;
  };
  const Case cases[] = {
      {"null write", write_through_null, reinterpret_cast<uintptr_t>(&write_through_null), SIGSEGV,
       R"(SIGSEGV \(invalid memory access at 0x0\))"},
      {"stack overflow", [] { (void)overflow_stack(0); }, reinterpret_cast<uintptr_t>(&overflow_stack), SIGSEGV,
       R"(SIGSEGV \(invalid memory access at 0x[0-9a-f]+\))"},
      {"stack overflow on a worker", overflow_worker_stack, reinterpret_cast<uintptr_t>(&overflow_stack), SIGSEGV,
       R"(SIGSEGV \(invalid memory access at 0x[0-9a-f]+\))"},
      {"division by zero", [] { (void)divide_by_zero(); }, reinterpret_cast<uintptr_t>(&divide_by_zero), SIGFPE,
       R"(SIGFPE \(arithmetic error at 0x[0-9a-f]+\))"},
      {"trap", trap, reinterpret_cast<uintptr_t>(&trap), SIGILL, R"(SIGILL \(illegal instruction at 0x[0-9a-f]+\))"},
      {"abort", abort_now, reinterpret_cast<uintptr_t>(&abort_now), SIGABRT, R"(SIGABRT \(aborted\))"},
      {"sent", send_bus_error, reinterpret_cast<uintptr_t>(&send_bus_error), SIGBUS, R"(SIGBUS \(bus error\))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // The child must die by the signal itself. Exit code 2 means the handlers were not installed
    // and 3 that the fault did not end the process; both fail the check.
    EXPECT_EXIT(
        {
          // As a process starts: the default actions, which the report passes the signal on to.
          for (int number : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) signal(number, SIG_DFL);
          (void)configure_logging({.folder = folder.path(), .console = ConsoleOutput::none});
          if (!install_fatal_signal_log()) _exit(2);
          c.fail();
          _exit(3);
        },
        ::testing::KilledBySignal(c.signal), "");
    auto found = lines_of(read_file(folder / std::string(kLogFileName)));
    ASSERT_EQ(found.size(), 1u);
    // The pattern asks for a separator with text on both sides, so a backtrace of a single frame
    // does not pass.
    const std::regex layout(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[ERROR\]\[ulvara_launcher\] )"
                            R"(ULVARA Launcher stopped on a fatal signal: )" +
                            std::string(c.reason) + R"(; backtrace: \S.* \| .*\S)");
    EXPECT_TRUE(std::regex_match(found[0], layout)) << found[0];
    auto frames = frame_addresses(found[0]);
    // A return address lies a little after its function's start. For a function at 0x1000, a frame
    // from 0x1000 to 0x10ff counts as a match.
    EXPECT_TRUE(std::ranges::any_of(frames, [&](uintptr_t at) { return at >= c.failing_code && at < c.failing_code + 256; }))
        << found[0];
  }
}

// The uncaught exception is logged by the terminate handler, whose previous handler then aborts.
// That abort reaches the fatal-signal report, which must see the line already written and return.
TEST(LogFatalSignal, TheAbortAfterAFatalErrorAddsNoSecondLine) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempFolder folder;
  EXPECT_EXIT(
      {
        signal(SIGABRT, SIG_DFL);
        (void)configure_logging({.folder = folder.path(), .console = ConsoleOutput::none});
        (void)install_fatal_signal_log();
        install_log_panic_hook();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  auto found = lines_of(read_file(folder / std::string(kLogFileName)));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].ends_with("unhandled fatal error: uncaught exception of type std::runtime_error: boom")) << found[0];
}

TEST(FrontendErrorLine, CutToFourThousandCharactersWithControlsEscaped) {
  // One short of the limit, so the next character is the last one kept, however many bytes it
  // takes: a two-byte letter stays whole and the euro sign after it is cut.
  const std::string a3999(3999, 'a');
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"", "Frontend error: "},
      {std::string(4000, 'a'), "Frontend error: " + std::string(4000, 'a')},
      {std::string(4001, 'a'), "Frontend error: " + std::string(4000, 'a')},
      {a3999 + "\xC3\xA9\xE2\x82\xAC", "Frontend error: " + a3999 + "\xC3\xA9"},           // never inside a character
      {a3999 + "\xF0\x9F\x98\x80" "b", "Frontend error: " + a3999 + "\xF0\x9F\x98\x80"},  // one character, four bytes
      {a3999 + "\n" "b", "Frontend error: " + a3999 + "\\n"},  // cut first, then escaped
      {"a\r\nb\tc", "Frontend error: a\\r\\nb\\tc"},
      {"esc\x1b[31m del\x7f nel\xC2\x85 nul" + std::string(1, '\0'), "Frontend error: esc\\u{1b}[31m del\\u{7f} nel\\u{85} nul\\u{0}"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "Frontend error: caf\xC3\xA9 \xE2\x82\xAC"},
      {"bad \xFF byte", "Frontend error: bad \xEF\xBF\xBD byte"},
  };
  // Shows just the first 40 bytes of a message on failure, since some are thousands long.
  for (const Case& c : cases) EXPECT_EQ(frontend_error_line(c.message), c.line) << c.message.substr(0, 40);
}

}  // namespace
}  // namespace ulvara
