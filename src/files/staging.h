#pragma once
// Outputs that appear only as a whole set. While a run stages its outputs,
// every file it creates for writing is written under a short hidden name of
// its own in the output's directory, and reading or deleting the output's
// name reaches that file. Only placeStagedOutputs puts them under their
// names, all of them; every other end of the run removes them, so that a run
// that does not end complete leaves nothing of its own. A script's run does
// this: nobody is there to clean up after it.
#include <string>
#include <string_view>

namespace mesh {

/// From now on the run's new files are staged. `overwrite`: an existing file
/// of an output's name is replaced, once the whole new set is complete;
/// otherwise it is never replaced, not even one that appears while the run works.
void stageOutputs(bool overwrite);
bool stagingOutputs();

/// The staged file that stands for the output at `path` (the Linux path its
/// name maps to), or nullptr when that is no staged output.
const std::string* stagedFileOf(const std::string& path);
/// Creates the staged file of output `name` (as built, for the reports; at
/// Linux path `path`, `fullPath` as fullPathOf resolves it, `shown` as the
/// reports show it): new and exclusive, beside `fullPath`. Gives the errno:
/// EEXIST when the output's name exists and is not to be replaced.
int createStagedFile(std::string_view name, const std::string& path, const std::string& fullPath,
                     std::string_view shown, int& fd, std::string& staged);
/// Removes the staged file of the output at `path`: the run deleted that
/// output, and nothing is put under its name.
int deleteStagedFile(const std::string& path);

/// Puts the staged outputs under their names, in the order they were made
/// (the run log, made last, comes last); with `overwrite` an old file of an
/// output's name, or an old output the run deleted (a point list left over),
/// goes away only once every new file is in place. A failure undoes what was
/// done, so that the old files stay as they were and none of the new set is
/// left, and is the error of its condition for that output (64 for a file
/// that appeared meanwhile).
void placeStagedOutputs();

}  // namespace mesh
