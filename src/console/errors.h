#pragma once
// The one catalogue of run-time errors: the numbered codes the run stops
// with, what the report says of each, and the lines of advice that go with
// an error.
//
// How advice is attached: by the code that knows the cause, where the error
// is raised, and the first advice stays; the report never guesses it from names.
// - A raiser that finds the cause itself sets RunError::hint as it raises
//   (files/: a drive whose directory is missing, a name spelled several ways).
// - Where only the caller knows what the failing step is for (the catalogue,
//   the point list, an output, the run log, a window with no point), it wraps
//   that one call in `hinting`, for the one code that means that cause there;
//   never a longer body, where the same code from another call would get
//   advice that does not fit it.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mesh {

/// The error numbers the run stops with; the value is the number the report
/// shows. The numbering is the system's, so it also holds codes that nothing
/// raises on Linux (marked so, and listed in notRaisedOnLinux): no condition
/// of Linux maps to them (file_conditions.h), and no raiser uses them.
enum class ErrorCode : int {
  None = 0,               ///< no error: what tests and outcomes hold when nothing was raised
  InvalidArgument = 5,    ///< an invalid operation, argument or drive prefix
  Overflow = 6,           ///< an arithmetic result or an integer conversion out of range
  OutOfMemory = 7,
  SubscriptRange = 9,     ///< a grid index out of range
  DivisionByZero = 11,    ///< not raised on Linux: no divisor of the run's arithmetic can be 0
  LineTooLong = 15,       ///< a field or line of more than 32767 bytes
  SystemFailure = 27,     ///< any other condition of the system
  NotSupported = 28,      ///< not raised on Linux: an unsupported operation is 27 there
  ChannelNumber = 50,     ///< a channel number outside 1 to 255
  ChannelMode = 51,       ///< an operation that does not fit the channel's mode
  AlreadyOpen = 52,       ///< a channel already open, or a file open on a channel
  ReadPastEnd = 54,       ///< a read at or past the end of a file
  /// A read fault: the device failed to give the bytes (EIO). The numbering
  /// gives it the number of a read past the end; what tells the two apart is
  /// its description (Cause::ReadFault), never a comparison of codes.
  ReadFault = 54,
  BadFileName = 55,
  ChannelNotOpen = 57,
  BadNumericField = 58,
  DriveLocked = 59,       ///< not raised on Linux
  DeviceFault = 60,       ///< not raised on Linux
  BufferOverflow = 61,    ///< not raised on Linux
  NotFound = 63,          ///< a file or a directory on its way is missing
  AlreadyExists = 64,     ///< an output is never replaced
  TooManyFiles = 66,
  WriteFault = 67,        ///< a full disk or another write fault
  BadDiskFormat = 71,     ///< not raised on Linux
  DriveNotReady = 72,     ///< a drive letter whose directory is not there
  WriteProtected = 73,
  AccessDenied = 75,
};

constexpr int errorNumber(ErrorCode code) { return static_cast<int>(code); }
/// The codes of the catalogue that nothing raises on Linux; a report never shows them there.
inline constexpr ErrorCode notRaisedOnLinux[] = {ErrorCode::DivisionByZero, ErrorCode::NotSupported,
                                                 ErrorCode::DriveLocked,    ErrorCode::DeviceFault,
                                                 ErrorCode::BufferOverflow, ErrorCode::BadDiskFormat};
/// Whether `number` is one of the catalogue's codes.
bool isErrorNumber(int number);

/// A line of what to do, chosen for the cause by the code that knows it (see
/// the top of this file). Its text may name subjects (%s), given with the error.
enum class Hint {
  None,
  MediumDirectory,     ///< 63 on the catalogue: the medium's answer leads nowhere
  CatalogueAnswered,   ///< 55: the medium's answer names the catalogue file itself
  DriveNotMounted,     ///< 72: the directory a drive stands for is missing (subject: it)
  CentreOffMedium,     ///< 6: no point lies in the window (subjects: latitude, longitude)
  OutputExists,        ///< 64 on an output file
  PointListLeftOver,   ///< 64 on the point list (subject: its name)
  OldRunLog,           ///< 64 on the run log (subject: the grid file just written)
  SpellingsDiffer,     ///< 55: names that differ only in case or ";1" (subject: them)
};

/// A cause the raiser found that the code's own description does not tell:
/// its text becomes the error's description.
enum class Cause {
  NotRegularFile,  ///< 75: a FIFO, socket, device or directory where a file is read
  ReadFault,       ///< 54: the device failed to give the bytes (EIO), not the end of the file
  LibraryNotLoaded,  ///< 27: a shared library that a GeoTIFF needs cannot be loaded
};
/// The description of `cause`.
std::string_view causeDescription(Cause cause);

/// A numbered run-time error, as raised: unwinds to the top of the run.
struct RunError {
  ErrorCode code = ErrorCode::SystemFailure;
  std::string file;         ///< the file concerned as built (Shift_JIS), or empty
  std::string opened;       ///< the path looked up on Linux (Shift_JIS), when it differs from `file`
  std::string description;  ///< replaces the code's own description when not empty
  Hint hint = Hint::None;   ///< set by the raiser that found the cause, or by `hinting`
  std::vector<std::string> hintSubjects;  ///< Shift_JIS, one for each %s of the hint
};

/// The code's own description; empty for a number outside the catalogue.
std::string_view descriptionOf(ErrorCode code);

/// The fixed pieces of a report around its description.
enum class ReportPiece {
  FileAfterDescription,  ///< "%s" the file as built, after the description
  LinuxPath,             ///< "%s" the path looked up, a line of its own
};
/// The system's text of `piece`.
std::string_view reportPiece(ReportPiece piece);
/// The lines of `hint` (joined by CR LF; %s for each subject); empty for Hint::None.
std::string_view hintText(Hint hint);

/// Gives a system text of the report (a description, a report piece, a hint)
/// in the words of its reader: the command line says them in the user's
/// language, while the console keeps the system's own.
using Wording = std::string (*)(std::string_view systemText);

/// What the report shows between its report line and its key request: the
/// description with the file as built and, where it differs, the path looked
/// up, then the hint's lines (joined by CR LF). Empty when nothing is known.
/// `wording` null: the system's texts.
std::string errorDescription(const RunError& error, Wording wording = nullptr);

/// Fills a report format: %s, %u and %d take the next argument in turn.
std::string fillFormat(std::string_view format, std::initializer_list<std::string_view> args);

/// Raises `error`; does not return.
[[noreturn]] void raiseError(RunError error);
/// Raises the error `code` concerning `file`; does not return.
[[noreturn]] void errorStop(ErrorCode code, std::string_view file = {});

/// Runs `body`, the one call whose error `code` has the cause that `hint`
/// (about `subjects`) answers: that error, raised without advice, gets it.
template <typename Body>
auto hinting(ErrorCode code, Hint hint, std::initializer_list<std::string_view> subjects, Body&& body)
    -> decltype(body()) {
  try {
    return body();
  } catch (RunError& error) {
    if (error.code == code && error.hint == Hint::None) {
      error.hint = hint;
      error.hintSubjects.assign(subjects.begin(), subjects.end());
    }
    throw;
  }
}

}  // namespace mesh
