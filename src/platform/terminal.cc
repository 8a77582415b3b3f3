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
//   ESC ] 0 ; t BEL   (OSC 0) the window's title t, once at the start
//   CR                the cursor to column 0 (before every cursor motion)
//   ESC [ n A         (CUU) the cursor n lines up
//   ESC [ n B         (CUD) the cursor n lines down
//   ESC [ n C         (CUF) the cursor n columns right
// A motion goes back to column 0 first, so that it works alike on a terminal
// of exactly 80 columns (whose cursor waits on the last column after a write
// to the edge) and on a wider one.
//
// Signals: the handlers only store into sig_atomic_t flags. They are installed
// without SA_RESTART, and every wait for input blocks the three signals while
// it tests the flags and unblocks them only inside ppoll, so a signal that
// arrives just before a wait is not lost and one during the wait ends it at once.
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/encoding.h"

namespace mesh {
namespace {

volatile std::sig_atomic_t interruptSignal = 0;
volatile std::sig_atomic_t closeSignal = 0;

extern "C" void onInterrupt(int) { interruptSignal = 1; }
extern "C" void onClose(int) { closeSignal = 1; }

void setHandler(int signal, void (*handler)(int)) {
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

/// Waits until `fd` can be read or a console signal is pending.
InputStatus waitForInput(int fd) {
  const sigset_t block = consoleSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &block, &previous);
  InputStatus status = InputStatus::Data;
  for (;;) {
    if (closeSignal) {
      status = InputStatus::Closed;
      break;
    }
    if (interruptSignal) {
      interruptSignal = 0;
      status = InputStatus::Interrupted;
      break;
    }
    pollfd request{fd, POLLIN, 0};
    int ready = ppoll(&request, 1, nullptr, &previous);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) {
      status = InputStatus::Closed;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return status;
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

/// write(2) until every byte is out; gives up once `closed` is set, also when
/// a full pipe held the write up (the signal ends the blocked write).
bool writeUnlessClosed(int fd, std::string_view bytes, const volatile std::sig_atomic_t* closed) {
  while (!bytes.empty()) {
    if (closed && *closed) return false;
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      pollfd request{fd, POLLOUT, 0};
      poll(&request, 1, -1);
      continue;
    }
    return false;  // EPIPE, EIO: the reader has gone; anything else: nowhere to write
  }
  return true;
}

std::string& outputBuffer() {
  static std::string buffer;
  return buffer;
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
    taken.interrupted = true;
  }
  taken.closed = closeSignal != 0;
  return taken;
}

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int standardOutputColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool terminalTypeIsDumb() {
  const char* type = std::getenv("TERM");
  return type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0;
}

bool writeAll(int fd, std::string_view bytes) { return writeUnlessClosed(fd, bytes, nullptr); }

InputRead readInputLine() {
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

InputRead readInputByte() {
  InputRead key;
  key.status = fillInput();
  if (key.status == InputStatus::Data) key.bytes.assign(1, input.block[input.start++]);
  return key;
}

InputRead readInputBytes() {
  InputRead bytes;
  bytes.status = fillInput();
  if (bytes.status == InputStatus::Data) {
    bytes.bytes.assign(input.block + input.start, input.end - input.start);
    input.start = input.end;
  }
  return bytes;
}

bool writeConsoleBytes(std::string_view sjis) {
  static std::string carry;
  std::string& out = outputBuffer();
  out.clear();
  toConsoleCharset(sjis, carry, out);
  return writeUnlessClosed(STDOUT_FILENO, out, &closeSignal);
}

bool ringBell() { return writeUnlessClosed(STDOUT_FILENO, "\a", &closeSignal); }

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
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const long elapsedMs = (now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000;
  if (elapsedMs < 20 && elapsedMs >= 0) return true;
  last = now;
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

bool setTerminalTitle(std::string_view title) {
  std::string sequence = "\x1b]0;";
  sequence += title;
  sequence += '\a';
  return writeUnlessClosed(STDOUT_FILENO, sequence, &closeSignal);
}

}  // namespace mesh
