#include "console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <string>

#include "console/run_end.h"
#include "memory_device.h"
#include "test_files.h"

namespace mesh {
namespace {

using support::shiftJis;

// Gives the 80 bytes of one model line, unwritten blanks included; `line` must be 0 to 23.
std::string row(int line) {
  const auto& cells = consoleModel().cells[line];
  return std::string(cells.begin(), cells.end());
}

/// A fresh console over a memory device.
struct ConsoleTest : ::testing::Test {
  // The device works on `memory` itself, so keys and events scripted after the opening still reach
  // the console.
  void SetUp() override { openConsole(memoryDevice(memory)); }
  MemoryConsole memory;
};

using ConsoleModelTest = ConsoleTest;

TEST_F(ConsoleModelTest, WriteToTheEdgeLeavesColumn80AndTheNextByteWraps) {
  writeText(std::string(80, 'a'));
  EXPECT_EQ(consoleModel().line, 0);
  EXPECT_EQ(column(), 80);
  EXPECT_EQ(memory.output, std::string(80, 'a'));

  writeText("b");
  EXPECT_EQ(consoleModel().line, 1);
  EXPECT_EQ(column(), 1);
  EXPECT_EQ(row(1)[0], 'b');
  EXPECT_EQ(memory.output, std::string(80, 'a') + "\r\nb");
}

// Because the wrap at column 80 is still pending, the text's own CR LF is the only break; wrapping
// at once would give an empty line here.
TEST_F(ConsoleModelTest, LineEndAtTheEdgeAddsNoBreak) {
  writeText(std::string(80, 'a') + "\r\n");
  EXPECT_EQ(consoleModel().line, 1);
  EXPECT_EQ(column(), 0);
  EXPECT_EQ(memory.output, std::string(80, 'a') + "\r\n");
}

// Two bytes at column 79 would need column 81, so the break goes out before the lead byte and cell
// 79 stays blank.
TEST_F(ConsoleModelTest, DoubleByteCharacterAtColumn79MovesWhole) {
  writeText(std::string(79, 'a'));
  writeText("\x82\xa0");  // 0x82 0xA0
  EXPECT_EQ(row(0)[79], ' ');
  EXPECT_EQ(row(1).substr(0, 2), "\x82\xa0");
  EXPECT_EQ(consoleModel().line, 1);
  EXPECT_EQ(column(), 2);
  EXPECT_EQ(memory.output, std::string(79, 'a') + "\r\n\x82\xa0");
}

TEST_F(ConsoleModelTest, DoubleByteCharacterEndingAtTheEdgeStays) {
  // "メ" is 0x83 0x81: its trail byte lands in column 79 and is no lead byte there.
  writeText(std::string(78, 'a') + "\x83\x81");
  EXPECT_EQ(consoleModel().line, 0);
  EXPECT_EQ(column(), 80);
  EXPECT_EQ(row(0).substr(78), "\x83\x81");
  EXPECT_EQ(memory.output, std::string(78, 'a') + "\x83\x81");
}

TEST_F(ConsoleModelTest, CarriageReturnAndLineFeed) {
  writeText("abc\n");
  EXPECT_EQ(consoleModel().line, 1);
  EXPECT_EQ(column(), 3);  // a line feed keeps the column
  writeText("d\r");
  EXPECT_EQ(column(), 0);
  EXPECT_EQ(row(1).substr(0, 4), "   d");
  EXPECT_EQ(lineWidth(), 80);
}

TEST_F(ConsoleModelTest, TwentyFourLinesScrollTheFirstOut) {
  for (int i = 1; i <= 24; ++i) writeText("line" + std::to_string(i) + "\r\n");
  EXPECT_EQ(consoleModel().line, 23);
  EXPECT_EQ(column(), 0);
  EXPECT_EQ(row(0).substr(0, 6), "line2 ");
  EXPECT_EQ(row(22).substr(0, 6), "line24");
  EXPECT_EQ(row(23), std::string(80, ' '));
}

TEST_F(ConsoleModelTest, ControlBytesLeaveAsQuestionMarksAndStayInTheModel) {
  // A sheet name's bytes as the medium holds them; the device must not get
  // ESC, BEL, BS or DEL, and the model counts each as one column.
  writeText("\x1b[?1049h\x1b]0;t\x07\x08\x7f\x01" "a\r\n");
  EXPECT_EQ(memory.output, "?[?1049h?]0;t????a\r\n");
  // The model keeps the raw bytes; only the device sees "?". The literal is split before `a`
  // because "\x01a" would read as the single byte 0x1A.
  EXPECT_EQ(row(0).substr(0, 18), "\x1b[?1049h\x1b]0;t\x07\x08\x7f\x01" "a");
  // One that the model takes as the trail byte of a double-byte character
  // leaves as "?" too.
  memory.output.clear();
  writeText(std::string(78, 'a') + "\x82\x1b" + "b");
  EXPECT_EQ(memory.output, std::string(78, 'a') + "\x82?\r\nb");
  EXPECT_EQ(row(1).substr(78), "\x82\x1b");
}

TEST_F(ConsoleModelTest, EchoedTextIsCountedButNotWritten) {
  writeText("ab");
  writeEchoedText(std::string(79, 'c') + "\r\n");
  EXPECT_EQ(memory.output, "ab");
  EXPECT_EQ(consoleModel().line, 2);  // wrapped after column 80 as written text would be
  EXPECT_EQ(column(), 0);
  EXPECT_EQ(row(1).substr(0, 1), "c");
}

TEST_F(ConsoleModelTest, GoneOutputEndsTheRunQuietly) {
  memory.outputGone = true;
  EXPECT_EQ(runToEnd([] { writeText("x"); }), 0);
  EXPECT_TRUE(memory.closed);
  EXPECT_EQ(memory.output, "");
}

using ConsoleReports = ConsoleTest;

// The one scripted key answers the report's key request; without it the wait would find the
// console closed and the last CR LF would be missing.
TEST_F(ConsoleReports, ErrorReportWithDescription) {
  memory.keys = {characterKey("k")};
  int status = runToEnd([] {
    setLocation(201);
    RunError error;
    error.code = ErrorCode::NotFound;
    error.file = "r:\\zumei.csv";
    error.hint = Hint::MediumDirectory;
    raiseError(error);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(memory.output,
            shiftJis(u8"\r\nmesh50txt [201行]:エラー[63]"
                     u8"\r\nファイルまたはパスが見つかりません：r:\\zumei.csv"
                     u8"\r\nＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください"
                     u8"\r\n任意のキーを押してください\r\n"));
  EXPECT_TRUE(memory.keys.empty());
  EXPECT_EQ(memory.discards, 1);
  EXPECT_TRUE(memory.closed);
}

TEST_F(ConsoleReports, ErrorReportWithoutDescription) {
  memory.keys = {characterKey("k")};
  runToEnd([] {
    setLocation(7);
    errorStop(static_cast<ErrorCode>(3));  // no description is known for code 3
  });
  EXPECT_EQ(memory.output, shiftJis(u8"\r\nmesh50txt [7行]:エラー[3]\r\n任意のキーを押してください\r\n"));
}

// A bad_alloc that leaves the run is reported like an error stop with code 7, at the location set
// last.
TEST_F(ConsoleReports, BufferOutOfMemoryIsError7) {
  memory.keys = {characterKey("k")};
  EXPECT_EQ(runToEnd([] {
              setLocation(212);
              throw std::bad_alloc();
            }),
            0);
  EXPECT_EQ(memory.output,
            shiftJis(u8"\r\nmesh50txt [212行]:エラー[7]\r\nメモリが足りません\r\n任意のキーを押してください\r\n"));
}

// An Ignored key does not end the wait, but Left does although it gives no character, so "z" is
// left unread.
TEST_F(ConsoleReports, KeyWaitSkipsKeysThatGiveNoCharacter) {
  memory.keys = {Key{KeyKind::Ignored, {}}, Key{KeyKind::Left, {}}, characterKey("z")};
  runToEnd([] { errorStop(ErrorCode::Overflow); });
  EXPECT_EQ(memory.keys.size(), 1u);  // the wait ended at Left
}

TEST_F(ConsoleReports, ClosedDuringTheKeyWaitEndsWithoutTheLastLineEnd) {
  int status = runToEnd([] {
    setLocation(5);
    errorStop(static_cast<ErrorCode>(3));
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(memory.output, shiftJis(u8"\r\nmesh50txt [5行]:エラー[3]\r\n任意のキーを押してください"));
  EXPECT_TRUE(memory.closed);
}

// beginStep tests the flag before it sets the new location, so the report names 315, the step in
// which the flag went up, and not 316.
TEST_F(ConsoleReports, InterruptionReport) {
  memory.keys = {characterKey("k")};
  runToEnd([] {
    beginStep(315);
    raiseInterruption();
    beginStep(316);
  });
  EXPECT_EQ(memory.output, shiftJis(u8"\r\n中断しました mesh50txt[315行] \r\n任意のキーを押してください\r\n"));
  EXPECT_TRUE(memory.keys.empty());
}

TEST_F(ConsoleReports, NormalEndAndClosedConsoleShowNothing) {
  EXPECT_EQ(runToEnd([] { endRun(); }), 0);
  EXPECT_EQ(runToEnd([] { closeRun(); }), 0);
  EXPECT_EQ(memory.output, "");
}

using ConsoleEventsTest = ConsoleTest;

// Opening leaves the countdown at 0, so step 1 takes the events in. The next ten steps only count
// down, which makes step 12 the next take-in.
TEST_F(ConsoleEventsTest, EventsAreTakenInAtEveryEleventhStep) {
  for (int i = 0; i < 23; ++i) beginStep(1);
  EXPECT_EQ(memory.takeIns, 3);  // steps 1, 12 and 23
}

TEST_F(ConsoleEventsTest, InterruptionStopsWithinElevenStepsAtTheLastStepBegun) {
  // Take-ins happen in steps 1, 12, 23, ...: an interruption queued after step
  // `queued` stops the run in the next of them, showing the location number
  // of the step before it.
  for (int queued = 1; queued <= 24; ++queued) {
    SCOPED_TRACE(queued);
    // Hides the fixture's console: every pass needs its own output and a reopened console, whose
    // countdown starts again at step 1.
    MemoryConsole memory;
    memory.keys = {characterKey("k")};
    openConsole(memoryDevice(memory));
    int stoppedIn = 0;
    runToEnd([&] {
      for (int step = 1; step <= 40; ++step) {
        if (step == queued + 1) memory.events.interrupted = true;
        // Noted before beginStep, since the call that stops the run does not return.
        stoppedIn = step;
        beginStep(1000 + step);
      }
    });
    // Queued after step 11, the event is found at once in step 12; queued after step 12, it has
    // just missed that take-in and waits for step 23, the longest delay of 11 steps.
    int expected = queued < 12 ? 12 : queued < 23 ? 23 : 34;
    EXPECT_EQ(stoppedIn, expected);
    EXPECT_LE(stoppedIn - queued, 11);
    EXPECT_EQ(memory.output, shiftJis(u8"\r\n中断しました mesh50txt[") + std::to_string(1000 + expected - 1) +
                                 shiftJis(u8"行] \r\n任意のキーを押してください\r\n"));
  }
}

TEST_F(ConsoleEventsTest, AHeldCountTakesInAndStopsAtTheStepsOfTheCountInMemory) {
  // 40 steps begun in turn by the count in memory, by counts held for a few
  // steps each, and by a held count that lends itself to a call now and then:
  // an interruption queued after any step ends the run at the same step,
  // with the same report, and the steps after a held count ends go on where
  // it left the count.
  enum class Way { Memory, HeldInStretches, HeldAndLent };
  const auto stopOf = [](Way way, int queued, std::string& output) {
    MemoryConsole memory;
    memory.keys = {characterKey("k")};
    openConsole(memoryDevice(memory));
    int stoppedIn = 0;
    runToEnd([&] {
      int step = 1;
      const auto next = [&](auto&& begin) {
        if (step == queued + 1) memory.events.interrupted = true;
        stoppedIn = step;
        begin(1000u + static_cast<unsigned>(step));
        ++step;
      };
      const auto inMemory = [](unsigned location) { beginStep(location); };
      while (step <= 40) {
        if (way == Way::Memory) {
          next(inMemory);
          continue;
        }
        HeldSteps held;
        for (int k = 0; k < 7 && step <= 40; ++k) {
          if (way == Way::HeldAndLent && k % 3 == 2) {
            withStepsLent(held, [&] { next(inMemory); });
          } else {
            next([&](unsigned location) { beginStep(held, location); });
          }
        }
      }
    });
    output = memory.output;
    return std::pair{stoppedIn, memory.takeIns};
  };
  for (int queued = 0; queued <= 30; ++queued) {
    SCOPED_TRACE(queued);
    std::string expected;
    const auto reference = stopOf(Way::Memory, queued, expected);
    for (Way way : {Way::HeldInStretches, Way::HeldAndLent}) {
      SCOPED_TRACE(static_cast<int>(way));
      std::string output;
      EXPECT_EQ(stopOf(way, queued, output), reference);
      EXPECT_EQ(output, expected);
    }
  }
}

// Step 2 is no take-in step, yet the raised flag stops it. The throw comes before setLocation, so
// the location stays 1.
TEST_F(ConsoleEventsTest, RaisedFlagIsTestedAtEveryStep) {
  beginStep(1);
  raiseInterruption();
  try {
    beginStep(2);
    FAIL() << "the run went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.why, RunEnd::Why::Interrupted);
  }
  EXPECT_EQ(currentLocation(), 1u);
  beginStep(3);  // the flag was cleared
  EXPECT_EQ(currentLocation(), 3u);
}

// The loop has no exit of its own: the take-in of step 1 must end it. A closed console gets no
// report and no key wait, so the scripted key remains.
TEST_F(ConsoleEventsTest, ClosingFoundByATakeInEndsQuietly) {
  memory.events.closed = true;
  memory.keys = {characterKey("k")};
  int steps = 0;
  EXPECT_EQ(runToEnd([&] {
              for (;;) {
                ++steps;
                beginStep(1);
              }
            }),
            0);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(memory.output, "");
  EXPECT_EQ(memory.keys.size(), 1u);
}

// The device's closing signal counts only when the console was closed: a normal end carries 0 and
// an interruption SIGINT, even where the device names SIGTERM.
TEST_F(ConsoleEventsTest, EveryEndCarriesTheSignalThatEndedIt) {
  struct Case {
    const char* what;
    int closingSignal;  ///< what the device says closed it
    ConsoleEvents events;
    std::function<void()> end;
    RunEnd::Why why;
    int signal;
  };
  const Case cases[] = {
      {"normal end", SIGTERM, {}, [] { endRun(); }, RunEnd::Why::Normal, 0},
      {"interruption", SIGTERM, {}, [] { interruptRun(); }, RunEnd::Why::Interrupted, SIGINT},
      {"closed by SIGHUP", SIGHUP, {}, [] { closeRun(); }, RunEnd::Why::ConsoleClosed, SIGHUP},
      {"input ended", 0, {}, [] { closeRun(); }, RunEnd::Why::ConsoleClosed, 0},
      // A call cut short by a signal: the events tell which.
      {"call cut short, closed", SIGTERM, {false, true}, [] { stopForSignal(); }, RunEnd::Why::ConsoleClosed, SIGTERM},
      {"call cut short, interrupted", 0, {true, false}, [] { stopForSignal(); }, RunEnd::Why::Interrupted, SIGINT},
      {"call cut short, nothing taken in", 0, {}, [] { stopForSignal(); }, RunEnd::Why::Interrupted, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryConsole memory;
    memory.events = c.events;
    ConsoleDevice device = memoryDevice(memory);
    device.closingSignal = [signal = c.closingSignal] { return signal; };
    openConsole(device);
    // RunEnd is caught here instead of going through runToEnd, so that its reason and signal can
    // be compared directly.
    try {
      c.end();
      ADD_FAILURE() << "the run went on";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.why, c.why);
      EXPECT_EQ(end.signal, c.signal);
    }
    EXPECT_FALSE(detail::steps.interruption);
  }
}

// The memory's counter outlives the reopening: one take-in at the first step, a second at the step
// after it. A flag left up would throw out of that step.
TEST_F(ConsoleEventsTest, OpeningResetsCounterFlagAndLocation) {
  beginStep(1);
  beginStep(9);
  raiseInterruption();
  openConsole(memoryDevice(memory));
  EXPECT_EQ(currentLocation(), 0u);
  beginStep(2);  // no interruption left over; a take-in at once
  EXPECT_EQ(memory.takeIns, 2);
}

}  // namespace
}  // namespace mesh
