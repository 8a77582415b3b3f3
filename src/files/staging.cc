#include "files/staging.h"

#include <cerrno>
#include <new>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "files/file_conditions.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

/// How an output stands at the end.
enum class Placed {
  Staged,     ///< under its staged name only
  Deleted,    ///< deleted by the run: nothing to put in place
  Renamed,    ///< put under its name, which was free (`aside`: an old file moved out of the way)
  Exchanged,  ///< swapped with the old file, which now has the staged name
  MovedAside, ///< deleted by the run, and the old file of its name moved to `aside`
  Settled,    ///< nothing more to do
};

struct StagedOutput {
  std::string name;   ///< as built, for the reports
  std::string shown;  ///< the Linux path of its name, for the reports
  std::string path;   ///< its name's Linux path, as the name maps (the key)
  std::string final;  ///< its name's full path
  std::string staged; ///< the staged file's full path
  FileIdentity identity;
  /// Renamed: the file under its name, as the file system tells it there (a
  /// file system without renameat2's flags gets a new link, which some
  /// number anew).
  FileIdentity placedIdentity;
  Placed placed = Placed::Staged;
  std::string aside;  ///< an old file of the name, moved here to make way
};

struct Staging {
  bool on = false;
  bool overwrite = false;
  bool removing = false;  ///< the end of the run removes what is staged
  std::vector<StagedOutput> outputs;
};

Staging& staging() {
  static Staging state;
  return state;
}

/// The directory part of a full path, with its "/".
std::string directoryOf(const std::string& fullPath) { return fullPath.substr(0, fullPath.rfind('/') + 1); }

/// The extension of a full path's last part (".txt" of "area_log.txt"), when
/// it is a short one: what the staged file's name keeps of its output's.
std::string_view extensionOf(const std::string& fullPath) {
  const std::string_view name = std::string_view(fullPath).substr(fullPath.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 5) return {};
  return name.substr(dot);
}

StagedOutput* liveOutput(const std::string& path) {
  for (StagedOutput& output : staging().outputs)
    if (output.path == path && output.placed == Placed::Staged) return &output;
  return nullptr;
}

/// Moves the old file at `output.final` out of the way, to a hidden name of
/// its own beside it: 0, ENOENT when there is none, or the errno.
int moveAside(StagedOutput& output) {
  if (int status = nonDirectoryStatus(output.final)) return status;
  int fd = -1;
  std::string aside;
  if (int error = createHiddenFile(directoryOf(output.final), {}, aside, fd)) return error;
  closeFile(fd);
  if (int error = renameReplacing(output.final, aside)) {
    removeFile(aside);
    return error;
  }
  output.aside = std::move(aside);
  return 0;
}

/// Renames the staged file to its name, which must be free.
int putInPlace(StagedOutput& output) {
  if (int error = renameNoReplace(output.staged, output.final)) return error;
  output.placed = Placed::Renamed;
  if (identityAt(output.final, output.placedIdentity) != 0) output.placedIdentity = output.identity;
  return 0;
}

/// Puts one staged file under its name, replacing an old file only with `overwrite`.
int place(StagedOutput& output, bool overwrite) {
  if (output.placed == Placed::Deleted) {
    if (!overwrite) return 0;
    // A directory of that name is no old output: it stays.
    const int error = moveAside(output);
    if (error == 0) output.placed = Placed::MovedAside;
    return error == ENOENT || error == EISDIR ? 0 : error;
  }
  if (!overwrite) return putInPlace(output);
  // Never a directory, not even with overwrite: only a file or a link is replaced.
  const int status = nonDirectoryStatus(output.final);
  if (status == EISDIR) return EEXIST;
  if (status == 0) {
    const int error = exchangeNames(output.staged, output.final);
    if (error == 0) {
      output.placed = Placed::Exchanged;
      return 0;
    }
    if (!renameUnsupported(error) && error != ENOENT) return error;
    // No exchange here: the old file makes way first, under a name from which it comes back.
    if (error != ENOENT) {
      if (int moved = moveAside(output); moved != 0 && moved != ENOENT) return moved;
    }
  } else if (status != ENOENT) {
    return status;
  }
  return putInPlace(output);
}

