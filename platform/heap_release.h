// Gives the pages of freed heap blocks back to the system. The allocator keeps them, still
// counted as the process's own memory, unless they lie at the very end of the heap; a burst of
// passing buffers (the interface files unpacked for the page at start) leaves such holes.
//
//   release_free_heap_pages();  // once the start-up has settled
#pragma once

namespace ulvara {

void release_free_heap_pages();

}  // namespace ulvara
