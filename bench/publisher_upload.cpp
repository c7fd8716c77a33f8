// Build fingerprint and upload of the publisher workspace in the real launcher window, under the
// virtual display of scripts/test-gui:
//   scripts/test-gui build/ulvara_bench_publisher build/ulvara-launcher build/bench-publisher
// A 2 GiB ZIP (written in ULVARA_BENCH_WORK, default /var/tmp) is chosen in the new-game form of
// a signed-in publisher. Peak disk: about 6 GiB (the ZIP, and the parts of one upload beside the
// build the service puts together from them); each build and upload part is removed from the
// service's data once measured, and the ZIP at the end. Measured:
// - the page's SHA-256 fingerprint (in its worker) against `sha256sum` of the same file, and the
//   longest gap between animation frames while it runs (aims: at least 0.45 of sha256sum's
//   speed; at most 50 ms);
// - the upload of its 32 MiB parts to the development service over loopback against `curl -T`
//   of the same parts to the same endpoint (aim: at least 0.8 of curl's speed).
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "tests/gui/gui_support.h"

namespace {

using namespace ulvara::gui;
using ulvara::bench::median;
using ulvara::bench::seconds_of;

// Below 4 GiB, so the sizes and offsets fit the 32-bit fields write_zip uses.
constexpr uint64_t kFileBytes = 2ull << 30;
// 2 GiB in 32 MiB parts makes exactly 64; the progress text "Uploading part 1 of 64" and the curl
// loop in main count on that number.
constexpr uint64_t kPartBytes = 32ull << 20;
constexpr int kHashRuns = 3;
constexpr int kUploadRuns = 2;

void put16(std::string& out, uint16_t v) { out.append({char(v & 0xff), char(v >> 8)}); }
// The low half goes first, as ZIP stores its numbers: 0x04034b50 comes out as 50 4b 03 04, the
// "PK" mark a local header begins with.
void put32(std::string& out, uint32_t v) { put16(out, v & 0xffff), put16(out, v >> 16); }

// A stored ZIP of exactly kFileBytes: one entry of pattern bytes. Answers nothing; throws on failure.
void write_zip(const fs::path& path) {
  const std::string name = "Game/data.bin";
  // The fixed parts of the local header, the directory entry and the end record take 30, 46 and 22
  // bytes, and the 13-byte name appears twice: 124 bytes, which leaves 2147483524 for the entry.
  const uint64_t overhead = 30 + name.size() + 46 + name.size() + 22;
  const uint32_t size = static_cast<uint32_t>(kFileBytes - overhead);
  std::string chunk(1 << 20, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 31 + (i >> 11)) & 0xff);
  // The local header stands before the data and holds its checksum, so the whole content is run
  // through crc32 first. The last of the 2048 rounds takes 1048452 bytes, as the chunk is cut to
  // what remains.
  uLong crc = crc32(0, nullptr, 0);
  for (uint64_t done = 0; done < size; done += chunk.size())
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(std::min<uint64_t>(chunk.size(), size - done)));
  // Both headers share most fields in the same order; the directory's one adds the version that
  // made it after the signature, and the comment length, disk, attributes and offset behind. The
  // offset is 0 because the only entry starts the file.
  auto header = [&](bool central) {
    std::string h;
    put32(h, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(h, 20);
    // The third value, method 0, means stored, which is why the compressed and the full size
    // written below are the same number.
    for (uint16_t v : {20, 0, 0, 0, 0}) put16(h, v);
    put32(h, static_cast<uint32_t>(crc));
    put32(h, size);
    put32(h, size);
    put16(h, static_cast<uint16_t>(name.size()));
    put16(h, 0);
    if (central) {
      for (uint16_t v : {0, 0, 0}) put16(h, v);
      put32(h, 0);
      put32(h, 0);
    }
    return h + name;
  };
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string local = header(false);
  out.write(local.data(), static_cast<std::streamsize>(local.size()));
  for (uint64_t done = 0; done < size; done += chunk.size())
    out.write(chunk.data(), static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), size - done)));
  std::string central = header(true);
  std::string end;
  put32(end, 0x06054b50);
  for (uint16_t v : {0, 0, 1, 1}) put16(end, v);
  put32(end, static_cast<uint32_t>(central.size()));
  // The directory begins right after the local header and the data: 43 + 2147483524 = 2147483567.
  put32(end, static_cast<uint32_t>(local.size() + size));
  put16(end, 0);
  out << central << end;
  // Flushed before the size is read, or bytes still in the stream's buffer would be missing from
  // it.
  if (!out.flush() || fs::file_size(path) != kFileBytes) throw std::runtime_error("could not write " + path.string());
}

