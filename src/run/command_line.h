#pragma once
// The second way in: the run's answers as options, for scripts. The program
// without arguments is the dialogue; with arguments it is this.
#include <string>
#include <string_view>
#include <vector>

#include "console/run_end.h"
#include "passes/passes.h"
#include "run/run.h"

namespace mesh {

/// What a command line asks for.
struct CommandLine {
  enum class Action { Convert, Help, Version, Usage };
  Action action = Action::Convert;
  /// The answers, each read as the same answer typed at its prompt.
  GivenAnswers answers;
  /// The -o value as given (Shift_JIS): what names the run on standard error.
  std::string givenName;
  bool quiet = false;
  /// Action::Usage: why the command line cannot be run (Shift_JIS, in the
  /// user's language).
  std::string usageError;
};

/// Reads `mesh50txt -m MEDIUM -c LAT,LON -o NAME [--geotiff] [--overwrite] [-q]`, `--help`
/// and `--version`; the values come in the locale's character set.
CommandLine parseCommandLine(int argc, char** argv);

/// The exit status of a run from the command line: 0 a complete conversion,
/// 1 a run that stopped before it (an error, the too-large stop, a console
/// that went away), 128 + the signal that ended it (SIGINT, SIGTERM, SIGHUP).
int exitStatusOf(const RunOutcome& outcome);
/// What standard error gets when a run ends without a complete conversion:
/// the report line or the end, then the error's description, Linux path and
/// hints, one a line (Shift_JIS, LF ends, in the user's language); empty for a
/// complete one.
std::string endLinesOf(const RunOutcome& outcome);
/// The warning of a complete conversion whose grid (`measured`) has fewer rows
/// or columns than the full window of the same centre (`full`); empty when
/// it has them all.
std::string cutWindowWarning(const ExtentSummary& measured, const GridSides& full);

/// Lines for standard error: each line of `sjis` (Shift_JIS, LF ends) after
/// `prefix`, control bytes shown as the console shows them, in the locale's
/// character set.
void tellLines(std::string_view prefix, std::string_view sjis);
/// Standard output's share of --help and --version; a failed write is status
/// 1 with a message, as the GNU tools have it.
int tellOnStandardOutput(std::string_view sjis);

/// The program with arguments; gives the exit status (2 for a usage error).
int commandLineMain(int argc, char** argv);

}  // namespace mesh
