// The real window while a long folder command runs, under the virtual display of scripts/test-gui:
//   scripts/test-gui build/ulvara_bench_copy_frames build/ulvara-launcher build/bench-copy-frames
// A 2 GiB game (eight files of 256 MiB) is registered into the library from the page, then
// backed up from the page a few times, while the page animates a small square at every
// animation frame. The window's frames are the moments the X server sees its pixels change (a
// window whose thread is held draws none, although the page's own animation frames go on in
// its web process). For each command: its duration, the window's frames, the longest and the
// 99th-percentile gap between two of them (the aim: at most 100 ms), and the page's longest gap,
// next to the same figures for the idle window. One second into each backup the page asks for
// the installed games: the time to that answer (the aim: at most 50 ms, the copy still running).
// ULVARA_BENCH_RUNS sets the number of backups (default 3); about 6 GiB of free disk are needed
// in the output folder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"
#include "tests/gui/x_window.h"

namespace {

using namespace ulvara::gui;

constexpr size_t kGameFiles = 8;
constexpr size_t kFileBytes = 256u << 20;
constexpr auto kCommandLimit = 600s;

// The page's frame times and answers.
const char* const kRecorder = R"JS(
  window.__bench = { times: [], recording: false, answers: {} };
  const tick = () => {
    if (window.__bench.recording) window.__bench.times.push(performance.now());
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.addEventListener('ulvara-bridge-response', (event) => {
    const answer = JSON.parse(event.detail);
    window.__bench.answers[answer.id] = { answer, at: performance.now() };
  });
  return 0;)JS";

// Starts recording, and after 300 ms sends the request (none for the idle figure); a second
// request, when given, follows a second later.
const char* const kStart = R"JS(
  const [request, later] = arguments;
  const bench = window.__bench;
  const send = (what) => window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify(what) }));
  bench.times = [];
  bench.recording = true;
  bench.startedAt = performance.now();
  setTimeout(() => {
    bench.sentAt = performance.now();
    if (request) send(request);
  }, 300);
  if (later) setTimeout(() => { bench.laterSentAt = performance.now(); send(later); }, 1300);
  return 0;)JS";

// Stops recording and sums up the frames between the start and now.
const char* const kStop = R"JS(
  const id = arguments[0];
  const bench = window.__bench;
  bench.recording = false;
  const gaps = [];
  for (let i = 1; i < bench.times.length; i += 1) gaps.push(bench.times[i] - bench.times[i - 1]);
  gaps.sort((a, b) => a - b);
  const answered = bench.answers[id];
  const later = bench.answers[arguments[1]];
  return {
    pageLongestGapMs: gaps.length ? gaps[gaps.length - 1] : null,
    commandMs: answered ? answered.at - bench.sentAt : null,
    answer: answered ? answered.answer : null,
    laterMs: later ? later.at - bench.laterSentAt : null,
    laterBeforeCommand: later && answered ? later.at < answered.at : null,
    laterAnswer: later ? later.answer : null,
  };)JS";

struct Figures {
  std::string what;
  json page;  // the page's own figures and the command's answer
  size_t window_frames = 0;
  double longest_ms = 0, p99_ms = 0;
};

double milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The window's frames between `from` and `to`: how many, and the longest and 99th-percentile
// time the window stood still.
void sum_up_window(Figures& figures, const std::vector<PaintWatch::TimePoint>& paints, PaintWatch::TimePoint from,
                   PaintWatch::TimePoint to) {
  std::vector<double> gaps;
  PaintWatch::TimePoint previous = from;
  for (PaintWatch::TimePoint paint : paints) {
    if (paint < from || paint > to) continue;
    gaps.push_back(milliseconds(paint - previous));
    previous = paint;
  }
  figures.window_frames = gaps.size();
  gaps.push_back(milliseconds(to - previous));
  std::sort(gaps.begin(), gaps.end());
  figures.longest_ms = gaps.back();
  figures.p99_ms = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
}

// One measured command from the page: recording starts 300 ms before it is sent and stops
// 300 ms after its answer.
Figures measure(LauncherSession& launcher, XWindowProbe::WindowId window, const std::string& what,
                const json& request, const json& later = nullptr) {
  PaintWatch paints(window);
  auto from = std::chrono::steady_clock::now();
  launcher.script(kStart, json::array({request, later}));
  if (request.is_null()) {
    std::this_thread::sleep_for(3300ms);
  } else {
    int id = request.at("id").get<int>();
    bool answered = wait_until(
        [&] {
          return launcher.script("return !!window.__bench.answers[arguments[0]];", json::array({id})).get<bool>();
        },
        kCommandLimit);
    if (!answered) throw std::runtime_error(what + " was not answered");
    std::this_thread::sleep_for(300ms);
  }
  auto to = std::chrono::steady_clock::now();
  Figures figures{what, launcher.script(kStop, json::array({request.is_null() ? 0 : request.at("id").get<int>(),
                                                             later.is_null() ? 0 : later.at("id").get<int>()}))};
  sum_up_window(figures, paints.stop(), from, to);
  if (!request.is_null() && figures.page.at("answer").value("ok", false) != true)
    throw std::runtime_error(fmt::format("{} failed: {}", what, figures.page.at("answer").dump()));
  return figures;
}

