#pragma once
// The console: an 80 x 24 text area of Shift_JIS bytes with a cursor, the
// events it takes in (interruption, closing) and the key waits. The model
// counts bytes; where its bytes go (a pipe, a terminal, memory in tests) is the
// ConsoleDevice's business.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace mesh {

inline constexpr int kConsoleWidth = 80;
inline constexpr int kConsoleHeight = 24;

/// One key, as the line editor sees it.
enum class KeyKind {
  Character,      ///< `bytes` holds one Shift_JIS character (1 or 2 bytes)
  Enter,
  Backspace,
  Delete,
  ClearToEnd,     ///< Ctrl+E
  ClearAll,       ///< Shift+Home
  Left,
  Right,
  Home,
  End,
  Insert,
  Interrupt,      ///< Ctrl+C
  InterruptLine,  ///< Ctrl+X
  Refused,        ///< a character that cannot be taken (not in CP932): beep
  Ignored,        ///< a key that gives neither a character nor a movement (F5 and the like)
  Closed,         ///< the console has gone away
  /// A key the line editor does not use but that ends a key wait: another
  /// control character, Escape, Up, Down, Page Up, Page Down.
  Other,
};
struct Key {
  KeyKind kind = KeyKind::Ignored;
  std::string bytes;
};

/// A whole line read from a console that is not a terminal.
struct InputLine {
  enum class Status { Line, Closed, Interrupted };
  Status status = Status::Closed;
  std::string bytes;      ///< Shift_JIS, without the line end
  bool refused = false;   ///< some character could not be converted and was left out
};

/// What the devices report when the console takes in its events.
struct ConsoleEvents {
  bool interrupted = false;
  bool closed = false;
};

/// Where the console's bytes go and its keys come from.
struct ConsoleDevice {
  bool keyByKey = false;  ///< entries are typed through the line editor (a terminal)
  /// Nobody answers (the command line): no acknowledgement is asked for and
  /// no key is awaited; the reports leave out their key request.
  bool unattended = false;
  /// A whole typed line, its line end included, is on the screen already:
  /// the terminal echoed it as it was typed.
  bool echoesLines = false;
  /// Shift_JIS bytes for the screen; false when the console has gone away.
  std::function<bool(std::string_view)> emit;
  std::function<void()> beep;
  std::function<InputLine()> readLine;
  std::function<Key()> readKey;
  /// Drops what was typed before a wait.
  std::function<void()> discardTypeAhead;
  /// true while an entry or a key is awaited (a terminal turns the interrupt key into a key).
  std::function<void(bool)> awaiting;
  std::function<ConsoleEvents()> takeEvents;
  /// takeEvents reports the console's signals and nothing else: a take-in
  /// while none is pending need not ask (the steps take in very often).
  bool signalEventsOnly = false;
  /// Its events come from outside the run (signals, keys typed, a console
  /// that has gone) and what its take-ins write may wait: a stretch of steps
  /// may pass without them, as if the events had come just after it (see
  /// stepsMaySkip). Not so for a console whose events follow the run's own
  /// take-ins (the tests' console in memory).
  bool takeInsMayWait = false;
  /// Called once at the end of the run (a terminal restores its modes).
  std::function<void()> close;
  /// The signal that closed the console (SIGTERM, SIGHUP); 0 or none: it went
  /// away by itself (the end of input, an output that is gone).
  std::function<int()> closingSignal;
  /// Appends the bytes that move the screen's cursor `lines` down (up when
  /// negative) and to `column`; none: there is no cursor to move (memory).
  std::function<void(std::string& out, int lines, int column)> cursorMotion;
};

/// The console's model of its text area.
struct ConsoleModel {
  std::array<std::array<char, kConsoleWidth>, kConsoleHeight> cells{};
  int line = 0;
  int column = 0;  ///< 0 to 80; 80 right after a write that ends at the right edge
};

/// Marks a wait for the user (an entry or a key) on the device for as long as
/// it lives, however the wait ends.
struct Awaiting {
  explicit Awaiting(ConsoleDevice& device) : device(device) {
    if (device.awaiting) device.awaiting(true);
  }
  ~Awaiting() {
    if (device.awaiting) device.awaiting(false);
  }
  ConsoleDevice& device;
};

/// Opens the console on `device` (also resets the count of steps to the next
/// take-in of events, the interruption flag and the location number).
void openConsole(ConsoleDevice device);
const ConsoleModel& consoleModel();
ConsoleDevice& consoleDevice();

/// What a screen is shown for a byte of text: a control byte (below 0x20, or
/// 0x7F) comes from what the run was given (a sheet name on the medium, an
/// argument, the name the program was started as) and must not drive the
/// screen, so it leaves as "?", one column, as the model counts it. LF is kept where `keepFeed`, and CR where
/// `keepReturn` (the console's own line ends; a line on standard error has no
/// CR, a window's title neither). The console's device, standard error and
/// the title all show their bytes through this.
char shownByte(char c, bool keepReturn, bool keepFeed = true);

/// Writes Shift_JIS bytes at the cursor.
void writeText(std::string_view bytes);
/// Places bytes at the cursor that the screen shows already (a terminal's own
/// echo of a typed line): the model counts them, the device gets nothing.
void writeEchoedText(std::string_view bytes);
int column();
int lineWidth();
/// Rings the bell (a sound, not a console byte).
void beep();

/// Discards what was typed before, then waits for one new key (at once when unattended).
void waitForKey();

