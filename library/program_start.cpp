#include "library/program_start.h"

#include <fmt/format.h>

#include <cstring>

#include "platform/processes.h"

namespace ulvara {
namespace {

// Beyond this the runner's log moves aside to "<name>.1", so it cannot grow without end.
constexpr uint64_t kRunnerLogLimitBytes = 1'000'000;

uint32_t little_endian_32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The runner's log file, or none (output discarded) when the log folder is unusable: a game
// must not fail to start for want of a log.
std::optional<Path> runner_log(const AppHandle& app) {
  if (!app.folders.logs || !app.fs->create_private_directories(*app.folders.logs)) return std::nullopt;
  Path log = *app.folders.logs / kWindowsRunnerLogName;
  if (auto status = app.fs->status(log); status && status->size > kRunnerLogLimitBytes) {
    Path older = log;
    older += ".1";
    (void)app.fs->rename(log, older);
  }
  return log;
}

bool runner_installed(FileSystem& fs, const Path& runner) {
  auto status = fs.status(runner);
  return status && status->is_file();
}

}  // namespace

bool is_windows_executable(FileSystem& fs, const Path& file) {
  // Only a regular file is opened: opening a pipe would wait for a writer.
  auto status = fs.status(file);
  if (!status || !status->is_file()) return false;
  auto handle = fs.open(file, OpenMode::read);
  if (!handle) return false;
  unsigned char header[64];
  auto got = (*handle)->read_at(header, sizeof header, 0);
  if (!got || *got < sizeof header || header[0] != 'M' || header[1] != 'Z') return false;
  unsigned char signature[4];
  got = (*handle)->read_at(signature, sizeof signature, little_endian_32(header + 0x3C));
  return got && *got == sizeof signature && std::memcmp(signature, "PE\0\0", 4) == 0;
}

Status start_program(const AppHandle& app, const Path& program, const std::optional<Path>& working_folder) {
  ProcessSpec spec{.program = program, .working_folder = working_folder};
  if (!is_windows_executable(*app.fs, program)) {
    auto started = app.processes->start(spec);
    if (!started) return fail(started.error().message());
    return {};
  }
  const Path& runner = app.windows_runner;
  if (runner.empty()) return fail("it is a Windows program and no Windows runner is set up (install Wine)");
  if (!runner_installed(*app.fs, runner))
    return fail(fmt::format("it is a Windows program and no Windows runner is installed at {} (install Wine)",
                            path_text(runner)));
  spec.program = runner;
  spec.arguments = {program.string()};
  spec.output_log = runner_log(app);
  auto started = app.processes->start(spec);
  if (!started)
    return fail(fmt::format("the Windows runner {} could not be started: {}", path_text(runner),
                            started.error().message()));
  return {};
}

}  // namespace ulvara
