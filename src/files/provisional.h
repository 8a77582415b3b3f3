#pragma once
// Files that exist only once they are complete: the run log, whose presence
// tells a complete conversion, and any output of that kind. A file held here
// right after the run created it is removed by the end of the run unless it
// was kept. Only the file the run created is removed, never one that has
// taken its name since.
#include <cstddef>
#include <string>

namespace mesh {

struct ProvisionalFile {
  size_t index = 0;
};

/// Holds the file just created at `path` (the platform's path), open on `fd`;
/// 0, or the errno when the file cannot be told apart from others or there is
/// no memory to hold it (ENOMEM): then it is not held.
int holdProvisional(const std::string& path, int fd, ProvisionalFile& held);
/// The file is complete: the end of the run leaves it.
void keepProvisional(ProvisionalFile file);
/// The file cannot become complete: removes it now (once).
void discardProvisional(ProvisionalFile file);

}  // namespace mesh
