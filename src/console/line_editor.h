#pragma once
// Typing an entry key by key on a console that is a terminal.
#include <string>

namespace mesh {

/// Reads keys until Enter and gives the entry's Shift_JIS bytes (at most
/// kEntryLimit); the entry stays shown and its line is closed with CR LF.
/// Ctrl+C interrupts the run, Ctrl+X closes the line first; a closed console
/// ends the run.
std::string editLine();

}  // namespace mesh
