#include "platform/fatal_signals.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "platform/system_error.h"

namespace ulvara {
namespace {

struct SignalNames {
  int number;
  std::string_view name;
  std::string_view meaning;
};

constexpr SignalNames kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access"}, {SIGBUS, "SIGBUS", "bus error"},
    {SIGABRT, "SIGABRT", "aborted"},               {SIGILL, "SIGILL", "illegal instruction"},
    {SIGFPE, "SIGFPE", "arithmetic error"},
};
constexpr int kMaxFrames = 64;
constexpr size_t kSignalStackBytes = 64 * 1024;

std::atomic<FatalSignalReport> installed_report{nullptr};
// The actions found at install, taken again after the report; written before our handler is set.
struct sigaction previous_actions[NSIG];
// backtrace_symbols_fd writes one line per frame to a descriptor: a memory file gathers them.
std::atomic<int> backtrace_file{-1};
std::atomic<pid_t> reporting_thread{0};
std::atomic<bool> report_finished{false};

pid_t current_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Gives the signal to the action found at install (the default when that ignored it). A fault
// comes back by itself when the instruction runs again; a sent signal is sent again, and
// arrives once the handler returns.
void pass_on(int number, const siginfo_t* info) {
  struct sigaction next = previous_actions[number];
  if (!(next.sa_flags & SA_SIGINFO) && next.sa_handler == SIG_IGN) {
    sigemptyset(&next.sa_mask);
    next.sa_flags = 0;
    next.sa_handler = SIG_DFL;
  }
  ::sigaction(number, &next, nullptr);
  if (!info || info->si_code <= 0) ::raise(number);
}

void on_fatal_signal(int number, siginfo_t* info, void*) {
  int saved_errno = errno;
  pid_t self = current_thread_id();
  pid_t reporter = 0;
  if (!reporting_thread.compare_exchange_strong(reporter, self)) {
    // Another thread's report ends the process; a fault inside our own report ends it now.
    while (reporter != self && !report_finished.load()) {
      timespec pause{0, 1'000'000};
      ::nanosleep(&pause, nullptr);
    }
    pass_on(number, info);
    errno = saved_errno;
    return;
  }
  FatalSignal signal{.number = number, .name = "signal", .meaning = "fatal signal"};
  for (const auto& known : kFatalSignals)
    if (known.number == number) signal.name = known.name, signal.meaning = known.meaning;
  signal.from_fault = info && info->si_code > 0;
  if (signal.from_fault) signal.address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (FatalSignalReport report = installed_report.load()) report(signal);
  report_finished = true;
  pass_on(number, info);
  errno = saved_errno;
}

bool is_our_handler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &on_fatal_signal;
}

// Copies backtrace_symbols_fd's lines from the memory file, the line breaks as " | ".
size_t joined_frame_lines(int file, char* out, size_t capacity) {
  size_t size = 0;
  char chunk[512];
  bool pending_break = false;
  for (;;) {
    ssize_t count = ::read(file, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (chunk[i] == '\n') {
        pending_break = true;
        continue;
      }
      if (pending_break) {
        if (size + 3 > capacity) return size;
        out[size++] = ' ', out[size++] = '|', out[size++] = ' ';
        pending_break = false;
      }
      if (size == capacity) return size;
      out[size++] = chunk[i];
    }
  }
  return size;
}

}  // namespace

Status install_fatal_signal_handlers(FatalSignalReport report) {
  // backtrace() loads the unwinder on first use, which is no work for a signal handler.
  void* frame[1];
  (void)::backtrace(frame, 1);
  if (backtrace_file.load() < 0) backtrace_file = static_cast<int>(::memfd_create("ulvara-backtrace", MFD_CLOEXEC));
  static SignalStack installing_thread_stack;

  installed_report = report;
  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const auto& known : kFatalSignals) {
    struct sigaction found {};
    if (::sigaction(known.number, nullptr, &found) != 0)
      return fail(fmt::format("Could not read the action of {}: {}", known.name, io_error_text(errno)));
    if (!is_our_handler(found)) previous_actions[known.number] = found;
    if (::sigaction(known.number, &action, nullptr) != 0)
      return fail(fmt::format("Could not catch {}: {}", known.name, io_error_text(errno)));
  }
  return {};
}

size_t signal_safe_backtrace(char* out, size_t capacity) {
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  int file = backtrace_file.load();
  if (file >= 0 && ::ftruncate(file, 0) == 0 && ::lseek(file, 0, SEEK_SET) == 0) {
    ::backtrace_symbols_fd(frames, count, file);
    if (::lseek(file, 0, SEEK_SET) == 0) return joined_frame_lines(file, out, capacity);
  }
  // Without the memory file: the bare addresses.
  SignalSafeText text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text.append(" | ");
    text.append_hex(reinterpret_cast<uintptr_t>(frames[i]));
  }
  size_t size = std::min(capacity, text.view().size());
  std::copy_n(text.view().data(), size, out);
  return size;
}

SignalStack::SignalStack() {
  stack_t current{};
  // A stack already in place (a sanitizer's) stays.
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  size_t size = std::max(kSignalStackBytes, static_cast<size_t>(::sysconf(_SC_MINSIGSTKSZ)) * 4);
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{.ss_sp = memory, .ss_flags = 0, .ss_size = size};
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, size);
    return;
  }
  memory_ = memory;
  size_ = size;
}

SignalStack::~SignalStack() {
  if (!memory_) return;
  stack_t off{.ss_sp = nullptr, .ss_flags = SS_DISABLE, .ss_size = 0};
  ::sigaltstack(&off, nullptr);
  ::munmap(memory_, size_);
}

void SignalSafeText::append(std::string_view text) {
  size_t count = std::min(text.size(), free_size());
  std::copy_n(text.data(), count, buffer_ + size_);
  size_ += count;
}

void SignalSafeText::append_decimal(uint64_t value, int min_digits) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < min_digits && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
  while (count > 0) append(std::string_view(&digits[--count], 1));
}

void SignalSafeText::append_hex(uintptr_t value) {
  char digits[2 * sizeof value];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  append("0x");
  while (count > 0) append(std::string_view(&digits[--count], 1));
}

}  // namespace ulvara
