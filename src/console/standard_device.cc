// The console's device on standard input and output: a pipe read line by
// line, or a terminal read key by key.
//
// Keys a terminal sends (xterm and VT forms; CSI is ESC [, SS3 is ESC O):
//   CR, LF (CR LF as one)   Enter           0x7F, 0x08   Backspace
//   0x05 (Ctrl+E)           ClearToEnd      0x03 (Ctrl+C)  Interrupt
//   0x18 (Ctrl+X)           InterruptLine   other control bytes: Other
//   CSI C, SS3 C            Right           CSI D, SS3 D   Left
//   CSI H, SS3 H, CSI 1~, CSI 7~            Home
//   CSI F, SS3 F, CSI 4~, CSI 8~            End
//   CSI 2~ Insert   CSI 3~ Delete   CSI 1;2H, CSI 7$ (Shift+Home) ClearAll
//   CSI A/B, SS3 A/B (Up, Down), CSI 5~/6~ (Page Up, Page Down), the other
//   cursor and editing keys with modifiers, ESC alone, ESC x (Alt+x): Other
//   any other complete CSI or SS3 sequence (F5 and the like): Ignored
// ESC alone is told from the start of a sequence by the time the next byte
// takes: a sequence arrives at once, a key typed after Escape does not.
#include "console/standard_device.h"

#include <string>

#include "console/run_end.h"
#include "console/texts.h"
#include "platform/encoding.h"
#include "platform/posix_files.h"
#include "platform/terminal.h"

namespace mesh {
namespace {

/// How long the rest of an escape sequence (or of a character) may take.
constexpr int kSequenceWaitMs = 100;
constexpr size_t kLongestSequence = 32;

constexpr char kEscape = 0x1B;

Key keyOf(KeyKind kind) { return Key{kind, {}}; }

/// A cursor or editing key of a CSI or SS3 sequence: `parameters` and the final byte.
KeyKind sequenceKey(std::string_view parameters, char final) {
  // Letter forms: ESC [ C, ESC [ 1 ; 5 C (with a modifier) and the like.
  if (std::string_view("ABCDHF").find(final) != std::string_view::npos) {
    if (final == 'H' && parameters == "1;2") return KeyKind::ClearAll;
    if (!parameters.empty() && parameters != "1") return KeyKind::Other;
    switch (final) {
      case 'C': return KeyKind::Right;
      case 'D': return KeyKind::Left;
      case 'H': return KeyKind::Home;
      case 'F': return KeyKind::End;
      default: return KeyKind::Other;  // Up, Down
    }
  }
  // Number forms: ESC [ 3 ~; "$" (shifted) and "^" (with Ctrl) end them on rxvt.
  if (final == '~' || final == '$' || final == '^') {
    const size_t semicolon = parameters.find(';');
    const std::string_view number = parameters.substr(0, semicolon);
    if (number.size() != 1 || number[0] < '1' || number[0] > '8') return KeyKind::Ignored;
    const bool plain = final == '~' && semicolon == std::string_view::npos;
    const bool shifted = final == '$' || (final == '~' && parameters.substr(semicolon + 1) == "2");
    switch (number[0]) {
      case '1':
      case '7':
        return plain ? KeyKind::Home : shifted ? KeyKind::ClearAll : KeyKind::Other;
      case '4':
      case '8':
        return plain ? KeyKind::End : KeyKind::Other;
      case '2':
        return plain ? KeyKind::Insert : KeyKind::Other;
      case '3':
        return plain ? KeyKind::Delete : KeyKind::Other;
      default:
        return KeyKind::Other;  // Page Up, Page Down
    }
  }
  return KeyKind::Ignored;
}

/// A key that starts with ESC.
DecodedKey decodeEscape(std::string_view bytes, bool complete) {
  if (bytes.size() == 1) return complete ? DecodedKey{keyOf(KeyKind::Other), 1} : DecodedKey{};
  const char second = bytes[1];
  if (second != '[' && second != 'O') {
    // Alt+x arrives as ESC x; anything else after ESC is a key of its own.
    if (second >= 0x20 && second < 0x7F) return {keyOf(KeyKind::Other), 2};
    return {keyOf(KeyKind::Other), 1};
  }
  // Parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F), one final byte (0x40-0x7E).
  size_t at = 2;
  while (at < bytes.size() && at < kLongestSequence) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == '$' && second == '[') {
      return {keyOf(sequenceKey(bytes.substr(2, at - 2), '$')), at + 1};
    }
    if (byte >= 0x40 && byte <= 0x7E) {
      std::string_view parameters = bytes.substr(2, at - 2);
      const bool plainParameters = parameters.find_first_not_of("0123456789;") == std::string_view::npos;
      KeyKind kind = plainParameters ? sequenceKey(parameters, static_cast<char>(byte)) : KeyKind::Ignored;
      return {keyOf(kind), at + 1};
    }
    if (byte < 0x20 || byte > 0x3F) {
      // Not a sequence after all: what came so far is one key, never typed text.
      return {keyOf(KeyKind::Ignored), at};
    }
    ++at;
  }
  if (at >= kLongestSequence || complete) return {keyOf(KeyKind::Ignored), at};
  return {};
}

