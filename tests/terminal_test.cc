// The real program on a pseudo-terminal: what the line editor gives, what the
// screen shows, how interruption and closing end the run, and the terminal's
// modes after every end.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "terminal_program.h"
#include "test_files.h"
#include "test_screen.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

std::string utf8FromCp932(std::string_view sjis) {
  std::string carry;
  std::string out;
  mesh::utf8FromShiftJis(sjis, carry, out);
  return out;
}

const std::string title = "\x1b]0;mesh50txt\a";
const std::string titleLines = utf8(
    u8"国土地理院５０ｍメッシュ標高\r\n"
    u8"　→　TNTmipsLITE用txtデータ　　　　計算・変換\r\n");
const std::string mediumPrompt = utf8(u8"ＣＤドライブ（ 例　r: ）");
const std::string latPrompt = utf8(u8"y（緯度，十進数で）? ");
const std::string lonPrompt = utf8(u8"x（経度，十進数で）? ");
const std::string namePrompt = utf8(u8"保存ファイル名? ");
const std::string keyRequest = utf8(u8"\r\n任意のキーを押してください");
const std::string interruption = utf8(u8"\r\n中断しました mesh50txt[104行] ") + keyRequest;

// Keys as an xterm sends them.
const std::string left = "\x1b[D";
const std::string right = "\x1b[C";
const std::string home = "\x1b[H";
const std::string end = "\x1b[F";
const std::string insert = "\x1b[2~";
const std::string del = "\x1b[3~";
const std::string shiftHome = "\x1b[1;2H";
const std::string backspace = "\x7f";
const std::string ctrlE = "\x05";
const std::string escape = "\x1b";  // typed alone, then a pause

