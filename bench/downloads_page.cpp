// Downloads driven from the real launcher window, under the virtual display of scripts/test-gui:
//   scripts/test-gui build/ulvara_bench_downloads build/ulvara-launcher build/bench-downloads
// (ULVARA_BENCH_PART=three or =install runs one of the two parts.)
// 1. Three 200 MB packages downloading at once over loopback: the longest task on the page's
//    main thread (the longest gap between animation frames) and how often the Downloads view is
//    redrawn (per second, and the most in one frame). Aims: no task over 50 ms, one redraw a
//    frame at most.
// 2. A 1 GiB install started from the page (click to "Downloaded") against the same install
//    through `ulvara-cmd install_game`, each in a fresh home. Aim: within 5 %.
// Needs about 4 GB of free disk in the output folder and the `zip` command.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"

namespace {

using namespace ulvara::gui;
using Clock = std::chrono::steady_clock;

constexpr int kInstallRuns = 3;
constexpr auto kLimit = std::chrono::minutes(10);
const std::string kPlayer = "player@ulvara.test";
const std::string kPassword = "player-password-1";
const fs::path kGameExe = fs::path(ULVARA_BUILD_DIR) / "sample-games/echo-valley/2.0/stage/echo-valley.exe";

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A real package: the sample game's program and `size` bytes of data that do not compress.
fs::path make_package(const fs::path& folder, const std::string& name, uint64_t size) {
  fs::path work = folder / (name + "-content");
  fs::remove_all(work);
  fs::create_directories(work / "data");
  fs::copy_file(kGameExe, work / "game.exe");
  run(fmt::format("head -c {} /dev/urandom > {}", size, shell_quoted((work / "data/filler.bin").string())));
  fs::path zip = folder / (name + ".zip");
  fs::remove(zip);
  run(fmt::format("cd {} && zip -0 -q -r {} .", shell_quoted(work.string()), shell_quoted(zip.string())));
  fs::remove_all(work);
  return zip;
}

// One person's desktop: a fresh home, the credential store in a file, a Windows folder with
// the DLLs the game imports, and the player's session stored so the launcher opens signed in.
struct Desktop {
  fs::path home;
  std::vector<std::pair<std::string, std::string>> environment;

  Desktop(const fs::path& folder, DevService& service, const json& settings) : home(folder) {
    fs::remove_all(home);
    fs::create_directories(home / "Windows/System32");
    for (const char* dll : {"kernel32.dll", "msvcrt.dll"}) std::ofstream(home / "Windows/System32" / dll);
    environment = private_home_environment(home);
    environment.emplace_back("WINDIR", (home / "Windows").string());
    environment.emplace_back("ULVARA_ACCOUNT_SERVICE_URL", service.url());
    HttpAnswer login = service.request("POST", "/api/auth/login", {{"email", kPlayer}, {"password", kPassword}});
    if (login.status != 200) throw std::runtime_error("sign-in failed: " + login.text);
    cmd("set_session_credentials",
        {{"accessToken", login.body.at("accessToken")}, {"refreshToken", login.body.at("refreshToken")}});
    cmd("set_download_settings", {{"settings", settings}});
  }
  ~Desktop() { fs::remove_all(home); }

  // One native command through ulvara-cmd in this desktop's environment; answers the seconds it took.
  double cmd(const std::string& name, const json& arguments) const {
    std::string command = "env";
    for (const auto& [key, value] : environment) command += " " + key + "=" + shell_quoted(value);
    command += fmt::format(" {} {} {} > /dev/null", shell_quoted(ULVARA_CMD_PATH), name, shell_quoted(arguments.dump()));
    auto started = Clock::now();
    run(command);
    return std::chrono::duration<double>(Clock::now() - started).count();
  }
};

json default_settings(int at_once) {
  return {{"installDirectory", nullptr}, {"maxDownloadMbps", nullptr}, {"maxConcurrentDownloads", at_once},
          {"preallocateSpace", true},    {"resourceSaverMode", false}, {"shutdownAfterDownloads", false},
          {"shutdownDelayMinutes", 5}};
}

void publish(DevService& service, const std::string& slug, const std::string& title, const fs::path& zip) {
  service.control("POST", "/catalogue/games",
                  {{"games", {{{"slug", slug}, {"title", title}, {"price_cents", 0}, {"version", "1.0.0"}, {"executable", "game.exe"}}}}});
  fs::path target = service.package_path(slug);
  fs::create_directories(target.parent_path());
  fs::remove(target);
  fs::create_hard_link(zip, target);
  std::ofstream(target.parent_path() / (slug + ".json")) << R"({"version": "1.0.0", "executable": "game.exe"})";
  service.control("POST", "/ownership", {{"email", kPlayer}, {"slug", slug}, {"owned", true}});
}

void wait_for(LauncherSession& launcher, const std::string& what, const std::string& condition) {
  bool reached = wait_until(
      [&] {
        try {
          return launcher.script("return (" + condition + ");") == true;
        } catch (const std::exception&) {
          return false;
        }
      },
      kLimit);
  if (!reached) throw std::runtime_error("timed out waiting for " + what + "; see " + launcher.output().string());
}

std::string row_button(const std::string& slug) {
  return fmt::format(R"(article.storefront-row[data-slug="{}"] button)", slug);
}

std::string all_downloaded(int count) {
  return fmt::format(
      "[...document.querySelectorAll('#downloads-list .download-history-item span')].filter((s) => s.textContent === "
      "'Downloaded').length === {}",
      count);
}

// What this machine's window manages with nothing to download: frames over three seconds while
// idle, and while one short text of the view changes at every frame (the least a visible
// redraw costs to paint here).
const char* const kBaseline = R"JS(
  const done = arguments[arguments.length - 1];
  const measure = (change) => new Promise((finish) => {
    const probe = document.getElementById('download-queue-summary');
    const text = probe.textContent;
    let frames = 0, longest = 0, last = performance.now();
    const start = last;
    const tick = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      frames += 1;
      if (change) probe.textContent = `${text} ${frames}`;
      if (now - start < 3000) requestAnimationFrame(tick);
      else { probe.textContent = text; finish({ frames, longest }); }
    };
    requestAnimationFrame(tick);
  });
  measure(false).then((idle) => measure(true).then((changing) => done({ idle, changing })));)JS";

