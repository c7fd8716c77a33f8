// The wall clock and the process identity, for names that no later run repeats.
#pragma once

#include <cstdint>

#include "platform/expected.h"

namespace ulvara {

// Nanoseconds from 1970-01-01 00:00:00 UTC to now; a clock set before 1970 fails with
// "second time provided was later than self".
Result<unsigned __int128> nanoseconds_since_1970();

uint32_t current_process_id();

}  // namespace ulvara
