// Start-up and idle memory of the real launcher, under the virtual display of scripts/test-gui:
//   scripts/test-gui build/ulvara_bench_startup build/ulvara-launcher build/bench-gui
// For each run: the time from starting the process to the page's first native call answered
// (the launcher logs it), then, after a few idle seconds, the proportional set size (PSS) of
// the launcher and its WebKit processes. Figures are compared with a bare WebKitGTK window
// measured the same way on this machine (about 193 MiB without compositing).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/process_memory.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr double kBareWindowPssMiB = 193.0;
constexpr auto kIdleWait = std::chrono::seconds(5);

struct RunFigures {
  double startup_ms = 0;
  double pss_total = 0;
  std::map<std::string, double> pss_by_process;
};

RunFigures measure_once(const std::string& launcher) {
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  char* arguments[] = {const_cast<char*>(launcher.c_str()), nullptr};
  pid_t pid;
  auto started = Clock::now();
  if (posix_spawn(&pid, launcher.c_str(), &actions, nullptr, arguments, environ) != 0)
    throw std::runtime_error("cannot start " + launcher);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);

  RunFigures figures;
  FILE* lines = fdopen(output[0], "r");
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, lines)) {
    if (std::string(buffer).find("First native call of the page answered") == std::string::npos) continue;
    figures.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    break;
  }
  if (figures.startup_ms == 0) throw std::runtime_error("the launcher ended before its page called it");
  // Keep reading so the launcher never blocks on a full pipe.
  std::thread drain([lines] {
    char rest[4096];
    while (fgets(rest, sizeof rest, lines)) {
    }
    fclose(lines);
  });

  std::this_thread::sleep_for(kIdleWait);
  figures.pss_by_process = ulvara::bench::tree_memory(pid);
  figures.pss_total = figures.pss_by_process.extract("(all)").mapped();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  drain.join();
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const char* launcher = std::getenv("ULVARA_LAUNCHER");
  if (!launcher) {
    fmt::print(stderr, "Run through scripts/test-gui: ULVARA_LAUNCHER is not set.\n");
    return 2;
  }
  std::vector<double> startups, totals;
  std::map<std::string, std::vector<double>> by_process;
  try {
    for (int run = 0; run < kRuns; ++run) {
      RunFigures figures = measure_once(launcher);
      startups.push_back(figures.startup_ms);
      totals.push_back(figures.pss_total);
      for (const auto& [name, pss] : figures.pss_by_process) by_process[name].push_back(pss);
      fmt::print("run {}: first native call answered after {:.0f} ms; idle PSS {:.1f} MiB\n", run + 1,
                 figures.startup_ms, figures.pss_total);
    }
  } catch (const std::exception& error) {
    fmt::print(stderr, "{}\n", error.what());
    return 1;
  }
  fmt::print("\nstart-up to the first answered native call: median {:.0f} ms, best {:.0f} ms ({} runs)\n",
             median(startups), *std::min_element(startups.begin(), startups.end()), kRuns);
  fmt::print("idle memory (PSS, launcher and its WebKit processes): median {:.1f} MiB\n", median(totals));
  for (const auto& [name, values] : by_process) fmt::print("  {:<24} {:.1f} MiB\n", name, median(values));
  fmt::print("ratio to a bare WebKitGTK window without compositing ({:.0f} MiB): {:.2f}\n", kBareWindowPssMiB,
             median(totals) / kBareWindowPssMiB);
  return 0;
}
