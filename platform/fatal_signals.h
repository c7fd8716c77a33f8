// Reports a fault before the process dies of it. The fatal signals (SIGSEGV, SIGBUS, SIGABRT,
// SIGILL, SIGFPE) run one report, on an alternate stack so that a stack overflow is reported
// too; then the action found at install takes the signal, so the process still dies of it (its
// exit status and core as before). Install before any library installs handlers of its own:
// the web engine passes the faults it does not handle on to the handler it found.
//
//   install_fatal_signal_handlers(&write_report);       // write_report: async-signal-safe
//   SignalStack stack;                                   // first thing on a thread that may recurse deeply
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/expected.h"

namespace ulvara {

struct FatalSignal {
  int number = 0;
  std::string_view name;     // "SIGSEGV"
  std::string_view meaning;  // "invalid memory access"
  bool from_fault = false;   // raised by the failing instruction, not sent (kill, abort)
  uintptr_t address = 0;     // the faulting address, when from_fault
};

// Runs inside the signal handler: only async-signal-safe calls, no allocation, no locks.
using FatalSignalReport = void (*)(const FatalSignal& signal);

// Installs the handlers (again: the report is replaced) and gives the calling thread an
// alternate signal stack. The first failing thread reports; others that fail meanwhile wait
// for its report to end.
Status install_fatal_signal_handlers(FatalSignalReport report);

// The calling thread's backtrace as one line, frames joined by " | ", into `out` (cut at
// `capacity`); async-signal-safe once the handlers are installed. Returns the length.
size_t signal_safe_backtrace(char* out, size_t capacity);

// An alternate signal stack for the calling thread while the object lives: threads do not
// inherit one, and without it a stack overflow cannot run any handler.
class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  size_t size_ = 0;
};

// A text built in fixed memory, for a signal handler: appends are cut at the capacity.
class SignalSafeText {
 public:
  void append(std::string_view text);
  void append_decimal(uint64_t value, int min_digits = 1);
  void append_hex(uintptr_t value);  // "0x1f"
  std::string_view view() const { return {buffer_, size_}; }
  // Room left at the end, and its use once filled (for signal_safe_backtrace).
  char* free_space() { return buffer_ + size_; }
  size_t free_size() const { return sizeof buffer_ - size_; }
  void extend(size_t written) { size_ += written < free_size() ? written : free_size(); }

 private:
  char buffer_[16384];
  size_t size_ = 0;
};

}  // namespace ulvara
