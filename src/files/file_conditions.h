#pragma once
// The table from the file system's conditions (errno values) to the run-time
// errors, and the raising of a failed platform call on a file.
#include <string_view>

#include "console/errors.h"

namespace mesh {

/// What a failed platform call was doing: an I/O error is a read fault when
/// reading and a write fault when creating, writing or deleting.
enum class FileAction { Reading, Writing };
/// The error code of a platform condition (an errno value).
ErrorCode codeOfCondition(int error, FileAction action);
/// The failure of a platform call on the file `name` (as built; `opened`:
/// its Linux path, for the reports), as a run-time error; EINTR, a call cut
/// short by a console signal, ends the run as the signal says.
[[noreturn]] void raiseFileCondition(int error, FileAction action, std::string_view name, std::string_view opened);
/// `error` as it is, unless a console signal cut the call short (EINTR): then
/// the run ends as the signal says, for a call whose failure is not raised.
int unlessSignalled(int error);

}  // namespace mesh
