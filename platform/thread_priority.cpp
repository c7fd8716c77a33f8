#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace ulvara {

// On Linux a niceness set for a thread id applies to that thread alone.
SysStatus lower_current_thread_priority() {
  auto niceness = current_thread_niceness();
  if (!niceness) return std::unexpected(niceness.error());
  if (*niceness >= kBackgroundNiceness) return {};  // already as low or lower: never raised
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness) != 0) return sys_fail_last();
  return {};
}

SysResult<int> current_thread_niceness() {
  errno = 0;
  int niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (niceness == -1 && errno != 0) return sys_fail_last();
  return niceness;
}

}  // namespace ulvara
