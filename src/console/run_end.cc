#include "console/run_end.h"

#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/error_texts.h"
#include "console/texts.h"

namespace mesh {
namespace {

/// The detail of an out-of-memory error that no operation raised itself.
constexpr uint16_t kDetailBufferMemory = 0xFF01;

std::vector<std::function<void()>>& endActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

std::vector<std::function<void()>>& waitActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

/// Fills a report format: %s, %u and %d take the next argument in turn.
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

void showErrorReport(const RunError& error) {
  writeText(fillFormat(text::errorReportFormat,
                       {text::moduleName, std::to_string(currentLocation()), std::to_string(error.code)}));
  std::string description = errorDescription(error.code, error.file);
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

void errorStop(int code, uint16_t detail, std::string_view file) {
  throw RunError{code, detail, std::string(file)};
}

void endRun() { throw RunEnd{RunEnd::Why::Normal}; }
void closeRun() { throw RunEnd{RunEnd::Why::ConsoleClosed}; }
void interruptRun() { throw RunEnd{RunEnd::Why::Interrupted}; }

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
    report([] { showErrorReport(RunError{7, kDetailBufferMemory, {}}); });
  }
  finishRun();
  return 0;
}

}  // namespace mesh
