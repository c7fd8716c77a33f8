/*
 * Repairs, shortens and escapes a message from the page before logging it.
 */
#include "shell/frontend_log.h"

#include "platform/utf8.h"
#include "shell/logging.h"

namespace ulvara {

constexpr size_t kFrontendMessageChars = 4000;

std::string frontend_error_line(std::string_view message) {
  std::string valid = is_valid_utf8(message) ? std::string(message) : utf8_lossy(message);
  // Cutting comes before escaping, so the limit counts the message's own characters and no escape
  // is split.
  return "Frontend error: " + escape_control_characters(first_chars(valid, kFrontendMessageChars));
}

void log_frontend_error(std::string_view message) { log_error(frontend_error_line(message)); }

}  // namespace ulvara
