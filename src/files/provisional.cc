#include "files/provisional.h"

#include <cerrno>
#include <new>
#include <vector>

#include "console/run_end.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

struct HeldFile {
  std::string path;
  FileIdentity identity;
  bool settled = false;  ///< kept or removed: nothing more to do
};

std::vector<HeldFile>& heldFiles() {
  static std::vector<HeldFile> files;
  return files;
}

/// Every end of the run removes what is still held.
void discardHeld() {
  for (size_t i = 0; i < heldFiles().size(); ++i) discardProvisional(ProvisionalFile{i});
}

}  // namespace

int holdProvisional(const std::string& path, int fd, ProvisionalFile& held) {
  FileIdentity identity;
  if (int error = identityOf(fd, identity)) return error;
  // A file that cannot be held is no file of the run: the caller removes it.
  try {
    static const bool registered = [] {
      addEndAction(discardHeld);
      return true;
    }();
    (void)registered;
    heldFiles().push_back(HeldFile{path, identity});
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  held.index = heldFiles().size() - 1;
  return 0;
}

void keepProvisional(ProvisionalFile file) { heldFiles().at(file.index).settled = true; }

void discardProvisional(ProvisionalFile file) {
  HeldFile& held = heldFiles().at(file.index);
  if (held.settled) return;
  held.settled = true;
  // Nothing to say if it is gone already or another file has its name.
  removeSameFile(held.path, held.identity);
}

}  // namespace mesh
