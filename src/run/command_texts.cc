/*
 * Pairs the system's Japanese report texts with English ones, so that standard error can speak the
 * user's language while the console keeps its own wording. The tables below hold only the English,
 * keyed by error code or hint; systemWords joins each entry to the system text fetched for the
 * same key. commandLineWording then finds a system text in that list and passes its English to
 * said, which asks the message catalogue for the translation. The English strings are therefore
 * catalogue keys as well as output: a reworded one no longer finds its translation until the
 * catalogue is changed with it.
 */
#include "run/command_texts.h"

#include "console/errors.h"
#include "console/texts.h"
#include "passes/pass_texts.h"
#include "platform/messages.h"

namespace mesh {

// The statuses at the end restate what exitStatusOf gives, plus 2 for a usage error, so the two
// have to change together.
const char* const helpText =
    "Usage: mesh50txt -m MEDIUM -c LAT,LON -o NAME [--geotiff] [--overwrite] [-q]\n"
    "       mesh50txt   (without arguments: asks for the answers in a dialogue)\n"
    "       mesh50txt --mosaic -m MEDIUM -o NAME ...   (one GeoTIFF of a medium or a box; --mosaic --help)\n"
    "\n"
    "  -m, --medium MEDIUM     the directory that holds zumei.csv, or r: and the like\n"
    "  -c, --centre LAT,LON    the centre point (decimal degrees); --center as well\n"
    "  -o, --output NAME       the output base name: NAME.txt, NAME_log.txt\n"
    "      --geotiff           also writes NAME.tif (GeoTIFF)\n"
    "      --overwrite         replace an existing set of outputs, only by a complete new one\n"
    "  -q, --quiet             writes no transcript on standard output\n"
    "      --help              this help\n"
    "      --version           the version\n"
    "\n"
    "Each value is read as the same answer typed in the dialogue. Without\n"
    "--overwrite, when any output file exists the run ends before anything is\n"
    "read or written. Nothing is ever waited for.\n"
    "\n"
    "Exit status: 0 a complete conversion, 1 an error or the too-large stop,\n"
    "2 a usage error, 128+signal number ended by SIGINT (interruption), SIGTERM or SIGHUP\n";

// The %s places come back unfilled and the caller fills them afterwards, in turn, so a translation
// has to keep their number and order.
std::string said(const char* english) { return translated(english); }

namespace {

struct CodeWords {
  ErrorCode code;
  const char* english;
};

// A code without a row here gets no English: its description would reach standard error in the
// system's wording.
constexpr CodeWords codeWords[] = {
    {ErrorCode::InvalidArgument, "invalid operation or argument"},
    {ErrorCode::Overflow, "overflow"},
    {ErrorCode::OutOfMemory, "out of memory"},
    {ErrorCode::SubscriptRange, "subscript out of range"},
    {ErrorCode::DivisionByZero, "division by zero"},
    {ErrorCode::LineTooLong, "line too long (more than 32767 bytes)"},
    {ErrorCode::SystemFailure, "system error"},
    {ErrorCode::NotSupported, "operation not supported"},
    {ErrorCode::ChannelNumber, "channel number outside 1 to 255"},
    {ErrorCode::ChannelMode, "operation that does not fit the channel's mode"},
    {ErrorCode::AlreadyOpen, "channel or file already open"},
    {ErrorCode::ReadPastEnd, "read past the end of the file"},
    {ErrorCode::BadFileName, "bad file name"},
    {ErrorCode::ChannelNotOpen, "channel not open"},
    {ErrorCode::BadNumericField, "bad numeric field in the file"},
    {ErrorCode::DriveLocked, "drive locked"},
    {ErrorCode::DeviceFault, "device error"},
    {ErrorCode::BufferOverflow, "buffer overflow"},
    {ErrorCode::NotFound, "file or path not found"},
    {ErrorCode::AlreadyExists, "file already exists"},
    {ErrorCode::TooManyFiles, "too many open files"},
    {ErrorCode::WriteFault, "disk full or write failed"},
    {ErrorCode::BadDiskFormat, "bad disk format"},
    {ErrorCode::DriveNotReady, "drive not ready, or not a valid drive"},
    {ErrorCode::WriteProtected, "write protected"},
    {ErrorCode::AccessDenied, "access denied"},
};

struct HintWords {
  Hint hint;
  const char* english;  ///< lines parted by LF
};

// Each entry needs as many %s as the system's hint, in the same order, because the values are
// filled in by position: CentreOffMedium takes the latitude first, then the longitude.
constexpr HintWords hintWords[] = {
    {Hint::MediumDirectory, "for the CD drive, answer the directory that holds zumei.csv (or r: and the like)"},
    {Hint::CatalogueAnswered, "for the CD drive, answer the directory that holds zumei.csv, not zumei.csv itself"},
    {Hint::DriveNotMounted, "%s is not there: mount the medium there, or answer with a directory"},
    {Hint::CentreOffMedium,
     "the centre (latitude %s, longitude %s) lies outside the medium\n"
     "answer a latitude and a longitude (decimal degrees) inside the medium"},
    {Hint::OutputExists, "answer another output file name, or move or delete the earlier output files"},
    {Hint::PointListLeftOver,
     "an earlier run of this name was cut short\n"
     "delete %s, or answer another output file name"},
    {Hint::OldRunLog,
     "the run log of an earlier run of this name is still there\n"
     "the new %s stands beside the old log\n"
     "move or delete the log, then run again"},
    {Hint::SpellingsDiffer,
     "several names differ only in case (or in a trailing ;1 and the like):\n"
     "%s\n"
     "which one to read cannot be decided: rename or delete the ones not to be read"},
};

}  // namespace

// The system side of each pair is a view, not a copy, so the texts behind it must outlive the
// list.
std::vector<SystemWords> systemWords() {
  std::vector<SystemWords> words;
  for (const CodeWords& entry : codeWords) words.push_back({descriptionOf(entry.code), entry.english});
  words.push_back({causeDescription(Cause::NotRegularFile), "not a regular file"});
  words.push_back({causeDescription(Cause::ReadFault), "reading from the device failed (read error)"});
  words.push_back({causeDescription(Cause::LibraryNotLoaded), "cannot load a library that writing a GeoTIFF needs"});
  // This piece follows a description directly, which is why it starts with the colon: "file or
  // path not found" and r:\zumei.csv give "file or path not found: r:\zumei.csv".
  words.push_back({reportPiece(ReportPiece::FileAfterDescription), ": %s"});
  words.push_back({reportPiece(ReportPiece::LinuxPath), "Linux path: %s"});
  for (const HintWords& entry : hintWords) words.push_back({hintText(entry.hint), entry.english});
  // The console's report line and end texts, without the line end before them.
  words.push_back({text::errorReportFormat.substr(2), "%s [line %u]: error [%d]"});
  words.push_back({text::interruptionText.substr(2), "interrupted"});
  words.push_back({passtext::tooLargePrompt, "the area to process is too large; error"});
  return words;
}

// The comparison is exact, so a text has to come here with its %s still in place; one already
// filled with a file name matches no entry and is returned untranslated.
std::string commandLineWording(std::string_view systemText) {
  // Built at the first call and kept for the rest of the program. Only the pairs are kept: said
  // runs anew at each call, so a locale set later still takes effect.
  static const std::vector<SystemWords> words = systemWords();
  for (const SystemWords& entry : words)
    if (entry.system == systemText) return said(entry.english);
  return std::string(systemText);
}

}  // namespace mesh
