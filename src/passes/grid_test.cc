// The grid pass: point-list lines into cells by their byte positions, the grid
// file from the north row down, and the point list deleted.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "passes/passes.h"
#include "pass_runs.h"
#include "test_files.h"

namespace mesh {
namespace {

using testing::extentOf;
using testing::fileExists;
using testing::PassRun;
using testing::readFile;
using testing::runPasses;
using testing::ScratchDir;
using testing::writeFile;
using support::shiftJis;

/// The run's grid: 562 x 562 cells, reserved once; the pass clears what it uses.
struct Grid : ReservedGrid {
  // Takes over both buffers by move, so they live as long as this object and the pointers from
  // view() must not outlast it.
  Grid() : ReservedGrid(reserveGrid()) {}
};

TEST(AssembleGrid, GridFiles) {
  struct Case {
    const char* what;
    const char* list;
    ExtentSummary extent;
    const char* gridFile;
  };
  // In the first case, 35.500416667 lies two steps north of the extent's south edge and 139.000625
  // one step east of its west edge. With the bias of 1.00001 they round to row 3, column 2, so
  // 101.5 stands in the middle of the first line written.
  const Case cases[] = {
      {"the three-point list",
       " 139.000000000,  35.500000000,  100.0\r\n"
       " 139.000625000,  35.500416667,  101.5\r\n"
       " 139.001250000,  35.499583333,   99.0\r\n\x1A",
       extentOf(35.499583333, 139.0, 3, 3), "0 101.5 0\r\n100 0 0\r\n0 0 99\r\n\x1A"},
      {"one point", " 139.000000000,  35.000000000, 3776.2\r\n\x1A", extentOf(35, 139, 1, 1), "3776.2\r\n\x1A"},
      {"one row of cell texts",
       " 139.000000000,  35.000000000,    0.3\r\n"
       " 139.000625000,  35.000000000,   -0.4\r\n"
       " 139.001250000,  35.000000000, 1234.5\r\n"
       " 139.001875000,  35.000000000,    0.0\r\n"
       " 139.002500000,  35.000000000,   -2.3\r\n"
       " 139.003125000,  35.000000000,    0.5\r\n"
       " 139.003750000,  35.000000000,   -0.5\r\n\x1A",
       extentOf(35, 139, 1, 7), ".3 -.4 1234.5 0 -2.3 .5 -.5\r\n\x1A"},
      {"one column, north first, an empty cell",
       " 139.000000000,  35.000000000,    1.0\r\n"
       " 139.000000000,  35.000416667,    2.0\r\n"
       " 139.000000000,  35.001250000,    4.0\r\n\x1A",
       extentOf(35, 139, 4, 1), "4\r\n0\r\n2\r\n1\r\n\x1A"},
      {"a later point replaces an earlier one",
       " 139.000000000,  35.000000000,    1.0\r\n 139.000000000,  35.000000000,   -2.0\r\n\x1A",
       extentOf(35, 139, 1, 1), "-2\r\n\x1A"},
  };
  // Shared by the cases, so the pass has to clear what the case before it stored.
  Grid grid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile("test.tmp", c.list);
    // The pass zeroes just rows 1 to rowCount and columns 1 to colCount; a 7 in the grid file
    // would show a cell that the clearing missed.
    std::fill_n(grid.cells.get(), kGridCells, 7.0f);  // whatever an earlier use left
    PassRun run = runPasses([&] { assembleGrid("test", c.extent, grid.view()); });
    EXPECT_EQ(run.error, ErrorCode::None);
    EXPECT_EQ(readFile("test.txt"), c.gridFile);
    // Deleting the list is the pass's last step, after the grid file is closed.
    EXPECT_FALSE(fileExists("test.tmp"));
    EXPECT_EQ(run.console, shiftJis(u8"データ配列処理中\r\n"));
  }
}

TEST(AssembleGrid, BitsMarkTheCellsAPointFilled) {
  ScratchDir dir;
  // A height of 0 and a cell no point reaches both read "0" in the grid file.
  writeFile("test.tmp",
            " 139.000000000,  35.000000000,    0.0\r\n"
            " 139.001250000,  35.000000000,   -1.0\r\n"
            " 139.000625000,  35.000416667,    2.5\r\n\x1A");
  Grid grid;
  // Unlike the cells, the bits are cleared over the whole array, whatever the extent; the two
  // checks at the end of this test depend on that.
  std::fill_n(grid.assigned.get(), (kGridCells + 63) / 64, ~uint64_t{0});  // whatever an earlier use left
  PassRun run = runPasses([&] { assembleGrid("test", extentOf(35, 139, 2, 3), grid.view()); });
  ASSERT_EQ(run.error, ErrorCode::None);
  EXPECT_EQ(readFile("test.txt"), "0 2.5 0\r\n0 0 -1\r\n\x1A");
  // The file's lines run the other way: its first line, "0 2.5 0", is row 2, whose one stored
  // point is in column 2.
  const bool filled[2][3] = {{true, false, true}, {false, true, false}};  // row 1 (south) first
  for (int16_t row = 1; row <= 2; ++row)
    for (int16_t column = 1; column <= 3; ++column)
      EXPECT_EQ(cellAssigned(grid.view(), row, column), filled[row - 1][column - 1]) << row << "," << column;
  EXPECT_FALSE(cellAssigned(grid.view(), 0, 0));
  // The last cell: index 561 * 562 + 561 = 315843, which is bit 3 of word 4935, the last word.
  EXPECT_FALSE(cellAssigned(grid.view(), 561, 561));
}

TEST(AssembleGrid, IndexErrors) {
  struct Case {
    const char* what;
    const char* line;
    ErrorCode error;
  };
  // The bias decides the edges: two steps south give -2 + 1.00001, rounded to row -1, while one
  // step west gives 0.00001, so column 0, which is stored but not written out. 40001 does not fit
  // 16 bits, so toInt16 stops before the range check.
  const Case cases[] = {
      {"two steps south of the extent: row -1", " 139.000000000,  34.999166667,    1.0\r\n\x1A", ErrorCode::SubscriptRange},
      {"561 steps north: row 562", " 139.000000000,  35.233750006,    1.0\r\n\x1A", ErrorCode::SubscriptRange},
      {"one step west: column 0 is in range", " 138.999375000,  35.000000000,    1.0\r\n\x1A", ErrorCode::None},
      {"40000 steps east: beyond 16 bits", " 164.000000000,  35.000000000,    1.0\r\n\x1A", ErrorCode::Overflow},
  };
  Grid grid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile("test.tmp", c.line);
    PassRun run = runPasses([&] { assembleGrid("test", extentOf(35, 139, 1, 1), grid.view()); });
    EXPECT_EQ(run.error, c.error);
    // The grid file is created after the whole list has been read, so a bad index leaves none
    // behind.
    EXPECT_EQ(fileExists("test.txt"), c.error == ErrorCode::None);
  }
}

TEST(AssembleGrid, ExistingGridFileStopsWithError64) {
  ScratchDir dir;
  const std::string list = " 139.000000000,  35.000000000,    1.0\r\n\x1A";
  writeFile("test.tmp", list);
  writeFile("test.txt", "earlier");
  Grid grid;
  PassRun run = runPasses([&] { assembleGrid("test", extentOf(35, 139, 1, 1), grid.view()); });
  EXPECT_EQ(run.error, ErrorCode::AlreadyExists);
  EXPECT_EQ(readFile("test.txt"), "earlier");
  // The failed open comes before the deletion, so the point list survives the stop.
  EXPECT_EQ(readFile("test.tmp"), list);
}

}  // namespace
}  // namespace mesh
