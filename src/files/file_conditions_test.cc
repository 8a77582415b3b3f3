/*
 * Pins down codeOfCondition from two sides: a table fixes the code that each listed errno gives
 * for reading and for writing, and a sweep over a range of numbers checks that no result is among
 * notRaisedOnLinux. Both call the function directly, so nothing is raised and no file is touched.
 */
#include "files/file_conditions.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_errors.h"

namespace mesh {
namespace {

TEST(FileConditions, CodesOfPlatformConditions) {
  using E = ErrorCode;
  struct Case {
    int error;
    ErrorCode reading;
    ErrorCode writing;
  };
  // EIO is the one row whose two codes differ. EXDEV and EOVERFLOW have no case of their own in
  // the switch and stand for its default, SystemFailure.
  const Case cases[] = {
      {ENOENT, E::NotFound, E::NotFound},
      {ENOTDIR, E::BadFileName, E::BadFileName},
      {ENAMETOOLONG, E::BadFileName, E::BadFileName},
      {ELOOP, E::BadFileName, E::BadFileName},
      {EEXIST, E::AlreadyExists, E::AlreadyExists},
      {EACCES, E::AccessDenied, E::AccessDenied},
      {EPERM, E::AccessDenied, E::AccessDenied},
      {EISDIR, E::AccessDenied, E::AccessDenied},
      {EBUSY, E::AccessDenied, E::AccessDenied},
      {ETXTBSY, E::AccessDenied, E::AccessDenied},
      {EROFS, E::WriteProtected, E::WriteProtected},
      {ENOSPC, E::WriteFault, E::WriteFault},
      {EDQUOT, E::WriteFault, E::WriteFault},
      {EFBIG, E::WriteFault, E::WriteFault},
      {EIO, E::ReadFault, E::WriteFault},
      {EMFILE, E::TooManyFiles, E::TooManyFiles},
      {ENFILE, E::TooManyFiles, E::TooManyFiles},
      {ENOMEM, E::OutOfMemory, E::OutOfMemory},
      {EINVAL, E::InvalidArgument, E::InvalidArgument},
      {EXDEV, E::SystemFailure, E::SystemFailure},
      {EOVERFLOW, E::SystemFailure, E::SystemFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(codeOfCondition(c.error, FileAction::Reading), c.reading);
    EXPECT_EQ(codeOfCondition(c.error, FileAction::Writing), c.writing);
  }
}

TEST(FileConditions, NoConditionLeadsToACodeNotRaisedOnLinux) {
  // Every errno value there is, and more.
  for (int error = 0; error < 4096; ++error) {
    for (FileAction action : {FileAction::Reading, FileAction::Writing}) {
      const ErrorCode code = codeOfCondition(error, action);
      for (ErrorCode never : notRaisedOnLinux) {
        // ADD_FAILURE does not end the test, so one run reports each errno that gives a forbidden
        // code.
        if (code == never) ADD_FAILURE() << "errno " << error << " gives " << errorNumber(code);
      }
    }
  }
}

}  // namespace
}  // namespace mesh
