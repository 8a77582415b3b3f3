#include "console/console.h"

#include <algorithm>
#include <cassert>

#include "console/run_end.h"
#include "platform/encoding.h"

namespace mesh {

namespace detail {
StepState steps;
}  // namespace detail

namespace {

constexpr char kBlank = ' ';

struct ConsoleState {
  ConsoleModel model;
  ConsoleDevice device;
  bool trailNext = false;  ///< the byte placed last was the lead byte of a double-byte character
  bool gone = false;       ///< the device refused bytes: nothing more is written
  std::string out;         ///< the bytes of one write, reused
  bool holding = false;    ///< the device's bytes are collected in `held`
  std::string held;
};

ConsoleState& state() {
  static ConsoleState console;
  return console;
}

void clearLine(ConsoleModel& model, int line) { model.cells[line].fill(kBlank); }

/// The cursor goes one line down; below the last line the text area scrolls up.
void nextLine(ConsoleModel& model) {
  if (model.line + 1 < kConsoleHeight) {
    ++model.line;
    return;
  }
  std::move(model.cells.begin() + 1, model.cells.end(), model.cells.begin());
  clearLine(model, kConsoleHeight - 1);
}

void emit(ConsoleState& console) {
  if (console.out.empty()) return;
  if (console.holding) {
    console.held += console.out;
    return;
  }
  if (!console.device.emit || !console.device.emit(console.out)) {
    console.gone = true;
    closeRun();
  }
}

}  // namespace

void openConsole(ConsoleDevice device) {
  ConsoleState& console = state();
  console.device = std::move(device);
  console.model.line = 0;
  console.model.column = 0;
  for (int line = 0; line < kConsoleHeight; ++line) clearLine(console.model, line);
  console.trailNext = false;
  console.gone = false;
  console.holding = false;
  console.held.clear();
  detail::steps = detail::StepState{};
}

const ConsoleModel& consoleModel() { return state().model; }

char shownByte(char c, bool keepReturn, bool keepFeed) {
  const auto byte = static_cast<unsigned char>(c);
  const bool kept = (keepFeed && byte == '\n') || (keepReturn && byte == '\r');
  return (byte < 0x20 && !kept) || byte == 0x7F ? '?' : c;
}

ConsoleDevice& consoleDevice() { return state().device; }

namespace {

/// Places `bytes` at the cursor and leaves in `out` what the device is to get.
void placeText(ConsoleState& console, std::string_view bytes) {
  if (console.gone) closeRun();
  ConsoleModel& model = console.model;
  std::string& out = console.out;
  out.clear();
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      model.column = 0;
      console.trailNext = false;
    } else if (byte == '\n') {
      nextLine(model);
      console.trailNext = false;
    } else if (console.trailNext) {
      // The lead byte stood at column 78 or before: its trail byte always fits.
      model.cells[model.line][model.column++] = c;
      console.trailNext = false;
    } else {
      const bool lead = isShiftJisLead(byte);
      if (model.column >= kConsoleWidth || (lead && model.column == kConsoleWidth - 1)) {
        // Past the right edge, or a double-byte character that would be cut
        // there: the next line. The device gets the same line break.
        model.column = 0;
        nextLine(model);
        out += "\r\n";
      }
      model.cells[model.line][model.column++] = c;
      console.trailNext = lead;
    }
    out += shownByte(c, true);
  }
}

}  // namespace

void writeText(std::string_view bytes) {
  ConsoleState& console = state();
  placeText(console, bytes);
  emit(console);
}

void writeEchoedText(std::string_view bytes) {
  ConsoleState& console = state();
  placeText(console, bytes);
  console.out.clear();
}

int column() { return state().model.column; }
int lineWidth() { return kConsoleWidth; }

void beep() {
  ConsoleDevice& device = state().device;
  if (device.beep) device.beep();
}

void moveCursor(int line, int toColumn) {
  ConsoleState& console = state();
  if (console.gone) closeRun();
  assert(line >= 0 && line < kConsoleHeight && toColumn >= 0 && toColumn <= kConsoleWidth);
  ConsoleModel& model = console.model;
  console.trailNext = false;
  if (line == model.line && toColumn == model.column) return;
  console.out.clear();
  if (console.device.cursorMotion) console.device.cursorMotion(console.out, line - model.line, toColumn);
  model.line = line;
  model.column = toColumn;
  emit(console);
}

void holdOutput() { state().holding = true; }

void releaseOutput() {
  ConsoleState& console = state();
  console.holding = false;
  console.out.swap(console.held);
  console.held.clear();
  emit(console);
}

void waitForKey() {
  performWaitActions();
  ConsoleDevice& device = state().device;
  if (device.unattended) return;
  if (device.discardTypeAhead) device.discardTypeAhead();
  Awaiting awaiting(device);
  for (;;) {
    Key key = device.readKey ? device.readKey() : Key{KeyKind::Closed, {}};
    if (key.kind == KeyKind::Closed) closeRun();
    // Keys that give neither a character nor a cursor or editing movement do not count.
    if (key.kind != KeyKind::Ignored) return;
  }
}

namespace detail {

void takeInEvents() {
  steps.countdown = kCountAfterTakeIn;  // the next ten steps only count (see checkEvents)
  ConsoleDevice& device = state().device;
  if (!device.takeEvents || (device.signalEventsOnly && !consoleSignalPending())) return;
  ConsoleEvents events = device.takeEvents();
  if (events.closed) closeRun();
  if (events.interrupted) raiseInterruption();
}

namespace {

/// Clears a pending interruption and gives back the count it held at 0;
/// whether one was pending.
bool releaseInterruption() {
  if (!steps.interruption) return false;
  steps.interruption = false;
  steps.countdown = steps.counted;
  return true;
}

}  // namespace

void countedOut() {
  // The count as it stood before this step, had no interruption held it.
  const bool pending = releaseInterruption();
  if (!pending) steps.countdown = 0;
  if (steps.countdown == 0) {
    takeInEvents();
  } else {
    --steps.countdown;
  }
  if (pending || steps.interruption) stopForInterruption();
}

void stopForInterruption() {
  releaseInterruption();
  interruptRun();
}

}  // namespace detail

bool stepsMaySkip() {
  const ConsoleDevice& device = state().device;
  return (!device.takeEvents || device.takeInsMayWait) && !consoleSignalPending() && !detail::steps.interruption;
}

void takeInEventsNow() {
  ConsoleDevice& device = state().device;
  const ConsoleEvents events = device.takeEvents ? device.takeEvents() : ConsoleEvents{};
  if (events.closed) closeRun();
  if (events.interrupted || detail::steps.interruption) detail::stopForInterruption();
}

void stopForSignal() {
  takeInEventsNow();
  detail::stopForInterruption();
}

}  // namespace mesh
