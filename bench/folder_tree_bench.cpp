// The folder tree walks against the standard tools, on the same trees in one run:
//   copy_dir_recursive  against  cp -a, then sync -f of the copy   (2 GiB in a few large
//                       files; 20,000 small files): both leave the copy on disk
//   dir_size_recursive  against  du -sb  (the same two trees)
// Prints each median time and the ratio ours / tool; the aim is a ratio of at most 1.1.
//
//   build/folder_tree_bench [work-folder]     (default: /var/tmp; needs about 6 GiB free)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "library/folder_tree.h"
#include "platform/linux_file_system.h"
#include "platform/processes.h"

namespace {

using ulvara::Path;
using ulvara::bench::median;
using ulvara::bench::seconds_of;

// Builds two trees of random data in a fresh work folder, then times the library's copy and size
// walks on them beside the command-line tools. Each measurement is a pair of lambdas handed to
// compare, which takes turns between them and returns the medians for report to print. Both copy
// lambdas write to the same target path, so the reset before each one has to clear it. A failed
// walk or tool run ends the program through die, so a printed ratio comes only from runs that
// succeeded.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "folder_tree_bench: %s\n", message.c_str());
  std::exit(1);
}

void run_tool(const std::string& program, std::vector<std::string> arguments) {
  // An empty result means the program could not be run; a non-zero exit code means it ran and
  // failed, and then its own error text is shown.
  auto result = ulvara::real_processes().run({program, std::move(arguments)});
  if (!result) die(program + ": " + result.error().message());
  if (result->exit_code != 0) die(program + " failed: " + result->standard_error);
}

void remove_tree(const Path& path) {
  if (auto removed = ulvara::remove_tree(ulvara::real_file_system(), path); !removed)
    die("cannot remove " + path.string() + ": " + removed.error().message());
}

// Writes `size` bytes of incompressible data.
void write_data_file(const Path& path, uint64_t size, std::mt19937_64& random) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) die("cannot create " + path.string());
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  while (size > 0) {
    // The whole block is refilled even when less of it is written, so a 1,000-byte file still
    // advances the shared generator by 131,072 words.
    for (auto& word : block) word = random();
    // Cuts the last block to what is left: 1.5 MiB goes out as 1 MiB, then 512 KiB.
    size_t bytes = static_cast<size_t>(std::min<uint64_t>(size, block.size() * sizeof(uint64_t)));
    if (std::fwrite(block.data(), 1, bytes, out) != bytes) die("cannot write " + path.string());
    size -= bytes;
  }
  std::fclose(out);
}

void make_large_tree(const Path& root, std::mt19937_64& random) {
  std::filesystem::create_directories(root / "data");
  for (int i = 0; i < 4; ++i) write_data_file(root / "data" / fmt::format("pack{}.bin", i), 512ull << 20, random);
  write_data_file(root / "Game.exe", 1 << 20, random);
}

void make_small_tree(const Path& root, std::mt19937_64& random) {
  std::uniform_int_distribution<uint64_t> size(1, 16 * 1024);
  for (int folder = 0; folder < 200; ++folder) {
    // Twenty folders share a group, so folder 45 becomes group2/folder45; 200 folders in 10 groups
    // give the 210 of the printed label.
    Path dir = root / fmt::format("group{}", folder / 20) / fmt::format("folder{}", folder);
    std::filesystem::create_directories(dir);
    for (int file = 0; file < 100; ++file) write_data_file(dir / fmt::format("asset{}.dat", file), size(random), random);
  }
}

struct Pair {
  double ours;
  double tool;
};

// Alternates the two, `rounds` times each; `reset` runs untimed before every measurement.
Pair compare(int rounds, const std::function<void()>& ours, const std::function<void()>& tool,
             const std::function<void()>& reset) {
  std::vector<double> ours_times, tool_times;
  for (int i = 0; i < rounds; ++i) {
    // Taking turns within a round spreads slow changes in the machine's load over both sides.
    reset();
    tool_times.push_back(seconds_of(tool));
    reset();
    ours_times.push_back(seconds_of(ours));
  }
  reset();
  return {median(ours_times), median(tool_times)};
}

void report(const std::string& what, const std::string& tool_name, Pair times) {
  std::printf("%-44s ours %8.3f s   %-6s %8.3f s   ratio %.2f\n", what.c_str(), times.ours, tool_name.c_str(),
              times.tool, times.ours / times.tool);
}

}  // namespace

int main(int argc, char** argv) {
  Path base = argc > 1 ? Path(argv[1]) : Path("/var/tmp");
  std::string pattern = (base / "ulvara-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name only
  // after this call.
  if (!::mkdtemp(pattern.data())) die("cannot create a work folder in " + base.string());
  Path work = pattern;
  auto& fs = ulvara::real_file_system();
  // The seed is fixed and both trees draw from this one generator, so changing the order or number
  // of draws changes the files that follow.
  std::mt19937_64 random(42);

  std::printf("building the trees in %s …\n", work.c_str());
  make_large_tree(work / "large", random);
  make_small_tree(work / "small", random);
  run_tool("/bin/sync", {});

  struct Tree {
    std::string label;
    Path source;
    int rounds;
  };
  const Tree trees[] = {
      {"2 GiB in 5 large files", work / "large", 7},
      {"20,000 small files in 210 folders", work / "small", 7},
  };
  for (const auto& tree : trees) {
    Path copy = work / "copy";
    auto reset = [&] {
      // With the old copy still there, cp -a would put the tree inside it instead of creating it;
      // the sync then keeps earlier writes from being charged to the next measurement.
      remove_tree(copy);
      run_tool("/bin/sync", {});
    };
    auto ours = [&] {
      if (auto copied = ulvara::copy_dir_recursive(fs, tree.source, copy); !copied) die(copied.error());
    };
    auto tool = [&] {
      run_tool("/bin/cp", {"-a", tree.source.string(), copy.string()});
      // Part of the timed work, because cp can return while its data is still only in memory.
      run_tool("/bin/sync", {"-f", copy.string()});
    };
    report("copy_dir_recursive, " + tree.label, "cp+sync", compare(tree.rounds, ours, tool, reset));

    uint64_t measured = 0;
    auto size_ours = [&] {
      auto size = ulvara::dir_size_recursive(fs, tree.source);
      if (!size) die(size.error());
      measured = *size;
    };
    auto size_tool = [&] { run_tool("/usr/bin/du", {"-sb", tree.source.string()}); };
    // Both walks only read, so there is nothing to reset between rounds.
    report("dir_size_recursive, " + tree.label, "du -sb", compare(15, size_ours, size_tool, [] {}));
    std::printf("%-44s %llu bytes\n", "", static_cast<unsigned long long>(measured));
  }
  remove_tree(work);
  return 0;
}
