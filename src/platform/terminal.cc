// Standard input and output as the console's device.
//
// Standard input that is not a terminal is read as lines, and so is a
// terminal in its own line mode (see enterLineMode); standard output gets the
// console's bytes (converted to the locale's character set), the BEL of a
// beep, and nothing else.
//
// A terminal that is the console's screen is read key by key in the run's
// modes (see enterRawMode), and its output gets these sequences besides the
// console's bytes:
//   BEL               a beep
//   ESC ] 0 ; t BEL   (OSC 0) the window's title t, once at the start (no
//                     control byte in t: the console's filter has made them "?")
//   CR                the cursor to column 0 (before every cursor motion)
//   ESC [ n A         (CUU) the cursor n lines up
//   ESC [ n B         (CUD) the cursor n lines down
//   ESC [ n C         (CUF) the cursor n columns right
// A motion goes back to column 0 first, so that it works alike on a terminal
// of exactly 80 columns (whose cursor waits on the last column after a write
// to the edge) and on a wider one.
//
// Signals: the handlers only store into sig_atomic_t flags. They are installed
// without SA_RESTART, and every wait (for input, or for room to write the
// output) blocks the three signals while it tests the flags and unblocks them
// only inside ppoll, so a signal that arrives just before a wait is not lost
// and one during the wait ends it at once. A write is only begun where ppoll
// has found room for it (one PIPE_BUF at a time), so it does not wait itself.
//
// Gathering: a progress item is a few bytes, and a write of its own for each
// would cost the run more than its work. On a pipe or a regular file the
// console's bytes are gathered and written in one piece, but only where that
// changes nothing a reader, the run or its outcome can tell:
//   - every console write still looks at the output when it comes, as a
//     write of its own would: a close by signal, a pipe whose reader has gone
//     (poll says POLLERR) or that is full (the bytes then go as before,
//     waiting for room) end or hold it at that very write;
//   - a regular file gathers only what is sure to fit: no file size limit and
//     far more free room than the run writes while bytes wait (kRoomAhead),
//     on a file system in the kernel (FUSE may fail any write). Anywhere else
//     (a terminal, a device, a socket) every write goes at once;
//   - at most PIPE_BUF bytes wait, so that the room a pipe had when they came
//     still holds them all: writing them never waits, whatever signal is due;
//   - they are written before every read of standard input, before anything
//     on standard error, at the end of the run (after a close by signal too:
//     they came before it), at a line end and at a take-in of events once a
//     line has waited kLineDelayMs, and when PIPE_BUF would be passed. A write
//     of them that fails outside a console write shows at the next one, as
//     the failure of that write would.
#include "platform/terminal.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "platform/encoding.h"

