/*
 * Builds a console device whose callbacks all share one MemoryConsole by reference, taking
 * scripted input from its front and recording there what the console does.
 */
#include "memory_device.h"

namespace mesh {

ConsoleDevice memoryDevice(MemoryConsole& console, bool keyByKey) {
  ConsoleDevice device;
  device.keyByKey = keyByKey;
  device.emit = [&console](std::string_view bytes) {
    // Checked at each emit, so a test can set it mid-run; the failed bytes are not captured.
    if (console.outputGone) return false;
    console.output.append(bytes);
    return true;
  };
  device.beep = [&console] { ++console.beeps; };
  device.readLine = [&console] {
    // front() on an empty deque is undefined, so this check must come first.
    if (console.lines.empty()) return InputLine{InputLine::Status::Closed, {}, false};
    InputLine line = std::move(console.lines.front());
    console.lines.pop_front();
    return line;
  };
  device.readKey = [&console] {
    if (console.keys.empty()) return Key{KeyKind::Closed, {}};
    Key key = std::move(console.keys.front());
    console.keys.pop_front();
    return key;
  };
  device.discardTypeAhead = [&console] { ++console.discards; };
  device.awaiting = [&console](bool on) {
    // Only the start of a wait counts: on, then off, adds one.
    if (on) ++console.waits;
  };
  device.takeEvents = [&console] {
    ++console.takeIns;
    // Copied before the flag is cleared, or the interruption would be lost; the other events stay
    // set for later take-ins.
    ConsoleEvents events = console.events;
    console.events.interrupted = false;
    return events;
  };
  device.close = [&console] { console.closed = true; };
  return device;
}

InputLine typedLine(std::string_view bytes, bool refused) {
  return InputLine{InputLine::Status::Line, std::string(bytes), refused};
}

Key characterKey(std::string_view bytes) { return Key{KeyKind::Character, std::string(bytes)}; }

}  // namespace mesh
