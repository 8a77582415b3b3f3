/*
 * Scripts typed lines or keys into a memory device, calls the entry functions and compares the
 * value given, the bytes shown and the beeps. An entry shows its prompt, then typeEntry reads a
 * whole line or, on a device opened key by key, runs the line editor. Number and string entries
 * check the answer and, when they refuse it, show a message and ask again, so a refused answer
 * needs another scripted line after it. When the lines run out, the console counts as closed and
 * the run ends.
 */
#include "console/entries.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "console/texts.h"
#include "memory_device.h"
#include "test_files.h"

namespace mesh {
namespace {

using support::shiftJis;

struct EntryTest : ::testing::Test {
  void SetUp() override { openConsole(memoryDevice(memory)); }
  // Queues lines in the order they will be read, one for each time an entry is typed.
  void script(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) memory.lines.push_back(typedLine(line));
  }
  MemoryConsole memory;
};

using LineEntry = EntryTest;

// A line entry keeps outer blanks and takes the colon, which a string entry would refuse as a
// delimiter.
TEST_F(LineEntry, GivesTheTypedTextByteForByteWithoutMark) {
  script({"  r: "});
  EXPECT_EQ(lineEntry(shiftJis(u8"ＣＤ")), "  r: ");
  EXPECT_EQ(memory.output, shiftJis(u8"ＣＤ  r: \r\n"));
  EXPECT_EQ(memory.beeps, 0);
}

TEST_F(LineEntry, EmptyEntryGivesTheEmptyText) {
  script({""});
  EXPECT_EQ(lineEntry("p"), "");
  EXPECT_EQ(memory.output, "p\r\n");
}

// The limit counts bytes but never splits a character: after 254 bytes a double-byte one is
// refused whole, and the entry stays at 254.
TEST_F(LineEntry, KeepsAtMost255BytesInWholeCharacters) {
  struct Case {
    std::string typed;
    size_t kept;
    int beeps;
  };
  const Case cases[] = {
      {std::string(255, 'a'), 255, 0},
      {std::string(256, 'a'), 255, 1},
      {std::string(300, 'a'), 255, 1},
      {std::string(253, 'a') + "\x82\xa0", 255, 0},  // あ
      {std::string(254, 'a') + "\x82\xa0", 254, 1},  // the character would need bytes 255 and 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size());
    MemoryConsole memory;
    openConsole(memoryDevice(memory));
    memory.lines.push_back(typedLine(c.typed));
    std::string entry = lineEntry("");
    EXPECT_EQ(entry, c.typed.substr(0, c.kept));
    EXPECT_EQ(memory.beeps, c.beeps);
    // The echo goes through the console: its wraps leave the line end on line 4.
    EXPECT_EQ(consoleModel().line, 4);
  }
}

// The `true` marks a character the device could not convert. It costs a beep, but the rest is
// accepted without asking again.
TEST_F(LineEntry, RefusedCharacterBeepsAndKeepsTheRest) {
  memory.lines.push_back(typedLine("ab", true));
  EXPECT_EQ(lineEntry("p"), "ab");
  EXPECT_EQ(memory.beeps, 1);
  EXPECT_EQ(memory.output, "pab\r\n");
}

using NumberEntry = EntryTest;

// Blanks around the number are dropped, and the scan stops at the first character that does not
// fit: "35.5.5" gives 35.5 and "35abc" gives 35.
TEST_F(NumberEntry, AcceptedEntries) {
  struct Case {
    const char* typed;
    double value;
  };
  const Case cases[] = {
      {" 35.5 ", 35.5}, {"35.5", 35.5}, {"35abc", 35}, {"-35.5", -35.5},
      {".5", 0.5},      {"&H10", 16},   {"35.5.5", 35.5}, {"139.5   ", 139.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    MemoryConsole memory;
    openConsole(memoryDevice(memory));
    memory.lines.push_back(typedLine(c.typed));
    EXPECT_EQ(numberEntry("y"), c.value);
    EXPECT_EQ(memory.output, std::string("y? ") + c.typed + "\r\n");
  }
}

// In "35 5" the blank ends the number and the second 5 is text after it. "35," is refused although
// nothing follows the comma, and blanks alone hold no number.
TEST_F(NumberEntry, RefusedEntriesAreAskedAgain) {
  for (const char* typed : {"35,5", "35:5", "35,", "abc", "-", "", "35 5", "\"35\"", "   ", ",35"}) {
    SCOPED_TRACE(typed);
    MemoryConsole memory;
    openConsole(memoryDevice(memory));
    memory.lines = {typedLine(typed), typedLine("7")};
    EXPECT_EQ(numberEntry("y"), 7);
    EXPECT_EQ(memory.output, std::string("y? ") + typed + shiftJis(u8"\r\nもう一度入力してください\r\ny? 7\r\n"));
  }
}

TEST_F(NumberEntry, RefusedTwiceShowsThePromptThreeTimes) {
  script({"a", "b", "1"});
  EXPECT_EQ(numberEntry(shiftJis(u8"x（経度，十進数で）")), 1);
  EXPECT_EQ(memory.output,
            shiftJis(u8"x（経度，十進数で）? a\r\nもう一度入力してください\r\n"
                     u8"x（経度，十進数で）? b\r\nもう一度入力してください\r\n"
                     u8"x（経度，十進数で）? 1\r\n"));
}

using StringEntry = EntryTest;

// Quotes hide commas and colons only when the entry starts with one, so a,"b" is refused. An
// unclosed quote runs to the end and keeps its blanks. Unlike a number entry, an empty answer is
// accepted.
TEST_F(StringEntry, AcceptedAndRefusedEntries) {
  struct Case {
    const char* typed;
    const char* value;  // nullptr: refused
  };
  const Case cases[] = {
      {"mesh", "mesh"},
      {"  mesh  ", "mesh"},
      {"my mesh", "my mesh"},
      {"", ""},
      {"c:\\work\\mesh", nullptr},
      {"\"c:\\work\\mesh\"", "c:\\work\\mesh"},
      {"\"mesh\"   ", "mesh"},
      {"\"a,b:c\"", "a,b:c"},
      {"\" open", " open"},
      {"\"a\"b", nullptr},
      {"\"a\",", nullptr},
      {"a,\"b\"", nullptr},
      {"mesh:", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    MemoryConsole memory;
    openConsole(memoryDevice(memory));
    // The second line is read only after a refusal; if it is still queued, the first answer was
    // taken.
    memory.lines = {typedLine(c.typed), typedLine("again")};
    std::string value = stringEntry(shiftJis(u8"保存ファイル名"));
    if (c.value) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(memory.lines.size(), 1u);
    } else {
      EXPECT_EQ(value, "again");
      EXPECT_EQ(memory.output, shiftJis(u8"保存ファイル名? ") + c.typed +
                                   shiftJis(u8"\r\nもう一度入力してください\r\n保存ファイル名? again\r\n"));
    }
  }
}

TEST_F(StringEntry, LinesTheTerminalEchoedAreCountedNotWrittenAgain) {
  ConsoleDevice device = memoryDevice(memory);
  device.echoesLines = true;
  openConsole(std::move(device));
  script({"a,b", "mesh"});
  EXPECT_EQ(stringEntry("p"), "mesh");
  EXPECT_EQ(memory.output, shiftJis(u8"p? もう一度入力してください\r\np? "));
  EXPECT_EQ(consoleModel().line, 3);
  EXPECT_EQ(column(), 0);
  const auto& cells = consoleModel().cells[2];
  EXPECT_EQ(std::string(cells.begin(), cells.begin() + 7), "p? mesh");
}

using EntryEnd = EntryTest;

// No line is scripted, so the read reports a closed console and the run ends inside lineEntry,
// with only the prompt shown.
TEST_F(EntryEnd, ClosedConsoleEndsTheRunQuietly) {
  EXPECT_EQ(runToEnd([] {
              beginStep(104);
              lineEntry("p");
              ADD_FAILURE() << "the run went on";
            }),
            0);
  EXPECT_EQ(memory.output, "p");
  EXPECT_TRUE(memory.closed);
}

TEST_F(EntryEnd, InterruptionShowsTheReportWithTheEntrysLocation) {
  memory.lines = {InputLine{InputLine::Status::Interrupted, {}, false}};
  memory.keys = {characterKey("k")};
  runToEnd([] {
    beginStep(108);
    numberEntry("y");
  });
  EXPECT_EQ(memory.output, shiftJis(u8"y? \r\n中断しました mesh50txt[108行] \r\n任意のキーを押してください\r\n"));
}

// The statics outlive a repeated run of the test in one process, so the action is added once and
// its calls are counted as a difference. "x" is refused, which makes two entries and two waits.
TEST_F(EntryEnd, WaitActionsRunBeforeEveryEntry) {
  static int performed = 0;
  static bool registered = false;
  if (!registered) addWaitAction([] { ++performed; });
  registered = true;
  int before = performed;
  script({"x", "1"});
  numberEntry("y");
  EXPECT_EQ(performed - before, 2);
  EXPECT_EQ(memory.waits, 2);
}

using KeyByKeyEntry = EntryTest;

// Backspace takes back both bytes of the double-byte character, and the blanks after "ba" show
// that its cells were cleared too.
TEST_F(KeyByKeyEntry, TypesTakesBackAndEnds) {
  openConsole(memoryDevice(memory, true));
  // Left moves before "a", so "b" is inserted there.
  memory.keys = {characterKey("a"), characterKey("\x82\xa0" /* あ */), Key{KeyKind::Backspace, {}},
                 Key{KeyKind::Left, {}}, characterKey("b"), Key{KeyKind::Enter, {}}};
  EXPECT_EQ(stringEntry("p"), "ba");
  const auto& cells = consoleModel().cells[0];
  EXPECT_EQ(std::string(cells.begin(), cells.begin() + 8), "p? ba   ");
  EXPECT_EQ(consoleModel().line, 1);
}

TEST_F(KeyByKeyEntry, RefusesTheByteBeyondTheLimit) {
  openConsole(memoryDevice(memory, true));
  for (int i = 0; i < 256; ++i) memory.keys.push_back(characterKey("a"));
  memory.keys.push_back(Key{KeyKind::Enter, {}});
  EXPECT_EQ(lineEntry(""), std::string(255, 'a'));
  EXPECT_EQ(memory.beeps, 1);
}

// The editor ends the typed line with CR LF before the interruption, and the report opens with its
// own, hence two line ends in a row.
TEST_F(KeyByKeyEntry, CtrlXClosesTheLineThenInterrupts) {
  openConsole(memoryDevice(memory, true));
  memory.keys = {characterKey("a"), Key{KeyKind::InterruptLine, {}}, characterKey("k")};
  runToEnd([] {
    beginStep(111);
    stringEntry("p");
  });
  EXPECT_EQ(memory.output, shiftJis(u8"p? a\r\n\r\n中断しました mesh50txt[111行] \r\n任意のキーを押してください\r\n"));
}

}  // namespace
}  // namespace mesh
