// The scheduling priority of the calling thread. Long background work (folder copies and
// deletions on the command thread and at start) runs below the window's thread, so that on a
// busy machine the window still gets the processor for its frames.
//
//   (void)lower_current_thread_priority();   // the work runs either way
#pragma once

#include "platform/system_error.h"

namespace ulvara {

// The niceness that background threads take: below normal, far from idle.
inline constexpr int kBackgroundNiceness = 10;

// Lowers the calling thread (only) to kBackgroundNiceness; a thread already as low stays.
SysStatus lower_current_thread_priority();

// The calling thread's niceness.
SysResult<int> current_thread_niceness();

}  // namespace ulvara
