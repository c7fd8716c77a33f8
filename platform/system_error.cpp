#include "platform/system_error.h"

#include <fmt/format.h>

#include <cstring>

namespace ulvara {

std::string io_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string message = text ? text : "";
  while (!message.empty() && std::strchr(" \t\n\f\r", message.back())) message.pop_back();
  if (message.empty()) return fmt::format("OS Error {} (os error {})", code, code);
  return fmt::format("{} (os error {})", message, code);
}

std::string SystemError::message() const {
  if (code == 0) return fixed_text;
  return io_error_text(code);
}

}  // namespace ulvara