void print_baseline(LauncherSession& launcher) {
  json b = launcher.async_script(kBaseline);
  fmt::print("  this window without downloads: idle {} frames in 3 s (longest gap {:.0f} ms); one text changed every frame "
             "{} frames in 3 s (longest gap {:.0f} ms)\n",
             b.at("idle").at("frames").get<int>(), b.at("idle").at("longest").get<double>(),
             b.at("changing").at("frames").get<int>(), b.at("changing").at("longest").get<double>());
}

// The page's own measures: gaps between animation frames, and the Downloads list's redraws
// (each redraw changes rows in place as one batch, which the observer sees in one call), counted
// per frame.
const char* const kMeasure = R"JS(
  const list = document.getElementById('downloads-list');
  const m = window.__bench = { frames: 0, longestGap: 0, gapsOver50: 0, redraws: 0, framesWithTwo: 0, thisFrame: 0, start: performance.now(), events: 0, long: [] };
  m.handling = 0;
  m.longestHandling = 0;
  let began = 0;
  window.addEventListener('ulvara-bridge-event', () => { began = performance.now(); }, { capture: true });
  window.addEventListener('ulvara-bridge-event', () => {
    m.events += 1;
    const took = performance.now() - began;
    m.handling += took;
    if (took > m.longestHandling) m.longestHandling = took;
  });

  let last = performance.now();
  const tick = (now) => {
    const gap = now - last;
    last = now;
    m.frames += 1;
    if (gap > m.longestGap) m.longestGap = gap;
    if (gap > 50) {
      m.gapsOver50 += 1;
      m.long.push([Math.round(now - m.start), Math.round(gap)]);
    }
    if (m.thisFrame > 1) m.framesWithTwo += 1;
    m.thisFrame = 0;
    if (!m.stopped) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  new MutationObserver(() => { m.redraws += 1; m.thisFrame += 1; })
    .observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
  return true;)JS";

