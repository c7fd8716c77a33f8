#include "shell/guarded.h"

#include <fmt/format.h>

#include <exception>

#include "shell/logging.h"

namespace ulvara {

Status guarded(std::string_view what, const std::function<void()>& body) noexcept {
  std::string cause;
  try {
    body();
    return {};
  } catch (const std::exception& error) {
    cause = error.what();
  } catch (...) {
    cause = "unknown error";
  }
  try {
    std::string text = fmt::format("{} failed with an internal error: {}", what, cause);
    log_error(text);
    return fail(std::move(text));
  } catch (...) {
    // Out of memory for the text itself: the bare words still tell the caller it failed.
    return fail("internal error");
  }
}

}  // namespace ulvara
