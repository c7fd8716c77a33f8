// Starting an installed game or a user-added program: by absolute path, with no arguments,
// not waited for. A Windows executable runs through the Windows runner (AppHandle's
// `windows_runner`), whose output goes to a log file in the log folder, never a pipe.
//
//   if (auto started = start_program(app, exe, install_dir); !started)
//     return fail(fmt::format("Could not start {}: {}", name, started.error()));
#pragma once

#include <optional>

#include "platform/app_handle.h"
#include "platform/expected.h"

namespace ulvara {

// The log file of the Windows runner's output, inside the log folder.
inline constexpr const char* kWindowsRunnerLogName = "windows-runner.log";

// True when the file starts like a Windows executable image (an MZ header that points to a
// "PE" signature). A file that cannot be read is not one.
bool is_windows_executable(FileSystem& fs, const Path& file);

// Starts `program` in `working_folder` (the launcher's own when none). The failure is the
// reason only, for the caller's message.
Status start_program(const AppHandle& app, const Path& program, const std::optional<Path>& working_folder);

}  // namespace ulvara