namespace mesh {
namespace {

volatile std::sig_atomic_t interruptSignal = 0;
volatile std::sig_atomic_t closeSignal = 0;  ///< the signal that closed the console

extern "C" void onInterrupt(int) { interruptSignal = 1; }
extern "C" void onClose(int signal) {
  if (closeSignal == 0) closeSignal = signal;
}

/// The interruption has been taken: the run is ending, and no write may wait
/// longer than kReportRoomMs for room.
bool interruptionTaken = false;

/// Catches `signal`, unless it was ignored when the program started: a shell
/// ignores SIGINT for a background job, nohup SIGHUP, and the program's
/// caller means it to pass unseen.
void setHandler(int signal, void (*handler)(int)) {
  struct sigaction found {};
  if (sigaction(signal, nullptr, &found) == 0 && !(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns EINTR
  sigaction(signal, &action, nullptr);
}

sigset_t consoleSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

/// How a wait on a descriptor ended.
enum class WaitEnd { Ready, Closed, Interrupted, Failed };

/// Waits until `fd` is ready for `events` or a console signal is pending (the
/// interruption is taken then); with a `limit`, Failed once it has passed.
WaitEnd waitOn(int fd, short events, const timespec* limit) {
  const sigset_t block = consoleSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &block, &previous);
  WaitEnd end = WaitEnd::Ready;
  for (;;) {
    if (closeSignal) {
      end = WaitEnd::Closed;
      break;
    }
    if (interruptSignal) {
      interruptSignal = 0;
      interruptionTaken = true;
      end = WaitEnd::Interrupted;
      break;
    }
    pollfd request{fd, events, 0};
    int ready = ppoll(&request, 1, limit, &previous);
    if (ready > 0) break;
    if (ready == 0 || errno != EINTR) {
      end = WaitEnd::Failed;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return end;
}

/// Waits until `fd` can be read or a console signal is pending.
InputStatus waitForInput(int fd) {
  switch (waitOn(fd, POLLIN, nullptr)) {
    case WaitEnd::Ready:
      return InputStatus::Data;
    case WaitEnd::Interrupted:
      return InputStatus::Interrupted;
    case WaitEnd::Closed:
    case WaitEnd::Failed:
      break;
  }
  return InputStatus::Closed;
}

/// Whether `fd` can be read within `milliseconds`; a console signal ends the
/// wait early (false), and the next wait reports it.
bool readableWithin(int fd, int milliseconds) {
  const sigset_t block = consoleSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &block, &previous);
  bool readable = false;
  if (!closeSignal && !interruptSignal) {
    pollfd request{fd, POLLIN, 0};
    timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    readable = ppoll(&request, 1, &timeout, &previous) > 0;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return readable;
}

/// Standard input read ahead in blocks; only this process reads it.
struct InputBuffer {
  char block[4096];
  size_t start = 0;
  size_t end = 0;
  bool atEnd = false;
};
InputBuffer input;

/// Refills the input buffer once it is used up; Data when bytes are there.
InputStatus fillInput() {
  if (input.start < input.end) return InputStatus::Data;
  if (input.atEnd) return InputStatus::Closed;
  for (;;) {
    InputStatus status = waitForInput(STDIN_FILENO);
    if (status != InputStatus::Data) return status;
    ssize_t got = read(STDIN_FILENO, input.block, sizeof input.block);
    if (got > 0) {
      input.start = 0;
      input.end = static_cast<size_t>(got);
      return InputStatus::Data;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    input.atEnd = true;
    return InputStatus::Closed;
  }
}

/// Whether `fd` has room for a write now.
bool roomNow(int fd) {
  pollfd request{fd, POLLOUT, 0};
  return poll(&request, 1, 0) > 0;
}

/// Waits until `fd` has room for a write or a console signal ends the wait;
/// once the interruption has been taken, at most kReportRoomMs.
OutputStatus waitForRoom(int fd) {
  const timespec limit{kReportRoomMs / 1000, (kReportRoomMs % 1000) * 1000000L};
  switch (waitOn(fd, POLLOUT, interruptionTaken ? &limit : nullptr)) {
    case WaitEnd::Ready:
      return OutputStatus::Written;
    case WaitEnd::Interrupted:
      return OutputStatus::Interrupted;
    case WaitEnd::Closed:
    case WaitEnd::Failed:
      break;
  }
  return OutputStatus::Gone;
}

/// write(2) until every byte is out; gives up once the console has been
/// closed, and when SIGINT comes while there is no room. Each write is begun
/// only where there is room for it, so that no signal can come too late to
/// end it.
OutputStatus writeOutput(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (closeSignal) return OutputStatus::Gone;
    if (!roomNow(fd)) {
      OutputStatus waited = waitForRoom(fd);
      if (waited != OutputStatus::Written) return waited;
    }
    ssize_t put = write(fd, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
    if (put >= 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (errno == EINTR || errno == EAGAIN) continue;
    return OutputStatus::Gone;  // EPIPE, EIO: the reader has gone; anything else: nowhere to write
  }
  return OutputStatus::Written;
}

std::string& outputBuffer() {
  static std::string buffer;
  return buffer;
}

/// Free room a regular file's file system must have for the console's bytes
/// to wait: far more than a run writes to its files while they wait (a
/// window's point list, grid and GeoTIFF are some 16 MB together; a mosaic
/// shows nothing before its GeoTIFF is written).
constexpr unsigned long long kRoomAhead = 64ull << 20;
/// How long a whole line may wait before it is written: a reader sees the
/// progress as it comes, and a run of many short lines still costs few writes.
constexpr long kLineDelayMs = 10;
constexpr long kFuseMagic = 0x65735546;

constexpr unsigned kNever = std::numeric_limits<unsigned>::max();
constexpr unsigned kTakeInsBetweenLooks = 64;

/// How standard output takes the console's bytes.
enum class Gathering { None, Pipe, File };

/// The console's bytes that wait, in the locale's character set.
struct GatheredOutput {
  std::string bytes;
  Gathering kind = Gathering::None;  ///< of the output, looked at when the first of `bytes` came
  bool lineWaiting = false;          ///< `bytes` hold a line end
  bool failed = false;               ///< their write failed: the next console write finds the output gone
  /// Take-ins of events until the clock is read for a waiting line: the
  /// events are taken in many times a millisecond. No line waits: never.
  unsigned takeInsToLook = kNever;
  timespec written{};                ///< when they were last written (long ago after a read)
};
GatheredOutput gathered;

/// What standard output is, looked at once: it stays the same all the run long.
Gathering outputKind() {
  static const Gathering kind = [] {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0) return Gathering::None;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return Gathering::None;
    if (S_ISFIFO(st.st_mode)) return Gathering::Pipe;
    return S_ISREG(st.st_mode) ? Gathering::File : Gathering::None;
  }();
  return kind;
}

/// Whether standard output may gather bytes now, and how.
Gathering gatheringNow() {
  const Gathering kind = outputKind();
  if (kind != Gathering::File) return kind;
  rlimit size{};
  if (getrlimit(RLIMIT_FSIZE, &size) != 0 || size.rlim_cur != RLIM_INFINITY) return Gathering::None;
  struct statfs room {};
  if (fstatfs(STDOUT_FILENO, &room) != 0 || room.f_type == kFuseMagic) return Gathering::None;
  const unsigned long long unit = room.f_frsize ? room.f_frsize : room.f_bsize;
  if (static_cast<unsigned long long>(room.f_bavail) * unit < kRoomAhead) return Gathering::None;
  return Gathering::File;
}

/// Every byte to `fd`, a wait for room never longer than a second.
bool writeBounded(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd request{fd, POLLOUT, 0};
    const int ready = poll(&request, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t put = write(fd, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

void dropGathered() {
  gathered.bytes.clear();
  gathered.lineWaiting = false;
  gathered.takeInsToLook = kNever;
}

/// Writes the gathered bytes; false (and `failed`) when they could not all go.
bool writeGathered() {
  if (gathered.bytes.empty()) return !gathered.failed;
  if (!writeBounded(STDOUT_FILENO, gathered.bytes)) gathered.failed = true;
  dropGathered();
  gathered.written = coarseNow();
  return !gathered.failed;
}

/// The console's bytes (or a bell) for standard output, gathered where that
/// changes nothing (see the top of this file), else written at once.
OutputStatus emitOutput(std::string_view bytes) {
  if (bytes.empty()) return OutputStatus::Written;
  if (gathered.failed || closeSignal) return OutputStatus::Gone;
  if (gathered.bytes.size() + bytes.size() > PIPE_BUF && !writeGathered()) return OutputStatus::Gone;
  if (gathered.bytes.empty()) gathered.kind = gatheringNow();
  if (gathered.kind == Gathering::Pipe) {
    // What a write of its own would find now: the reader gone, or no room.
    pollfd request{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&request, 1, 0) < 0) request.revents = 0;
    if (request.revents & POLLERR) {
      dropGathered();
      gathered.failed = true;
      return OutputStatus::Gone;
    }
    if (!(request.revents & POLLOUT)) gathered.kind = Gathering::None;
  }
  if (gathered.kind == Gathering::None || bytes.size() > PIPE_BUF) {
    if (!gathered.bytes.empty()) {
      const OutputStatus status = writeOutput(STDOUT_FILENO, gathered.bytes);
      dropGathered();
      if (status != OutputStatus::Written) return status;
    }
    return writeOutput(STDOUT_FILENO, bytes);
  }
  gathered.bytes.append(bytes);
  if (!gathered.lineWaiting && bytes.find('\n') != std::string_view::npos) {
    gathered.lineWaiting = true;
    gathered.takeInsToLook = kTakeInsBetweenLooks;
  }
  if (gathered.lineWaiting && millisecondsSince(gathered.written) >= kLineDelayMs && !writeGathered()) {
    return OutputStatus::Gone;
  }
  return OutputStatus::Written;
}

/// The terminal's modes as found and as the run sets them.
struct TerminalModes {
  termios saved{};
  termios run{};
  bool restoreDue = false;  ///< the run's modes are set and must be put back
};
TerminalModes modes;

extern "C" void restoreAtExit() { restoreTerminal(); }

void appendNumber(std::string& out, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) out += digits[--count];
}

}  // namespace

void installSignalHandlers() {
  setHandler(SIGINT, onInterrupt);
  setHandler(SIGTERM, onClose);
  setHandler(SIGHUP, onClose);
  signal(SIGPIPE, SIG_IGN);
}

TerminalSignals takeSignals() {
  TerminalSignals taken;
  if (interruptSignal) {
    interruptSignal = 0;
    interruptionTaken = true;
    taken.interrupted = true;
  }
  taken.closed = closeSignal != 0;
  return taken;
}

bool consoleSignalPending() { return interruptSignal != 0 || closeSignal != 0; }

int closingSignal() { return closeSignal; }

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int standardOutputColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool terminalTypeIsDumb() {
  const char* type = std::getenv("TERM");
  return type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0;
}

InputRead readInputLine() {
  writeGatheredConsoleBytes();
  InputRead line;
  bool dropped = false;
  for (;;) {
    InputStatus status = fillInput();
    if (status != InputStatus::Data) {
      // A line cut short by the end of input was never sent.
      line.status = status;
      line.bytes.clear();
      return line;
    }
    const char* from = input.block + input.start;
    const char* lineEnd = static_cast<const char*>(std::memchr(from, '\n', input.end - input.start));
    size_t take = lineEnd ? static_cast<size_t>(lineEnd - from) : input.end - input.start;
    size_t room = kLineKeep - line.bytes.size();
    line.bytes.append(from, std::min(take, room));
    dropped = dropped || take > room;
    input.start += take;
    if (lineEnd) {
      ++input.start;
      if (!dropped && !line.bytes.empty() && line.bytes.back() == '\r') line.bytes.pop_back();
      line.status = InputStatus::Data;
      return line;
    }
  }
}

InputRead readInputBytes() {
  writeGatheredConsoleBytes();
  InputRead bytes;
  bytes.status = fillInput();
  if (bytes.status == InputStatus::Data) {
    bytes.bytes.assign(input.block + input.start, input.end - input.start);
    input.start = input.end;
  }
  return bytes;
}

bool writeAll(int fd, std::string_view bytes) {
  // After the console's bytes that came before, wherever the two go. Also
  // after a close by signal (the last word of the run): but never a wait of
  // more than a second for room, so that a reader that has stopped cannot
  // hold the end of the run.
  writeGatheredConsoleBytes();
  return writeBounded(fd, bytes);
}

OutputStatus writeConsoleBytes(std::string_view sjis) {
  static std::string carry;
  std::string& out = outputBuffer();
  out.clear();
  toConsoleCharset(sjis, carry, out);
  return emitOutput(out);
}

OutputStatus ringBell() { return emitOutput("\a"); }

void writeGatheredConsoleBytes() {
  writeGathered();
  // The line that follows (the answer read, shown back) goes at once.
  gathered.written = timespec{};
}

void writeDueConsoleBytes() {
  if (--gathered.takeInsToLook != 0) return;
  gathered.takeInsToLook = gathered.lineWaiting ? kTakeInsBetweenLooks : kNever;
  if (gathered.lineWaiting && millisecondsSince(gathered.written) >= kLineDelayMs) writeGathered();
}

namespace {

/// Saves the terminal's modes and sets the run's, made from them by `adapt`.
bool setRunModes(void (*adapt)(termios&)) {
  if (modes.restoreDue) return true;
  if (!standardInputIsTerminal() || tcgetattr(STDIN_FILENO, &modes.saved) != 0) return false;
  termios run = modes.saved;
  adapt(run);
  // No key may stop or kill the program and leave the terminal in the run's
  // modes, or the files without their marks.
  run.c_cc[VSUSP] = _POSIX_VDISABLE;
  run.c_cc[VQUIT] = _POSIX_VDISABLE;
#ifdef VDSUSP
  run.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  if (tcsetattr(STDIN_FILENO, TCSANOW, &run) != 0) return false;
  modes.run = run;
  modes.restoreDue = true;
  static const bool registered = std::atexit(restoreAtExit) == 0;
  (void)registered;
  return true;
}

}  // namespace

bool enterRawMode() {
  return setRunModes([](termios& run) {
    // Keys come one by one and unechoed: the line editor shows what is typed.
    run.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    run.c_lflag |= ISIG;
    // CR stays CR (Enter), 8-bit bytes stay whole, Ctrl+S and Ctrl+Q are plain keys.
    run.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    // The console writes its own CR LF: its bytes reach the screen as they are.
    run.c_oflag &= ~OPOST;
    run.c_cc[VMIN] = 1;
    run.c_cc[VTIME] = 0;
  });
}

bool enterLineMode() {
  return setRunModes([](termios& run) {
    // Whole lines, edited and echoed by the terminal itself; Enter ends a line
    // and the echo of its line end starts the next at column 0.
    run.c_lflag |= ICANON | ECHO | ISIG;
    run.c_iflag |= ICRNL;
    run.c_iflag &= ~(INLCR | IGNCR);
    run.c_oflag |= OPOST | ONLCR;
  });
}

void setInterruptKeySignals(bool on) {
  if (!modes.restoreDue) return;
  if (on) modes.run.c_lflag |= ISIG;
  else modes.run.c_lflag &= ~ISIG;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes.run);
}

void restoreTerminal() {
  if (!modes.restoreDue) return;
  modes.restoreDue = false;
  // A terminal that has gone refuses this (EIO); there is nothing left to restore then.
  tcsetattr(STDIN_FILENO, TCSANOW, &modes.saved);
}

bool discardInput() {
  input.start = input.end = 0;
  if (tcflush(STDIN_FILENO, TCIFLUSH) == 0) return true;
  return errno != EIO;  // a hung-up terminal; not a terminal at all is no loss
}

bool dropTypedKeys() {
  // Reading, not flushing: a flush can throw away a Ctrl+C that the terminal
  // has not yet turned into SIGINT. At most every 20 ms, so that a step costs
  // no system call.
  static timespec last{};
  const long elapsedMs = millisecondsSince(last);
  if (elapsedMs < 20 && elapsedMs >= 0) return true;
  last = coarseNow();
  input.start = input.end = 0;
  while (readableWithin(STDIN_FILENO, 0)) {
    char block[256];
    const ssize_t got = read(STDIN_FILENO, block, sizeof block);
    if (got > 0) continue;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    return false;  // end of input or EIO: the terminal has gone
  }
  return true;
}

bool inputArrivesWithin(int milliseconds) {
  if (input.start < input.end || input.atEnd) return true;
  return readableWithin(STDIN_FILENO, milliseconds);
}

void appendCursorMotion(std::string& out, int lines, int column) {
  out += '\r';
  if (lines != 0) {
    out += "\x1b[";
    appendNumber(out, lines < 0 ? -lines : lines);
    out += lines < 0 ? 'A' : 'B';
  }
  if (column > 0) {
    out += "\x1b[";
    appendNumber(out, column);
    out += 'C';
  }
}

bool setTerminalTitle(std::string_view sjis) {
  std::string sequence = "\x1b]0;";
  std::string carry;  // a lead byte at the very end stays out of the title
  toConsoleCharset(sjis, carry, sequence);
  sequence += '\a';
  writeGathered();
  const OutputStatus status = writeOutput(STDOUT_FILENO, sequence);
  if (status == OutputStatus::Interrupted) {
    // Before the run has begun: its first step is to report the interruption.
    interruptSignal = 1;
    interruptionTaken = false;
  }
  return status == OutputStatus::Written;
}

}  // namespace mesh
