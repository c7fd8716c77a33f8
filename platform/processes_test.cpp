/*
 * Exercises the real process runner by launching /bin/sh with small scripts and checking what
 * comes back. Covered are captured output and exit codes, the environment a child receives,
 * refused programs, background starts and the check for running processes. The tests need a POSIX
 * shell and change this process's own environment.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/web_view_environment.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::read_file;
using testing::TempFolder;

TEST(Processes, RunCollectsBothStreamsAndTheExitCode) {
  // Standard input is /dev/null, so "read x" meets end of file at once instead of hanging, and the
  // script goes on to exit with 3.
  auto out = real_processes().run({"/bin/sh", {"-c", "printf out; printf 'err\\n' >&2; read x; exit 3"}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_EQ(out->standard_output, "out");
  EXPECT_EQ(out->standard_error, "err\n");
}

// What the launcher sets for its web view only (an allocator setting) never reaches a game.
TEST(Processes, AStartedProgramGetsTheEnvironmentTheLauncherWasGiven) {
  // One variable exists beforehand and one does not, to cover both restoring a value and leaving a
  // name out.
  setenv("ULVARA_TEST_GIVEN", "given", 1);
  unsetenv("ULVARA_TEST_UNSET");
  set_web_view_environment("ULVARA_TEST_GIVEN", "web view");
  set_web_view_environment("ULVARA_TEST_UNSET", "web view");
  // Setting the same name twice must not make the first web view value pass for the one the
  // launcher was given.
  set_web_view_environment("ULVARA_TEST_GIVEN", "web view, again");
  EXPECT_STREQ(getenv("ULVARA_TEST_GIVEN"), "web view, again");
  // The "-unset" form prints its word only for a variable that does not exist, so an empty value
  // would show up as a difference.
  const char* script = "printf '%s|%s' \"${ULVARA_TEST_GIVEN-unset}\" \"${ULVARA_TEST_UNSET-unset}\"";
  auto out = real_processes().run({"/bin/sh", {"-c", script}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->standard_output, "given|unset");
  // A value the caller asks for still wins.
  out = real_processes().run(
      {.program = "/bin/sh", .arguments = {"-c", script}, .environment = {{"ULVARA_TEST_UNSET", "asked"}}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->standard_output, "given|asked");
}

TEST(Processes, MissingOrRelativeProgramIsAnError) {
  EXPECT_EQ(real_processes().run({"/nonexistent/tool", {}}).error().code, ENOENT);
  EXPECT_EQ(real_processes().start({"sh", {}}).error().code, ENOENT);  // never searched on PATH
}

TEST(Processes, StartUsesTheWorkingFolderAndDoesNotWait) {
  TempFolder t;
  std::filesystem::create_directories(t / "work");
  // The relative name "record" lands in the working folder only if the folder change took effect;
  // "$#" is 0 because nothing follows the script.
  ProcessSpec spec{"/bin/sh", {"-c", "pwd > record; echo \"$#:$EXTRA\" >> record"}, t / "work", std::nullopt,
                   {{"EXTRA", "yes"}}};
  ASSERT_TRUE(real_processes().start(spec));
  // Nothing reports when a started program is done, so the file is polled, for up to 200 rounds of
  // 10 ms.
  for (int i = 0; i < 200 && read_file(t / "work" / "record").find('\n', 0) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The first line can appear before the second is written, hence a wait of its own.
  for (int i = 0; i < 200 && read_file(t / "work" / "record").find("yes") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(t / "work" / "record"), (t / "work").string() + "\n0:yes\n");
}

TEST(Processes, RunningProcessesAndEndedOnes) {
  EXPECT_TRUE(real_processes().is_running(static_cast<uint32_t>(::getpid())));
  EXPECT_TRUE(real_processes().is_running(1));  // another user's process still runs
  EXPECT_TRUE(real_processes().is_running(0));  // never taken for an ended process
  // This is 2147483648, one past INT_MAX, and would turn negative as a pid_t.
  EXPECT_TRUE(real_processes().is_running(0x80000000u));

  // "$$" prints the shell's own pid, and run has already reaped that shell when it returns.
  auto ended = real_processes().run({"/bin/sh", {"-c", "echo $$"}});
  ASSERT_TRUE(ended);
  EXPECT_FALSE(real_processes().is_running(static_cast<uint32_t>(std::stoul(ended->standard_output))));
}

}  // namespace
}  // namespace ulvara
