// The download phase over loopback on a 1 GiB package, against its physical limits and the
// standard tool:
//   - throughput of our download phase against `curl -o` of the same address (median of runs);
//   - accuracy of the shared speed limit at 5 and 50 MB/s, one download and two sharing it;
//   - how long pause and cancel take to end a throttled or a stalled download (p50, p99);
//   - peak memory of a process that downloads the whole package.
//
//   build/download_bench [--runs N] [--seconds S] [--stops N] [--only memory|throughput|throttle|stops]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "install/download_manager.h"
#include "install/package_download.h"
#include "platform/app_handle.h"
#include "tests/support/dev_service.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;
using Steady = std::chrono::steady_clock;

constexpr uint64_t kPackageBytes = 1ull << 30;
constexpr double kMegabyte = 1048576.0;

// Remembers the last event of each status, and the first "Downloading" after a mark.
class LastEvents final : public EventSink {
 public:
  struct Sample {
    Steady::time_point at;
    uint64_t downloaded;
  };

  // Parses outside the lock; a payload without status or downloaded throws here. The sample is
  // taken once: after mark(), the first Downloading event fills it and later ones leave it alone,
  // so one object serves one measurement.
  void emit(std::string_view, std::string payload) override {
    auto event = nlohmann::json::parse(payload);
    auto status = event.at("status").get<std::string>();
    uint64_t downloaded = event.at("downloaded").get<uint64_t>();
    std::lock_guard lock(mutex_);
    last_[status] = downloaded;
    if (marked_ && !sample_ && status == "Downloading") sample_ = Sample{Steady::now(), downloaded};
  }
  void mark() {
    std::lock_guard lock(mutex_);
    marked_ = true;
  }
  std::optional<Sample> sample() {
    std::lock_guard lock(mutex_);
    return sample_;
  }
  std::optional<uint64_t> last(const std::string& status) {
    std::lock_guard lock(mutex_);
    auto found = last_.find(status);
    if (found == last_.end()) return std::nullopt;
    return found->second;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    last_.clear();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, uint64_t> last_;
  bool marked_ = false;
  std::optional<Sample> sample_;
};

struct Bench {
  testing::DevService service;
  testing::TempFolder home;
  DownloadManager manager;
  int next_version = 0;

  Bench() {
    // A package of varied bytes, written in blocks so that this process stays small.
    std::filesystem::create_directories(service.package_path("big").parent_path());
    std::ofstream out(service.package_path("big"), std::ios::binary);
    std::mt19937_64 generator(7);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    for (uint64_t written = 0; written < kPackageBytes; written += sizeof(uint64_t) * block.size()) {
      for (auto& word : block) word = generator();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(uint64_t)));
    }
  }

  // The handle keeps only a pointer to the sink, so the sink must outlive the download. The name
  // picks the data folder under the temporary home; clean() needs the same name to remove it.
  AppHandle app(EventSink& events, const std::string& name) {
    AppHandle handle;
    handle.folders.data = home.path() / name;
    handle.events = &events;
    handle.account_service = {service.url(), std::nullopt};
    return handle;
  }

  void settings(const AppHandle& handle, std::optional<double> mbps) {
    nlohmann::json all = {{"installDirectory", nullptr}, {"maxDownloadMbps", nullptr},
                          {"maxConcurrentDownloads", 2},  {"preallocateSpace", true}};
    if (mbps) all["maxDownloadMbps"] = *mbps;
    std::filesystem::create_directories(*handle.folders.data);
    std::ofstream(*handle.folders.data / "download-settings.json") << all.dump(2);
  }

  // A new version each run, so that no run resumes another's files.
  GameDownload game() { return {"big", "Big", fmt::format("1.0.{}", next_version++), service.ticket("big")}; }
  Result<DownloadedPackage> download(const AppHandle& handle, const DownloadControl& control) {
    return download(handle, control, game());
  }
  // Each download goes through the bench's one throttle, so two running at once share a limit
  // instead of getting one each.
  Result<DownloadedPackage> download(const AppHandle& handle, const DownloadControl& control, const GameDownload& g) {
    return download_game_package(handle, control, *manager.throttle, g);
  }

  void clean(const std::string& name) { std::filesystem::remove_all(home.path() / name); }
};

