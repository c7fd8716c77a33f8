// The installation's hot paths, one at a time, for bench/install-bench to time against the
// standard tools. Each mode prints "seconds=<wall time> max_rss_kib=<peak memory>".
//
//   install_bench hash FILE
//   install_bench extract PACKAGE STAGING
//   install_bench install PACKAGE SHA256 INSTALL_ROOT WINDOWS_FOLDER
//   install_bench child PROGRAM ARGS…      (another program's time and peak memory)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "install/extract_package.h"
#include "install/install_package.h"
#include "install/package_hash.h"

namespace ulvara {
namespace {

// Runs one operation per process, picked by main from the first argument, and turns its outcome
// into an exit code: 0 after a line of figures, 1 through failed, 2 for wrong usage. The hash,
// extract and install modes call the library in this process and end in report, which stops the
// clock before printing. Peak memory is a high-water mark of the whole process, so a second
// operation in the same process would inherit the first one's peak. The child mode measures a
// separate program instead and prints its own line.
int report(std::chrono::steady_clock::time_point start, const std::string& detail) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  fmt::print("seconds={:.3f} max_rss_kib={} {}\n", seconds, usage.ru_maxrss, detail);
  return 0;
}

int failed(const std::string& text) {
  // Errors go to standard error, so standard output carries nothing but figures.
  fmt::print(stderr, "failed: {}\n", text);
  return 1;
}

int hash(const Path& file) {
  // Started before the open, so the time covers opening the file as well as reading and hashing
  // it.
  auto start = std::chrono::steady_clock::now();
  auto opened = real_file_system().open(file, OpenMode::read);
  if (!opened) return failed(opened.error().message());
  auto digest = hash_package_sha256(**opened);
  if (!digest) return failed(digest.error());
  return report(start, *digest);
}

int extract(const Path& package, const Path& staging) {
  auto start = std::chrono::steady_clock::now();
  auto opened = real_file_system().open(package, OpenMode::read);
  if (!opened) return failed(opened.error().message());
  // The archive is opened on the file held by opened, which stays in scope until extraction is
  // done.
  auto archive = ZipArchive::open(**opened);
  if (!archive) return failed(archive.error());
  auto executable = extract_package(real_file_system(), *archive, staging, std::nullopt);
  if (!executable) return failed(executable.error());
  return report(start, executable->string());
}

int install(const Path& package_file, const std::string& sha256, const Path& root, const std::string& windows) {
  MapEnvironment environment({{"WINDIR", windows}});
  AppHandle app;
  // app keeps a bare pointer, so environment has to outlive it and is declared first.
  app.environment = &environment;
  app.folders.data = root / "data";
  auto start = std::chrono::steady_clock::now();
  auto status = real_file_system().status(package_file);
  if (!status) return failed(status.error().message());
  // The values are matched to fields by position, so their order must follow the declaration of
  // DownloadedPackage; the file's real size fills two of them.
  DownloadedPackage package{&app, "bench-game", "Bench Game", "1.0", package_file, root / "bench.progress",
                            root / "games", status->size, status->size, sha256, std::nullopt};
  auto game = install_downloaded_package(package);
  if (!game) return failed(game.error());
  return report(start, game->executablePath);
}

// Runs a program to its end with the environment as it is; its own peak memory is reported.
int child(char** argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  // If execv returns, it has failed; _exit ends the forked copy without flushing output buffers
  // inherited from the parent, and 127 reaches the parent as a failure.
  if (pid == 0) {
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage;
  // The pid test comes first because wait4 with -1 would wait for any child. wait4 also fills
  // usage for this one child, which RUSAGE_SELF would not cover.
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return failed("could not run the program");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A program killed by a signal has no exit code, so WIFEXITED is checked before WEXITSTATUS is
  // read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed("the program failed");
  fmt::print("seconds={:.3f} max_rss_kib={}\n", seconds, usage.ru_maxrss);
  return 0;
}

}  // namespace
}  // namespace ulvara

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hash" && argc == 3) return ulvara::hash(argv[2]);
  if (mode == "extract" && argc == 4) return ulvara::extract(argv[2], argv[3]);
  if (mode == "install" && argc == 6) return ulvara::install(argv[2], argv[3], argv[4], argv[5]);
  // argv + 2 begins at PROGRAM and keeps the closing null pointer that execv needs; execv does not
  // search PATH, so PROGRAM must be a path.
  if (mode == "child" && argc >= 3) return ulvara::child(argv + 2);
  std::fprintf(stderr, "usage: install_bench hash FILE | extract PACKAGE STAGING | "
                       "install PACKAGE SHA256 INSTALL_ROOT WINDOWS_FOLDER | child PROGRAM ARGS...\n");
  return 2;
}
