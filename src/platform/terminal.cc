// Standard input and output as the console's device.
//
// Escape sequences written: none. Standard input that is not a terminal is
// read as lines; standard output gets the console's bytes (converted to the
// locale's character set), the BEL of a beep, and nothing else.
//
// Signals: the handlers only store into sig_atomic_t flags. They are installed
// without SA_RESTART, and every wait for input blocks the three signals while
// it tests the flags and unblocks them only inside ppoll, so a signal that
// arrives just before a wait is not lost and one during the wait ends it at once.
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

bool writeConsoleBytes(std::string_view sjis) {
  static std::string carry;
  std::string& out = outputBuffer();
  out.clear();
  toConsoleCharset(sjis, carry, out);
  return writeUnlessClosed(STDOUT_FILENO, out, &closeSignal);
}

bool ringBell() { return writeUnlessClosed(STDOUT_FILENO, "\a", &closeSignal); }

void restoreTerminal() {}

}  // namespace mesh
