/*
 * Checks key editing in two layers. The ApplyKey tests call the pure step alone, on a table of
 * states and keys with the state wanted after each. The Redraw tests type whole entries through
 * the console on a memory device, feed the output bytes to a simulated terminal, and compare that
 * screen, the console's model and a layout worked out here from the expected entry. The comparison
 * is hooked into readKey, so it runs before each key is handed over and once more after Enter; a
 * test has only to list keys and call type.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/entries.h"
#include "platform/terminal.h"
#include "memory_device.h"
#include "test_screen.h"

namespace mesh {
namespace {

Key key(KeyKind kind) { return Key{kind, {}}; }

// Double-byte characters in Shift_JIS: あ (82 A0), い (82 A2), う (82 A4),
// え (82 A6), ろ (82 EB), は (82 CD), and 亜 (88 9F), whose trail byte 9F is
// also a lead byte.
struct EditCase {
  const char* what;
  std::string text;
  // Counted in bytes, not characters: after あ alone it is 2.
  size_t cursor;
  bool overwrite;
  Key key;
  std::string wantText;
  size_t wantCursor;
  bool wantOverwrite;
  EditOutcome outcome;
  bool refused;
};

TEST(ApplyKey, EachKeyFollowsTheEditingRules) {
  using K = KeyKind;
  using O = EditOutcome;
  // Exactly at the limit: one more byte is refused, while overwriting one byte by one keeps 255
  // and is taken.
  const std::string full(255, 'a');
  // A literal is split where a hex digit follows an escape; otherwise the b after A0 would be read
  // as part of the escape. The rows with 88 9F before b catch a step back that looks at one byte
  // only: 9F 62 also reads as a pair, so Backspace at 3 would take two bytes and leave a lone 88.
  const EditCase cases[] = {
      {"insert at the cursor", "abc", 1, false, characterKey("x"), "axbc", 2, false, O::Typing, false},
      {"insert at the end", "ab", 2, false, characterKey("c"), "abc", 3, false, O::Typing, false},
      {"insert a double-byte character", "ab", 1, false, characterKey("\x82\xa0"), "a\x82\xa0" "b", 3, false, O::Typing, false},
      {"overwrite one character", "abc", 1, true, characterKey("x"), "axc", 2, true, O::Typing, false},
      {"overwrite at the end appends", "ab", 2, true, characterKey("c"), "abc", 3, true, O::Typing, false},
      {"overwrite a double-byte character whole", "\x82\xa0\x82\xa2", 0, true, characterKey("x"), "x\x82\xa2", 1, true, O::Typing, false},
      {"overwrite with a double-byte character", "ab", 0, true, characterKey("\x82\xa0"), "\x82\xa0" "b", 2, true, O::Typing, false},
      {"backspace", "abc", 2, false, key(K::Backspace), "ac", 1, false, O::Typing, false},
      {"backspace a double-byte character", "a\x82\xa0", 3, false, key(K::Backspace), "a", 1, false, O::Typing, false},
      {"backspace after a trail byte that looks like a lead", "\x88\x9f" "b", 3, false, key(K::Backspace), "\x88\x9f", 2, false, O::Typing, false},
      {"backspace at the start", "ab", 0, false, key(K::Backspace), "ab", 0, false, O::Typing, false},
      {"delete a double-byte character", "a\x82\xa0" "b", 1, false, key(K::Delete), "ab", 1, false, O::Typing, false},
      {"delete at the end", "ab", 2, false, key(K::Delete), "ab", 2, false, O::Typing, false},
      {"Ctrl+E", "abcd", 1, false, key(K::ClearToEnd), "a", 1, false, O::Typing, false},
      {"Shift+Home", "abcd", 2, true, key(K::ClearAll), "", 0, true, O::Typing, false},
      {"left over a double-byte character", "a\x82\xa0", 3, false, key(K::Left), "a\x82\xa0", 1, false, O::Typing, false},
      {"left over a single byte after a double", "\x88\x9f" "b", 3, false, key(K::Left), "\x88\x9f" "b", 2, false, O::Typing, false},
      {"left at the start", "ab", 0, false, key(K::Left), "ab", 0, false, O::Typing, false},
      {"right over a double-byte character", "\x82\xa0" "b", 0, false, key(K::Right), "\x82\xa0" "b", 2, false, O::Typing, false},
      {"right at the end", "ab", 2, false, key(K::Right), "ab", 2, false, O::Typing, false},
      {"home", "abc", 2, false, key(K::Home), "abc", 0, false, O::Typing, false},
      {"end", "abc", 1, false, key(K::End), "abc", 3, false, O::Typing, false},
      {"insert switches to overwriting", "ab", 1, false, key(K::Insert), "ab", 1, true, O::Typing, false},
      {"insert switches back", "ab", 1, true, key(K::Insert), "ab", 1, false, O::Typing, false},
      {"enter goes to the end", "abc", 1, false, key(K::Enter), "abc", 3, false, O::Entered, false},
      {"Ctrl+C", "abc", 1, false, key(K::Interrupt), "abc", 3, false, O::Interrupted, false},
      {"Ctrl+X", "abc", 1, false, key(K::InterruptLine), "abc", 3, false, O::InterruptedLine, false},
      {"closed", "abc", 1, false, key(K::Closed), "abc", 1, false, O::Closed, false},
      {"a character CP932 cannot hold", "ab", 1, false, key(K::Refused), "ab", 1, false, O::Typing, true},
      {"up, down, page keys, escape", "ab", 1, false, key(K::Other), "ab", 1, false, O::Typing, false},
      {"function keys", "ab", 1, true, key(K::Ignored), "ab", 1, true, O::Typing, false},
      {"the 255th byte is taken", full.substr(1), 254, false, characterKey("a"), full, 255, false, O::Typing, false},
      {"the 256th byte is refused", full, 255, false, characterKey("b"), full, 255, false, O::Typing, true},
      {"a double-byte character over the limit", full.substr(1), 254, false, characterKey("\x82\xa0"), full.substr(1), 254, false, O::Typing, true},
      {"overwriting at the limit", full, 3, true, characterKey("b"), "aaab" + full.substr(4), 4, true, O::Typing, false},
      {"overwriting one byte by two at the limit", full, 3, true, characterKey("\x82\xa0"), full, 3, true, O::Typing, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    EditState state;
    state.text = c.text;
    state.cursor = c.cursor;
    state.overwrite = c.overwrite;
    EditState next = applyKey(state, c.key);
    EXPECT_EQ(next.text, c.wantText);
    EXPECT_EQ(next.cursor, c.wantCursor);
    EXPECT_EQ(next.overwrite, c.wantOverwrite);
    // Compared as integers so that a mismatch prints the two values; a scoped enum has no implicit
    // conversion.
    EXPECT_EQ(static_cast<int>(next.outcome), static_cast<int>(c.outcome));
    EXPECT_EQ(next.refused, c.refused);
  }
}

TEST(ApplyKey, RefusalLastsOneKey) {
  EditState state;
  state.text = std::string(255, 'a');
  state.cursor = 255;
  state = applyKey(state, characterKey("b"));
  // Has to hold first: with the flag unset, the check on Left would prove nothing.
  ASSERT_TRUE(state.refused);
  EXPECT_FALSE(applyKey(state, key(KeyKind::Left)).refused);
}

/// An entry typed through the console on a memory device whose bytes are also
/// shown on a terminal screen; before each key the screen must show what the
/// console's model holds, with the cursor where the model has it.
struct Redraw : ::testing::TestWithParam<int> {
  void SetUp() override {
    ConsoleDevice device = memoryDevice(memory, true);
    device.cursorMotion = appendCursorMotion;
    // Kept as a copy, since the counting version below replaces the member and still has to call
    // the one it wraps.
    auto emit = device.emit;
    device.emit = [this, emit](std::string_view bytes) {
      ++emits;
      return emit(bytes);
    };
    auto readKey = device.readKey;
    device.readKey = [this, readKey] {
      // Runs before the read, when the redraw for the previous key must be complete.
      checkScreen();
      emitsBefore = emits;
      Key next = readKey();
      // The expectation comes from applyKey itself, which the table above checks alone. A mismatch
      // here therefore points at what was drawn or at the entry kept by the editor, not at the
      // editing rules.
      expected = applyKey(expected, next);
      return next;
    };
    openConsole(device);
  }

  void checkScreen(bool afterEnter = false) {
    SCOPED_TRACE("before key " + std::to_string(keysRead));
    // The first check has no redraw behind it, only the text written before the entry. After Enter
    // the closing of the line may add writes of its own, so the limit is not applied there either.
    if (keysRead > 0 && !afterEnter) {
      EXPECT_LE(emits - emitsBefore, 1) << "a redraw is one write";
    }
    ++keysRead;
    // Only the bytes added since the last check; feeding the whole output again would replay
    // earlier motions and scrolls.
    screen.feed(std::string_view(memory.output).substr(fed));
    fed = memory.output.size();
    const ConsoleModel& model = consoleModel();
    for (int line = 0; line < kConsoleHeight; ++line) {
      const std::string cells(model.cells[line].begin(), model.cells[line].end());
      EXPECT_EQ(screen.row(line).substr(0, kConsoleWidth), cells) << "line " << line;
      // On a 100-column terminal, columns 80 to 99 lie outside the console and must stay blank.
      EXPECT_EQ(screen.row(line).find_first_not_of(' ', kConsoleWidth), std::string::npos) << "line " << line;
    }
    EXPECT_EQ(screen.line, model.line);
    // The model's column may stand one past the last cell when a line is full. An 80-column screen
    // then keeps its cursor on 79, while a 100-column screen really shows it on 80.
    EXPECT_EQ(screen.column, std::min(model.column, screen.width - 1));
    EXPECT_EQ(screen.unknown, 0);
    // The counter has just gone up, so 1 means that no key has been read: the cursor stands where
    // the entry will begin.
    if (keysRead == 1) {
      startLine = model.line;
      startColumn = model.column;
      startScrolls = screen.scrolls;
    }
    checkEntryShown(afterEnter);
  }

  /// The console holds the entry as writeText lays it out from where it
  /// began (a double-byte character that would start on column 79 goes to
  /// the next line and leaves a blank), blanks after it, and the cursor on
  /// the character it stands before.
  void checkEntryShown(bool afterEnter) {
    const ConsoleModel& model = consoleModel();
    int line = startLine - (screen.scrolls - startScrolls);
    int at = startColumn;
    int cursorLine = -1, cursorColumn = -1;
    std::string shown;
    for (size_t i = 0; i <= expected.text.size();) {
      // Holds for the text these tests type, ASCII and double-byte characters. A single-byte
      // katakana (A1 to DF) would be measured as two columns.
      const size_t width = i < expected.text.size() && static_cast<unsigned char>(expected.text[i]) >= 0x81 ? 2 : 1;
      // Breaks before a character that does not fit: a single byte at column 80, or a double-byte
      // one at 79 or 80. The end of the text does not break, so after a full line the cursor is
      // expected at column 80 of that line, not at 0 of the next.
      if (i < expected.text.size() && (at >= kConsoleWidth || (width == 2 && at == kConsoleWidth - 1))) {
        // The marker is not part of the entry, so a cell left unblanked makes the comparison with
        // the expected text fail.
        if (at == kConsoleWidth - 1) shown += model.cells[line][at] == ' ' ? "" : "<not blank on column 79>";
        ++line;
        at = 0;
      }
      // Taken after the break, so a cursor before a character that moved down is expected on the
      // new line.
      if (i == expected.cursor) cursorLine = line, cursorColumn = at;
      if (i == expected.text.size()) break;
      for (size_t b = 0; b < width; ++b) shown += model.cells[line][at++];
      i += width;
    }
    EXPECT_EQ(shown, expected.text);
    // Closing the line has moved the cursor away from the entry by then.
    if (!afterEnter) {
      EXPECT_EQ(model.line, cursorLine);
      EXPECT_EQ(model.column, cursorColumn);
    }
    std::string after;
    // Starts right behind the entry's last cell, to find remains of a longer entry that a deletion
    // should have blanked.
    for (; line < kConsoleHeight; ++line, at = 0) {
      for (; at < kConsoleWidth; ++at) after += model.cells[line][at];
    }
    EXPECT_EQ(after.find_first_not_of(' '), std::string::npos) << "after the entry: " << after;
  }

  /// Types `keys` after `before` has been written, then Enter; gives the entry.
  std::string type(std::string_view before, std::vector<Key> keys) {
    writeText(before);
    keys.push_back(key(KeyKind::Enter));
    for (Key& k : keys) memory.keys.push_back(std::move(k));
    std::string entry = typeEntry();
    checkScreen(true);
    return entry;
  }

  MemoryConsole memory;
  testing::TestScreen screen{GetParam()};
  size_t fed = 0;
  int emits = 0;
  int emitsBefore = 0;
  int keysRead = 0;
  EditState expected;  ///< the entry after the keys read so far (the rules of applyKey)
  int startLine = 0;
  int startColumn = 0;
  int startScrolls = 0;
};

std::vector<Key> characters(std::string_view text) {
  std::vector<Key> keys;
  for (size_t i = 0; i < text.size();) {
    size_t width = static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
    keys.push_back(characterKey(text.substr(i, width)));
    i += width;
  }
  return keys;
}

void append(std::vector<Key>& keys, std::vector<Key> more) { keys.insert(keys.end(), more.begin(), more.end()); }

TEST_P(Redraw, EditsAcrossTheRightEdge) {
  // The entry starts at column 70: its 11th column is the next line's first.
  std::vector<Key> keys = characters("abcdefghij");
  append(keys, characters("\x82\xa0\x82\xa2\x82\xa4"));  // あいう: あ would start on column 80: the next line
  append(keys, {key(KeyKind::Home), characterKey("x")});  // now あ starts on column 79 and moves
  // Without x and a, the nine letters b to j fill columns 70 to 78. あ would need 79 and 80, so it
  // goes to the next line and 79 must be blank.
  append(keys, {key(KeyKind::Backspace), key(KeyKind::Delete), key(KeyKind::End), key(KeyKind::Left)});
  // Z replaces う whole and え replaces b, leaving え, c to j, あ, い and Z.
  append(keys, {key(KeyKind::Insert), characterKey("Z"), key(KeyKind::Home), characterKey("\x82\xa6")});
  append(keys, {key(KeyKind::Right), key(KeyKind::ClearToEnd), key(KeyKind::Left), key(KeyKind::ClearAll)});
  append(keys, characters("done"));
  EXPECT_EQ(type(std::string(70, 'p'), keys), "done");
}

TEST_P(Redraw, PromptEndingAtTheEdge) {
  // The entry starts past the last cell, so its first character must open the next line. Deleting
  // あ leaves b, Right steps over it, and c makes bc.
  std::vector<Key> keys = characters("\x82\xa0" "b");
  append(keys, {key(KeyKind::Home), key(KeyKind::Delete), key(KeyKind::Right), characterKey("c")});
  EXPECT_EQ(type(std::string(80, 'p'), keys), "bc");
}

TEST_P(Redraw, LongEntryOnTheLastLineScrollsAndShrinks) {
  std::string before;
  for (int i = 0; i < 23; ++i) before += "line " + std::to_string(i) + "\r\n";
  std::vector<Key> keys;
  // 20 double-byte and 80 single characters, 120 bytes: with the prompt's three columns, more than
  // one line.
  for (int i = 0; i < 60; ++i) append(keys, characters(i % 3 ? "ab" : "\x82\xa0"));
  append(keys, {key(KeyKind::Home), characterKey("x"), characterKey("y"), key(KeyKind::Insert)});
  append(keys, characters("\x82\xa2\x82\xeb\x82\xcd"));  // いろは
  for (int i = 0; i < 30; ++i) keys.push_back(key(KeyKind::Delete));
  append(keys, {key(KeyKind::End)});
  for (int i = 0; i < 40; ++i) keys.push_back(key(KeyKind::Backspace));
  // The overwriting keeps the 102 characters at 102; 30 deletions and 40 backspaces leave 32,
  // which this clears, so the entry given is empty.
  append(keys, {key(KeyKind::Home), key(KeyKind::ClearToEnd)});
  EXPECT_EQ(type(before + "p? ", keys), "");
  EXPECT_EQ(consoleModel().line, 23);
}

TEST_P(Redraw, ManyKeysInAnyOrder) {
  // A fixed pseudo-random mix of every key, the entry filling several lines
  // and reaching the limit.
  const Key pool[] = {characterKey("a"),        characterKey("\x82\xa0"), characterKey("b"),
                      characterKey("\x82\xa2"), key(KeyKind::Backspace),  key(KeyKind::Delete),
                      key(KeyKind::Left),       key(KeyKind::Right),      key(KeyKind::Home),
                      key(KeyKind::End),        key(KeyKind::Insert),     key(KeyKind::ClearToEnd),
                      key(KeyKind::Other),      key(KeyKind::Refused)};
  std::vector<Key> keys;
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes higher bits of the seed, as the low bits of such a generator repeat quickly. Of the
    // 512 picks, 0 clears all, 79 choose from pool[4] to pool[13] and 432 type one of the first
    // four: 64 gives Backspace, 73 Refused, 10 the letter b. The pool's order therefore matters.
    const uint32_t pick = (seed >> 16) % 512;
    // Characters most of the time, so that the entry grows long.
    keys.push_back(pick == 0 ? key(KeyKind::ClearAll) : pick % 64 < 10 ? pool[4 + pick % 64] : pool[pick % 4]);
  }
  std::string before;
  for (int i = 0; i < 20; ++i) before += "\r\n";
  // The entry given is not compared; the checks before each key and after Enter are the test.
  type(before + std::string(33, 'p'), keys);
}

// At 80 the terminal's right edge is the console's own; at 100 the terminal would not wrap there
// by itself, and the entry must still break at the console's edge.
INSTANTIATE_TEST_SUITE_P(TerminalWidths, Redraw, ::testing::Values(80, 100));

}  // namespace
}  // namespace mesh
