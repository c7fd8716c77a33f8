// The program's log: every level, to the console and to a rotating file in the log folder
// (1,000,000 bytes, five rotated files kept), one line per record in UTC:
//   [2025-03-14][17:05:09][ERROR][ulvara_launcher] Frontend error: …
//
//   TRY(configure_logging({.folder = app.folders.logs}));   // first thing at start-up
//   log_error("Frontend error: " + text);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

inline constexpr std::string_view kLogTarget = "ulvara_launcher";
inline constexpr std::string_view kLogFileName = "ulvara-launcher.log";

enum class ConsoleOutput { standard_output, standard_error, none };

struct LogSettings {
  std::optional<Path> folder;  // the rotating file goes here; console only when unset
  ConsoleOutput console = ConsoleOutput::standard_output;
  size_t max_file_size = 1'000'000;
  size_t max_rotated_files = 5;
};

// Replaces the process's log. When the file cannot be opened the console output is still
// set up, and the failure's text is returned.
Status configure_logging(const LogSettings& settings);

void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);

// "ULVARA Launcher starting (version …)", written once the shell has started.
void log_startup_line();

// Text safe for one log line: control characters (line breaks included) written as escapes.
std::string escape_control_characters(std::string_view text);

// Writes the fatal-error line without taking the log's lock, so it works even when the
// failing thread holds it.
void log_panic(std::string_view description);
// Makes log_panic the handler of fatal errors (std::terminate); the previous handler still runs.
void install_log_panic_hook();
// A fatal signal (a fault, an abort) writes one line with the failing thread's backtrace, as a
// fatal error does, then ends the process as the signal would have. Install before the web view
// starts: the web engine passes on only the faults it found a handler for.
Status install_fatal_signal_log();

}  // namespace ulvara
