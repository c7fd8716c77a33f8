/*
 * Asks glibc's malloc_trim to hand back free heap pages, with no spare room requested at the top.
 */
#include "platform/heap_release.h"

#include <malloc.h>

namespace ulvara {

void release_free_heap_pages() { malloc_trim(0); }

}  // namespace ulvara
