// Byte counts from outside (declared sizes, offsets) added without wrapping around.
#pragma once

#include <cstdint>
#include <limits>

namespace ulvara {

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace ulvara
