/*
 * Drives both shutdown commands through RecordingProcesses, which notes each run and answers with
 * a prepared exit code, output or start error. Scheduling is checked for its arguments, its range
 * and the text a failure becomes. Cancelling adds a file system, because a record file decides
 * whether the tool is run at all. Each case builds fresh objects, so run counts and prepared
 * answers do not carry over.
 */
#include "shell/pc_shutdown.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_file_system.h"
#include "tests/support/recording_processes.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::RecordingProcesses;
using testing::TempFolder;
using testing::write_file;

const Path kTool = "/fake/shutdown";

TEST(ScheduleShutdown, RunsTheToolWithTheDelayInMinutes) {
  struct Case {
    uint32_t minutes;
    std::vector<std::string> arguments;
  };
  // The two ends of the accepted range; the plus sign makes the delay relative to now.
  for (const Case& c : {Case{1, {"-P", "+1", "ULVARA downloads completed."}},
                        Case{180, {"-P", "+180", "ULVARA downloads completed."}}}) {
    RecordingProcesses processes;
    ASSERT_TRUE(schedule_pc_shutdown(processes, kTool, c.minutes)) << c.minutes;
    // Stops here if nothing was recorded, since runs[0] below would then read past the end.
    ASSERT_EQ(processes.runs.size(), 1u);
    EXPECT_EQ(processes.runs[0].program, kTool);
    EXPECT_EQ(processes.runs[0].arguments, c.arguments);
    // The command goes through run, which returns the exit code it needs; nothing may show up
    // under starts.
    EXPECT_TRUE(processes.starts.empty());
  }
}

TEST(ScheduleShutdown, DelayOutsideItsRangeStartsNothing) {
  // Just below the range, just above it, and the largest uint32_t, which -1 would become if
  // converted.
  for (uint32_t minutes : {0u, 181u, 4294967295u}) {
    RecordingProcesses processes;
    auto scheduled = schedule_pc_shutdown(processes, kTool, minutes);
    ASSERT_FALSE(scheduled) << minutes;
    EXPECT_EQ(scheduled.error(), "Shutdown delay must be between 1 and 180 minutes.");
    EXPECT_TRUE(processes.runs.empty());
  }
}

TEST(ScheduleShutdown, ToolFailuresBecomeTheirTexts) {
  struct Case {
    const char* name;
    std::optional<int> start_error;
    ProcessOutput output;
    std::string expected;
  };
  // Only a failed start gets a sentence of its own; a non-zero exit passes standard error on,
  // trailing newline included, with just invalid UTF-8 replaced, and standard output is not used.
  const Case cases[] = {
      {"cannot start", ENOENT, {}, "Could not start the system shutdown: No such file or directory (os error 2)"},
      {"non-zero with its error output kept whole", std::nullopt, {1, "ignored", "Failed to schedule.\n"},
       "Failed to schedule.\n"},
      {"non-zero and silent", std::nullopt, {1, "something on stdout", ""}, ""},
      {"invalid UTF-8 replaced", std::nullopt, {2, "", "bad \xff byte"}, "bad \xEF\xBF\xBD byte"},
      {"ended by a signal", std::nullopt, {128 + 9, "", ""}, ""},
  };
  for (const Case& c : cases) {
    RecordingProcesses processes;
    processes.start_error = c.start_error;
    processes.next_output = c.output;
    auto scheduled = schedule_pc_shutdown(processes, kTool, 5);
    ASSERT_FALSE(scheduled) << c.name;
    EXPECT_EQ(scheduled.error(), c.expected) << c.name;
  }
}

TEST(CancelShutdown, RunsTheToolOnlyWhenAPowerOffIsScheduledAndReadsItsExitCode) {
  // With none, the fresh folder has no such file and link_status reports not found; unreadable
  // makes it fail with EACCES instead, which does not count as not found.
  enum class Record { scheduled, none, unreadable };
  struct Case {
    const char* name;
    Record record;
    std::optional<int> start_error;
    int exit_code;
    bool runs_tool;
    std::optional<std::string> expected_failure;
  };
  const Case cases[] = {
      {"cancelled", Record::scheduled, std::nullopt, 0, true, std::nullopt},
      // The system's cancel would succeed with nothing scheduled: it is not run.
      {"nothing scheduled", Record::none, std::nullopt, 0, false, "No pending shutdown could be cancelled."},
      {"the tool finds nothing pending", Record::scheduled, std::nullopt, 1, true, "No pending shutdown could be cancelled."},
      {"a record that cannot be examined leaves it to the tool", Record::unreadable, std::nullopt, 0, true, std::nullopt},
      {"cannot start", Record::scheduled, EACCES, 0, true,
       "Could not cancel the system shutdown: Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    TempFolder home;
    FaultyFileSystem fs;
    const Path record = home / "scheduled";
    if (c.record == Record::scheduled) write_file(record, "USEC=1700000000000000\nMODE=poweroff\n");
    if (c.record == Record::unreadable) fs.fail(FsOp::link_status, EACCES);
    RecordingProcesses processes;
    processes.start_error = c.start_error;
    processes.next_output = {c.exit_code, "out", "err"};
    auto cancelled = cancel_pc_shutdown(processes, fs, kTool, record);
    // A start that fails still counts as one run here, so the case that cannot start expects the
    // tool to be tried.
    ASSERT_EQ(processes.runs.size(), c.runs_tool ? 1u : 0u) << c.name;
    if (c.runs_tool) EXPECT_EQ(processes.runs[0].arguments, std::vector<std::string>{"-c"}) << c.name;
    if (c.expected_failure) EXPECT_EQ(cancelled.error(), *c.expected_failure) << c.name;
    else EXPECT_TRUE(cancelled) << c.name;
  }
}

}  // namespace
}  // namespace ulvara