// A game folder of eight files of 256 MiB that compress to nothing, so no layer below can
// make the copy cheaper than copying the bytes.
fs::path make_game(const fs::path& folder) {
  fs::create_directories(folder / "Data");
  std::vector<char> block(16u << 20);
  std::mt19937_64 random(15);
  for (size_t i = 0; i < block.size(); i += 8) {
    uint64_t value = random();
    std::copy_n(reinterpret_cast<const char*>(&value), 8, block.data() + i);
  }
  for (size_t file = 0; file < kGameFiles; ++file) {
    std::ofstream out(folder / "Data" / fmt::format("pack-{}.bin", file), std::ios::binary);
    for (size_t written = 0; written < kFileBytes; written += block.size()) {
      uint64_t mark = file * kFileBytes + written;  // no two blocks alike
      std::memcpy(block.data(), &mark, sizeof mark);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) throw std::runtime_error("could not write the game's files in " + folder.string());
  }
  std::ofstream(folder / "Game.exe") << "stand-in executable";
  return folder;
}

void print(const Figures& figures) {
  auto number = [](const json& value) { return value.is_number() ? fmt::format("{:.0f}", value.get<double>()) : "-"; };
  fmt::print("{:<34} {:>10} {:>8} {:>12.0f} {:>10.0f} {:>13}\n", figures.what, number(figures.page.at("commandMs")),
             figures.window_frames, figures.longest_ms, figures.p99_ms, number(figures.page.at("pageLongestGapMs")));
}

}  // namespace

int main() {
  try {
    const char* runs_text = std::getenv("ULVARA_BENCH_RUNS");
    int runs = runs_text ? std::max(1, std::atoi(runs_text)) : 3;
    fs::path work = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "copy-frames-work";
    fs::remove_all(work);
    fmt::print("Writing a game of {} GiB...\n", kGameFiles * kFileBytes >> 30);
    fs::path game = make_game(work / "source-game");

    fmt::print("Load average before: {}", read_file("/proc/loadavg"));
    auto launcher_session = std::make_unique<LauncherSession>(
        LauncherOptions{.output_name = "copy-frames", .environment = private_home_environment(work / "home")});
    LauncherSession& launcher = *launcher_session;
    if (!wait_until([&] { return launcher.script("return document.readyState;") == "complete"; }, 60s))
      throw std::runtime_error("the page did not load");
    std::this_thread::sleep_for(2s);  // past the page's start-up work
    launcher.script(kRecorder);
    launcher.script(kAnimatePage);
    XWindowProbe x;
    XWindowProbe::WindowId window = 0;
    if (!x.ok() || !wait_until([&] { return (window = x.find("ULVARA Launcher")) != 0; }))
      throw std::runtime_error("the launcher's window was not found");

    std::vector<Figures> results;
    results.push_back(measure(launcher, window, "idle window (3 s)", nullptr));
    results.push_back(measure(launcher, window, "register_existing_game (2 GiB)",
                              {{"kind", "invoke"},
                               {"id", 1},
                               {"cmd", "register_existing_game"},
                               {"args",
                                {{"slug", "bench-game"},
                                 {"title", "Bench Game"},
                                 {"version", "1.0.0"},
                                 {"installDir", game.string()},
                                 {"executablePath", (game / "Game.exe").string()}}}}));
    for (int run = 1; run <= runs; ++run) {
      fs::path destination = work / fmt::format("backups-{}", run);
      fs::create_directories(destination);
      results.push_back(measure(
          launcher, window, fmt::format("backup_game (2 GiB), run {}", run),
          {{"kind", "invoke"},
           {"id", 100 + run},
           {"cmd", "backup_game"},
           {"args", {{"slug", "bench-game"}, {"version", "1.0.0"}, {"destinationRoot", destination.string()}}}},
          {{"kind", "invoke"}, {"id", 300 + run}, {"cmd", "get_installed_games"}, {"args", json::object()}}));
      fs::remove_all(destination);
    }
    results.push_back(measure(
        launcher, window, "get_game_library_info",
        {{"kind", "invoke"}, {"id", 200}, {"cmd", "get_game_library_info"}, {"args", {{"slug", "bench-game"}}}}));

    fmt::print("\n{:<34} {:>10} {:>8} {:>12} {:>10} {:>13}\n", "during", "command ms", "window", "longest gap",
               "p99 gap", "page longest");
    fmt::print("{:<34} {:>10} {:>8} {:>12} {:>10} {:>13}\n", "", "", "frames", "ms", "ms", "gap ms");
    for (const Figures& figures : results) print(figures);
    double worst = 0;
    for (const Figures& figures : results)
      if (figures.what.starts_with("backup_game")) worst = std::max(worst, figures.longest_ms);
    fmt::print(
        "\nLongest gap between two frames of the window during a 2 GiB backup: {:.0f} ms (aim: at most 100 ms)\n",
        worst);
    for (const Figures& figures : results) {
      if (!figures.what.starts_with("backup_game")) continue;
      const json& page = figures.page;
      bool listed = page.at("laterAnswer").is_object() && page.at("laterAnswer").value("ok", false);
      fmt::print("get_installed_games 1 s into {}: {} ms, {}{}\n", figures.what,
                 page.at("laterMs").is_number() ? fmt::format("{:.1f}", page.at("laterMs").get<double>()) : "-",
                 page.at("laterBeforeCommand") == true ? "answered while the backup ran" : "answered after the backup",
                 listed ? "" : " (failed)");
    }
    fmt::print("(aim: at most 50 ms while the backup runs)\n");
    fmt::print("Load average after: {}", read_file("/proc/loadavg"));
    launcher_session.reset();
    fs::remove_all(work);
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "copy_frames: {}\n", error.what());
    return 1;
  }
}