double mib_per_s(double seconds) { return static_cast<double>(kFileBytes) / (1 << 20) / seconds; }

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  file >> one;
  return one;
}

// Records, in the page, every animation frame and the text an element shows at each one (a
// change is seen at the next frame, within about 16 ms). The element starts empty.
const char* const kWatch = R"JS(
  const [id] = arguments;
  const target = document.getElementById(id);
  target.textContent = '';
  const bench = { texts: [], frames: [] };
  window.__bench = bench;
  let shown = '';
  const frame = (time) => {
    if (window.__bench !== bench) return;
    bench.frames.push(time);
    if (target.textContent !== shown) {
      shown = target.textContent;
      bench.texts.push([time, shown]);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;)JS";

// Gives the time in milliseconds of the first frame that showed a matching text. The texts are
// [time, text] pairs in the order seen, so a later match does not change the result; with no match
// the error lists what was seen.
double text_time(const json& bench, const std::function<bool(const std::string&)>& matches) {
  for (const json& entry : bench.at("texts"))
    if (matches(entry.at(1).get<std::string>())) return entry.at(0).get<double>();
  throw std::runtime_error("the page never showed the expected text: " + bench.at("texts").dump());
}

// Removes what the benchmark made, whatever way it ends: the work folder and the builds and
// upload parts in the service's data.
struct Leftovers {
  fs::path work, service_data;
  void remove_builds() const { remove_children(service_data / "builds"); }
  void remove_uploads() const { remove_children(service_data / "uploads"); }
  // Also runs while an exception leaves main's try block, so a failed run is cleaned up before its
  // message is printed.
  ~Leftovers() {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    remove_builds();
    remove_uploads();
  }
  // Empties the folder but keeps the folder itself. Where the folder does not exist the iterator
  // starts at its end, so nothing happens.
  static void remove_children(const fs::path& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
  }
};

struct Launcher {
  LauncherSession& window;
  json page_state() { return window.script("return window.__bench;"); }
  // Dumping the selector as JSON makes it a quoted JavaScript string. An element that is not there
  // yet reads as empty text, so the polling goes on until it appears or the limit passes.
  void wait_for_text(const std::string& selector, const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds limit) {
    bool done = wait_until([&] {
      return matches(window.script(fmt::format("return document.querySelector({})?.textContent ?? '';", json(selector).dump())).get<std::string>());
    }, limit);
    if (!done) throw std::runtime_error("timed out waiting on " + selector);
  }
};

}  // namespace

