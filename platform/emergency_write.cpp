/*
 * Both functions share one loop over raw write calls; appending opens and closes its own
 * descriptor around it.
 */
#include "platform/emergency_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ulvara {

void emergency_write(int descriptor, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(descriptor, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero stops the loop too, since retrying without progress could spin forever.
    if (n <= 0) return;
    // After 3 of 10 bytes, the next pass writes the other 7.
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void emergency_append(const std::string& path, std::string_view text) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return;
  emergency_write(descriptor, text);
  ::close(descriptor);
}

}  // namespace ulvara
