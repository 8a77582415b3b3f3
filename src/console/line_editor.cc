#include "console/line_editor.h"

#include <cassert>
#include <string_view>
#include <utility>

#include "console/entries.h"
#include "console/run_end.h"
#include "platform/encoding.h"

namespace mesh {
namespace {

/// The width of the character at `at`: 2 for a lead byte with its trail byte.
size_t widthAt(std::string_view text, size_t at) {
  return isShiftJisLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

/// The start of the character before `at` (a trail byte may look like a lead
/// byte, so the characters are counted from the start).
size_t previousStart(std::string_view text, size_t at) {
  size_t start = 0;
  for (size_t i = 0; i < at; i += widthAt(text, i)) start = i;
  return start;
}

/// The end of the characters both texts begin with.
size_t commonStart(std::string_view a, std::string_view b) {
  size_t at = 0;
  while (at < a.size() && at < b.size()) {
    size_t width = widthAt(a, at);
    if (widthAt(b, at) != width || a.substr(at, width) != b.substr(at, width)) break;
    at += width;
  }
  return at;
}

/// A place on the console: a row counted from the entry's first line, a column.
struct Spot {
  int row = 0;
  int column = 0;
};

/// Where the console's cursor stands after `bytes` are written from `at`: the
/// wrap of writeText (past column 80, or a double-byte character that would
/// start on column 79).
Spot spotAfter(Spot at, std::string_view bytes) {
  bool trail = false;
  for (char c : bytes) {
    const bool lead = !trail && isShiftJisLead(static_cast<unsigned char>(c));
    if (!trail && (at.column >= kConsoleWidth || (lead && at.column == kConsoleWidth - 1))) {
      ++at.row;
      at.column = 0;
    }
    ++at.column;
    trail = lead;
  }
  return at;
}

/// Cells from the entry's start, so that two spots can be compared and counted apart.
int cellIndex(Spot at) { return at.row * kConsoleWidth + at.column; }

/// Where the cursor is shown for `state`: on the character it stands before
/// (on the next line when that character goes there), or after the last one.
Spot cursorSpot(const EditState& state, int startColumn) {
  std::string_view text = state.text;
  Spot at = spotAfter({0, startColumn}, text.substr(0, state.cursor));
  if (state.cursor < text.size()) {
    const bool wide = widthAt(text, state.cursor) == 2;
    if (at.column >= kConsoleWidth || (wide && at.column == kConsoleWidth - 1)) at = {at.row + 1, 0};
  }
  return at;
}

void moveTo(EntryScreen& screen, Spot to) {
  const int firstLine = consoleModel().line - screen.cursorRow;
  assert(firstLine >= 0);
  moveCursor(firstLine + to.row, to.column);
  screen.cursorRow = to.row;
}

}  // namespace

EditState applyKey(EditState state, const Key& key) {
  state.outcome = EditOutcome::Typing;
  state.refused = false;
  std::string& text = state.text;
  size_t& cursor = state.cursor;
  switch (key.kind) {
    case KeyKind::Character: {
      if (key.bytes.empty()) break;
      const size_t replaced = state.overwrite && cursor < text.size() ? widthAt(text, cursor) : 0;
      if (text.size() - replaced + key.bytes.size() > static_cast<size_t>(kEntryLimit)) {
        state.refused = true;
        break;
      }
      text.replace(cursor, replaced, key.bytes);
      cursor += key.bytes.size();
      break;
    }
    case KeyKind::Backspace:
      if (cursor > 0) {
        const size_t start = previousStart(text, cursor);
        text.erase(start, cursor - start);
        cursor = start;
      }
      break;
    case KeyKind::Delete:
      if (cursor < text.size()) text.erase(cursor, widthAt(text, cursor));
      break;
    case KeyKind::ClearToEnd:
      text.erase(cursor);
      break;
    case KeyKind::ClearAll:
      text.clear();
      cursor = 0;
      break;
    case KeyKind::Left:
      if (cursor > 0) cursor = previousStart(text, cursor);
      break;
    case KeyKind::Right:
      if (cursor < text.size()) cursor += widthAt(text, cursor);
      break;
    case KeyKind::Home:
      cursor = 0;
      break;
    case KeyKind::End:
      cursor = text.size();
      break;
    case KeyKind::Insert:
      state.overwrite = !state.overwrite;
      break;
    case KeyKind::Enter:
      cursor = text.size();
      state.outcome = EditOutcome::Entered;
      break;
    case KeyKind::Interrupt:
      // The report starts below the whole entry, not inside it.
      cursor = text.size();
      state.outcome = EditOutcome::Interrupted;
      break;
    case KeyKind::InterruptLine:
      cursor = text.size();
      state.outcome = EditOutcome::InterruptedLine;
      break;
    case KeyKind::Refused:
      state.refused = true;
      break;
    case KeyKind::Closed:
      state.outcome = EditOutcome::Closed;
      break;
    case KeyKind::Ignored:
    case KeyKind::Other:
      break;
  }
  return state;
}

void drawEdit(EntryScreen& screen, const EditState& before, const EditState& after) {
  const std::string_view oldText = before.text;
  const std::string_view newText = after.text;
  const Spot start{0, screen.startColumn};
  holdOutput();
  const size_t same = commonStart(oldText, newText);
  if (same < oldText.size() || same < newText.size()) {
    // Everything from the first changed character on is written again, the
    // way writeText lays it out; where a double-byte character moves off
    // column 79, a blank covers what stood there.
    const Spot from = spotAfter(start, newText.substr(0, same));
    std::string drawn;
    Spot at = from;
    for (size_t i = same; i < newText.size(); i += widthAt(newText, i)) {
      const std::string_view character = newText.substr(i, widthAt(newText, i));
      if (character.size() == 2 && at.column == kConsoleWidth - 1) {
        drawn += ' ';
        at = spotAfter(at, " ");
      }
      drawn.append(character);
      at = spotAfter(at, character);
    }
    // Blanks over what is left of the longer old entry.
    const Spot oldEnd = spotAfter(start, oldText);
    if (cellIndex(oldEnd) > cellIndex(at)) drawn.append(cellIndex(oldEnd) - cellIndex(at), ' ');
    moveTo(screen, from);
    writeText(drawn);
    screen.cursorRow = spotAfter(from, drawn).row;
  }
  moveTo(screen, cursorSpot(after, screen.startColumn));
  releaseOutput();
}

std::string editLine() {
  ConsoleDevice& device = consoleDevice();
  EntryScreen screen{column(), 0};
  EditState state;
  for (;;) {
    Key key = device.readKey ? device.readKey() : Key{KeyKind::Closed, {}};
    EditState next = applyKey(state, key);
    drawEdit(screen, state, next);
    if (next.refused) beep();
    switch (next.outcome) {
      case EditOutcome::Typing:
        break;
      case EditOutcome::Entered:
        writeText("\r\n");
        return std::move(next.text);
      case EditOutcome::InterruptedLine:
        writeText("\r\n");
        interruptRun();
      case EditOutcome::Interrupted:
        interruptRun();
      case EditOutcome::Closed:
        closeRun();
    }
    state = std::move(next);
  }
}

}  // namespace mesh
