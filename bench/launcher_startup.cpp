// Start-up and idle memory of the real launcher, under the virtual display of scripts/test-gui:
//   scripts/test-gui build/ulvara_bench_startup build/ulvara-launcher build/bench-gui
// For each run: the time from starting the process to the page's first native call answered
// (the launcher logs it), then, after a few idle seconds, the memory of the launcher and its
// WebKit processes, and the same for a bare WebKitGTK window on about:blank started in the same
// run (shell/gtk/bench/bare_window.cpp). The ratio between the two is taken by private dirty
// memory: PSS shares libraries' pages with whatever else maps them, so it is not comparable.
#include <signal.h>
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

#include "bench/bare_window_memory.h"
#include "bench/process_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr auto kIdleWait = std::chrono::seconds(5);

struct RunFigures {
  double startup_ms = 0;
  double pss_total = 0;
  std::map<std::string, double> pss_by_process;
  std::map<std::string, double> dirty_by_process;  // private dirty, "(all)" included
};

RunFigures measure_once(const std::string& launcher) {
  auto started = Clock::now();
  auto [pid, lines] = ulvara::bench::spawn_reading_output(launcher);

  RunFigures figures;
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
  figures.dirty_by_process =
      ulvara::bench::name_window_process(ulvara::bench::tree_memory(pid, ulvara::bench::MemoryKind::private_dirty), pid);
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
  std::map<std::string, std::vector<double>> by_process, dirty, bare_dirty;
  try {
    ulvara::bench::write_back_file(launcher);
    ulvara::bench::write_back_file(ULVARA_BARE_WINDOW);
    for (int run = 0; run < kRuns; ++run) {
      RunFigures figures = measure_once(launcher);
      startups.push_back(figures.startup_ms);
      totals.push_back(figures.pss_total);
      for (const auto& [name, pss] : figures.pss_by_process) by_process[name].push_back(pss);
      for (const auto& [name, mib] : figures.dirty_by_process) dirty[name].push_back(mib);
      auto bare = ulvara::bench::measure_bare_window(std::chrono::duration_cast<std::chrono::seconds>(kIdleWait));
      for (const auto& [name, mib] : bare.at(ulvara::bench::MemoryKind::private_dirty)) bare_dirty[name].push_back(mib);
      fmt::print("run {}: first native call answered after {:.0f} ms; idle PSS {:.1f} MiB; private dirty {:.1f} MiB "
                 "(bare window {:.1f} MiB)\n",
                 run + 1, figures.startup_ms, figures.pss_total, figures.dirty_by_process.at("(all)"),
                 bare.at(ulvara::bench::MemoryKind::private_dirty).at("(all)"));
    }
  } catch (const std::exception& error) {
    fmt::print(stderr, "{}\n", error.what());
    return 1;
  }
  fmt::print("\nstart-up to the first answered native call: median {:.0f} ms, best {:.0f} ms ({} runs)\n",
             median(startups), *std::min_element(startups.begin(), startups.end()), kRuns);
  fmt::print("idle memory (PSS, launcher and its WebKit processes): median {:.1f} MiB\n", median(totals));
  for (const auto& [name, values] : by_process) fmt::print("  {:<24} {:.1f} MiB\n", name, median(values));
  fmt::print("idle private dirty memory, medians (MiB):   launcher   bare WebKitGTK window on about:blank\n");
  for (const auto& [name, values] : dirty) {
    auto bare = bare_dirty.find(name);
    fmt::print("  {:<24} {:>21.1f} {:>10}\n", name, median(values),
               bare == bare_dirty.end() ? std::string("-") : fmt::format("{:.1f}", median(bare->second)));
  }
  fmt::print("ratio to a bare WebKitGTK window (private dirty, measured in this run): {:.2f} (aim: at most 1.15)\n",
             median(dirty.at("(all)")) / median(bare_dirty.at("(all)")));
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char load_text[128] = "?";
  if (load && std::fgets(load_text, sizeof load_text, load)) fmt::print("load average: {}", load_text);
  if (load) std::fclose(load);
  return 0;
}
