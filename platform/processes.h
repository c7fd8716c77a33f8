// Starting other programs: always by absolute path, with no shell and no PATH search,
// standard input empty. Tests swap in a fake to record what would have run.
//
//   ProcessSpec spec{.program = tool, .arguments = {"-c"}};
//   ProcessOutput out = TRY(app.processes->run(spec));      // waits, captures output
//   TRY(app.processes->start(spec));                        // does not wait
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_error.h"

namespace ulvara {

struct ProcessSpec {
  Path program;  // absolute
  std::vector<std::string> arguments;  // not including the program itself
  std::optional<Path> working_folder;
  std::optional<Path> output_log;  // standard output and error appended here; else discarded
  std::vector<std::pair<std::string, std::string>> environment;  // added to the inherited one
};

struct ProcessOutput {
  int exit_code = 0;  // 128 + signal number when a signal ended it
  std::string standard_output;
  std::string standard_error;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the program to its end and collects both output streams.
  virtual SysResult<ProcessOutput> run(const ProcessSpec& spec) = 0;
  // Starts the program in its own process group and returns at once; the child is reaped
  // in the background so no zombie is left.
  virtual SysStatus start(const ProcessSpec& spec) = 0;
  // Whether a process with this identifier exists now, of any user. An identifier that cannot
  // name another process (0, or past the system's range) counts as running: nothing of it may
  // be taken for abandoned.
  virtual bool is_running(uint32_t process_id);
};

Processes& real_processes();

}  // namespace ulvara
