// The extraction pass: sheet rectangles, point coordinates, the point list and
// the console progress, through the real channels in a scratch directory.
#include <gtest/gtest.h>

#include "passes/passes.h"
#include "pass_runs.h"
#include "test_files.h"

namespace mesh {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::runPasses;
using testing::ScratchDir;
using testing::setupForWindow;
using testing::sheetFile;
using testing::writeFile;
using support::shiftJis;

// The rows 1 and 2 and the columns 1 and 2 of 533946 at their stored values.
constexpr double kRow1 = 35.75000001241764, kRow2 = 35.74958334574088;
constexpr double kColumn1 = 139.75, kColumn2 = 139.75062500004424;

TEST(SheetBounds, Sheet533946) {
  SheetBounds sheet = sheetBounds("533946");
  EXPECT_EQ(sheet.sheetLatSouth, 35.66666667660078);
  EXPECT_EQ(sheet.sheetLatNorth, 35.75000001241764);
  EXPECT_EQ(sheet.sheetLonWest, 139.75);
  EXPECT_EQ(sheet.sheetLonEast, 139.875);
}

TEST(SheetBounds, CodeThatIsNoNumberLandsAtItsDefaults) {
  // An empty code gives the first-order corner 0 / 100, far from any window.
  SheetBounds sheet = sheetBounds("");
  EXPECT_EQ(sheet.sheetLatSouth, 0.0);
  EXPECT_EQ(sheet.sheetLatNorth, static_cast<double>(1.0f / 12.0f));
  EXPECT_EQ(sheet.sheetLonWest, 100.0);
  EXPECT_EQ(sheet.sheetLonEast, 100.125);
}

TEST(PointCoordinates, FirstAndLastOfSheet533946) {
  SheetBounds sheet = sheetBounds("533946");
  EXPECT_EQ(pointLatitude(sheet, 1), 35.75000001241764);
  EXPECT_EQ(pointLatitude(sheet, 2), 35.74958334574088);
  EXPECT_EQ(pointLatitude(sheet, 200), 35.667083343743194);
  EXPECT_EQ(pointLongitude(sheet, 1), 139.75);
  EXPECT_EQ(pointLongitude(sheet, 2), 139.75062500004424);
  EXPECT_EQ(pointLongitude(sheet, 200), 139.87437500880333);
}

TEST(SheetTouchesWindow, EdgesAndCornersCount) {
  SheetBounds sheet{35.5, 35.6, 139.0, 139.125};
  struct Case {
    const char* what;
    double latMin, latMax, lonMin, lonMax;
    bool touches;
  };
  const Case cases[] = {
      {"inside", 35.4, 35.7, 138.9, 139.2, true},
      {"south edge on the north of the window", 35.3, 35.5, 138.9, 139.2, true},
      {"north edge on the south of the window", 35.6, 35.8, 138.9, 139.2, true},
      {"west edge on the east of the window", 35.4, 35.7, 138.8, 139.0, true},
      {"east edge on the west of the window", 35.4, 35.7, 139.125, 139.3, true},
      {"corner only", 35.6, 35.8, 139.125, 139.3, true},
      {"north of it", 35.61, 35.8, 138.9, 139.2, false},
      {"east of it", 35.4, 35.7, 139.13, 139.3, false},
      {"west of it", 35.4, 35.7, 138.8, 138.99, false},
      {"south of it", 35.2, 35.49, 138.9, 139.2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sheetTouchesWindow(sheet, setupForWindow(c.latMin, c.latMax, c.lonMin, c.lonMax)), c.touches);
  }
}

TEST(ExtractPoints, WorkedLinesOfTheSheet) {
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n"));
  writeFile("m/data/5339/533946.mem", sheetFile("533946", {{{1, 1}, " 1234"}, {{2, 2}, "  -12"}, {{200, 200}, "    0"}}));
  runPasses([] { extractPoints(setupForWindow(35.6, 35.8, 139.7, 139.9)); });
  EXPECT_EQ(readFile("out.tmp"),
            " 139.750000000,  35.750000012,  123.4\r\n"
            " 139.750625000,  35.749583346,   -1.2\r\n"
            " 139.874375009,  35.667083344,    0.0\r\n"
            "\x1A");
}

TEST(ExtractPoints, WindowEdgesAndConsoleProgress) {
  // The window runs from row 2 to row 1 (both edges on points) and from column 1
  // to column 2 (the east edge on a point): rows 1 and 2 of column 1 are written.
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"533944,中川町\r\n533946,谷川町\r\n533947,山田村\r\n"));
  writeFile("m/data/5339/533946.mem", sheetFile("533946", {{{1, 1}, "  101"},
                                                           {{1, 2}, "  102"},
                                                           {{2, 1}, "  201"},
                                                           {{2, 2}, "  202"},
                                                           {{3, 1}, "  301"}}));
  testing::PassRun run = runPasses([] { extractPoints(setupForWindow(kRow2, kRow1, kColumn1, kColumn2)); });
  EXPECT_EQ(run.error, ErrorCode::None);
  EXPECT_EQ(readFile("out.tmp"),
            " 139.750000000,  35.750000012,   10.1\r\n"
            " 139.750000000,  35.749583346,   20.1\r\n"
            "\x1A");
  EXPECT_EQ(run.console, shiftJis(u8"  533944  533946\r\nm\\data\\5339\\533946.mem  谷川町\r\n   1   2  533947"));
}

