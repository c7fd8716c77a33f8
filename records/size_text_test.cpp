/*
 * Pins the text of size_text on both sides of the points where the unit changes.
 */
#include "records/size_text.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(SizeText, GigabytesFromOneUpAndSmallerUnitsBelowSoThatNoShortageReadsAsZero) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // The gigabyte threshold is 1e9 - 1e9 / 20,000 = 999,950,000, so one byte less stays in
  // megabytes and shows 999.9.
  const Case cases[] = {
      {12'345'678'900, "12.3 GB"},
      {1'000'000'000, "1.0 GB"},
      {999'950'000, "1.0 GB"},  // not "1000.0 MB"
      {999'949'999, "999.9 MB"},
      {40'000'000, "40.0 MB"},
      {30'000'000, "30.0 MB"},
      {1'000'000, "1.0 MB"},
      {999'950, "1.0 MB"},
      {9'000, "9.0 KB"},
      {1'000, "1.0 KB"},
      {999, "999 B"},
      {0, "0 B"},
  };
  for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace ulvara
