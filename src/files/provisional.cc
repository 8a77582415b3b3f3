#include "files/provisional.h"

#include <vector>

#include "console/run_end.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

struct HeldFile {
  std::string path;
  FileIdentity identity;
  std::string finalPath;  ///< a replacing file's name once complete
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
  static const bool registered = [] {
    addEndAction(discardHeld);
    return true;
  }();
  (void)registered;
  HeldFile file;
  if (int error = identityOf(fd, file.identity)) return error;
  file.path = path;
  heldFiles().push_back(std::move(file));
  held.index = heldFiles().size() - 1;
  return 0;
}

int holdReplacing(const std::string& path, const std::string& finalPath, int fd, ProvisionalFile& held) {
  if (int error = holdProvisional(path, fd, held)) return error;
  heldFiles().at(held.index).finalPath = finalPath;
  return 0;
}

int keepProvisional(ProvisionalFile file) {
  HeldFile& held = heldFiles().at(file.index);
  if (!held.finalPath.empty()) {
    if (int error = renameFile(held.path, held.finalPath)) return error;
  }
  held.settled = true;
  return 0;
}

void discardProvisional(ProvisionalFile file) {
  HeldFile& held = heldFiles().at(file.index);
  if (held.settled) return;
  held.settled = true;
  // Nothing to say if it is gone already or another file has its name.
  removeSameFile(held.path, held.identity);
}

}  // namespace mesh
