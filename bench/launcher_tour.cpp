// Start-up from a stored session and idle memory after a tour through every view, signed in,
// of the real launcher under the virtual display of scripts/test-gui:
//   scripts/test-gui build/ulvara_bench_tour build/ulvara-launcher build/bench-tour
// Each run starts the launcher (through WebKitWebDriver, which the tour needs) with a stored
// session and measures the time from its process start to the first view drawn, in phases;
// then it takes the tour, waits 60 s and sums the proportional set size (PSS) of the launcher and
// its WebKit processes, as bench/launcher_startup.cpp does. Aims: at most 200 MiB after the tour.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/process_memory.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/tour.h"

namespace {

using namespace ulvara::gui;

constexpr int kRuns = 3;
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
// script's arrival, the account check's answer and the first view's frame, from navigation start.
const char* const kPageTimeline = R"JS(
  const done = arguments[arguments.length - 1];
  const read = () => {
    const view = performance.getEntriesByName('ulvara-first-view')[0];
    if (!view) return setTimeout(read, 20);
    const resources = performance.getEntriesByType('resource');
    const end = (part) => resources.find((entry) => entry.name.includes(part))?.responseEnd ?? null;
    done({ origin: performance.timeOrigin, script: end('/assets/index-'), me: end('/api/auth/me'), view: view.startTime,
           nodes: document.getElementsByTagName('*').length });
  };
  read();)JS";

struct Run {
  double to_navigation = 0, to_script = 0, to_account = 0, to_view = 0, first_native_call = 0;
  std::map<std::string, double> memory_at_start, memory_after_tour;
  json nodes;
};

double first_native_call_ms(const std::string& log) {
  const std::string marker = "First native call of the page answered ";
  size_t at = log.find(marker);
  return at == std::string::npos ? -1 : std::atof(log.c_str() + at + marker.size());
}

Run measure(const DevService& service, const DesktopUser& user, int index) {
  LauncherSession launcher({.output_name = fmt::format("run-{}", index),
                            .account_service = service.url(),
                            .environment = user.environment()});
  double started = process_start_epoch_ms(launcher.pid());
  json timeline = launcher.async_script(kPageTimeline);
  if (!timeline.at("me").is_number()) throw std::runtime_error("the stored session was not checked: " + timeline.dump());
  Run run;
  double navigation = timeline.at("origin").get<double>() - started;
  run.to_navigation = navigation;
  run.to_script = navigation + timeline.at("script").get<double>();
  run.to_account = navigation + timeline.at("me").get<double>();
  run.to_view = navigation + timeline.at("view").get<double>();
  run.first_native_call = first_native_call_ms(launcher.log());
  run.memory_at_start = ulvara::bench::tree_memory(launcher.pid());
  for (const TourStop& stop : tour_stops()) {
    std::string problem = visit(launcher, stop, 60s);
    if (!problem.empty()) fmt::print("  tour: {}\n", problem);
    if (!stop.dialog.empty()) close_dialog(launcher, stop.dialog);
  }
  run.nodes = launcher.script("return document.getElementsByTagName('*').length;");
  std::this_thread::sleep_for(kIdleAfterTour);
  run.memory_after_tour = ulvara::bench::tree_memory(launcher.pid());
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  try {
    fs::path output = required_environment("ULVARA_GUI_OUTPUT");
    DevService service({.folder = output / "devservice"});
    // The publisher, made an administrator as well, is shown every view.
    service.control("POST", "/users", {{"email", "publisher@ulvara.test"}, {"role", "admin"}});
    HttpAnswer signed_in = service.request("POST", "/api/auth/login",
                                           {{"email", "publisher@ulvara.test"}, {"password", "publisher-password-1"}});
    if (signed_in.status != 200) throw std::runtime_error("sign-in failed: " + signed_in.text);
    DesktopUser user(output / "home");
    user.store_session(signed_in.body);

    std::vector<Run> runs;
    for (int index = 1; index <= kRuns; ++index) {
      runs.push_back(measure(service, user, index));
      const Run& run = runs.back();
      fmt::print("run {}: first view drawn {:.0f} ms after the process started; PSS {:.1f} MiB at the first view, "
                 "{:.1f} MiB 60 s after the tour ({} elements)\n",
                 index, run.to_view, run.memory_at_start.at("(all)"), run.memory_after_tour.at("(all)"),
                 run.nodes.dump());
    }

    auto median_of = [&](auto field) {
      std::vector<double> values;
      for (const Run& run : runs) values.push_back(field(run));
      return median(values);
    };
    fmt::print("\nstart-up from a stored session, median of {} runs (ms after the process started):\n", kRuns);
    fmt::print("  page requested (window and web process up)  {:6.0f}\n", median_of([](const Run& r) { return r.to_navigation; }));
    fmt::print("  first native call answered (launcher log)   {:6.0f}\n", median_of([](const Run& r) { return r.first_native_call; }));
    fmt::print("  page script received                        {:6.0f}\n", median_of([](const Run& r) { return r.to_script; }));
    fmt::print("  stored session verified (/api/auth/me)      {:6.0f}\n", median_of([](const Run& r) { return r.to_account; }));
    fmt::print("  first view drawn                            {:6.0f}\n", median_of([](const Run& r) { return r.to_view; }));

    fmt::print("\nidle memory (PSS, launcher and its WebKit processes), median of {} runs:\n", kRuns);
    std::vector<std::string> names;
    for (const auto& [name, pss] : runs.front().memory_after_tour) names.push_back(name);
    fmt::print("  {:<24} {:>14} {:>22}\n", "", "at first view", "60 s after the tour");
    for (const std::string& name : names) {
      auto at = [&](const std::map<std::string, double>& memory) { return memory.contains(name) ? memory.at(name) : 0.0; };
      fmt::print("  {:<24} {:>10.1f} MiB {:>18.1f} MiB\n", name, median_of([&](const Run& r) { return at(r.memory_at_start); }),
                 median_of([&](const Run& r) { return at(r.memory_after_tour); }));
    }
    double after = median_of([](const Run& r) { return r.memory_after_tour.at("(all)"); });
    fmt::print("aim: at most {:.0f} MiB 60 s after the tour: {}\n", kAimMiB, after <= kAimMiB ? "met" : "not met");
  } catch (const std::exception& error) {
    fmt::print(stderr, "{}\n", error.what());
    return 1;
  }
  return 0;
}