int main() {
  try {
    fs::path output = required_environment("ULVARA_GUI_OUTPUT");
    const char* work_env = std::getenv("ULVARA_BENCH_WORK");
    // An empty variable counts as unset. The sub-folder matters, since the next line and Leftovers
    // delete it whole, while the folder named by the variable stays.
    fs::path work = fs::path(work_env && *work_env ? work_env : "/var/tmp") / "ulvara-publisher-bench";
    fs::remove_all(work);
    fs::create_directories(work);
    // Made before the ZIP, so a failed write is cleaned up too, and before the service and the
    // window, so it is destroyed after both.
    Leftovers leftovers{work, output / "devservice" / "data"};
    fs::path archive = work / "build-2g.zip";
    std::string load_at_start = load_average();
    fmt::print("Writing a 2 GiB ZIP in {}…\n", work.string());
    write_zip(archive);

    std::string digest;
    std::vector<double> tool_runs;
    for (int i = 0; i < kHashRuns; ++i) {
      // sha256sum prints 64 hex digits (256 bits at 4 each) and then the file name; the digits
      // alone are kept, for comparing with the page and for opening curl's upload sessions.
      tool_runs.push_back(seconds_of([&] { digest = run_and_read("sha256sum " + shell_quoted(archive.string())).substr(0, 64); }));
    }
    double tool = median(tool_runs);

    DevService service({.folder = output / "devservice"});
    HttpAnswer login = service.request("POST", "/api/auth/login", {{"email", "publisher@ulvara.test"}, {"password", "publisher-password-1"}});
    std::string token = login.body.at("accessToken");
    fs::path home = output / "home-publisher";
    fs::create_directories(home / ".local/share/keyrings");
    std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()}, {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"SECRET_BACKEND", "file"}, {"SECRET_FILE_TEST_PATH", (home / ".local/share/keyrings/bench.keyring").string()},
        {"SECRET_FILE_TEST_PASSWORD", "bench keyring password"}};
    // Puts the window's variables before the command, so that the credentials are stored with the
    // same home folder and keyring settings the launcher starts with. This is done before the
    // window opens.
    std::string store = "env";
    for (const auto& [name, value] : environment) store += " " + name + "=" + shell_quoted(value);
    json credentials = {{"accessToken", token}, {"refreshToken", login.body.at("refreshToken")}};
    run_and_read(store + " " + shell_quoted(ULVARA_CMD_PATH) + " set_session_credentials " + shell_quoted(credentials.dump()));

    LauncherSession window({.output_name = "launcher", .account_service = service.url(), .environment = environment});
    Launcher launcher{window};
    if (!wait_until([&] { return window.script("return !document.getElementById('publisher-nav').hidden;").get<bool>(); }, 30s))
      throw std::runtime_error("the publisher view never became available");
    window.click("#publisher-nav");
    window.script("document.getElementById('publisher-zip-input').hidden = false; return true;");

    std::vector<double> hash_runs, gaps;
    for (int i = 0; i < kHashRuns; ++i) {
      // Each run chooses the same path, so the input is emptied first; otherwise its selection
      // would not change and the page would get no change event.
      window.script("document.getElementById('publisher-zip-input').value = ''; return true;");
      // Installed before the file is chosen, so the first text is not missed. A new watch replaces
      // window.__bench, which ends the earlier frame loop.
      window.script(kWatch, json::array({"publisher-zip-meta"}));
      window.type("#publisher-zip-input", archive.string());
      std::vector<std::string> rss;
      launcher.wait_for_text("#publisher-zip-meta", [&](const std::string& text) {
        rss.push_back(run_and_read("ps -C WebKitWebProcess,WebKitNetworkProcess -o rss= | tr '\\n' ' '"));
        return text.ends_with("ready to upload");
      }, 15min);
      if (std::getenv("ULVARA_BENCH_HASH_ONLY")) fmt::print("  rss samples (KiB): {}\n", json(rss).dump());
      json bench = launcher.page_state();
      double start = text_time(bench, [](const std::string& t) { return t.starts_with("Calculating SHA-256"); });
      double end = text_time(bench, [](const std::string& t) { return t.ends_with("ready to upload"); });
      std::string shown = launcher.window.script("return document.getElementById('publisher-zip-meta').textContent;");
      // The digest is compared by its first 20 digits. A mismatch stops the benchmark, as the two
      // times would then not be for the same work.
      if (shown.find("SHA-256 " + digest.substr(0, 20) + "…") == std::string::npos)
        throw std::runtime_error("the page's fingerprint differs from sha256sum: " + shown);
      // Starting from the frame that showed the first text, each frame is compared with the one
      // before it. Start 1000 with frames 1000, 1016 and 1070 gives a longest gap of 54 ms, found
      // 16 ms into the run.
      double longest = 0, previous = start, longest_at = 0;
      for (const json& frame : bench.at("frames")) {
        double time = frame.get<double>();
        if (time < start || time > end) continue;
        if (time - previous > longest) longest = time - previous, longest_at = previous - start;
        previous = time;
      }
      fmt::print("  hash run {}: {:.1f} s, longest frame gap {:.0f} ms at {:.1f} s; texts {}\n", i + 1, (end - start) / 1000,
                 longest, longest_at / 1000, bench.at("texts").size());
      hash_runs.push_back((end - start) / 1000.0);
      gaps.push_back(longest);
    }

    if (std::getenv("ULVARA_BENCH_HASH_ONLY")) {
      fmt::print("fingerprint median {:.2f} s, sha256sum {:.2f} s, load {}\n", median(hash_runs), tool, load_average());
      return 0;
    }
    std::vector<double> upload_runs;
    for (int i = 0; i < kUploadRuns; ++i) {
      window.script(R"JS(
        const form = document.getElementById('publisher-game-form');
        const set = (name, value) => { form.elements.namedItem(name).value = value; };
        set('title', arguments[0]); set('genre', 'Puzzle'); set('shortDescription', 'Bench.'); set('description', 'Bench build.');
        return true;)JS", json::array({fmt::format("Bench {}", i + 1)}));
      // The first upload uses the file still chosen from the last fingerprint run. Later ones
      // choose it again and wait for a fingerprint, which stays outside the upload time.
      if (i > 0) {
        window.script("document.getElementById('publisher-zip-input').value = ''; return true;");
        window.script(kWatch, json::array({"publisher-zip-meta"}));
        window.type("#publisher-zip-input", archive.string());
        launcher.wait_for_text("#publisher-zip-meta", [](const std::string& text) { return text.ends_with("ready to upload"); }, 15min);
      }
      // The watch moves to the progress label before the click, so that part 1 is seen; the texts
      // recorded for the fingerprint are dropped.
      window.script(kWatch, json::array({"publisher-upload-progress-label"}));
      window.click("#publisher-game-form button[type=\"submit\"]");
      launcher.wait_for_text("#publisher-notice", [](const std::string& text) { return text.starts_with("Private game draft and build") || text.starts_with("Draft saved"); }, 30min);
      json bench = launcher.page_state();
      double start = text_time(bench, [](const std::string& t) { return t == "Uploading part 1 of 64"; });
      // Stops at "Finalizing build…", so putting the parts together is not counted; "Build
      // uploaded" serves when no frame caught that text.
      double end = text_time(bench, [](const std::string& t) { return t == "Finalizing build…" || t.starts_with("Build uploaded"); });
      upload_runs.push_back((end - start) / 1000.0);
      leftovers.remove_builds();
    }

    // curl -T of the same parts to a session of its own, one process for all of them.
    std::string split = fmt::format("split -b {} -d -a 3 {} {}", kPartBytes, shell_quoted(archive.string()), shell_quoted((work / "part-").string()));
    if (std::system(split.c_str()) != 0) throw std::runtime_error("split failed");
    // The parts now hold all its bytes and the page needs the ZIP no more, so 2 GiB are freed
    // before curl's uploads.
    fs::remove(archive);
    json draft = {{"title", "Curl"}, {"genre", "Puzzle"}, {"shortDescription", "c"}, {"description", "c"}, {"priceCents", 0}};
    int game = service.request("POST", "/api/publisher/games", draft, token).body.at("game").at("id");
    std::vector<double> curl_runs;
    for (int i = 0; i < kUploadRuns; ++i) {
      // Each run opens its own session under another version, 9.9.0 and then 9.9.1, while the game
      // stays the same.
      json opened = service.request("POST", fmt::format("/api/publisher/games/{}/uploads", game),
                                    {{"name", "build.zip"}, {"size", kFileBytes}, {"version", fmt::format("9.9.{}", i)}, {"sha256", digest}}, token).body;
      std::string session = opened.at("uploadSessionId");
      std::string command = fmt::format("curl -sS -f -H {} -H {}", shell_quoted("authorization: Bearer " + token),
                                        shell_quoted("content-type: application/octet-stream"));
      // The service counts parts from 1 and split counts files from 000: part 1 is part-000, part
      // 64 is part-063.
      for (int n = 1; n <= 64; ++n)
        command += fmt::format(" -T {} {}", shell_quoted((work / fmt::format("part-{:03}", n - 1)).string()),
                               shell_quoted(fmt::format("{}/api/publisher/uploads/{}/parts/{}", service.url(), session, n)));
      command += " >/dev/null";
      curl_runs.push_back(seconds_of([&] {
        if (std::system(command.c_str()) != 0) throw std::runtime_error("curl -T failed");
      }));
      leftovers.remove_uploads();  // a session curl never completes
    }
    fs::remove_all(work);

    double page_hash = median(hash_runs), page_upload = median(upload_runs), curl = median(curl_runs);
    fmt::print("Real launcher window (WebKitGTK), 2 GiB ZIP, medians of {} hash and {} upload runs; load average {} at the start, {} at the end:\n",
               kHashRuns, kUploadRuns, load_at_start, load_average());
    fmt::print("  fingerprint in the page : {:7.2f} s  {:6.1f} MiB/s  (runs {})\n", page_hash, mib_per_s(page_hash), json(hash_runs).dump());
    fmt::print("  sha256sum               : {:7.2f} s  {:6.1f} MiB/s\n", tool, mib_per_s(tool));
    // Speeds are inverse to times, so the tool's time is on top: 8 s against 16 s gives 0.50.
    fmt::print("  ratio page / sha256sum  : {:7.2f}     (aim at least 0.45)\n", tool / page_hash);
    // The worst gap of the runs is printed, not their median, since one long stall already breaks
    // the aim.
    fmt::print("  longest frame gap       : {:7.1f} ms  (aim at most 50; runs {})\n", *std::max_element(gaps.begin(), gaps.end()), json(gaps).dump());
    fmt::print("  upload, 64 parts        : {:7.2f} s  {:6.1f} MiB/s  (runs {})\n", page_upload, mib_per_s(page_upload), json(upload_runs).dump());
    fmt::print("  curl -T, 64 parts       : {:7.2f} s  {:6.1f} MiB/s  (runs {})\n", curl, mib_per_s(curl), json(curl_runs).dump());
    fmt::print("  ratio page / curl       : {:7.2f}     (aim at least 0.8)\n", curl / page_upload);
    fmt::print("  peak disk               : about 6 GiB (the ZIP, one upload's parts and the build made of them); "
               "nothing is left in {} or in the service's data\n", work.parent_path().string());
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "publisher benchmark failed: {}\n", error.what());
    return 1;
  }
}