// Sorts a copy, so the caller's order stays. An even count averages the two middle values: of 4,
// those at indexes 1 and 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Nearest-rank percentile on a sorted copy: p times the count, rounded up, less one for the index.
// With 50 values, p 0.5 gives index 24, and p 0.99 gives 49.5, rounded up to 50, so index 49, the
// largest.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// Alternates our download with curl, so a slow spell of the machine tends to touch both. Files are
// deleted outside the timed spans.
void throughput(Bench& bench, int runs) {
  std::vector<double> ours, theirs;
  LastEvents events;
  for (int run = 0; run < runs; ++run) {
    AppHandle handle = bench.app(events, "throughput");
    bench.settings(handle, std::nullopt);
    DownloadControl control;
    auto started = Steady::now();
    auto result = bench.download(handle, control);
    double seconds = Seconds(Steady::now() - started).count();
    if (!result) throw std::runtime_error("download failed: " + result.error());
    ours.push_back(static_cast<double>(kPackageBytes) / seconds);
    bench.clean("throughput");

    Path target = bench.home.path() / "curl.out";
    std::string command = fmt::format("curl -s -o '{}' '{}/api/games/big/download?ticket={}'", target.string(),
                                      bench.service.url(), bench.service.ticket("big"));
    started = Steady::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
    seconds = Seconds(Steady::now() - started).count();
    theirs.push_back(static_cast<double>(kPackageBytes) / seconds);
    std::filesystem::remove(target);
  }
  double our_median = median(ours), their_median = median(theirs);
  fmt::print("throughput, 1 GiB over loopback, median of {} runs:\n", runs);
  fmt::print("  download phase  {:8.1f} MB/s\n", our_median / kMegabyte);
  fmt::print("  curl -o         {:8.1f} MB/s\n", their_median / kMegabyte);
  fmt::print("  ratio           {:8.2f}  (aim: at least 0.80)\n", our_median / their_median);
}

// Runs `count` downloads at `mbps`; after a second of warm-up, measures each for `seconds`
// (from its first progress event to the pause request); answers bytes per second of all.
double throttled_rate(Bench& bench, double mbps, int count, double seconds) {
  // A handle points to its sink, so the sinks need fixed addresses while the vector grows. All
  // four vectors are filled before the first thread starts, since the threads hold references into
  // them; making the games here also keeps the version counter on one thread.
  std::vector<std::unique_ptr<LastEvents>> sinks;
  std::vector<AppHandle> handles;
  std::vector<std::unique_ptr<DownloadControl>> controls;
  std::vector<GameDownload> games;
  for (int i = 0; i < count; ++i) {
    sinks.push_back(std::make_unique<LastEvents>());
    handles.push_back(bench.app(*sinks.back(), fmt::format("throttle{}", i)));
    bench.settings(handles.back(), mbps);
    controls.push_back(std::make_unique<DownloadControl>());
    games.push_back(bench.game());
  }
  std::vector<std::future<Result<DownloadedPackage>>> running;
  for (int i = 0; i < count; ++i)
    running.push_back(std::async(std::launch::async, [&, i] { return bench.download(handles[i], *controls[i], games[i]); }));
  std::this_thread::sleep_for(1s);
  // Marking after the warm-up keeps connection set-up out of the figures; each sink then starts
  // its own clock at its next Downloading event.
  for (auto& sink : sinks) sink->mark();
  std::this_thread::sleep_for(Seconds(seconds));
  // All downloads are asked to pause before any is waited for, so they share one end time. The
  // package must outlast warm-up and measurement: at 50 MB/s, 10 s use about 550 of its 1024 MiB,
  // but 20 s would need about 1050, and the finished download would throw below.
  for (auto& control : controls) control->paused = true;
  auto stopped = Steady::now();
  double rate = 0;
  for (int i = 0; i < count; ++i) {
    // get() waits for the download to end, so the sink is read after that. Success counts as a
    // failure here: the package ran out before the pause.
    auto result = running[i].get();
    if (result || result.error() != "Download paused.") throw std::runtime_error("the throttled download did not pause");
    auto start = sinks[i]->sample();
    if (!start) throw std::runtime_error("no progress event during the measurement");
    uint64_t bytes = sinks[i]->last("Paused").value_or(0) - start->downloaded;
    // Each rate runs from the sink's own sample to the common stop time, and the rates are added:
    // two downloads at 2.5 MB/s answer 5.
    rate += static_cast<double>(bytes) / Seconds(stopped - start->at).count();
    bench.clean(fmt::format("throttle{}", i));
  }
  return rate;
}

void throttle_accuracy(Bench& bench, double seconds) {
  fmt::print("speed limit accuracy over {:.0f} s (aim: within ±3%):\n", seconds);
  for (double mbps : {5.0, 50.0}) {
    for (int count : {1, 2}) {
      double rate = throttled_rate(bench, mbps, count, seconds);
      // Not multiplied by count, because the downloads share the limit. A limit of 5 is 5242880
      // bytes per second, and a measured 5.1 MB/s against it prints as +2.00%.
      double limit = mbps * kMegabyte;
      fmt::print("  {:4.0f} MB/s, {} download{}  {:7.2f} MB/s  ({:+.2f}%)\n", mbps, count, count == 1 ? ": " : "s:",
                 rate / kMegabyte, (rate / limit - 1) * 100);
    }
  }
}