TEST(ExtractPoints, ValueTexts) {
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n"));
  writeFile("m/data/5339/533946.mem", sheetFile("533946", {{{1, 1}, "-9999"},
                                                           {{1, 2}, " -999"},
                                                           {{1, 3}, "    0"},
                                                           {{1, 4}, "     "},
                                                           {{1, 5}, "99999"},
                                                           {{1, 6}, " 1234"}}));
  // Row 1 only, columns 1 to 6.
  runPasses([] { extractPoints(setupForWindow(35.75, 35.8, 139.7, 139.7535)); });
  EXPECT_EQ(readFile("out.tmp"),
            " 139.750625000,  35.750000012,  -99.9\r\n"
            " 139.751250000,  35.750000012,    0.0\r\n"
            " 139.751875000,  35.750000012,    0.0\r\n"
            " 139.752500000,  35.750000012, 9999.9\r\n"
            " 139.753125000,  35.750000012,  123.4\r\n"
            "\x1A");
}

TEST(ExtractPoints, SheetListedTwiceIsReadTwice) {
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n533946,谷川町\r\n"));
  writeFile("m/data/5339/533946.mem", sheetFile("533946", {{{1, 1}, "  101"}}));
  runPasses([] { extractPoints(setupForWindow(kRow1, kRow1, kColumn1, kColumn2)); });
  EXPECT_EQ(readFile("out.tmp"),
            " 139.750000000,  35.750000012,   10.1\r\n"
            " 139.750000000,  35.750000012,   10.1\r\n"
            "\x1A");
}

TEST(ExtractPoints, SheetOnTheNorthOrEastEdgeIsReadInFull) {
  // A sheet of 150 rows ends before its 201st field: reading it stops the run
  // with error 54, which shows that a sheet touching only along an edge is read.
  struct Case {
    const char* what;
    RunSetup setup;
  };
  const Case cases[] = {
      {"south edge on the window's north edge", setupForWindow(35.5, 35.66666667660078, 139.7, 139.9)},
      {"west edge on the window's east edge", setupForWindow(35.6, 35.8, 139.6, 139.75)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n"));
    writeFile("m/data/5339/533946.mem", sheetFile("533946", {}, 150));
    testing::PassRun run = runPasses([&] { extractPoints(c.setup); });
    EXPECT_EQ(run.error, ErrorCode::ReadPastEnd);
    EXPECT_EQ(run.console.rfind(shiftJis(u8"  533946\r\nm\\data\\5339\\533946.mem  谷川町\r\n"), 0), 0u) << run.console;
  }
}

TEST(ExtractPoints, MissingSheetStopsWithError63) {
  // 533947 touches the window with its west edge and has no file; the point list
  // keeps the line of 533946 and gets its end mark.
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n533947,山田村\r\n"));
  writeFile("m/data/5339/533946.mem", sheetFile("533946", {{{1, 1}, "  101"}}));
  testing::PassRun run = runPasses([] { extractPoints(setupForWindow(kRow1, kRow1, 139.75, 139.875)); });
  EXPECT_EQ(run.error, ErrorCode::NotFound);
  EXPECT_EQ(readFile("out.tmp"), " 139.750000000,  35.750000012,   10.1\r\n\x1A");
}

TEST(ExtractPoints, EmptyLineAfterTheLastRecordStopsWithError54) {
  // The empty line is not the end of the file: it gives an empty code, and the
  // name that should follow it is past the end.
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"644142,北山町\r\n\r\n"));
  testing::PassRun run = runPasses([] { extractPoints(setupForWindow(35.6, 35.8, 139.7, 139.9)); });
  EXPECT_EQ(run.error, ErrorCode::ReadPastEnd);
  EXPECT_EQ(readFile("out.tmp"), "\x1A");
}

TEST(ExtractPoints, ExistingPointListStopsWithError64) {
  ScratchDir dir;
  writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n"));
  writeFile("out.tmp", "old");
  testing::PassRun run = runPasses([] { extractPoints(setupForWindow(35.6, 35.8, 139.7, 139.9)); });
  EXPECT_EQ(run.error, ErrorCode::AlreadyExists);
  EXPECT_EQ(readFile("out.tmp"), "old");
}

TEST(ExtractPoints, MissingCatalogueStopsWithError63BeforeAnyFile) {
  ScratchDir dir;
  testing::PassRun run = runPasses([] { extractPoints(setupForWindow(35.6, 35.8, 139.7, 139.9)); });
  EXPECT_EQ(run.error, ErrorCode::NotFound);
  EXPECT_FALSE(fileExists("out.tmp"));
}

}  // namespace
}  // namespace mesh
