// The run log: seven lines of print items, byte for byte.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "passes/passes.h"
#include "pass_runs.h"

namespace mesh {
namespace {

using testing::PassRun;
using testing::readFile;
using testing::runPasses;
using testing::shiftJis;
using testing::ScratchDir;
using testing::writeFile;

/// The summary of the three-point list (see threePointLog).
ExtentSummary threePoints() {
  ExtentSummary extent;
  extent.extLonMin = 139.0;
  extent.extLatMin = 35.499583333;
  extent.extLonMax = 139.00125;
  extent.extLatMax = 35.500416667;
  // The centre is the midpoint of the extremes, (139 + 139.00125) / 2 = 139.000625, and the extent
  // spans two steps each way, hence three rows and three columns.
  extent.centreLon = 139.000625;
  extent.centreLat = 35.5;
  // Both lengths carry more digits than a print item shows: the log has 15 significant ones,
  // 46.223699536869 with its final zero dropped and 56.6992914092569.
  extent.latStepMetres = 46.22369953686898;
  extent.lonStepMetres = 56.699291409256915;
  extent.rowCount = 3;
  extent.colCount = 3;
  return extent;
}

TEST(WriteRunLog, ThreePointList) {
  ScratchDir dir;
  PassRun run = runPasses([] { writeRunLog("test", threePoints()); });
  EXPECT_EQ(run.error, ErrorCode::None);
  EXPECT_EQ(readFile("test_log.txt"), testing::threePointLog);
  // Everything the pass prints goes to the log channel, nothing to the console.
  EXPECT_EQ(run.console, "");
}

// The values need not agree with each other, as writeRunLog prints the summary without deriving or
// checking anything. A minus takes the sign place, and 0.5 loses its leading zero.
TEST(WriteRunLog, SignsCountsAndADirectoryInTheName) {
  ScratchDir dir;
  std::filesystem::create_directory("sub");
  ExtentSummary extent = threePoints();
  extent.extLonMin = -1.5;
  extent.extLonMax = -0.5;
  extent.extLatMin = -2;
  extent.extLatMax = 3;
  extent.centreLon = -1;
  extent.centreLat = 0.5;
  extent.rowCount = 561;
  extent.colCount = 1;
  // The backslash separates directories when the file is opened, yet the file_name line repeats
  // the name as given.
  runPasses([&] { writeRunLog("sub\\test", extent); });
  EXPECT_EQ(readFile("sub/test_log.txt"),
            shiftJis("file_name:sub\\test\r\n"
                     "Center   :-1 , .5 \r\n"
                     "Line     : 561 \r\n"
                     "Colum    : 1 \r\n"
                     "Latitude :-2 - 3 \r\n"
                     "longitude:-1.5 --.5 \r\n"
                     u8"緯度，経度方向メッシュ長(m)： 46.223699536869            56.6992914092569 \r\n"
                     "\x1A"));
}

TEST(WriteRunLog, ExistingLogStopsWithError64) {
  ScratchDir dir;
  writeFile("test_log.txt", "earlier");
  EXPECT_EQ(runPasses([] { writeRunLog("test", threePoints()); }).error, ErrorCode::AlreadyExists);
  // The refused run must leave the earlier log's bytes untouched.
  EXPECT_EQ(readFile("test_log.txt"), "earlier");
}

}  // namespace
}  // namespace mesh
