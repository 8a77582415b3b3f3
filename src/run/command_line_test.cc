#include "run/command_line.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/memory_device.h"
#include "console/run_end.h"
#include "passes/passes.h"
#include "passes/test_support.h"

namespace mesh {
namespace {

/// Every way a run ends, on a console where nobody answers: the exit status,
/// the line for standard error, and reports that wait for nothing.
TEST(CommandLineRun, EveryEndHasItsStatusAndItsLine) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int closingSignal;   ///< what the device says closed it
    int status;
    std::string line;    ///< for standard error
    std::string shown;   ///< the end of the console's bytes
  };
  const Case cases[] = {
      {"a complete conversion", [] { endRun(); }, 0, 0, "", ""},
      {"an error", [] { errorStop(ErrorCode::NotFound, "r:\\zumei.csv"); }, 0, 1,
       "mesh50txt [7行]:エラー[63] ファイルまたはパスが見つかりません：r:\\zumei.csv",
       "\r\nmesh50txt [7行]:エラー[63]\r\nファイルまたはパスが見つかりません：r:\\zumei.csv\r\n"},
      {"the too-large stop", [] { stopRun(); }, 0, 1, "mesh50txt [7行]:処理範囲が大きすぎます。エラー", ""},
      {"an interruption", [] { raiseInterruption(); checkEvents(); }, 0, 130, "mesh50txt [7行]:中断しました",
       "\r\n中断しました mesh50txt[7行] \r\n"},
      {"closed by SIGTERM", [] { closeRun(); }, SIGTERM, 143, "mesh50txt [7行]:SIGTERM で終わりました", ""},
      {"closed by SIGHUP", [] { closeRun(); }, SIGHUP, 129, "mesh50txt [7行]:SIGHUP で終わりました", ""},
      {"an output that went away", [] { closeRun(); }, 0, 1,
       "mesh50txt [7行]:コンソール（標準出力）がなくなりました", ""},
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
    EXPECT_EQ(endLineOf(outcome), c.line);
    EXPECT_EQ(memory.output, c.shown);
    EXPECT_EQ(memory.waits, 0);
    EXPECT_TRUE(memory.closed);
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
  EXPECT_TRUE(memory.output.ends_with("\r\n処理範囲が大きすぎます。エラー\r\n")) << memory.output;
  EXPECT_EQ(memory.waits, 0);
}

}  // namespace
}  // namespace mesh
