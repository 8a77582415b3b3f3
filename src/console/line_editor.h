#pragma once
// Typing an entry key by key on a console that is a terminal: a pure editing
// step over the entry's Shift_JIS bytes, and the redraw that keeps the
// console (and the screen behind it) showing the entry.
#include <cstddef>
#include <string>

#include "console/console.h"

namespace mesh {

/// How the last key left the entry.
enum class EditOutcome {
  Typing,
  Entered,          ///< Enter: the cursor is at the end
  Interrupted,      ///< Ctrl+C: the cursor is at the end
  InterruptedLine,  ///< Ctrl+X: the cursor is at the end; the line is to be closed first
  Closed,           ///< the console has gone away
};

/// An entry being typed.
struct EditState {
  std::string text;        ///< Shift_JIS, whole characters, at most kEntryLimit bytes
  size_t cursor = 0;       ///< a byte offset at the start of a character, or text.size()
  bool overwrite = false;  ///< Insert switches; an entry starts inserting
  EditOutcome outcome = EditOutcome::Typing;
  bool refused = false;    ///< the last key was refused: beep
};

/// The entry after one key. A double-byte character is one unit: typed,
/// overwritten, moved over and deleted whole. For example, with the cursor
/// after "ab" of "abc": Left gives "abc" with the cursor after "a";
/// Backspace gives "ac"; Delete "ab"; Ctrl+E "ab"; Shift+Home "" at 0;
/// "x" inserting "abxc", overwriting "abx".
EditState applyKey(EditState state, const Key& key);

/// Where an entry stands on the console: the column it began at, and the row
/// of the console's cursor counted from the entry's first line.
struct EntryScreen {
  int startColumn = 0;
  int cursorRow = 0;
};

/// Redraws what changed from `before` to `after` (the console showed
/// `before`) and puts the cursor where `after` has it, in one write.
void drawEdit(EntryScreen& screen, const EditState& before, const EditState& after);

/// Reads keys until Enter and gives the entry's Shift_JIS bytes (at most
/// kEntryLimit); the entry stays shown and its line is closed with CR LF.
/// Ctrl+C interrupts the run, Ctrl+X closes the line first; a closed console
/// ends the run.
std::string editLine();

}  // namespace mesh
