#pragma once
// A console device in memory, for tests: scripted lines and keys in, the
// console's Shift_JIS bytes captured out.
#include <deque>
#include <string>
#include <string_view>

#include "console/console.h"

namespace mesh {

struct MemoryConsole {
  std::deque<InputLine> lines;  ///< given to the entries in turn; none left: the console is closed
  std::deque<Key> keys;         ///< given to key waits and the line editor; none left: closed
  std::string output;           ///< every byte emitted, in order
  int beeps = 0;
  ConsoleEvents events;         ///< handed over at the next take-in (the interruption once)
  int takeIns = 0;              ///< how often the console took in its events
  int waits = 0;                ///< how often an entry or a key was awaited
  int discards = 0;             ///< how often type-ahead was discarded
  bool closed = false;          ///< the end of the run closed the device
  bool outputGone = false;      ///< set it to make every emit fail
};

/// A device over `console` (which must outlive the use of the device).
ConsoleDevice memoryDevice(MemoryConsole& console, bool keyByKey = false);

/// A scripted typed line.
InputLine typedLine(std::string_view bytes, bool refused = false);
/// A scripted key giving one character.
Key characterKey(std::string_view bytes);

}  // namespace mesh
