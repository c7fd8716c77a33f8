// The allocator setting the web view's processes start with. glibc raises its threshold for
// mapping large blocks each time such a block is freed; the web process frees a window-sized paint
// buffer early, and from then on every window-sized buffer comes from the heap, where about
// 8 MiB stay dirty after they are freed. A fixed threshold keeps those buffers mapped, and their
// pages go back to the system as each is freed. The processes read it from GLIBC_TUNABLES at
// their start, so the shell sets it before WebKit starts any of them.
//
//   set_web_view_environment("GLIBC_TUNABLES", with_fixed_mmap_threshold(getenv("GLIBC_TUNABLES")));
#pragma once

#include <cstddef>
#include <string>

namespace ulvara {

inline constexpr std::size_t kWebProcessMmapThreshold = 1024 * 1024;

// The GLIBC_TUNABLES value with the fixed threshold added to what the user already set (null:
// nothing set). A threshold the user chose is kept as it is.
std::string with_fixed_mmap_threshold(const char* tunables);

}  // namespace ulvara
