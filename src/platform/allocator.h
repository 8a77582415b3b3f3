#pragma once
// The C library's allocator, set for a run of a few passes that each take
// their tables (some hundred KiB) and give them back before the next.

namespace mesh {

/// Serves the tables from the heap and keeps what a pass gives back for the
/// next, instead of mapping each table anew and unmapping it again: the
/// pages are faulted in once, not once a pass; and asks for that heap in huge
/// pages, where the system gives them on request. Costs about 3.5 MiB at the
/// peak.
void keepFreedMemoryForReuse();

}  // namespace mesh
