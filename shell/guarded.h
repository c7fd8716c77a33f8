// Code that the event loop or the session bus calls (a signal handler, an idle job, a reply's
// callback) runs through `guarded`: an exception thrown there would end the whole process, so it
// becomes the failure text of what was running instead, and goes to the log.
//
//   if (auto ran = guarded("The shell operation dialog.open", [&] { body(arguments, answer); }); !ran)
//     answer(std::unexpected(ran.error()));
#pragma once

#include <functional>
#include <string_view>

#include "platform/expected.h"

namespace ulvara {

// "{what} failed with an internal error: {exception's text}", logged as an error.
Status guarded(std::string_view what, const std::function<void()>& body) noexcept;

}  // namespace ulvara
