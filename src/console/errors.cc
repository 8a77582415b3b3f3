/*
 * Keeps constant tables that tie error codes, causes and hints to their texts, and builds from
 * them the report text of a RunError. errorDescription picks the description, then adds the file,
 * the looked-up path and the advice, passing each template through the wording before fillFormat
 * puts in the arguments. Causes are not looked up on that path: a raiser has to store
 * causeDescription's text in the error itself.
 */
#include "console/errors.h"

#include <utility>

#include "texts/system_texts.h"

namespace mesh {
namespace {

// The texts themselves: src/texts/system_texts.txt, [mesh::errortext] and [mesh::hinttext].
struct CodeEntry {
  ErrorCode code;
  std::string_view description;
};

// ReadFault has no row because its value equals ReadPastEnd's: both are 54, so descriptionOf gives
// the read-past-end text for either, and a later row for it would never be reached.
constexpr CodeEntry codes[] = {
    {ErrorCode::InvalidArgument, errortext::invalidArgument},
    {ErrorCode::Overflow, errortext::overflow},
    {ErrorCode::OutOfMemory, errortext::outOfMemory},
    {ErrorCode::SubscriptRange, errortext::subscriptRange},
    {ErrorCode::DivisionByZero, errortext::divisionByZero},
    {ErrorCode::LineTooLong, errortext::lineTooLong},
    {ErrorCode::SystemFailure, errortext::systemFailure},
    {ErrorCode::NotSupported, errortext::notSupported},
    {ErrorCode::ChannelNumber, errortext::channelNumber},
    {ErrorCode::ChannelMode, errortext::channelMode},
    {ErrorCode::AlreadyOpen, errortext::alreadyOpen},
    {ErrorCode::ReadPastEnd, errortext::readPastEnd},
    {ErrorCode::BadFileName, errortext::badFileName},
    {ErrorCode::ChannelNotOpen, errortext::channelNotOpen},
    {ErrorCode::BadNumericField, errortext::badNumericField},
    {ErrorCode::DriveLocked, errortext::driveLocked},
    {ErrorCode::DeviceFault, errortext::deviceFault},
    {ErrorCode::BufferOverflow, errortext::bufferOverflow},
    {ErrorCode::NotFound, errortext::notFound},
    {ErrorCode::AlreadyExists, errortext::alreadyExists},
    {ErrorCode::TooManyFiles, errortext::tooManyFiles},
    {ErrorCode::WriteFault, errortext::writeFault},
    {ErrorCode::BadDiskFormat, errortext::badDiskFormat},
    {ErrorCode::DriveNotReady, errortext::driveNotReady},
    {ErrorCode::WriteProtected, errortext::writeProtected},
    {ErrorCode::AccessDenied, errortext::accessDenied},
};

struct CauseEntry {
  Cause cause;
  std::string_view description;
};

constexpr CauseEntry causes[] = {
    {Cause::NotRegularFile, errortext::notRegularFile},
    {Cause::ReadFault, errortext::readFault},
    {Cause::LibraryNotLoaded, errortext::libraryNotLoaded},
};

struct HintEntry {
  Hint hint;
  std::string_view text;  ///< lines joined by CR LF; %s for each subject
};

// Hint::None has no row, so hintText returns an empty view for it and errorDescription adds no
// advice.
constexpr HintEntry hints[] = {
    {Hint::MediumDirectory, hinttext::mediumDirectory},
    {Hint::CatalogueAnswered, hinttext::catalogueAnswered},
    {Hint::DriveNotMounted, hinttext::driveNotMounted},
    {Hint::CentreOffMedium, hinttext::centreOffMedium},
    {Hint::OutputExists, hinttext::outputExists},
    {Hint::PointListLeftOver, hinttext::pointListLeftOver},
    {Hint::OldRunLog, hinttext::oldRunLog},
    {Hint::SpellingsDiffer, hinttext::spellingsDiffer},
};

}  // namespace

bool isErrorNumber(int number) {
  for (const CodeEntry& entry : codes)
    if (errorNumber(entry.code) == number) return true;
  return false;
}

std::string_view descriptionOf(ErrorCode code) {
  for (const CodeEntry& entry : codes)
    if (entry.code == code) return entry.description;
  return {};
}

std::string_view causeDescription(Cause cause) {
  for (const CauseEntry& entry : causes)
    if (entry.cause == cause) return entry.description;
  return {};
}

// Arguments are copied whole and not scanned again, so a percent sign in a file name stays as it
// is. A placeholder left when the arguments run out is copied literally: "%s-%s" with the one
// argument "a" gives "a-%s". The bytewise search also suits Shift_JIS, whose trail bytes start at
// 0x40, above '%' (0x25).
std::string fillFormat(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() &&
        (format[i + 1] == 's' || format[i + 1] == 'u' || format[i + 1] == 'd') &&
        next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string_view reportPiece(ReportPiece piece) {
  switch (piece) {
    case ReportPiece::FileAfterDescription: return errortext::fileAfterDescription;
    case ReportPiece::LinuxPath: return errortext::linuxPath;
  }
  return {};
}

std::string_view hintText(Hint hint) {
  for (const HintEntry& entry : hints)
    if (entry.hint == hint) return entry.text;
  return {};
}

std::string errorDescription(const RunError& error, Wording wording) {
  // The wording gets the template with its %s still in place, so it sees the fixed system text;
  // file names and subjects go in afterwards, untranslated.
  auto said = [wording](std::string_view text) { return wording ? wording(text) : std::string(text); };
  std::string_view description = error.description.empty() ? descriptionOf(error.code) : error.description;
  // Returns nothing even if a file or a hint is set: the other parts only follow a description.
  if (description.empty()) return {};
  std::string out = said(description);
  if (!error.file.empty()) out += fillFormat(said(reportPiece(ReportPiece::FileAfterDescription)), {error.file});
  if (!error.opened.empty() && error.opened != error.file) {
    out += "\r\n";
    out += fillFormat(said(reportPiece(ReportPiece::LinuxPath)), {error.opened});
  }
  if (std::string_view hint = hintText(error.hint); !hint.empty()) {
    const auto& s = error.hintSubjects;
    // A missing subject becomes an empty string, so its %s disappears instead of showing up
    // literally. Subjects beyond the second are not used.
    std::string_view first = s.size() > 0 ? std::string_view(s[0]) : std::string_view();
    std::string_view second = s.size() > 1 ? std::string_view(s[1]) : std::string_view();
    out += "\r\n";
    out += fillFormat(said(hint), {first, second});
  }
  return out;
}

void raiseError(RunError error) { throw std::move(error); }

void errorStop(ErrorCode code, std::string_view file) {
  RunError error;
  error.code = code;
  // Copies the characters, so the caller's view need not outlive the throw.
  error.file = file;
  throw error;
}

}  // namespace mesh