/// One character typed in UTF-8, as one CP932 character.
DecodedKey decodeUtf8(std::string_view bytes, bool complete) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0) return {keyOf(KeyKind::Refused), 1};
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return complete ? DecodedKey{keyOf(KeyKind::Refused), i} : DecodedKey{};
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return {keyOf(KeyKind::Refused), i};
  }
  ConvertedLine converted = shiftJisFromUtf8(bytes.substr(0, length));
  if (converted.refused || converted.bytes.empty() || converted.bytes.size() > 2) {
    return {keyOf(KeyKind::Refused), length};
  }
  return {Key{KeyKind::Character, std::move(converted.bytes)}, length};
}

/// One character typed in Shift_JIS.
DecodedKey decodeShiftJis(std::string_view bytes, bool complete) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (isShiftJisLead(lead)) {
    if (bytes.size() < 2) return complete ? DecodedKey{keyOf(KeyKind::Refused), 1} : DecodedKey{};
    ConvertedLine checked = checkedShiftJis(bytes.substr(0, 2));
    if (checked.refused) return {keyOf(KeyKind::Refused), 1};
    return {Key{KeyKind::Character, std::string(bytes.substr(0, 2))}, 2};
  }
  if (lead >= 0xA1 && lead <= 0xDF) return {Key{KeyKind::Character, std::string(1, bytes[0])}, 1};
  return {keyOf(KeyKind::Refused), 1};
}

/// Bytes read from the terminal that do not make a whole key yet.
std::string& pendingKeyBytes() {
  static std::string pending;
  return pending;
}

/// The console's bytes to standard output. SIGINT while the output has no
/// room for them ends the run at once: a write held up by a pipe that is not
/// read cannot wait for the next step.
bool emitConsoleBytes(std::string_view bytes) {
  switch (writeConsoleBytes(bytes)) {
    case OutputStatus::Written:
      return true;
    case OutputStatus::Interrupted:
      interruptRun();
    case OutputStatus::Gone:
      break;
  }
  return false;
}

/// The bell; an output that has gone shows at the next write.
void ringConsoleBell() {
  if (ringBell() == OutputStatus::Interrupted) interruptRun();
}

/// The signals, on a device that drops no key.
ConsoleEvents signalEvents() {
  TerminalSignals signals = takeSignals();
  return ConsoleEvents{signals.interrupted, signals.closed};
}

/// The signals, and the keys typed while the run works: they have nothing to
/// go to and are taken in and dropped; a terminal that has gone is closed.
ConsoleEvents terminalEvents() {
  writeDueConsoleBytes();
  TerminalSignals signals = takeSignals();
  const bool there = dropTypedKeys();
  return ConsoleEvents{signals.interrupted, signals.closed || !there};
}

Key readTerminalKey() {
  std::string& pending = pendingKeyBytes();
  const bool shiftJis = localeIsShiftJis();
  for (;;) {
    if (!pending.empty()) {
      DecodedKey decoded = decodeKey(pending, shiftJis, false);
      if (decoded.used == 0 && !inputArrivesWithin(kSequenceWaitMs)) {
        decoded = decodeKey(pending, shiftJis, true);
      }
      if (decoded.used > 0) {
        pending.erase(0, decoded.used);
        return std::move(decoded.key);
      }
    }
    // Whatever has come: a sequence (or CR LF) sent at once is decoded whole.
    InputRead read = readInputBytes();
    switch (read.status) {
      case InputStatus::Data:
        pending += read.bytes;
        break;
      case InputStatus::Interrupted:
        pending.clear();
        return keyOf(KeyKind::Interrupt);
      case InputStatus::Closed:
        pending.clear();
        return keyOf(KeyKind::Closed);
    }
  }
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, bool shiftJisInput, bool complete) {
  if (bytes.empty()) return {};
  const auto byte = static_cast<unsigned char>(bytes[0]);
  switch (byte) {
    case kEscape:
      return decodeEscape(bytes, complete);
    case '\r':
      return {keyOf(KeyKind::Enter), bytes.size() > 1 && bytes[1] == '\n' ? 2u : 1u};
    case '\n':
      return {keyOf(KeyKind::Enter), 1};
    case 0x7F:
    case 0x08:
      return {keyOf(KeyKind::Backspace), 1};
    case 0x05:
      return {keyOf(KeyKind::ClearToEnd), 1};
    case 0x03:
      return {keyOf(KeyKind::Interrupt), 1};
    case 0x18:
      return {keyOf(KeyKind::InterruptLine), 1};
    default:
      break;
  }
  if (byte < 0x20) return {keyOf(KeyKind::Other), 1};
  if (byte < 0x80) return {Key{KeyKind::Character, std::string(1, bytes[0])}, 1};
  return shiftJisInput ? decodeShiftJis(bytes, complete) : decodeUtf8(bytes, complete);
}