/// Undoes what place did: the old file back under its name, the new one
/// back under its staged name or gone.
void undo(StagedOutput& output) {
  switch (output.placed) {
    case Placed::Renamed:
      removeSameFile(output.final, output.placedIdentity);
      removeSameFile(output.staged, output.identity);  // left where a link took the place of a rename
      output.placed = Placed::Settled;
      break;
    case Placed::Exchanged:
      exchangeNames(output.staged, output.final);
      output.placed = Placed::Staged;
      break;
    case Placed::MovedAside:
      output.placed = Placed::Deleted;
      break;
    default:
      break;
  }
  if (!output.aside.empty() && renameNoReplace(output.aside, output.final) == 0) output.aside.clear();
}

/// Every end of the run: a staged file not put in place is removed (only the
/// file the run made, never one that has taken its name since), and the run's
/// staging is over.
void removeStaged() {
  Staging& state = staging();
  for (StagedOutput& output : state.outputs)
    if (output.placed == Placed::Staged) removeSameFile(output.staged, output.identity);
  state.outputs.clear();
  state.on = false;
}

}  // namespace

void stageOutputs(bool overwrite) {
  Staging& state = staging();
  state.on = true;
  state.overwrite = overwrite;
}

bool stagingOutputs() { return staging().on; }

const std::string* stagedFileOf(const std::string& path) {
  if (!staging().on) return nullptr;
  const StagedOutput* output = liveOutput(path);
  return output ? &output->staged : nullptr;
}

int createStagedFile(std::string_view name, const std::string& path, const std::string& fullPath,
                     std::string_view shown, int& fd, std::string& staged) {
  Staging& state = staging();
  // An output that exists stops the run where creating it would, as in the dialogue.
  if (liveOutput(path)) return EEXIST;
  if (!state.overwrite && pathStatus(path) == 0) return EEXIST;
  StagedOutput output;
  try {
    output.name = name;
    output.shown = shown;
    output.path = path;
    output.final = fullPath;
    state.outputs.reserve(state.outputs.size() + 1);  // no failure once the file exists
    // Registered with the first file, after the channels' own end action:
    // the files are closed before they are removed.
    if (!state.removing) addEndAction(removeStaged);
    state.removing = true;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  int opened = -1;
  if (int error = createHiddenFile(directoryOf(fullPath), extensionOf(fullPath), output.staged, opened)) return error;
  if (int error = identityOf(opened, output.identity)) {
    removeFile(output.staged);
    closeFile(opened);
    return error;
  }
  staged = output.staged;
  state.outputs.push_back(std::move(output));
  fd = opened;
  return 0;
}

int deleteStagedFile(const std::string& path) {
  StagedOutput* output = liveOutput(path);
  if (!output) return ENOENT;
  if (int error = removeFile(output->staged)) return error;
  output->placed = Placed::Deleted;
  return 0;
}

void placeStagedOutputs() {
  Staging& state = staging();
  // A signal that came while the run worked ends it before anything is in place.
  takeInEventsNow();
  for (size_t i = 0; i < state.outputs.size(); ++i) {
    StagedOutput& output = state.outputs[i];
    if (int error = place(output, state.overwrite)) {
      for (size_t j = i + 1; j-- > 0;) undo(state.outputs[j]);
      raiseFileCondition(error, FileAction::Writing, output.name, output.shown);
    }
  }
  // The whole new set is in place: what it replaced goes.
  for (StagedOutput& output : state.outputs) {
    if (output.placed == Placed::Exchanged) removeFile(output.staged);
    if (!output.aside.empty()) removeFile(output.aside);
    output.placed = Placed::Settled;
  }
}

}  // namespace mesh
