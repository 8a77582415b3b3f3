#include "files/file_conditions.h"

#include <cerrno>
#include <utility>

#include "console/console.h"
#include "platform/posix_files.h"

namespace mesh {

ErrorCode codeOfCondition(int error, FileAction action) {
  switch (error) {
    case ENOENT:
      return ErrorCode::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorCode::BadFileName;
    case EEXIST:
      return ErrorCode::AlreadyExists;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return ErrorCode::AccessDenied;
    case EROFS:
      return ErrorCode::WriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::WriteFault;
    case EIO:
      return action == FileAction::Reading ? ErrorCode::ReadFault : ErrorCode::WriteFault;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyFiles;
    case ENOMEM:
      return ErrorCode::OutOfMemory;
    case EINVAL:
      return ErrorCode::InvalidArgument;
    default:
      return ErrorCode::SystemFailure;
  }
}

int unlessSignalled(int error) {
  if (error == EINTR) stopForSignal();
  return error;
}

void raiseFileCondition(int error, FileAction action, std::string_view name, std::string_view opened) {
  // A call cut short by a console signal is no failure of the file.
  unlessSignalled(error);
  RunError raised;
  raised.file = name;
  raised.opened = opened;
  if (error == kNotRegularFile) {
    raised.code = ErrorCode::AccessDenied;
    raised.description = causeDescription(Cause::NotRegularFile);
  } else {
    raised.code = codeOfCondition(error, action);
    // A read fault has the number of a read past the end: its description says which it is.
    if (error == EIO && action == FileAction::Reading) raised.description = causeDescription(Cause::ReadFault);
  }
  raiseError(std::move(raised));
}

}  // namespace mesh
