// A provisional file and a failed allocation: this test's own operator new
// fails one chosen allocation, as a process out of memory does.
#include "files/provisional.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "files/new_files.h"
#include "platform/posix_files.h"
#include "memory_device.h"
#include "scratch_dir.h"

namespace {

/// The allocations still to pass before one fails; negative: none fails.
long allocationsBeforeFailure = -1;

void* allocate(std::size_t size) {
  if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace mesh {
namespace {

namespace fs = std::filesystem;

TEST(ProvisionalFile, AFailedAllocationWhileCreatingItLeavesNoFile) {
  support::CurrentScratchDir scratch("mesh_provisional");
  // Every allocation of the creation fails in turn, until one creation needs
  // no more than those before: each run ends without the file.
  int outOfMemory = 0;
  bool reachedTheEnd = false;
  for (long failing = 0; !reachedTheEnd && failing < 1000; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    MemoryConsole console;
    openConsole(memoryDevice(console));
    const RunOutcome outcome = runToOutcome([&] {
      std::string opened;
      ProvisionalFile held;
      allocationsBeforeFailure = failing;
      int fd = -1;
      try {
        fd = createProvisionalFile("a.tif", opened, held);
      } catch (...) {
        allocationsBeforeFailure = -1;
        throw;
      }
      reachedTheEnd = allocationsBeforeFailure >= 0;
      allocationsBeforeFailure = -1;
      closeFile(fd);
      errorStop(ErrorCode::Overflow);  // never kept: the end of the run removes it
    });
    if (outcome.kind == RunOutcome::Kind::Error && outcome.error.code == ErrorCode::OutOfMemory) ++outOfMemory;
    EXPECT_TRUE(fs::is_empty(".")) << "left " << fs::directory_iterator(".")->path();
  }
  EXPECT_TRUE(reachedTheEnd);
  EXPECT_GT(outOfMemory, 0);
}

}  // namespace
}  // namespace mesh
