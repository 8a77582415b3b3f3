// The passes one after another, as the run calls them, through the real channels.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "passes/passes.h"
#include "pass_runs.h"
#include "test_files.h"

namespace mesh {
namespace {

using testing::fileExists;
using testing::PassRun;
using testing::readFile;
using testing::runPasses;
using testing::ScratchDir;
using testing::setupNamed;
using testing::writeFile;
using support::shiftJis;

TEST(Passes, ThreePointListToGridFileAndLog) {
  ScratchDir dir;
  writeFile("test.tmp",
            " 139.000000000,  35.500000000,  100.0\r\n"
            " 139.000625000,  35.500416667,  101.5\r\n"
            " 139.001250000,  35.499583333,   99.0\r\n\x1A");
  const ReservedGrid grid = reserveGrid();
  PassRun run = runPasses([&] {
    ExtentSummary extent = measureExtent(setupNamed("test"));
    assembleGrid("test", extent, grid.view());
    writeRunLog("test", extent);
  });
  EXPECT_EQ(run.error, ErrorCode::None);
  EXPECT_EQ(readFile("test.txt"), "0 101.5 0\r\n100 0 0\r\n0 0 99\r\n\x1A");
  EXPECT_EQ(readFile("test_log.txt"), testing::threePointLog);
  // The point list is only an intermediate file: it has to be gone once the passes have run
  // through.
  EXPECT_FALSE(fileExists("test.tmp"));
}

TEST(Passes, CatalogueThatTouchesNothingStopsWithError6) {
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"644142,北山町\r\n362257,南川村\r\n"));
  const RunSetup setup = testing::setupForWindow(35.6, 35.8, 139.7, 139.9);
  PassRun run = runPasses([&] {
    extractPoints(setup);
    measureExtent(setup);
  });
  EXPECT_EQ(run.error, ErrorCode::Overflow);
  EXPECT_EQ(readFile("out.tmp"), "\x1A");
  // The codes alone, then the extent pass ends their line; the centre 0 0 and the
  // equator's step lengths come before the stop.
  EXPECT_EQ(run.console.substr(0, run.console.find("\r\nmesh50txt [")),
            shiftJis("  644142  362257\r\n"
                     u8"データ範囲チェック\r\n"
                     u8"中心位置：　　　　　　　　    0            0 \r\n"
                     u8"緯度，経度方向メッシュ長(m)： 46.0672641598299           69.566609607089 \r\n"));
  EXPECT_FALSE(fileExists("out.txt"));
  EXPECT_FALSE(fileExists("out_log.txt"));
}

}  // namespace
}  // namespace mesh
