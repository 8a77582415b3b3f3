#pragma once
// The second way in: the run's answers as options, for scripts. The program
// without arguments is the dialogue; with arguments it is this.
#include <string>

#include "console/run_end.h"
#include "passes/run_setup.h"

namespace mesh {

/// What a command line asks for.
struct CommandLine {
  enum class Action { Convert, Help, Version, Usage };
  Action action = Action::Convert;
  /// The answers, each read as the same answer typed at its prompt:
  /// `mediumRoot`, `inputLat`, `inputLon`, `outputName`, `geotiff`, `overwrite`.
  RunSetup answers;
  bool quiet = false;
  /// Action::Usage: why the command line cannot be run (Shift_JIS); empty
  /// when the option parser has said it already.
  std::string usageError;
};

/// Reads `mesh50txt -m MEDIUM -c LAT,LON -o NAME [--geotiff] [--overwrite] [-q]`, `--help`
/// and `--version`; the values come in the locale's character set.
CommandLine parseCommandLine(int argc, char** argv);

/// The exit status of a run from the command line: 0 a complete conversion,
/// 1 a run that stopped before it (an error, the too-large stop, a console
/// that went away), 128 + the signal that ended it (SIGINT, SIGTERM, SIGHUP).
int exitStatusOf(const RunOutcome& outcome);
/// The line standard error gets when a run ends without a complete
/// conversion (Shift_JIS, no line end); empty for a complete one.
std::string endLineOf(const RunOutcome& outcome);

/// The program with arguments; gives the exit status (2 for a usage error).
int commandLineMain(int argc, char** argv);

}  // namespace mesh
