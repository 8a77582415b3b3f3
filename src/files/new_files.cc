/*
 * Makes a run's output files and tests output names before work starts. To create one, the name is
 * checked and mapped, its full path resolved, and the file made directly or under a staged name. A
 * provisional file is then registered for removal at the end of the run, while a scratch file
 * loses its name at once. The two refusing functions create nothing and leave unclear cases to the
 * later creation.
 */
#include "files/new_files.h"

#include <cerrno>
#include <utility>

#include "console/errors.h"
#include "files/file_conditions.h"
#include "files/staging.h"
#include "platform/posix_files.h"

namespace mesh {

int createOutputFile(std::string_view name, const MappedName& mapped, const std::string& fullPath, int& fd,
                     std::string& created) {
  if (!stagingOutputs()) {
    created = fullPath;
    return createNewFile(mapped.path, fd);
  }
  return createStagedFile(name, mapped.path, fullPath, mapped.shown, fd, created);
}

void holdCreated(const std::string& created, int fd, ProvisionalFile& held, std::string_view name,
                 std::string_view shown) {
  // On failure nothing holds the file, so it is removed and closed here. `failure` keeps the first
  // error, whatever the cleanup returns.
  if (int failure = holdProvisional(created, fd, held)) {
    removeFile(created);
    closeFile(fd);
    raiseFileCondition(failure, FileAction::Writing, name, shown);
  }
}

namespace {

/// The checks of a name to create, its mapping and its full path (as
/// fullPathOf resolves it), with the errors creating it would raise.
MappedName mapForCreating(std::string_view name, std::string& fullPath) {
  checkNameLength(name);
  MappedName mapped = mapReachableName(name);
  if (int error = fullPathOf(mapped.path, fullPath))
    raiseFileCondition(error, FileAction::Writing, name, mapped.shown);
  return mapped;
}

}  // namespace

int createProvisionalFile(std::string_view name, std::string& opened, ProvisionalFile& held) {
  std::string fullPath;
  MappedName mapped = mapForCreating(name, fullPath);
  int fd = -1;
  std::string created;
  if (int error = createOutputFile(name, mapped, fullPath, fd, created))
    raiseFileCondition(error, FileAction::Writing, name, mapped.shown);
  holdCreated(created, fd, held, name, mapped.shown);
  // Moved only after the last call that may report with it; a failed creation leaves `opened`
  // untouched.
  opened = std::move(mapped.shown);
  return fd;
}

int createScratchBeside(std::string_view name) {
  std::string fullPath;
  const MappedName mapped = mapForCreating(name, fullPath);
  int fd = -1;
  std::string scratch;
  if (int error = createHiddenFile(fullPath.substr(0, fullPath.rfind('/') + 1), {}, scratch, fd))
    raiseFileCondition(error, FileAction::Writing, name, mapped.shown);
  // An unlinked file stays usable through its open descriptor and its space is freed on closing.
  if (int error = removeFile(scratch)) {
    closeFile(fd);
    raiseFileCondition(error, FileAction::Writing, name, mapped.shown);
  }
  return fd;
}

void refuseExistingFile(std::string_view name) {
  checkNameLength(name);
  // Resolved exactly as creating does; a drive without its directory is left to creating (72).
  MappedName mapped = mapName(name);
  if (!mapped.driveDirectory.empty() && driveMissing(mapped.driveDirectory)) return;
  // Status 0 means the name is taken; any other status, an error included, lets it pass.
  if (unlessSignalled(pathStatus(mapped.path)) == 0)
    raiseFileCondition(EEXIST, FileAction::Writing, name, mapped.shown);
}

void refuseUnfitName(std::string_view name) {
  checkNameLength(name);
  MappedName mapped = mapName(name);
  const size_t slash = mapped.path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : mapped.path.substr(0, slash + 1);
  long longest = 0;
  // A directory that cannot be asked is left to creating, which names the cause.
  if (unlessSignalled(longestNameIn(directory, longest)) != 0 || longest == 0) return;
  // Only the last part counts, in bytes: "out/grid.txt" has its slash at 3, so 12 - 4 = 8 is
  // compared. Exactly `longest` bytes still fit.
  if (mapped.path.size() - (slash == std::string::npos ? 0 : slash + 1) > static_cast<size_t>(longest)) {
    RunError unfit;
    unfit.code = ErrorCode::BadFileName;
    unfit.file = name;
    unfit.opened = mapped.shown;
    raiseError(std::move(unfit));
  }
}

}  // namespace mesh
