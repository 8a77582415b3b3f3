#include "console/run_end.h"

#include <csignal>
#include <new>
#include <string>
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
  writeText(text::keyRequest);
  waitForKey();
  writeText("\r\n");
}

void showInterruptionReport() {
  writeText(fillFormat(text::interruptionFormat, {text::interruptionText, text::moduleName,
                                                  std::to_string(currentLocation()), text::keyRequest}));
  waitForKey();
  writeText("\r\n");
}

/// Runs one report; a closed console or an error while reporting ends it quietly.
void report(const std::function<void()>& show) {
  try {
    show();
  } catch (const RunError&) {
  } catch (const RunEnd&) {
  }
}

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

void closeRun() {
  const ConsoleDevice& device = consoleDevice();
  throw RunEnd{RunEnd::Why::ConsoleClosed, device.closingSignal ? device.closingSignal() : 0};
}

void interruptRun() { throw RunEnd{RunEnd::Why::Interrupted, SIGINT}; }

void addEndAction(std::function<void()> action) { endActions().push_back(std::move(action)); }
void addWaitAction(std::function<void()> action) { waitActions().push_back(std::move(action)); }

void performWaitActions() {
  for (auto& action : waitActions()) action();
}

int runToEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunError& error) {
    report([&] { showErrorReport(error); });
  } catch (const RunEnd& end) {
    if (end.why == RunEnd::Why::Interrupted) report(showInterruptionReport);
  } catch (const std::bad_alloc&) {
    // A text or file buffer that cannot grow: out of memory, like the grid.
    RunError memory;
    memory.code = ErrorCode::OutOfMemory;
    report([&] { showErrorReport(memory); });
  }
  finishRun();
  return 0;
}

}  // namespace mesh