// Each run tries the four pairings of throttled or stalled with pause or cancel. Both modes feed
// the same list, so 25 runs give 50 pauses and 50 cancels, and p99 is then the slowest one.
void stop_latency(Bench& bench, int runs) {
  std::vector<double> pause, cancel;
  for (int run = 0; run < runs; ++run) {
    for (bool stalled : {false, true}) {
      for (bool cancelling : {false, true}) {
        // A fresh sink for each stop, so an earlier download's event cannot end the wait below. It
        // is declared ahead of the future so that it outlives the task.
        LastEvents events;
        AppHandle handle = bench.app(events, "stops");
        // At 1 MB/s the 1 GiB package would take about 17 minutes, so the stop lands mid-download.
        // A stalled run has no limit, so the throttle does not delay its way to the 300 KiB where
        // the service falls silent.
        bench.settings(handle, stalled ? std::nullopt : std::optional<double>(1.0));
        if (stalled) bench.service.add_fault({{"stallAfterBytes", 300 * 1024}});
        DownloadControl control;
        auto running = std::async(std::launch::async, [&] { return bench.download(handle, control); });
        while (!events.last("Downloading")) std::this_thread::sleep_for(1ms);
        if (stalled) std::this_thread::sleep_for(20ms);  // into the silence
        // The clock runs until the download call has returned, so it includes winding up, not just
        // noticing the flag.
        auto requested = Steady::now();
        (cancelling ? control.cancelled : control.paused) = true;
        auto result = running.get();
        double milliseconds = std::chrono::duration<double, std::milli>(Steady::now() - requested).count();
        if (result) throw std::runtime_error("a stopped download succeeded");
        (cancelling ? cancel : pause).push_back(milliseconds);
        if (std::getenv("BENCH_VERBOSE")) fmt::print("  {} {} {:.1f} ms\n", stalled ? "stalled" : "throttled", cancelling ? "cancel" : "pause", milliseconds);
        bench.service.release_stalled();
        bench.clean("stops");
      }
    }
  }
  fmt::print("pause and cancel latency, throttled at 1 MB/s and stalled, {} of each (aim: p99 at most 200 ms):\n",
             pause.size());
  fmt::print("  pause   p50 {:6.1f} ms  p99 {:6.1f} ms  max {:6.1f} ms\n", percentile(pause, 0.5),
             percentile(pause, 0.99), percentile(pause, 1.0));
  fmt::print("  cancel  p50 {:6.1f} ms  p99 {:6.1f} ms  max {:6.1f} ms\n", percentile(cancel, 0.5),
             percentile(cancel, 0.99), percentile(cancel, 1.0));
}

// One whole download in a child process, whose peak resident size the parent reads.
void peak_memory(Bench& bench) {
  std::string ticket = bench.service.ticket("big");
  pid_t child = ::fork();
  if (child == 0) {
    LastEvents events;
    AppHandle handle = bench.app(events, "memory");
    bench.settings(handle, std::nullopt);
    DownloadControl control;
    // A fixed version outside the 1.0.x series: the child has its own copy of the counter, and
    // raising it there would leave the parent's unchanged.
    GameDownload game{"big", "Big", "9.9.9", ticket};
    // The child leaves through _exit, which skips destructors, so it does not tear down the
    // service and temporary folder that the parent still uses.
    auto result = download_game_package(handle, control, *bench.manager.throttle, game);
    ::_exit(result ? 0 : 1);
  }
  int status = 0;
  // wait4 fills this with the usage of that one child. On Linux ru_maxrss is in KiB, so 51200
  // prints as 50.0 MiB.
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  bench.clean("memory");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the measured download failed");
  fmt::print("peak memory of a process downloading 1 GiB: {:.1f} MiB (aim: at most 50 MiB)\n",
             static_cast<double>(usage.ru_maxrss) / 1024.0);
}

int run(int argc, char** argv) {
  int runs = 5, stops = 25;
  double seconds = 10;
  std::string only;
  // Options come in pairs; a last one without a value and unknown names are passed over.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--runs") runs = std::atoi(argv[i + 1]);
    if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    if (option == "--stops") stops = std::atoi(argv[i + 1]);
    if (option == "--only") only = argv[i + 1];
  }
  Bench bench;
  // Memory comes first: a forked child starts with the parent's resident pages, so memory left
  // over from other parts would count in its peak. An --only value that matches no part runs
  // nothing, though the package is still written.
  if (only.empty() || only == "memory") peak_memory(bench);
  if (only.empty() || only == "throughput") throughput(bench, runs);
  if (only.empty() || only == "throttle") throttle_accuracy(bench, seconds);
  if (only.empty() || only == "stops") stop_latency(bench, stops);
  return 0;
}

}  // namespace
}  // namespace ulvara

int main(int argc, char** argv) {
  try {
    return ulvara::run(argc, argv);
  } catch (const std::exception& error) {
    fmt::print(stderr, "benchmark failed: {}\n", error.what());
    return 1;
  }
}