// `limit`: the total speed limit in MB/s, 0 for none.
void three_at_once(const fs::path& output, const fs::path& zip, int limit) {
  DevService service{{.folder = output / "devservice-three"}};
  const std::vector<std::pair<std::string, std::string>> games{
      {"bench-one", "Bench One"}, {"bench-two", "Bench Two"}, {"bench-three", "Bench Three"}};
  for (const auto& [slug, title] : games) publish(service, slug, title, zip);
  json settings = default_settings(3);
  if (limit > 0) settings["maxDownloadMbps"] = limit;
  Desktop desktop(output / "home-three", service, settings);
  LauncherSession launcher({.output_name = fmt::format("three-at-once-{}", limit), .environment = desktop.environment});
  wait_for(launcher, "Discover", fmt::format("!!document.querySelector('{}')", row_button("bench-three")));
  launcher.click(R"(.nav-item[data-view="downloads"])");
  wait_for(launcher, "the Downloads view", "document.getElementById('downloads').classList.contains('active')");
  if (limit == 0) print_baseline(launcher);
  launcher.script(kMeasure);
  // The three Download buttons, clicked from a script: the view stays on Downloads.
  launcher.script(R"JS(
    for (const slug of ['bench-one', 'bench-two', 'bench-three']) {
      document.querySelector(`article.storefront-row[data-slug="${slug}"] button`).click();
    })JS");
  auto started = Clock::now();
  wait_for(launcher, "three downloads", all_downloaded(3));
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  json m = launcher.script("window.__bench.stopped = true; return window.__bench;");
  double page_seconds = (launcher.script("return performance.now();").get<double>() - m.at("start").get<double>()) / 1000;
  fmt::print("three 200 MB downloads at once, {}: {:.1f} s in all\n",
             limit > 0 ? fmt::format("{} MB/s in all", limit) : std::string("no speed limit"), seconds);
  fmt::print("  longest gap between frames (longest main-thread task): {:.1f} ms; gaps over 50 ms: {}\n",
             m.at("longestGap").get<double>(), m.at("gapsOver50").get<int>());
  fmt::print("  the page's own handling of the events: {:.0f} ms in all, longest {:.1f} ms\n",
             m.at("handling").get<double>(), m.at("longestHandling").get<double>());
  json longest = m.at("long");
  std::sort(longest.begin(), longest.end(), [](const json& a, const json& b) { return a[1] > b[1]; });
  if (longest.size() > 8) longest.erase(longest.begin() + 8, longest.end());
  fmt::print("  progress events: {}; the longest gaps at [ms since start, gap]: {}\n", m.at("events").get<int>(), longest.dump());
  fmt::print("  redraws of the list: {} in {} frames ({:.1f} a second); frames with more than one: {}\n",
             m.at("redraws").get<int>(), m.at("frames").get<int>(), m.at("redraws").get<int>() / page_seconds,
             m.at("framesWithTwo").get<int>());
}

double install_from_page(const fs::path& output, DevService& service, int run_number) {
  Desktop desktop(output / "home-page", service, default_settings(2));
  LauncherSession launcher({.output_name = fmt::format("page-{}", run_number), .environment = desktop.environment});
  wait_for(launcher, "Discover", fmt::format("!!document.querySelector('{}')", row_button("bench-big")));
  launcher.click(R"(.nav-item[data-view="downloads"])");
  // The page's clock from the click to the row's "Downloaded".
  launcher.script(R"JS(
    window.__install = {};
    const button = document.querySelector('article.storefront-row[data-slug="bench-big"] button');
    button.addEventListener('click', () => { window.__install.clicked = performance.now(); }, { capture: true });
    new MutationObserver(() => {
      if (window.__install.done === undefined && [...document.querySelectorAll('#downloads-list .download-history-item span')]
          .some((s) => s.textContent === 'Downloaded')) window.__install.done = performance.now();
    }).observe(document.getElementById('downloads-list'), { childList: true, subtree: true });
    button.click();)JS");
  wait_for(launcher, "the 1 GiB install", "window.__install.done !== undefined");
  json times = launcher.script("return window.__install;");
  return (times.at("done").get<double>() - times.at("clicked").get<double>()) / 1000;
}

double install_through_cmd(const fs::path& output, DevService& service) {
  Desktop desktop(output / "home-cmd", service, default_settings(2));
  std::string ticket = service.ticket("bench-big");
  return desktop.cmd("install_game", {{"slug", "bench-big"}, {"title", "Bench Big"}, {"version", "1.0.0"}, {"ticket", ticket}});
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void one_gib_install(const fs::path& output) {
  DevService service{{.folder = output / "devservice-big"}};
  fs::path zip = make_package(output, "one-gib", 1ull << 30);
  publish(service, "bench-big", "Bench Big", zip);
  std::vector<double> page, cmd;
  for (int i = 0; i < kInstallRuns; ++i) {
    page.push_back(install_from_page(output, service, i));
    cmd.push_back(install_through_cmd(output, service));
    fmt::print("  run {}: page {:.2f} s, ulvara-cmd {:.2f} s\n", i + 1, page.back(), cmd.back());
  }
  double p = median(page), c = median(cmd);
  fmt::print("1 GiB install, median of {}: page {:.2f} s, ulvara-cmd {:.2f} s, page / cmd {:.3f} (aim: at most 1.05)\n",
             kInstallRuns, p, c, p / c);
  fs::remove(zip);
}

}  // namespace

int main() {
  try {
    fs::path output = required_environment("ULVARA_GUI_OUTPUT");
    // ULVARA_BENCH_PART=three or install runs one part only.
    const char* part = std::getenv("ULVARA_BENCH_PART");
    std::string only = part ? part : "";
    if (only.empty() || only == "three") {
      fs::path zip = make_package(output, "two-hundred", 200ull * 1000 * 1000);
      three_at_once(output, zip, 0);
      three_at_once(output, zip, 50);
      fs::remove(zip);
    }
    if (only.empty() || only == "install") one_gib_install(output);
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "downloads benchmark: {}\n", error.what());
    return 1;
  }
}
