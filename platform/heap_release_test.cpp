#include "platform/heap_release.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ulvara {
namespace {

// The process's Private_Dirty in KiB.
long private_dirty_kib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.starts_with("Private_Dirty:")) return std::stol(line.substr(line.find_first_of("0123456789")));
  return -1;
}

TEST(HeapRelease, FreedBlocksInsideTheHeapGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's heap here";
#endif
  // 16 MiB of small written blocks, then one kept after them, so that the freed ones leave a
  // hole inside the heap rather than at its end, where the allocator would trim it by itself.
  constexpr size_t kBlock = 4096, kCount = 4096;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (size_t i = 0; i < kCount; ++i) {
    blocks.emplace_back(new char[kBlock]);
    std::memset(blocks.back().get(), 1, kBlock);
  }
  auto kept = std::make_unique<char[]>(kBlock);
  std::memset(kept.get(), 1, kBlock);
  blocks.clear();

  long before = private_dirty_kib();
  ASSERT_GT(before, 0);
  release_free_heap_pages();
  long after = private_dirty_kib();
  EXPECT_LT(after, before - 12 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

}  // namespace
}  // namespace ulvara
