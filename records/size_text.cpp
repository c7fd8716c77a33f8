#include "records/size_text.h"

#include <fmt/format.h>

namespace ulvara {

std::string gigabytes_text(uint64_t bytes, int digits) {
  return fmt::format("{:.{}f}", static_cast<double>(bytes) / 1e9, digits);
}

}  // namespace ulvara
