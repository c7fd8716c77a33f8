/*
 * Sends the program's log lines through one spdlog logger, and fatal errors along a second path
 * that avoids it. configure_logging builds the logger and also publishes the file path and console
 * descriptor in atomics. The terminate handler and the fatal-signal report read those atomics and
 * write directly, so a lock held by the failing thread cannot block them. A shared flag keeps the
 * abort that follows a logged fatal error from adding another line.
 */
#include "shell/logging.h"

#include <cxxabi.h>
#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/build_settings.h"
#include "platform/emergency_write.h"
#include "platform/fatal_signals.h"
#include "platform/linux_file_system.h"
#include "platform/utf8.h"

namespace ulvara {
namespace {

// Where log_panic and the fatal-signal report write: fixed when the log is configured, read
// on the failing thread without a lock (a signal handler may take none). Paths once published
// stay allocated: a failing thread may still be reading an earlier one.
std::mutex panic_paths_mutex;
// Growing the vector moves the pointers, not the character arrays, so a published address stays
// valid.
std::vector<std::unique_ptr<char[]>> panic_paths;
// Null means there is no log file to append to.
std::atomic<const char*> panic_file_path{nullptr};
// Negative means no console. It starts as standard output, so a fatal error before
// configure_logging still shows.
std::atomic<int> panic_console_descriptor{1};
std::terminate_handler previous_terminate_handler = nullptr;
// A fatal error's line already written: the abort that follows it adds no second one.
std::atomic<bool> fatal_line_written{false};

// Levels above warn, critical among them, share the text "ERROR".
std::string_view level_text(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    default: return "ERROR";
  }
}

class UpperCaseLevel final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
    std::string_view text = level_text(message.level);
    out.append(text.data(), text.data() + text.size());
  }
  // The logger gives its sinks separate formatters, copied through clone.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperCaseLevel>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag must be registered before set_pattern, which compiles the pattern and looks up '*'
  // then.
  formatter->add_flag<UpperCaseLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%*][%n] %v");
  return formatter;
}

spdlog::sink_ptr console_sink(ConsoleOutput console) {
  switch (console) {
    case ConsoleOutput::standard_output: return std::make_shared<spdlog::sinks::stdout_sink_mt>();
    case ConsoleOutput::standard_error: return std::make_shared<spdlog::sinks::stderr_sink_mt>();
    case ConsoleOutput::none: break;
  }
  return nullptr;
}

// Must name the same streams as console_sink, so that fatal lines land where ordinary ones do.
int console_descriptor(ConsoleOutput console) {
  switch (console) {
    case ConsoleOutput::standard_output: return 1;
    case ConsoleOutput::standard_error: return 2;
    case ConsoleOutput::none: break;
  }
  return -1;
}

// The line's UTC prefix, as spdlog writes it, without gmtime (not async-signal-safe): the
// civil date from the day count (Howard Hinnant's days-to-civil).
void append_error_prefix(SignalSafeText& line) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t seconds = now.tv_sec;
  int64_t days = seconds / 86400, of_day = seconds % 86400;
  // Division truncates toward zero, so a time before 1970 needs a step back: -1 second gives day 0
  // and -1, corrected to day -1 and 86399.
  if (of_day < 0) of_day += 86400, days -= 1;
  // Counts days from 1 March of year 0, which puts the leap day at the end of a year. For
  // 2025-03-14 the day count is 20161, so z is 739629, era 5 and of_era 9144.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t of_era = z - era * 146097;
  // Takes out the leap days before dividing by 365: (9144 - 6) / 365 gives year 25 of the era, and
  // the next line gives day 13 of that year.
  int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and five months in a row from there hold 153 days. Day 13 gives
  // month 0, and then day 14 of March.
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close the shifted year, so they belong to the next calendar year; here 25
  // + 5 * 400 stays 2025.
  int64_t year = year_of_era + era * 400 + (month <= 2);
  line.append("[");
  line.append_decimal(static_cast<uint64_t>(year), 4);
  line.append("-");
  line.append_decimal(static_cast<uint64_t>(month), 2);
  line.append("-");
  line.append_decimal(static_cast<uint64_t>(day), 2);
  line.append("][");
  line.append_decimal(static_cast<uint64_t>(of_day / 3600), 2);
  line.append(":");
  line.append_decimal(static_cast<uint64_t>(of_day / 60 % 60), 2);
  line.append(":");
  line.append_decimal(static_cast<uint64_t>(of_day % 60), 2);
  line.append("][ERROR][");
  line.append(kLogTarget);
  line.append("] ");
}

// Writes a finished line to the console and appends it to the log file, with no lock taken.
void write_fatal_line(std::string_view line) {
  // Set before writing, so an abort raised right after this line finds it.
  fatal_line_written = true;
  if (int console = panic_console_descriptor; console >= 0) emergency_write(console, line);
  if (const char* path = panic_file_path.load()) emergency_append(path, line);
}

