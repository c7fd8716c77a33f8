// A Processes that records what would have run and answers with a scripted outcome:
// an output (exit code, streams) for `run`, or a start failure.
//
//   RecordingProcesses processes;
//   processes.next_output = ProcessOutput{1, "", "already scheduled\n"};
#pragma once

#include <optional>
#include <vector>

#include "platform/processes.h"

namespace ulvara::testing {

class RecordingProcesses final : public Processes {
 public:
  std::vector<ProcessSpec> runs;
  std::vector<ProcessSpec> starts;
  ProcessOutput next_output;
  std::optional<int> start_error;  // errno with which starting fails

  SysResult<ProcessOutput> run(const ProcessSpec& spec) override {
    runs.push_back(spec);
    if (start_error) return sys_fail(*start_error);
    return next_output;
  }
  SysStatus start(const ProcessSpec& spec) override {
    starts.push_back(spec);
    if (start_error) return sys_fail(*start_error);
    return {};
  }
};

}  // namespace ulvara::testing
