// Start-up from a stored session and idle memory after a tour through every view, signed in,
// of the real launcher under the virtual display of scripts/test-gui:
//   scripts/test-gui build/ulvara_bench_tour build/ulvara-launcher build/bench-tour
// Each run starts the launcher (through WebKitWebDriver, which the tour needs) with a stored
// session and measures the time from its process start to the first view drawn, in phases;
// then it takes the tour, waits 60 s and sums the memory of the launcher and its WebKit processes,
// as bench/launcher_startup.cpp does, beside a bare WebKitGTK window on about:blank started in the
// same run and left idle as long. Aims: PSS at most 200 MiB after the tour; private dirty memory
// at most 1.15 times the bare window's.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bare_window_memory.h"
#include "bench/process_memory.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/tour.h"

namespace {

using namespace ulvara::gui;

// ULVARA_BENCH_RUNS=1 for a quicker look; ULVARA_BENCH_TOUR_STOPS=N stops the tour after N
// stops (to see what a view costs); ULVARA_BENCH_KEEP_SMAPS=1 copies each process's smaps into
// the output folder before the launcher quits.
constexpr int kRuns = 3;

int environment_number(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}
constexpr auto kIdleAfterTour = std::chrono::seconds(60);
constexpr double kAimMiB = 200.0;

// When a process started, in milliseconds since the epoch (to the kernel's clock tick).
double process_start_epoch_ms(int pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Field 22 of stat is the start time; the first two are before the ")".
  for (int index = 3; fields >> field; ++index)
    if (index == 22) {
      start_ticks = std::stoull(field);
      break;
    }
  std::ifstream uptime_file("/proc/uptime");
  double uptime_s = 0;
  uptime_file >> uptime_s;
  double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  double boot_ms = now_ms - uptime_s * 1000.0;
  return boot_ms + 1000.0 * static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The page's own timeline, once its first view is drawn: navigation start (epoch ms), then the
// account check's answer and the frame that draws the first view, from navigation start.
const char* const kPageTimeline = R"JS(
  const done = arguments[arguments.length - 1];
  const read = () => {
    const view = performance.getEntriesByName('ulvara-first-view')[0];
    if (!view) return setTimeout(read, 20);
    const me = performance.getEntriesByType('resource').find((entry) => entry.name.includes('/api/auth/me'));
    done({ origin: performance.timeOrigin, me: me?.responseEnd ?? null, view: view.startTime });
  };
  read();)JS";

using ulvara::bench::MemoryKind;
constexpr MemoryKind kKinds[] = {MemoryKind::pss, MemoryKind::private_only, MemoryKind::resident,
                                 MemoryKind::private_dirty};
constexpr const char* kKindNames[] = {"PSS", "private (USS)", "resident (RSS)", "private dirty"};
constexpr size_t kPrivateDirty = 3;

// The memory of the launcher's tree in every kind: [kind][process name] → MiB.
using MemoryFigures = std::array<std::map<std::string, double>, std::size(kKinds)>;

MemoryFigures memory_now(int launcher) {
  MemoryFigures figures;
  for (size_t kind = 0; kind < figures.size(); ++kind)
    figures[kind] = ulvara::bench::name_window_process(ulvara::bench::tree_memory(launcher, kKinds[kind]), launcher);
  return figures;
}

struct Run {
  double to_navigation = 0, to_first_call = 0, to_account = 0, to_view = 0;
  MemoryFigures at_first_view, after_tour;
  int elements = 0;
};

// "First native call of the page answered N ms after start" of the launcher's log.
double first_native_call_ms(const std::string& log) {
  const std::string marker = "First native call of the page answered ";
  size_t at = log.find(marker);
  return at == std::string::npos ? -1 : std::atof(log.c_str() + at + marker.size());
}

void keep_smaps(int launcher, const fs::path& folder) {
  fs::create_directories(folder);
  for (int pid : ulvara::bench::process_tree(launcher)) {
    std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
    std::ofstream copy(folder / fmt::format("{}-{}.smaps", ulvara::bench::process_name(pid), pid));
    copy << smaps.rdbuf();
  }
}

Run measure(const DevService& service, const DesktopUser& user, int index) {
  LauncherSession launcher({.output_name = fmt::format("run-{}", index),
                            .account_service = service.url(),
                            .environment = user.environment()});
  double started = process_start_epoch_ms(launcher.pid());
  json timeline = launcher.async_script(kPageTimeline);
  if (!timeline.at("me").is_number()) throw std::runtime_error("no account check in the page's timeline: " + timeline.dump());
  Run run;
  run.to_navigation = timeline.at("origin").get<double>() - started;
  run.to_first_call = first_native_call_ms(launcher.log());
  run.to_account = run.to_navigation + timeline.at("me").get<double>();
  run.to_view = run.to_navigation + timeline.at("view").get<double>();
  run.at_first_view = memory_now(launcher.pid());
  int stops_left = environment_number("ULVARA_BENCH_TOUR_STOPS", 1000);
  for (const TourStop& stop : tour_stops()) {
    if (stops_left-- == 0) break;
    std::string problem = visit(launcher, stop, 60s);
    if (!problem.empty()) fmt::print("  tour: {}\n", problem);
    if (!stop.dialog.empty()) close_dialog(launcher, stop.dialog);
  }
  run.elements = launcher.script("return document.getElementsByTagName('*').length;").get<int>();
  std::this_thread::sleep_for(kIdleAfterTour);
  run.after_tour = memory_now(launcher.pid());
  if (environment_number("ULVARA_BENCH_KEEP_SMAPS", 0))
    keep_smaps(launcher.pid(), fs::path(required_environment("ULVARA_GUI_OUTPUT")) / fmt::format("smaps-{}", index));
  launcher.tray("quit");
  wait_until([&] { return launcher.exit_code().has_value(); }, 60s);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Field>
double median_of(const std::vector<Run>& runs, Field field) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(field(run));
  return median(values);
}

double figure(const std::map<std::string, double>& figures, const std::string& name) {
  auto found = figures.find(name);
  return found == figures.end() ? 0.0 : found->second;
}

void report(const std::vector<Run>& runs, const std::map<MemoryKind, std::map<std::string, double>>& bare) {
  fmt::print("\nstart-up from a stored session, median of {} runs (ms after the process started):\n", runs.size());
  fmt::print("  page requested (window and web process up)  {:6.0f}\n", median_of(runs, [](const Run& r) { return r.to_navigation; }));
  fmt::print("  first native call answered (launcher log)   {:6.0f}\n", median_of(runs, [](const Run& r) { return r.to_first_call; }));
  fmt::print("  stored session verified (/api/auth/me)      {:6.0f}\n", median_of(runs, [](const Run& r) { return r.to_account; }));
  fmt::print("  first view drawn                            {:6.0f}\n", median_of(runs, [](const Run& r) { return r.to_view; }));

  fmt::print("\nmemory of the launcher and its WebKit processes, median of {} runs (MiB):\n", runs.size());
  fmt::print("  {:<16} {:<16} {:>14} {:>20}\n", "", "", "at first view", "60 s after the tour");
  for (size_t kind = 0; kind < std::size(kKinds); ++kind)
    for (const auto& [name, unused] : runs.front().after_tour[kind])
      fmt::print("  {:<16} {:<16} {:>14.1f} {:>20.1f}\n", kKindNames[kind], name,
                 median_of(runs, [&](const Run& r) { return figure(r.at_first_view[kind], name); }),
                 median_of(runs, [&](const Run& r) { return figure(r.after_tour[kind], name); }));
  double after = median_of(runs, [](const Run& r) { return figure(r.after_tour[0], "(all)"); });
  fmt::print("aim: PSS at most {:.0f} MiB 60 s after the tour: {} ({:.1f} MiB)\n", kAimMiB, after <= kAimMiB ? "met" : "not met",
             after);

  fmt::print("\na bare WebKitGTK window on about:blank, idle {} s, in this run (MiB):\n", kIdleAfterTour.count());
  for (size_t kind = 0; kind < std::size(kKinds); ++kind)
    for (const auto& [name, mib] : bare.at(kKinds[kind])) fmt::print("  {:<16} {:<16} {:>14.1f}\n", kKindNames[kind], name, mib);
  double bare_dirty = figure(bare.at(MemoryKind::private_dirty), "(all)");
  auto ratio = [&](auto field) { return median_of(runs, [&](const Run& r) { return figure(field(r)[kPrivateDirty], "(all)"); }) / bare_dirty; };
  fmt::print("ratio to the bare window by private dirty memory: {:.2f} at the first view, {:.2f} 60 s after the tour "
             "(aim: at most 1.15)\n",
             ratio([](const Run& r) -> const MemoryFigures& { return r.at_first_view; }),
             ratio([](const Run& r) -> const MemoryFigures& { return r.after_tour; }));
  std::ifstream load("/proc/loadavg");
  std::string load_text;
  std::getline(load, load_text);
  fmt::print("load average: {}\n", load_text);
}

}  // namespace

int main() {
  try {
    fs::path output = required_environment("ULVARA_GUI_OUTPUT");
    ulvara::bench::write_back_file(required_environment("ULVARA_LAUNCHER"));
    ulvara::bench::write_back_file(ULVARA_BARE_WINDOW);
    DevService service({.folder = output / "devservice"});
    DesktopUser user(output / "home");
    prepare_tour(service, user);
    std::vector<Run> runs;
    for (int index = 1, runs_wanted = environment_number("ULVARA_BENCH_RUNS", kRuns); index <= runs_wanted; ++index) {
      const Run& run = runs.emplace_back(measure(service, user, index));
      fmt::print("run {}: first view drawn {:.0f} ms after the process started; PSS {:.1f} MiB at the first view, "
                 "{:.1f} MiB 60 s after the tour ({} elements in the page)\n",
                 index, run.to_view, figure(run.at_first_view[0], "(all)"), figure(run.after_tour[0], "(all)"),
                 run.elements);
    }
    report(runs, ulvara::bench::measure_bare_window(kIdleAfterTour));
  } catch (const std::exception& error) {
    fmt::print(stderr, "{}\n", error.what());
    return 1;
  }
  return 0;
}
