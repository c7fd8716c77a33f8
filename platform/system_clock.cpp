/*
 * Reads the wall clock and the process id straight from the system.
 */
#include "platform/system_clock.h"

#include <time.h>
#include <unistd.h>

namespace ulvara {

Result<unsigned __int128> nanoseconds_since_1970() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return fail("second time provided was later than self");
  // Widened before multiplying, so the product is not bound to 64 bits.
  return static_cast<unsigned __int128>(now.tv_sec) * 1'000'000'000u + static_cast<unsigned __int128>(now.tv_nsec);
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

}  // namespace ulvara
