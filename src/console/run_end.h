#pragma once
// How a run ends. Every failure is a numbered run-time error; raising one
// unwinds to the top of the run (runToOutcome), which reports it and ends
// the run. Interruption, a closed console and the normal end take the same
// road, so every way out performs the same end actions.
#include <functional>

#include "console/errors.h"

namespace mesh {

/// Unwinds to the top of the run without an error.
struct RunEnd {
  enum class Why {
    Normal,         ///< the end of a complete conversion
    Stopped,        ///< ended before its conversion was complete (the too-large stop)
    ConsoleClosed,
    Interrupted,
  };
  Why why = Why::Normal;
  /// The signal that ended the run: SIGINT for every interruption (Ctrl+C,
  /// Ctrl+X, SIGINT), SIGTERM or SIGHUP when one of them closed the console;
  /// 0 otherwise.
  int signal = 0;
};

/// Ends the run normally; does not return.
[[noreturn]] void endRun();
/// Ends the run before its conversion is complete, without an error; does not return.
[[noreturn]] void stopRun();
/// The console has gone away: ends the run quietly, with the signal that
/// closed it (the device's closingSignal); does not return.
[[noreturn]] void closeRun();
/// The user interrupted: ends the run through the interruption report; does not return.
[[noreturn]] void interruptRun();

/// Registers an action that every end of the run performs (in registration order).
void addEndAction(std::function<void()> action);
/// Registers an action performed before every wait for the user (an entry, a key),
/// so that the files are complete whenever the user may look at them.
void addWaitAction(std::function<void()> action);
/// Performs the wait actions (called by the console before it waits).
void performWaitActions();

/// How a run ended, for a caller that tells it on (the command line's exit status).
struct RunOutcome {
  enum class Kind { Complete, Stopped, Error, Interrupted, Closed };
  Kind kind = Kind::Complete;
  int signal = 0;        ///< as RunEnd::signal; 0 for a console that went away by itself
  RunError error;        ///< Kind::Error: what stopped the run
  unsigned location = 0; ///< the location number of the step begun last
};

/// Runs `body` as the run: catches every way out, shows the report that belongs
/// to it, performs the end actions (once; errors while ending are ignored) and
/// tells how it ended.
RunOutcome runToOutcome(const std::function<void()>& body);
/// runToOutcome for the dialogue, whose exit status is 0 however the run ends.
int runToEnd(const std::function<void()>& body);

}  // namespace mesh
