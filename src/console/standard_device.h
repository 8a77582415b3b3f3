#pragma once
// The console's device on the program's own standard input and output.
#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"

namespace mesh {

/// Installs the signal handlers and gives the device for standard input and
/// output: the terminal device when both are a terminal of at least 80
/// columns that takes escape sequences (TERM set and not "dumb") and whose
/// modes can be set, the window's title (consoleTitle of `startedAs`) then
/// set as well; the line terminal device for any other terminal on standard
/// input; the pipe device otherwise.
ConsoleDevice standardDevice(std::string_view startedAs);

/// The window's title, in Shift_JIS, for a program started as `startedAs`
/// (its argv[0], in the locale's character set): the last component of that
/// path, or of the program's own file where it has none ("", "/"), without
/// its extension (from the last "." on, unless that "." comes first). A
/// character the console cannot show becomes "?", and so does each control
/// byte, as in every text the console shows:
///   "/usr/bin/mesh50txt" -> "mesh50txt"   "a.b.c" -> "a.b"   ".hidden" -> ".hidden"
///   "mesh\x01foo.bin" -> "mesh?foo"
std::string consoleTitle(std::string_view startedAs);

/// The device for standard input that is not a terminal: each entry reads one
/// line, a key is one byte, and the output is the console's bytes alone (on
/// a pipe or a file gathered into fewer writes, as writeConsoleBytes says).
ConsoleDevice pipeDevice();

/// The device of a run whose answers are given beforehand (the command line):
/// the signal handlers as on a pipe, nothing read, the console's bytes on
/// standard output as on a pipe, or nowhere when `quiet`.
ConsoleDevice unattendedDevice(bool quiet);

/// The device for a terminal in its own line mode (enterLineMode): entries
/// are read as on a pipe, the terminal's echo shows them when `echoShown`
/// (standard output is that terminal), the interrupt key is always a signal,
/// and keys typed before a key wait or while the run works are dropped.
ConsoleDevice lineTerminalDevice(bool echoShown);

/// The device for a terminal in the run's modes (enterRawMode): entries are
/// typed key by key through the line editor, which moves the cursor; the
/// interrupt key is a signal while the run works and a key while it waits;
/// keys typed while the run works are dropped when it takes in its events.
ConsoleDevice terminalDevice();

/// One key from the start of what a terminal sent, and how many bytes it took;
/// 0 bytes when the key needs bytes that have not arrived yet. `complete`: no
/// more are coming (the wait for the rest of a sequence ran out), so every
/// start of a key gives a key. `shiftJisInput`: the terminal types Shift_JIS,
/// otherwise UTF-8; either way a character comes out as one CP932 character.
struct DecodedKey {
  Key key;
  size_t used = 0;
};
DecodedKey decodeKey(std::string_view bytes, bool shiftJisInput, bool complete);

}  // namespace mesh
