#pragma once
// Standard input and output as the console's device: reading typed lines or
// keys, writing the console's bytes, and the signals that stand for the
// interruption key and for the console being closed. Standard input that is
// not a terminal, or a terminal in its own line mode, is read as plain lines
// and no cursor motion is written: the output gets the console's bytes, the
// BEL of a beep, and the window's title sequence where standard output is a
// terminal that can show it. A terminal that is the console's screen is read
// key by key in the run's own modes. The modes of a terminal are put back at
// every end of the run.
#include <string>
#include <string_view>

namespace mesh {

/// What the signal handlers have seen since the last look.
struct TerminalSignals {
  bool interrupted = false;  ///< SIGINT: the interruption key
  bool closed = false;       ///< SIGTERM or SIGHUP: the console has been closed
};

/// SIGINT and SIGTERM/SIGHUP set flags (no SA_RESTART, so a blocked read
/// returns at once); one that was ignored when the program started stays
/// ignored (nohup, a background job). SIGPIPE is ignored, a gone output is
/// seen as EPIPE.
void installSignalHandlers();
/// Takes the pending signals: the interruption is cleared, a close stays.
TerminalSignals takeSignals();
/// Whether SIGINT has arrived and not been taken, or SIGTERM or SIGHUP has
/// arrived: a system call that one of them interrupted must not be repeated.
bool consoleSignalPending();
/// SIGTERM or SIGHUP once one of them has closed the console, else 0.
int closingSignal();

bool standardInputIsTerminal();
bool standardOutputIsTerminal();
bool standardErrorIsTerminal();
/// The width of the terminal on standard output; 0 when it reports none.
int standardOutputColumns();
/// TERM is unset, empty or "dumb": a terminal that takes no escape sequence.
bool terminalTypeIsDumb();

/// How a write to standard output ended.
enum class OutputStatus {
  Written,
  Gone,         ///< the console has been closed (SIGTERM, SIGHUP), or the far end has gone
  Interrupted,  ///< SIGINT while the output had no room: the bytes left were not written
};

enum class InputStatus {
  Data,
  Closed,       ///< end of input, or the console closed (SIGTERM, SIGHUP)
  Interrupted,  ///< SIGINT while waiting
};
struct InputRead {
  InputStatus status = InputStatus::Closed;
  std::string bytes;  ///< in the locale's character set
};

/// One line of standard input: LF ends it, a CR before the LF is dropped. A
/// last line without its LF was never sent: it reads as the end of input.
/// Bytes beyond kLineKeep of one line are dropped.
InputRead readInputLine();
inline constexpr size_t kLineKeep = 4096;
/// What standard input has to give now: at least one byte, waited for.
InputRead readInputBytes();

/// Writes Shift_JIS console bytes to standard output in the locale's
/// character set. A write that finds no room waits for it (a pipe that is not
/// read) until a signal ends the wait; once the interruption has been taken,
/// the run is ending, and a wait longer than kReportRoomMs counts as the
/// output gone: the interruption report cannot hold up the end. On a pipe or
/// a regular file the bytes may be gathered and written later in one piece,
/// where nothing can tell (terminal.cc says when): the status is that of a
/// write of their own.
OutputStatus writeConsoleBytes(std::string_view sjis);
/// Writes the console's gathered bytes now: before a read, before standard
/// error, at the end of the run. Never waits for room (the bytes had it when
/// they came), also after a close by signal. A failure shows as the output
/// gone at the next console write.
void writeGatheredConsoleBytes();
/// At a take-in of events: writes a whole line that has waited long enough,
/// so that a reader sees the progress while a pass works.
void writeDueConsoleBytes();
/// Every byte of `bytes` to `fd` (standard error, say), after the console's
/// gathered bytes; false when they could not all go.
bool writeAll(int fd, std::string_view bytes);
inline constexpr int kReportRoomMs = 250;
/// Rings the bell: BEL on standard output, outside the console's text.
OutputStatus ringBell();

/// Saves the modes of the terminal on standard input (once) and sets the run's
/// for whole lines: the terminal's own line editing and echo, the interrupt key
/// raising SIGINT, no suspend or quit character. Restored as enterRawMode's are.
/// false when standard input is not a terminal or its modes cannot be set.
bool enterLineMode();
/// Saves the modes of the terminal on standard input (once) and sets the run's:
/// no echo, each key as it is typed (VMIN 1, VTIME 0), CR kept as CR, no flow
/// control, no suspend or quit character, the interrupt key raising SIGINT,
/// and the output unprocessed (the console writes its own CR LF).
/// An exit restores the saved modes as well (atexit). false when standard input
/// is not a terminal or its modes cannot be set.
bool enterRawMode();
/// The interrupt key raises SIGINT (`on`, while the run works) or arrives as
/// the byte 0x03 (while an entry or a key is awaited).
void setInterruptKeySignals(bool on);
/// Puts the terminal back as it was found (nothing to do for a pipe).
void restoreTerminal();

/// Drops the keys typed and not yet read; false when the terminal has gone.
bool discardInput();
/// Drops the keys typed while the run works, by reading them (at most every
/// 20 ms); false when the terminal has gone.
bool dropTypedKeys();
/// Whether a byte of standard input can be read now or arrives within
/// `milliseconds` (the rest of a key's escape sequence).
bool inputArrivesWithin(int milliseconds);

/// Appends the bytes that move a terminal's cursor `lines` down (up when
/// negative) and to `column` of that line.
void appendCursorMotion(std::string& out, int lines, int column);
/// Sets the title of the terminal's window to Shift_JIS bytes without a
/// control byte, in the locale's character set as the console's bytes are;
/// false when the output has gone.
bool setTerminalTitle(std::string_view sjis);

}  // namespace mesh
