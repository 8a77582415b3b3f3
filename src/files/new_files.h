#pragma once
// The run's new files: created never over an existing file, staged while the
// run stages its outputs (staging.h), and held as provisional (provisional.h)
// where a file must exist only once it is complete; and the checks that
// refuse an output's name before any work.
#include <string>
#include <string_view>

#include "files/file_names.h"
#include "files/provisional.h"

namespace mesh {

/// Creates the new file of `name` (as built, for the reports; `mapped` its
/// mapping, `fullPath` its full path as fullPathOf resolves it), or its staged
/// file while the run stages its outputs. `created` receives the full path of
/// the file made. Gives the errno: EEXIST when something of the name exists.
int createOutputFile(std::string_view name, const MappedName& mapped, const std::string& fullPath, int& fd,
                     std::string& created);
/// Holds the file just created at `created` (createOutputFile's), open on `fd`,
/// as provisional; a file that cannot be held is removed again and closed,
/// and that is the error raised.
void holdCreated(const std::string& created, int fd, ProvisionalFile& held, std::string_view name,
                 std::string_view shown);

/// A new file for a writer of its own (a library that writes through a
/// descriptor), created as openProvisional creates a channel's file, with the
/// same checks of the name and the same errors (64 when it exists): it exists
/// only once it is complete. keepProvisional(held) keeps it; else the end of
/// the run removes it. `opened` receives the path looked up (Shift_JIS), for
/// the caller's reports. The caller closes the descriptor.
int createProvisionalFile(std::string_view name, std::string& opened, ProvisionalFile& held);
/// A scratch file for reading and writing, in the directory of the output
/// `name` (so that it takes room where the output will), that has no name
/// once made, so that nothing is left of it once it is closed; the errors of
/// creating `name`. The caller closes it.
int createScratchBeside(std::string_view name);

/// Error 64 when something of that name exists already (a dangling link as
/// well), the name resolved as creating resolves it: an output refused before
/// any work. The name's own errors (55, 5) as creating raises them.
void refuseExistingFile(std::string_view name);
/// Error 55 when the last part of the name, as the file system gets it, is
/// longer than the file system of its directory holds (NAME_MAX): a name
/// refused before any work. The name's own errors (55, 5) as creating raises
/// them; a directory that cannot be asked is left to creating.
void refuseUnfitName(std::string_view name);

}  // namespace mesh
