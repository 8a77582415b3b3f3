/*
 * Brings the ways out of a run together as exceptions: endRun, stopRun, closeRun and interruptRun
 * throw a RunEnd, failures arrive as a RunError, and runToOutcome catches both above the body. It
 * then shows a report for an error or an interruption and lets finishRun perform the end actions
 * and close the device. The two action lists are shared by the whole process and are not emptied
 * after a run.
 */
#include "console/run_end.h"

#include <csignal>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/texts.h"

namespace mesh {
namespace {

std::vector<std::function<void()>>& endActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

std::vector<std::function<void()>>& waitActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

void showErrorReport(const RunError& error) {
  writeText(fillFormat(text::errorReportFormat,
                       {text::moduleName, std::to_string(currentLocation()),
                        std::to_string(errorNumber(error.code))}));
  std::string description = errorDescription(error);
  if (!description.empty()) {
    writeText("\r\n");
    writeText(description);
  }
  if (!consoleDevice().unattended) {
    writeText(text::keyRequest);
    waitForKey();
  }
  writeText("\r\n");
}

void showInterruptionReport() {
  // Unattended, nobody is asked for a key: the report ends with its location number.
  const std::string_view keyRequest = consoleDevice().unattended ? std::string_view() : text::keyRequest;
  writeText(fillFormat(text::interruptionFormat, {text::interruptionText, text::moduleName,
                                                  std::to_string(currentLocation()), keyRequest}));
  waitForKey();
  writeText("\r\n");
}

/// Runs one report; a closed console or an error while reporting ends it quietly.
void report(const std::function<void()>& show) {
  // A RunEnd or RunError thrown while reporting stops here, so the outcome already recorded stands
  // and finishRun still follows.
  try {
    show();
  } catch (const RunError&) {
  } catch (const RunEnd&) {
  }
}

// Each action has its own try, so one that fails this way does not keep the later ones from
// running. An action must not register another end action: push_back could move the vector being
// walked.
void finishRun() {
  for (auto& action : endActions()) {
    try {
      action();
    } catch (const RunError&) {
    } catch (const RunEnd&) {
    }
  }
  if (consoleDevice().close) consoleDevice().close();
}

}  // namespace

void endRun() { throw RunEnd{RunEnd::Why::Normal, 0}; }
void stopRun() { throw RunEnd{RunEnd::Why::Stopped, 0}; }
void closeRun() {
  const ConsoleDevice& device = consoleDevice();
  throw RunEnd{RunEnd::Why::ConsoleClosed, device.closingSignal ? device.closingSignal() : 0};
}
void interruptRun() { throw RunEnd{RunEnd::Why::Interrupted, SIGINT}; }

// The action runs after the body has unwound, so it must not refer to the body's locals.
void addEndAction(std::function<void()> action) { endActions().push_back(std::move(action)); }
void addWaitAction(std::function<void()> action) { waitActions().push_back(std::move(action)); }

// Nothing is caught here: an action's error goes on to the caller, and the actions after it are
// skipped.
void performWaitActions() {
  for (auto& action : waitActions()) action();
}

RunOutcome runToOutcome(const std::function<void()>& body) {
  RunOutcome outcome;
  try {
    body();
  } catch (RunError& error) {
    outcome.kind = RunOutcome::Kind::Error;
    outcome.error = std::move(error);
  } catch (const RunEnd& end) {
    outcome.signal = end.signal;
    switch (end.why) {
      case RunEnd::Why::Normal: outcome.kind = RunOutcome::Kind::Complete; break;
      case RunEnd::Why::Stopped: outcome.kind = RunOutcome::Kind::Stopped; break;
      case RunEnd::Why::ConsoleClosed: outcome.kind = RunOutcome::Kind::Closed; break;
      case RunEnd::Why::Interrupted: outcome.kind = RunOutcome::Kind::Interrupted; break;
    }
  } catch (const std::bad_alloc&) {
    // A text or file buffer that cannot grow: out of memory, like the grid.
    outcome.kind = RunOutcome::Kind::Error;
    outcome.error = RunError{};
    outcome.error.code = ErrorCode::OutOfMemory;
  }
  // Read before the end actions, so that no step begun by them can replace it.
  outcome.location = currentLocation();
  if (outcome.kind == RunOutcome::Kind::Error) report([&] { showErrorReport(outcome.error); });
  if (outcome.kind == RunOutcome::Kind::Interrupted) report(showInterruptionReport);
  finishRun();
  return outcome;
}

int runToEnd(const std::function<void()>& body) {
  runToOutcome(body);
  return 0;
}

}  // namespace mesh
