#include "platform/allocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace mesh {
namespace {

/// The heap the window's tables come from, asked for in huge pages where the
/// system gives them on request: a run touches some 6 MiB of tables, which
/// in 4 KiB pages take over a thousand faults and as many TLB entries. Taken
/// from the heap and given back at once, so that the tables then find it.
/// Where the system gives none, nothing changes.
void askHugePagesForTheHeap() {
  constexpr uintptr_t kHuge = 2 * 1024 * 1024;
  constexpr size_t kHeap = 6 * 1024 * 1024;  // below the mapping threshold: from the heap
  void* block = std::malloc(kHeap);
  if (!block) return;
  const auto start = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(block) + kHeap) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  std::free(block);
}

}  // namespace

void keepFreedMemoryForReuse() {
  // Below 8 MiB from the heap (the grid and every table); freed memory given
  // back to the system only past 32 MiB at the heap's top; the heap grows
  // 1 MiB beyond each need, so that a pass does not extend it item by item.
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TOP_PAD, 1024 * 1024);
  askHugePagesForTheHeap();
}

}  // namespace mesh
