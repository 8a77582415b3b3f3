#include "platform/allocator.h"

#include <malloc.h>

namespace mesh {

void keepFreedMemoryForReuse() {
  // Below 8 MiB from the heap (the grid and every table); freed memory given
  // back to the system only past 32 MiB at the heap's top; the heap grows
  // 1 MiB beyond each need, so that a pass does not extend it item by item.
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TOP_PAD, 1024 * 1024);
}

}  // namespace mesh