// Runs in the signal handler: the line is built in fixed memory, the backtrace joined into it.
void log_fatal_signal(const FatalSignal& signal) {
  if (fatal_line_written) return;
  // Static, so the text takes no room on the stack, which may be the very thing that ran out.
  static SignalSafeText line;
  append_error_prefix(line);
  line.append("ULVARA Launcher stopped on a fatal signal: ");
  line.append(signal.name);
  line.append(" (");
  line.append(signal.meaning);
  // A signal sent by a process has no faulting address to show.
  if (signal.from_fault) {
    line.append(" at ");
    line.append_hex(signal.address);
  }
  line.append("); backtrace: ");
  // Without the zero check a full line would make the unsigned subtraction wrap to a huge size.
  size_t room = line.free_size() > 0 ? line.free_size() - 1 : 0;  // the line break
  // The backtrace is written straight into the line's free space; extend then takes in the length
  // it returned.
  line.extend(signal_safe_backtrace(line.free_space(), room));
  line.append("\n");
  write_fatal_line(line.view());
}

std::string exception_type_name() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  // Falls back to the mangled name. The text is copied before the buffer is freed.
  std::string name = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  return name;
}

std::string describe_fatal_error() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  std::string type = exception_type_name();
  try {
    // Rethrowing is how the message is reached. A value that is no std::exception is swallowed
    // below and described by type alone, so `throw 42` gives "uncaught exception of type int".
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return fmt::format("uncaught exception of type {}: {}", type, error.what());
  } catch (...) {
  }
  return fmt::format("uncaught exception of type {}", type);
}

// The previous handler normally ends the process itself; abort covers a missing one or one that
// returns.
[[noreturn]] void terminate_with_log() {
  log_panic(describe_fatal_error());
  if (previous_terminate_handler) previous_terminate_handler();
  std::abort();
}

void write_line(spdlog::level::level_enum level, std::string_view message) {
  // The message goes in as an argument, so braces in it are not read as a format. The raw pointer
  // does not keep the logger alive, so configure_logging must not replace it while another thread
  // logs.
  spdlog::default_logger_raw()->log(level, "{}", message);
}

}  // namespace

Status configure_logging(const LogSettings& settings) {
  std::vector<spdlog::sink_ptr> sinks;
  if (auto console = console_sink(settings.console)) sinks.push_back(std::move(console));
  Status opened;
  std::string file_path;
  if (settings.folder) {
    Path path = *settings.folder / kLogFileName;
    // A failed folder creation is thrown as well, so both failures reach the one catch and the
    // rest of the set-up still runs.
    try {
      if (auto created = real_file_system().create_private_directories(*settings.folder); !created)
        throw spdlog::spdlog_ex(created.error().message());
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          path.string(), settings.max_file_size, settings.max_rotated_files));
      // Set once the sink has opened, so a file that failed to open is never published for fatal
      // lines.
      file_path = path.string();
    } catch (const std::exception& error) {
      opened = fail(fmt::format("Could not open the log file {}: {}", path_text(path), error.what()));
    }
  }
  auto logger = std::make_shared<spdlog::logger>(std::string(kLogTarget), sinks.begin(), sinks.end());
  logger->set_formatter(line_formatter());
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);  // each line reaches the file before the next step
  spdlog::set_default_logger(std::move(logger));
  {
    std::lock_guard lock(panic_paths_mutex);
    const char* published = nullptr;
    if (!file_path.empty()) {
      auto& kept = panic_paths.emplace_back(std::make_unique<char[]>(file_path.size() + 1));
      std::copy_n(file_path.c_str(), file_path.size() + 1, kept.get());
      published = kept.get();
    }
    // Null when this configuration has no file, which stops fatal lines from going to an earlier
    // one.
    panic_file_path = published;
  }
  panic_console_descriptor = console_descriptor(settings.console);
  return opened;
}

void log_info(std::string_view message) { write_line(spdlog::level::info, message); }
void log_warning(std::string_view message) { write_line(spdlog::level::warn, message); }
void log_error(std::string_view message) { write_line(spdlog::level::err, message); }

void log_startup_line() { log_info(fmt::format("ULVARA Launcher starting (version {})", build::kVersion)); }

std::string escape_control_characters(std::string_view text) {
  // Repairing the text first guarantees that a C2 byte is followed by a continuation byte, so the
  // test below needs just the upper bound 9F.
  std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    auto byte = static_cast<unsigned char>(valid[i]);
    // C1 controls (U+0080..U+009F) are the two bytes C2 80..C2 9F.
    bool c1 = byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F;
    if (byte >= 0x20 && byte != 0x7F && !c1) {
      out += valid[i];
      continue;
    }
    switch (byte) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        uint32_t code = c1 ? static_cast<unsigned char>(valid[++i]) : byte;
        out += fmt::format("\\u{{{:x}}}", code);
      }
    }
  }
  return out;
}

// Allocates memory, so it suits the terminate handler but not a signal handler.
void log_panic(std::string_view description) {
  SignalSafeText prefix;
  append_error_prefix(prefix);
  std::string line(prefix.view());
  line += "ULVARA Launcher stopped on an unhandled fatal error: ";
  line += escape_control_characters(description);
  line += '\n';
  write_fatal_line(line);
}

Status install_fatal_signal_log() { return install_fatal_signal_handlers(&log_fatal_signal); }

void install_log_panic_hook() {
  std::terminate_handler previous = std::set_terminate(terminate_with_log);
  // On a second call the previous handler is terminate_with_log itself; storing that would make it
  // call itself without end.
  if (previous != terminate_with_log) previous_terminate_handler = previous;
}

}  // namespace ulvara
