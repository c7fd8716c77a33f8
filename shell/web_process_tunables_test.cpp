/*
 * Checks, as a table of inputs and full results, when the threshold is added and when the value
 * stays untouched.
 */
#include "shell/web_process_tunables.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(WebProcessTunables, TheFixedThresholdJoinsTheUsersOwnSettingsWithoutReplacingTheirThreshold) {
  // Null and empty must give the same result, with no leading colon. The number 1048576 is the
  // constant 1024 * 1024 written out.
  struct Case {
    const char* tunables;
    std::string expected;
  } cases[] = {
      {nullptr, "glibc.malloc.mmap_threshold=1048576"},
      {"", "glibc.malloc.mmap_threshold=1048576"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576"},
      {"glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536"},
      {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536",
       "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536"},
      // Another tunable whose name only starts the same is not the threshold.
      {"glibc.malloc.mmap_threshold_x=1", "glibc.malloc.mmap_threshold_x=1:glibc.malloc.mmap_threshold=1048576"},
  };
  // The fallback text is needed because a null char pointer must not be streamed.
  for (const Case& c : cases) EXPECT_EQ(with_fixed_mmap_threshold(c.tunables), c.expected) << (c.tunables ? c.tunables : "(unset)");
}

}  // namespace
}  // namespace ulvara
