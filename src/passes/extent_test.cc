// The extent pass: extremes, centre, metric step lengths, grid size and its
// console lines, read back from point lists in a scratch directory.
#include <string>

#include <gtest/gtest.h>

#include "passes/passes.h"
#include "pass_runs.h"
#include "test_files.h"

namespace mesh {
namespace {

using testing::PassRun;
using testing::runPasses;
using testing::ScratchDir;
using testing::setupNamed;
using testing::writeFile;
using support::shiftJis;

// The points follow no order, so the extremes come from different lines: the first holds the
// smallest longitude, the second the largest latitude, the third the largest longitude and
// smallest latitude. Neighbouring longitudes are one step of 2.25 seconds (0.000625 degrees)
// apart. The 0x1A byte closes the list as the extraction pass leaves it.
constexpr std::string_view kThreePoints =
    " 139.000000000,  35.500000000,  100.0\r\n"
    " 139.000625000,  35.500416667,  101.5\r\n"
    " 139.001250000,  35.499583333,   99.0\r\n"
    "\x1A";

/// The text before the error report, when there is one.
std::string beforeReport(const std::string& console) { return console.substr(0, console.find("\r\nmesh50txt [")); }

TEST(StepLengths, WorkedValues) {
  struct Case {
    double centreLat, latStepMetres, lonStepMetres;
  };
  // Latitude 0 takes the branch of the power for a zero base, so the lengths are just the
  // constants times the steps: 30.7115... x 1.5 and 30.9185... x 2.25. Comparison is exact, so a
  // changed order of rounding in the formulas can show up here.
  const Case cases[] = {
      {35.5, 46.22369953686898, 56.699291409256915},
      {0, 46.067264159829904, 69.56660960708902},
      {45.5, 46.30360361531874, 48.843123437228144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centreLat);
    StepLengths lengths = stepLengths(c.centreLat);
    EXPECT_EQ(lengths.latStepMetres, c.latStepMetres);
    EXPECT_EQ(lengths.lonStepMetres, c.lonStepMetres);
  }
}

TEST(StepLengths, SouthernCentreMirrorsTheNorthernOne) {
  // The powers take the magnitude of the sine; the cosine is even.
  StepLengths north = stepLengths(35.5), south = stepLengths(-35.5);
  // Exact equality can be asked for because negating the latitude only flips the sign of the
  // stored radians.
  EXPECT_EQ(south.latStepMetres, north.latStepMetres);
  EXPECT_EQ(south.lonStepMetres, north.lonStepMetres);
}

TEST(MeasureExtent, ThreePointList) {
  ScratchDir dir;
  writeFile("test.tmp", kThreePoints);
  // Filled only if measureExtent returns; a run that stops inside it leaves the initial values.
  ExtentSummary extent;
  PassRun run = runPasses([&] { extent = measureExtent(setupNamed("test")); });
  EXPECT_EQ(run.error, ErrorCode::None);
  EXPECT_EQ(extent.extLonMin, 139.0);
  EXPECT_EQ(extent.extLonMax, 139.00125);
  EXPECT_EQ(extent.extLatMin, 35.499583333);
  EXPECT_EQ(extent.extLatMax, 35.500416667);
  EXPECT_EQ(extent.centreLon, 139.000625);
  EXPECT_EQ(extent.centreLat, 35.5);
  EXPECT_EQ(extent.latStepMetres, 46.22369953686898);
  EXPECT_EQ(extent.lonStepMetres, 56.699291409256915);
  // The latitudes span 0.000833334 degrees, two steps of 1.5 seconds; the count includes both
  // ends, hence 3.
  EXPECT_EQ(extent.rowCount, 3);
  EXPECT_EQ(extent.colCount, 3);
  // The centre line gives longitude first, the lengths line latitude first.
  EXPECT_EQ(run.console,
            shiftJis("\r\n"
                     u8"データ範囲チェック\r\n"
                     u8"中心位置：　　　　　　　　    139.000625   35.5 \r\n"
                     u8"緯度，経度方向メッシュ長(m)： 46.223699536869            56.6992914092569 \r\n"));
  EXPECT_EQ(testing::readFile("test.tmp"), kThreePoints);  // left for the grid pass
}

TEST(MeasureExtent, GridSizes) {
  struct Case {
    const char* what;
    const char* list;
    int rowCount, colCount;
  };
  // A count is the span in steps, rounded to the nearest whole, plus one: 0.233083339 x 2400 is
  // 559.4 and gives 560, while 0.233166673 x 2400 is 559.6 and gives 561. The 561 cases also show
  // that this size still passes the limit on both sides.
  const Case cases[] = {
      {"one point", " 139.000000000,  35.000000000,    1.0\r\n\x1A", 1, 1},
      {"same latitude",
       " 139.000000000,  35.000000000,    1.0\r\n 139.000625000,  35.000000000,    1.0\r\n\x1A", 1, 2},
      {"560 latitude steps",
       " 139.000000000,  35.000000000,    1.0\r\n 139.000000000,  35.233333339,    1.0\r\n\x1A", 561, 1},
      {"559.4 latitude steps",
       " 139.000000000,  35.000000000,    1.0\r\n 139.000000000,  35.233083339,    1.0\r\n\x1A", 560, 1},
      {"559.6 latitude steps",
       " 139.000000000,  35.000000000,    1.0\r\n 139.000000000,  35.233166673,    1.0\r\n\x1A", 561, 1},
      {"560 longitude steps",
       " 139.000000000,  35.000000000,    1.0\r\n 139.350000025,  35.000000000,    1.0\r\n\x1A", 1, 561},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile("p.tmp", c.list);
    ExtentSummary extent;
    PassRun run = runPasses([&] { extent = measureExtent(setupNamed("p")); });
    EXPECT_EQ(run.error, ErrorCode::None);
    EXPECT_EQ(extent.rowCount, c.rowCount);
    EXPECT_EQ(extent.colCount, c.colCount);
  }
}

// Smallest and largest are equal here, and halving their sum in extended precision gives the same
// double back.
TEST(MeasureExtent, OnePointIsItsOwnCentre) {
  ScratchDir dir;
  writeFile("p.tmp", " 139.750000000,  35.750000012,   10.1\r\n\x1A");
  ExtentSummary extent;
  runPasses([&] { extent = measureExtent(setupNamed("p")); });
  EXPECT_EQ(extent.centreLon, 139.75);
  EXPECT_EQ(extent.centreLat, 35.750000012);
}

// With no point read the extremes stay at 1000 and -1000. Their mean is 0, so the centre and the
// equator's step lengths are still printed before the row count, from a span of -2000 degrees,
// overflows.
TEST(MeasureExtent, EmptyListStopsWithError6AfterTheConsoleLines) {
  ScratchDir dir;
  writeFile("p.tmp", "\x1A");
  PassRun run = runPasses([] { measureExtent(setupNamed("p")); });
  EXPECT_EQ(run.error, ErrorCode::Overflow);
  EXPECT_EQ(beforeReport(run.console),
            shiftJis("\r\n"
                     u8"データ範囲チェック\r\n"
                     u8"中心位置：　　　　　　　　    0            0 \r\n"
                     u8"緯度，経度方向メッシュ長(m)： 46.0672641598299           69.566609607089 \r\n"));
}

// A span of 0.350625025 degrees is 561 steps of longitude, so 562 columns, one above the largest
// size accepted. The "x" answers the prompt; the stop is no error, so `ended` is what tells it
// from a normal return.
TEST(MeasureExtent, MoreThan561ColumnsIsTheTooLargeStop) {
  ScratchDir dir;
  writeFile("p.tmp", " 139.000000000,  35.000000000,    1.0\r\n 139.350625025,  35.000000000,    1.0\r\n\x1A");
  PassRun run = runPasses([] { measureExtent(setupNamed("p")); }, {"x"});
  EXPECT_EQ(run.error, ErrorCode::None);
  EXPECT_TRUE(run.ended);
  const std::string prompt = shiftJis(u8"\r\n処理範囲が大きすぎます。エラー? ");
  const size_t at = run.console.find(prompt);
  ASSERT_NE(at, std::string::npos) << run.console;
  // On the line after the step lengths, and the run ends there.
  const size_t lengths = run.console.find(shiftJis(u8"緯度，経度方向メッシュ長(m)："));
  ASSERT_NE(lengths, std::string::npos);
  // The prompt starts with its own line break, so the first break after the lengths label must be
  // the prompt's.
  EXPECT_EQ(run.console.find("\r\n", lengths), at);
}

// No list is written, so the pass stops when it opens the file, before any extreme is set.
TEST(MeasureExtent, MissingListStopsWithError63) {
  ScratchDir dir;
  EXPECT_EQ(runPasses([] { measureExtent(setupNamed("p")); }).error, ErrorCode::NotFound);
}

}  // namespace
}  // namespace mesh
