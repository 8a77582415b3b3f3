#include "run/command_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "passes/passes.h"
#include "platform/messages.h"
#include "run/command_texts.h"
#include "run/run.h"
#include "memory_device.h"
#include "pass_runs.h"
#include "test_files.h"

namespace mesh {
namespace {

using support::shiftJis;

/// Every way a run ends, on a console where nobody answers: the exit status,
/// the lines for standard error (here without a catalogue: in English), and
/// reports that wait for nothing.
TEST(CommandLineRun, EveryEndHasItsStatusAndItsLines) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int closingSignal;   ///< what the device says closed it
    int status;
    std::string lines;   ///< for standard error
    std::string shown;   ///< the end of the console's bytes
  };
  const Case cases[] = {
      {"a complete conversion", [] { endRun(); }, 0, 0, "", ""},
      {"an error", [] { errorStop(ErrorCode::NotFound, "r:\\zumei.csv"); }, 0, 1,
       "mesh50txt [line 7]: error [63]\nfile or path not found: r:\\zumei.csv",
       shiftJis(u8"\r\nmesh50txt [7行]:エラー[63]\r\nファイルまたはパスが見つかりません：r:\\zumei.csv\r\n")},
      {"an error with its path and a hint of two lines",
       [] {
         RunError error;
         error.code = ErrorCode::AlreadyExists;
         error.file = "a.tmp";
         error.opened = "/w/a.tmp";
         error.hint = Hint::PointListLeftOver;
         error.hintSubjects = {"a.tmp"};
         raiseError(error);
       },
       0, 1,
       "mesh50txt [line 7]: error [64]\nfile already exists: a.tmp\nLinux path: /w/a.tmp\n"
       "an earlier run of this name was cut short\ndelete a.tmp, or answer another output file name",
       shiftJis(u8"\r\nmesh50txt [7行]:エラー[64]\r\nファイルがすでに存在します：a.tmp\r\nLinux のパス：/w/a.tmp\r\n"
                u8"この名前の前の実行が途中で終わっています\r\na.tmp を消すか、別の保存ファイル名を答えてください\r\n")},
      {"an error without a description", [] { errorStop(static_cast<ErrorCode>(3)); }, 0, 1,
       "mesh50txt [line 7]: error [3]", shiftJis(u8"\r\nmesh50txt [7行]:エラー[3]\r\n")},
      {"the too-large stop", [] { stopRun(); }, 0, 1, "mesh50txt [line 7]: the area to process is too large; error",
       ""},
      {"an interruption", [] { raiseInterruption(); checkEvents(); }, 0, 130, "mesh50txt [line 7]: interrupted",
       shiftJis(u8"\r\n中断しました mesh50txt[7行] \r\n")},
      {"closed by SIGTERM", [] { closeRun(); }, SIGTERM, 143, "mesh50txt [line 7]: ended by SIGTERM", ""},
      {"closed by SIGHUP", [] { closeRun(); }, SIGHUP, 129, "mesh50txt [line 7]: ended by SIGHUP", ""},
      {"an output that went away", [] { closeRun(); }, 0, 1,
       "mesh50txt [line 7]: the console (standard output) has gone away", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryConsole memory;
    ConsoleDevice device = memoryDevice(memory);
    device.unattended = true;
    device.closingSignal = [&c] { return c.closingSignal; };
    openConsole(device);
    const RunOutcome outcome = runToOutcome([&] {
      setLocation(7);
      c.body();
    });
    EXPECT_EQ(exitStatusOf(outcome), c.status);
    EXPECT_EQ(endLinesOf(outcome), c.lines);
    EXPECT_EQ(memory.output, c.shown);
    EXPECT_EQ(memory.waits, 0);
    EXPECT_TRUE(memory.closed);
  }
}

/// The Japanese catalogue gives the system's texts back exactly as the
/// console's reports show them (lines parted by LF), and has every one.
TEST(CommandLineWords, TheJapaneseCatalogueHoldsTheSystemsOwnTexts) {
  const char* previous = std::getenv("LC_ALL");
  const std::string saved = previous ? previous : "";
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  openMessageCatalogue("mesh50txt", "/nonexistent");
  const bool japanese = std::string(std::setlocale(LC_MESSAGES, nullptr)) != "C";
  for (const SystemWords& words : systemWords()) {
    if (!japanese) break;
    std::string system(words.system);
    for (size_t at; (at = system.find("\r\n")) != std::string::npos;) system.erase(at, 1);
    EXPECT_EQ(said(words.english), system) << words.english;
    EXPECT_EQ(commandLineWording(words.system), system) << words.english;
  }
  if (previous) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  std::setlocale(LC_MESSAGES, "C");
  if (!japanese) GTEST_SKIP() << "no ja_JP.UTF-8 locale (tools/ja-locale.sh makes it as root)";
  EXPECT_EQ(said("file or path not found"), "file or path not found") << "back in the C locale";
}

/// The full window of a centre, as the run cuts it: 560 rows for a centre on
/// a mesh point only when the typed latitude is exact in binary; 561 columns
/// on a mesh point, 560 between.
TEST(CommandLineWarning, TheFullWindowOfACentreAndTheWarningOfACutOne) {
  struct Case {
    double lat, lon;
    int rows, columns;
  };
  const Case cases[] = {
      {35.875, 139.875, 560, 561},   // on a mesh point, both exact in binary
      {35.9, 139.875, 561, 561},     // 35.9 is a mesh point too, but not exact
      {35.8756, 139.8759, 560, 560}, // between mesh points
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lat) + "," + std::to_string(c.lon));
    RunSetup window;
    cutWindow(c.lat, c.lon, window);
    const GridSides full = fullWindowSides(window);
    EXPECT_EQ(full.rows, c.rows);
    EXPECT_EQ(full.columns, c.columns);
    ExtentSummary grid;
    grid.rowCount = full.rows;
    grid.colCount = full.columns;
    EXPECT_EQ(cutWindowWarning(grid, full), "");
    grid.colCount = 200;
    EXPECT_EQ(cutWindowWarning(grid, full),
              "warning: the window is cut by the edge of the medium: the grid has " + std::to_string(full.rows) +
                  " rows x 200 columns of the full window's " + std::to_string(full.rows) + " x " +
                  std::to_string(full.columns));
  }
}

TEST(CommandLineRun, TheTooLargeStopShowsItsMessageAndWaitsForNothing) {
  testing::ScratchDir dir;
  testing::writeFile("p.tmp", " 139.000000000,  35.000000000,    1.0\r\n 139.350625025,  35.000000000,    1.0\r\n\x1A");
  MemoryConsole memory;
  ConsoleDevice device = memoryDevice(memory);
  device.unattended = true;
  openConsole(device);
  const RunOutcome outcome = runToOutcome([] { measureExtent(testing::setupNamed("p")); });
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Stopped);
  EXPECT_EQ(exitStatusOf(outcome), 1);
  EXPECT_TRUE(memory.output.ends_with(shiftJis(u8"\r\n処理範囲が大きすぎます。エラー\r\n"))) << memory.output;
  EXPECT_EQ(memory.waits, 0);
}

}  // namespace
}  // namespace mesh