void pause(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

/// What the program's output shows on an 80 x 24 screen (in CP932, one byte a cell).
mesh::testing::TestScreen screenOf(const TerminalProgram& program) {
  mesh::testing::TestScreen shown(80, 24);
  shown.feed(mesh::shiftJisFromUtf8(program.output).bytes);
  return shown;
}

/// The medium entry's text as the screen shows it after the prompt, with the
/// rest of its last line blank (false otherwise).
testing::AssertionResult entryShown(const mesh::testing::TestScreen& screen, const std::string& sjis) {
  const std::string prompt = shiftJis(u8"ＣＤドライブ（ 例　r: ）");
  for (int line = 0; line < screen.height; ++line) {
    if (screen.row(line).rfind(prompt, 0) != 0) continue;
    std::string cells;
    for (int row = line; row < screen.height; ++row) cells += screen.row(row);
    const size_t end = prompt.size() + sjis.size();
    const size_t lineEnd = (end + 79) / 80 * 80;
    if (cells.compare(prompt.size(), sjis.size(), sjis) != 0 || cells.find_first_not_of(' ', end) < lineEnd) {
      return testing::AssertionFailure() << "the screen shows: " << cells.substr(0, lineEnd);
    }
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no medium prompt on the screen";
}

/// Keys typed for the medium entry, and the entry they leave.
struct EditCase {
  const char* what;
  std::vector<std::string> keys;
  std::string entry;  ///< CP932
  int bells;
};

TEST(Terminal, EditingKeysShapeTheEntry) {
  const std::string a255(255, 'a');
  const EditCase cases[] = {
      {"left, then typing inserts", {"abc", left, left, "X"}, "aXbc", 0},
      {"insert switches to overwriting", {"abcd", home, insert, "XY"}, "XYcd", 0},
      {"backspace", {"abcd", left, left, backspace}, "acd", 0},
      {"backspace as Ctrl+H", {"abc", "\x08"}, "ab", 0},
      {"delete", {"abcd", home, del}, "bcd", 0},
      {"Ctrl+E", {"abcd", home, right, ctrlE}, "a", 0},
      {"Shift+Home", {"abcd", shiftHome, "ef"}, "ef", 0},
      {"home and end", {"abcd", home, end, "e"}, "abcde", 0},
      {"home and end, other forms", {"ab", "\x1b[1~", "x", "\x1b[4~", "y", "\x1b[7~", "z", "\x1b[8~", "w", "\x1bOH", "v"},
       "vzxabyw", 0},
      {"up, down, page keys, escape, F5 and Alt+x change nothing",
       {"a", "\x1b[A", "b", "\x1b[B", "\x1b[5~", "\x1b[6~", "c", escape, "d", "\x1b[15~", "\x1bx", "e"}, "abcde", 0},
      {"a double-byte character typed in UTF-8, then backspace", {utf8(u8"aあい"), backspace}, shiftJis(u8"aあ"), 0},
      {"backspace before the cursor takes the whole character", {utf8(u8"あい"), left, backspace}, shiftJis(u8"い"), 0},
      {"overwriting replaces a double-byte character whole", {utf8(u8"あいう"), home, insert, "x"}, shiftJis(u8"xいう"), 0},
      {"a character CP932 cannot hold", {"a", utf8(u8"é"), "b"}, "ab", 1},
      {"the 256th byte rings the bell and is not taken", {a255, "b"}, a255, 1},
      {"a double-byte character that would pass the limit", {a255.substr(1), utf8(u8"あ"), "b"}, a255.substr(1) + "b", 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalProgram program;
    ASSERT_TRUE(program.readUntil(mediumPrompt));
    for (const std::string& keys : c.keys) {
      program.type(keys);
      if (keys == escape) pause(500);  // nothing follows it in time: Escape alone
    }
    program.type("\r");
    ASSERT_TRUE(program.readUntil(latPrompt));
    program.type("35.5\r");
    ASSERT_TRUE(program.readUntil(lonPrompt));
    program.type("139.5\r");
    ASSERT_TRUE(program.readUntil(namePrompt));
    program.type("mesh\r");
    // No medium there (or no such name): the error report names the
    // catalogue path as built, the entry as typed followed by its file name.
    ASSERT_TRUE(program.readUntil(keyRequest)) << program.output;
    EXPECT_EQ(program.acknowledge(), 0);
    EXPECT_NE(unwrapped(program.output).find(utf8(u8"：") + utf8FromCp932(c.entry) + "\\zumei.csv"),
              std::string::npos)
        << program.output;
    EXPECT_TRUE(entryShown(screenOf(program), c.entry));
    EXPECT_EQ(screenOf(program).bells, c.bells);
    EXPECT_TRUE(sameModes(program.modesNow(), program.before));
  }
}

TEST(Terminal, ModesOfTheRunAndTheTitle) {
  TerminalProgram program;
  ASSERT_TRUE(program.readUntil(mediumPrompt));
  EXPECT_EQ(program.output, title + titleLines + mediumPrompt);
  ASSERT_TRUE(program.awaitsAnEntry());
  const termios modes = program.modesNow();
  EXPECT_FALSE(modes.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_EQ(modes.c_cc[VMIN], 1);
  EXPECT_EQ(modes.c_cc[VTIME], 0);
  EXPECT_EQ(modes.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(modes.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_FALSE(sameModes(modes, program.before));
}

TEST(Terminal, TitleIsTheNameStartedAs) {
  struct Case {
    std::string name;   ///< of a link to the program
    std::string title;  ///< as the terminal gets it (UTF-8)
  };
  const Case cases[] = {
      {"mesh", "mesh"},
      {"mesh\x01" "foo.bin", "mesh?foo"},
      // A name in the locale's UTF-8; a character that CP932 lacks is shown as "?".
      {utf8(u8"メッシュé.bin"), utf8(u8"メッシュ?")},
  };
  ScratchDir links{"mesh50txt-title"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path link = links / c.name;
    fs::create_symlink(MESH50TXT_BIN, link);
    TerminalProgram program({}, {}, link);
    ASSERT_TRUE(program.readUntil(mediumPrompt)) << program.output;
    EXPECT_EQ(program.output, "\x1b]0;" + c.title + "\a" + titleLines + mediumPrompt);
  }
}

TEST(Terminal, InterruptionDuringAnEntry) {
  struct Case {
    const char* what;
    std::string keys;
    std::string shown;  ///< after the prompt, before the report
  };
  const Case cases[] = {
      {"Ctrl+C", "ab\x03", "ab"},
      {"Ctrl+X ends the line first", "ab\x18", "ab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalProgram program;
    ASSERT_TRUE(program.readUntil(mediumPrompt));
    // The interrupt key is a key only once the entry's modes are set.
    ASSERT_TRUE(program.awaitsAnEntry());
    program.type(c.keys);
    ASSERT_TRUE(program.readUntil(keyRequest));
    EXPECT_EQ(program.acknowledge(), 0);
    EXPECT_EQ(program.output, title + titleLines + mediumPrompt + c.shown + interruption + "\r\n");
    EXPECT_TRUE(sameModes(program.modesNow(), program.before));
  }
}

TEST(Terminal, HangupAndTerminationCloseTheConsoleQuietly) {
  for (int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    TerminalProgram program;
    ASSERT_TRUE(program.readUntil(mediumPrompt));
    program.type("ab");
    ASSERT_TRUE(program.readUntil(mediumPrompt + "ab"));
    ASSERT_TRUE(program.awaitsAnEntry());
    kill(program.pid, signal);
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_EQ(program.output, title + titleLines + mediumPrompt + "ab");
    EXPECT_TRUE(sameModes(program.modesNow(), program.before));
  }
}

TEST(Terminal, ClosingTheTerminalWhileAnEntryIsAwaitedEndsWithStatus0) {
  // The terminal itself goes away here, modes and all; the hangup that the
  // program gets is the signal of the test above.
  TerminalProgram program;
  ASSERT_TRUE(program.readUntil(mediumPrompt));
  program.type("ab");
  ASSERT_TRUE(program.readUntil(mediumPrompt + "ab"));
  program.closeTerminal();
  EXPECT_EQ(program.exitStatus(), 0);
}

/// A sample medium for whole conversions, made by make_medium.
struct TerminalConversion : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(makeMedium(work / "medium", "533946 2 2 17")); }

  /// Answers the dialogue up to the output name `name`.
  void answer(TerminalProgram& program, const std::string& name) {
    typeAnswers(program, name);
    ASSERT_TRUE(program.readUntil(namePrompt + name + "\r\n"));
  }
  /// The answers up to the name, typed as each prompt comes.
  void typeAnswers(TerminalProgram& program, const std::string& name) {
    ASSERT_TRUE(program.readUntil(mediumPrompt));
    program.type("medium\r");
    ASSERT_TRUE(program.readUntil(latPrompt));
    program.type("35.7085416667\r");
    ASSERT_TRUE(program.readUntil(lonPrompt));
    program.type("139.8128125\r");
    ASSERT_TRUE(program.readUntil(namePrompt));
    program.type(name + "\r");
  }

  ScratchDir work{"mesh50txt-terminal"};
  const std::string finalPrompt = utf8(u8"\r\n処理終了? ");
};

TEST_F(TerminalConversion, NormalEndRestoresTheModes) {
  TerminalProgram program(work.path());
  answer(program, "area");
  ASSERT_TRUE(program.readUntil(finalPrompt, 120000)) << program.output;
  pause(200);
  program.type("\r");
  EXPECT_EQ(program.exitStatus(), 0);
  EXPECT_TRUE(program.output.ends_with(finalPrompt + "\r\n"));
  EXPECT_TRUE(fs::exists(work.path() / "area.txt"));
  EXPECT_TRUE(sameModes(program.modesNow(), program.before));
}

TEST_F(TerminalConversion, CtrlCWhileThePassesWorkIsASignal) {
  // The program is stopped while it works (the final prompt not yet shown),
  // Ctrl+C is typed then, and it goes on: the key must have become SIGINT,
  // which a step of the pass takes in.
  for (int attempt = 0; attempt < 5; ++attempt) {
    TerminalProgram program(work.path());
    answer(program, "area" + std::to_string(attempt));
    kill(program.pid, SIGSTOP);
    program.readUntil(std::string_view("\0never\0", 7), 300);
    // The passes were over already when the final prompt is shown, or when it
    // is about to be: the modes of its entry are set just before it is written.
    if (program.output.find(finalPrompt) != std::string::npos || program.awaiting()) {
      kill(program.pid, SIGCONT);
      continue;
    }
    program.type("\x03");
    kill(program.pid, SIGCONT);
    ASSERT_TRUE(program.readUntil(keyRequest)) << program.output;
    EXPECT_NE(program.output.find(utf8(u8"\r\n中断しました mesh50txt[")), std::string::npos);
    EXPECT_EQ(program.acknowledge(), 0);
    EXPECT_EQ(program.output.find(finalPrompt), std::string::npos);
    EXPECT_TRUE(sameModes(program.modesNow(), program.before));
    return;
  }
  FAIL() << "the passes were over each time before the program could be stopped";
}

/// Whether the terminal's modes are the line mode of the run: the terminal
/// edits and echoes whole lines, the interrupt key raises SIGINT, and neither
/// the quit key nor the suspend key is there.
bool inLineMode(const termios& modes) {
  return (modes.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) && modes.c_cc[VQUIT] == _POSIX_VDISABLE &&
         modes.c_cc[VSUSP] == _POSIX_VDISABLE;
}

/// The sample medium, its sheets named with escape sequences.
struct HostileSheetNames : TerminalConversion {
  void SetUp() override {
    TerminalConversion::SetUp();
    giveSheetsHostileNames(work / "medium");
  }
  /// Each name as the console shows it: its control bytes as "?".
  const std::string shownNames[4] = {"?[?1049h", "?]0;owned?", "?[2J?[H", "?[?25l?[?1000h?"};
};

TEST_F(HostileSheetNames, PipedTranscriptHoldsNoEscape) {
  const RunResult run =
      runProgram(work.path(), answers("medium", 35.7085416667, 139.8128125, "piped"));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::exists(work / "piped_log.txt")) << run.console;
  EXPECT_EQ(run.console.find('\x1b'), std::string::npos) << run.console;
  EXPECT_EQ(run.console.find('\x07'), std::string::npos);
  for (const std::string& name : shownNames) EXPECT_NE(run.console.find(name), std::string::npos) << name;
}

TEST_F(HostileSheetNames, WholeConversionTypedOnTerminalsOfEveryKind) {
  // A terminal narrower than the console, or one that takes no escape
  // sequence, gets the output as a pipe would, and the terminal edits and
  // echoes the entries; one that reports no width counts as 80 columns wide.
  struct Case {
    const char* what;
    TerminalSetup setup;
    bool fullScreen;  ///< the line editor, cursor motions and the title
  };
  const Case cases[] = {
      {"80 columns", {80, "xterm", {}}, true},
      {"no width reported", {0, "xterm", {}}, true},
      {"60 columns", {60, "xterm", {}}, false},
      {"TERM=dumb", {80, "dumb", {}}, false},
      {"TERM unset", {80, nullptr, {}}, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "area" + std::to_string(number++);
    TerminalProgram program(work.path(), c.setup);
    ASSERT_TRUE(program.readUntil(mediumPrompt));
    EXPECT_EQ(inLineMode(program.modesNow()), !c.fullScreen);
    answer(program, name);
    ASSERT_TRUE(program.readUntil(finalPrompt, 120000)) << program.output;
    pause(200);
    program.type("\r");
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_TRUE(fs::exists(work / (name + "_log.txt")));
    // The only escape sequence is the device's own title, and only on a full screen.
    const std::string& output = program.output;
    const size_t own = c.fullScreen && output.starts_with(title) ? title.size() : 0;
    EXPECT_EQ(own > 0, c.fullScreen);
    EXPECT_EQ(output.find('\x1b', own), std::string::npos) << output;
    for (const std::string& shown : shownNames) EXPECT_NE(output.find(shown), std::string::npos) << shown;
    // Each entry is shown once: by the line editor, or by the terminal's echo.
    EXPECT_NE(output.find(namePrompt + name + "\r\n  533946"), std::string::npos) << output;
    EXPECT_TRUE(sameModes(program.modesNow(), program.before));
  }
}

TEST(Terminal, InterruptionInTheTerminalsLineMode) {
  TerminalProgram program({}, {60, "xterm", {}});
  ASSERT_TRUE(program.readUntil(mediumPrompt));
  program.type("ab\x03");
  ASSERT_TRUE(program.readUntil(keyRequest)) << program.output;
  EXPECT_NE(program.output.find(utf8(u8"\r\n中断しました mesh50txt[104行] ")), std::string::npos);
  EXPECT_EQ(program.acknowledge("k\r"), 0);
  EXPECT_EQ(program.output.find('\x1b'), std::string::npos) << program.output;
  EXPECT_TRUE(sameModes(program.modesNow(), program.before));
}

TEST_F(TerminalConversion, QuitAndSuspendKeysDuringThePassesInLineMode) {
  // Standard input the terminal, standard output a file: the terminal's line
  // mode. Ctrl+\ and Ctrl+Z are typed while the program is stopped in the
  // passes, as in the test of Ctrl+C above; the conversion must go on to its end.
  // The console's lines to a file leave in blocks, some the moment the run
  // ends: the passes are seen by the point list's file, which lives through them.
  const auto inThePasses = [&] {
    for (const auto& entry : fs::directory_iterator(work.path()))
      if (entry.path().extension() == ".tmp") return true;
    return false;
  };
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string name = "lined" + std::to_string(attempt);
    TerminalProgram program(work.path(), {80, "xterm", work / (name + ".console")});
    typeAnswers(program, name);
    for (const double limit = now() + 20; !inThePasses() && program.exited() == -2 && now() < limit;) usleep(200);
    kill(program.pid, SIGSTOP);
    pause(300);
    if (program.shown().find(finalPrompt) != std::string::npos) {
      kill(program.pid, SIGCONT);
      continue;  // the passes were over already
    }
    EXPECT_TRUE(inLineMode(program.modesNow()));
    program.type("\x1c\x1a");
    kill(program.pid, SIGCONT);
    ASSERT_TRUE(program.readUntil(finalPrompt, 120000)) << program.shown();
    pause(200);
    program.type("\r");
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_TRUE(fs::exists(work / (name + "_log.txt"))) << program.shown();
    EXPECT_TRUE(readFile(work / (name + ".txt")).ends_with('\x1a'));
    EXPECT_FALSE(fs::exists(work / (name + ".tmp")));
    EXPECT_TRUE(sameModes(program.modesNow(), program.before));
    return;
  }
  FAIL() << "the passes were over each time before the program could be stopped";
}

}  // namespace