namespace detail {
/// What every step touches; kept inline so that a step costs no call.
struct StepState {
  /// Calls left before the next take-in of events. While an interruption is
  /// pending it is held at 0, so that the next step's count alone sends it the
  /// long way, and the count itself waits in `counted`.
  int countdown = 0;
  bool interruption = false;  ///< the pending interruption
  int counted = 0;
  unsigned location = 0;      ///< the location number of the step begun last
};
extern StepState steps;
/// The countdown a take-in restarts: the next ten steps only count, the
/// eleventh takes in again.
inline constexpr int kCountAfterTakeIn = 10;
/// Takes in the device's events and restarts the countdown.
void takeInEvents();
/// A step whose count fell below 0: takes in the events when they are due,
/// then stops for a pending interruption.
void countedOut();
/// Clears the pending interruption and ends the run through its report.
[[noreturn]] void stopForInterruption();
}  // namespace detail

/// Called at the start of every step of the run: takes in the events at every
/// eleventh call and reports a pending interruption. Taking the events in is a
/// call to the device (the signal flags and, on a terminal, the keys typed
/// meanwhile), while a step of a pass is a few bytes of work: at every eleventh
/// step it costs a pass of hundreds of thousands of steps next to nothing, and
/// a close or an interruption still ends the run within eleven steps. A
/// pending interruption is found at every step: raising it holds the count
/// at 0, so that a step costs one count and its test.
inline void checkEvents() {
  if (--detail::steps.countdown < 0) [[unlikely]] detail::countedOut();
}
/// The location number a report shows when the run ends: that of the step begun last.
inline void setLocation(unsigned location) { detail::steps.location = location; }
inline unsigned currentLocation() { return detail::steps.location; }
/// The start of a step, the stretch of the run up to the next beginStep:
/// checkEvents, then setLocation with the step's own fixed location number
/// (the whole model: docs/design.md).
inline void beginStep(unsigned location) {
  checkEvents();
  setLocation(location);
}

/// The countdown of the steps, held by a pass's loop for as long as it lives
/// so that the loop's steps count in a register: counted in memory, every
/// step would wait for the store of the step before. Within its life every
/// step begins through it (beginStep(held, ...)); a call that begins steps
/// of its own is lent the count (withStepsLent). Whatever ends its life, the
/// count goes back.
struct HeldSteps {
  int left = detail::steps.countdown;
  bool holding = true;  ///< false while the count is lent
  HeldSteps() = default;
  HeldSteps(const HeldSteps&) = delete;
  HeldSteps& operator=(const HeldSteps&) = delete;
  ~HeldSteps() {
    if (holding) detail::steps.countdown = left;
  }
};
/// Lends `held`'s count to `call`, which may begin steps of its own.
template <typename Call>
void withStepsLent(HeldSteps& held, Call&& call) {
  detail::steps.countdown = held.left;
  held.holding = false;
  call();
  held.left = detail::steps.countdown;
  held.holding = true;
}
/// beginStep on the count that `held` holds.
inline void beginStep(HeldSteps& held, unsigned location) {
  if (--held.left < 0) [[unlikely]]
    withStepsLent(held, [] { detail::countedOut(); });
  setLocation(location);
}

/// Whether a pass may begin a stretch of steps at once (skipSteps): the
/// device's take-ins may wait (ConsoleDevice::takeInsMayWait), no signal is
/// up and no interruption waits. The take-ins among those steps are left
/// out: a signal or a key that comes during the stretch is found at the first
/// take-in after it, as if it had come just after. The stretch must make no
/// system call (a read, a write): a signal that such a call meets is found at
/// the take-in its own step comes to, so a stretch only begins once the flags
/// are down.
bool stepsMaySkip();
/// `count` steps begun at once on `held`'s count, the last of them at
/// `location`: the count stands where as many beginStep calls leave it, as if
/// their take-ins had found nothing. Only while stepsMaySkip() holds.
inline void skipSteps(HeldSteps& held, int count, unsigned location) {
  constexpr int kCycle = detail::kCountAfterTakeIn + 1;
  held.left -= count;
  // Each step below 0 took in and restarted the count at kCountAfterTakeIn.
  if (held.left < 0) held.left = detail::kCountAfterTakeIn - (-held.left - 1) % kCycle;
  setLocation(location);
}

/// Puts the interruption flag up (a device found the interruption key).
inline void raiseInterruption() {
  if (detail::steps.interruption) return;
  detail::steps.interruption = true;
  detail::steps.counted = detail::steps.countdown;
  detail::steps.countdown = 0;
}

/// Takes in the console's events at once, outside the count of the steps: a
/// close or an interruption found (or pending) ends the run now. For a moment
/// that must not pass while a signal waits, such as keeping a file that is to
/// exist only after a complete conversion.
void takeInEventsNow();
/// Between the blocks of one long read (a field or line that runs on for
/// megabytes, within one step): a pending signal is taken in at once, as
/// takeInEventsNow does. Else only the signal flags are tested: the count of
/// the steps goes on untouched, so that normal input reads exactly as it did.
inline void takeInPendingSignals() {
  if (consoleSignalPending()) takeInEventsNow();
}
/// A system call could not finish because one of the console's signals came:
/// takes in the events at once and ends the run as a closed console when
/// they say so, else as an interruption. Does not return.
[[noreturn]] void stopForSignal();

/// Moves the cursor to `line` (0 to 23) and `toColumn` (0 to 80) without
/// writing, as the line editor does within its entry; the device gets the motion.
void moveCursor(int line, int toColumn);
/// Collects the device's bytes of the following writes and moves until
/// releaseOutput, which hands them over at once: a redraw in one piece.
void holdOutput();
void releaseOutput();

}  // namespace mesh
