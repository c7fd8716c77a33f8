// Timing helpers the benchmarks share: how long some work takes, and the median of runs.
//
//   double seconds = seconds_of([&] { copy(); });
//   double typical = median(runs);
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace ulvara::bench {

inline double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace ulvara::bench
