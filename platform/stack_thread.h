// Runs one job on a new thread with a stack of the given size and waits for it.
//
//   TRY(run_on_stack_thread(8 * 1024 * 1024, "app-context", [&] { context = build(); }));
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/expected.h"

namespace ulvara {

// Fails with a text when the thread cannot be created; the job's own outcome is its business.
Status run_on_stack_thread(size_t stack_bytes, std::string_view name, std::function<void()> job);

}  // namespace ulvara