ConsoleDevice terminalDevice() {
  ConsoleDevice device;
  device.keyByKey = true;
  device.emit = emitConsoleBytes;
  device.beep = ringConsoleBell;
  device.closingSignal = closingSignal;
  device.readKey = readTerminalKey;
  device.discardTypeAhead = [] {
    pendingKeyBytes().clear();
    discardInput();
  };
  device.awaiting = [](bool waiting) { setInterruptKeySignals(!waiting); };
  device.takeEvents = [] {
    pendingKeyBytes().clear();
    return terminalEvents();
  };
  device.takeInsMayWait = true;
  device.close = [] { restoreTerminal(); };
  device.cursorMotion = appendCursorMotion;
  return device;
}

ConsoleDevice pipeDevice() {
  ConsoleDevice device;
  device.keyByKey = false;
  device.emit = emitConsoleBytes;
  device.beep = ringConsoleBell;
  device.closingSignal = closingSignal;
  device.readLine = [] {
    InputRead read = readInputLine();
    InputLine line;
    switch (read.status) {
      case InputStatus::Data: {
        line.status = InputLine::Status::Line;
        ConvertedLine converted = fromConsoleCharset(read.bytes);
        line.bytes = std::move(converted.bytes);
        line.refused = converted.refused;
        break;
      }
      case InputStatus::Closed:
        line.status = InputLine::Status::Closed;
        break;
      case InputStatus::Interrupted:
        line.status = InputLine::Status::Interrupted;
        break;
    }
    return line;
  };
  device.readKey = [] {
    // Whatever has come: a sequence (or CR LF) sent at once is decoded whole.
    InputRead read = readInputBytes();
    switch (read.status) {
      case InputStatus::Data:
        return Key{KeyKind::Character, std::move(read.bytes)};
      case InputStatus::Interrupted:
        return Key{KeyKind::Interrupt, {}};
      case InputStatus::Closed:
        break;
    }
    return Key{KeyKind::Closed, {}};
  };
  // Piped answers are a script, not keys typed ahead of a question: none is dropped.
  device.discardTypeAhead = [] {};
  device.awaiting = [](bool) {};
  device.takeEvents = [] {
    writeDueConsoleBytes();
    return signalEvents();
  };
  device.takeInsMayWait = true;
  // Whatever ended the run, the bytes gathered before it reach the output.
  device.close = [] {
    writeGatheredConsoleBytes();
    restoreTerminal();
  };
  return device;
}

ConsoleDevice unattendedDevice(bool quiet) {
  installSignalHandlers();
  ConsoleDevice device = pipeDevice();
  device.unattended = true;
  // Nothing is asked, so nothing is read: whatever standard input is stays unread.
  device.readLine = [] { return InputLine{}; };
  device.readKey = [] { return Key{KeyKind::Closed, {}}; };
  if (quiet) {
    device.emit = [](std::string_view) { return true; };
    device.beep = [] {};
    device.takeEvents = [] { return signalEvents(); };
    device.signalEventsOnly = true;
  }
  return device;
}

ConsoleDevice lineTerminalDevice(bool echoShown) {
  ConsoleDevice device = pipeDevice();
  device.echoesLines = echoShown;
  // Keys typed before a key wait, or while the run works, are a terminal's
  // keys, not a script: they are dropped as on the full terminal.
  device.discardTypeAhead = [] { discardInput(); };
  device.takeEvents = terminalEvents;
  return device;
}

namespace {

/// The last component of `path`, trailing slashes aside.
std::string_view lastComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string consoleTitle(std::string_view startedAs) {
  std::string_view name = lastComponent(startedAs);
  std::string ownPath;
  if (name.empty() && ownProgramPath(ownPath) == 0) name = lastComponent(ownPath);
  // Without /proc there is no name to take: the program's own.
  if (name.empty()) return std::string(text::moduleName);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string title = fromConsoleCharset(name, "?").bytes;
  for (char& c : title) c = shownByte(c, false, false);
  return title;
}

ConsoleDevice standardDevice(std::string_view startedAs) {
  installSignalHandlers();
  // Cursor motions and the title only where they land as meant: a terminal
  // that knows escape sequences and is as wide as the console (one that
  // reports no width is taken to be). Anywhere else the output is the
  // console's bytes alone, as on a pipe.
  const int columns = standardOutputColumns();
  const bool fullScreen =
      standardOutputIsTerminal() && !terminalTypeIsDumb() && (columns == 0 || columns >= kConsoleWidth);
  if (fullScreen) setTerminalTitle(consoleTitle(startedAs));
  if (standardInputIsTerminal()) {
    // The line editor moves the cursor on the screen it reads from: both ends
    // must be that terminal. Otherwise the terminal's own line mode serves.
    if (fullScreen && enterRawMode()) return terminalDevice();
    if (enterLineMode()) return lineTerminalDevice(standardOutputIsTerminal());
  }
  return pipeDevice();
}

}  // namespace mesh
