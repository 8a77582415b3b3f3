#include "console/standard_device.h"

#include "platform/encoding.h"
#include "platform/terminal.h"

namespace mesh {

ConsoleDevice pipeDevice() {
  ConsoleDevice device;
  device.keyByKey = false;
  device.emit = [](std::string_view bytes) { return writeConsoleBytes(bytes); };
  device.beep = [] { ringBell(); };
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
    InputRead read = readInputByte();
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
    TerminalSignals signals = takeSignals();
    return ConsoleEvents{signals.interrupted, signals.closed};
  };
  device.close = [] { restoreTerminal(); };
  return device;
}

ConsoleDevice standardDevice() {
  installSignalHandlers();
  // A terminal's line editor (key by key, raw mode) goes here once it exists;
  // until then a terminal is read line by line as well.
  return pipeDevice();
}

}  // namespace mesh
