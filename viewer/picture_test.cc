#include "picture.h"

#include <gtest/gtest.h>

#include <string>

namespace mesh::view {

// Found by GoogleTest through the colour's namespace.
void PrintTo(const Colour& c, std::ostream* out) {
  *out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

namespace {

/// The run log's label of the step lengths, 緯度，経度方向メッシュ長(m)： in Shift_JIS.
const std::string stepsLabel =
    "\x88\xdc\x93\x78\x81\x43\x8c\x6f\x93\x78\x95\xfb\x8c\xfc\x83\x81\x83\x62\x83\x56\x83\x85\x92\xb7(m)\x81\x46";

double luminance(Colour c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

struct GridCase {
  const char* name;
  std::string bytes;
  int rows, cols;
  std::vector<float> cells;
  const char* lowest;
  const char* highest;
};

TEST(ReadGrid, ReadsTheConvertersGridFiles) {
  const GridCase cases[] = {
      // The grid file of the three-point list: north row first.
      {"three-point list", "0 101.5 0\r\n100 0 0\r\n0 0 99\r\n\x1A", 3, 3, {0, 101.5f, 0, 100, 0, 0, 0, 0, 99}, "99", "101.5"},
      {"cell texts", ".5 -.5\r\n1234.5 -2.3\r\n\x1A", 2, 2, {0.5f, -0.5f, 1234.5f, -2.3f}, "-2.3", "1234.5"},
      {"one cell", "7\r\n\x1A", 1, 1, {7}, "7", "7"},
      {"LF, no mark", "1 2\n3 4\n", 2, 2, {1, 2, 3, 4}, "1", "4"},
      {"after the mark", "1\r\n\x1A" "2 3\r\n", 1, 1, {1}, "1", "1"},
      {"every cell 0", "0 0\r\n0 0\r\n\x1A", 2, 2, {0, 0, 0, 0}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridRead read = readGrid(c.bytes);
    ASSERT_TRUE(read.grid) << read.problem;
    EXPECT_EQ(read.grid->rowCount, c.rows);
    EXPECT_EQ(read.grid->colCount, c.cols);
    EXPECT_EQ(read.grid->cells, c.cells);
    EXPECT_EQ(read.grid->lowestText, c.lowest);
    EXPECT_EQ(read.grid->highestText, c.highest);
  }
}

TEST(ReadGrid, NamesTheLineOfAFault) {
  const std::pair<std::string, std::string> cases[] = {
      {"1 2\r\n3\r\n\x1A", "line 2 holds 1 cells, line 1 holds 2"},
      {"1 2\r\n3 x\r\n\x1A", "line 2, cell 2 is not a number"},
      {"1 2a\r\n\x1A", "line 1, cell 2 is not a number"},
      {"\x1A", "it holds no line"},
  };
  for (const auto& [bytes, problem] : cases) {
    SCOPED_TRACE(bytes);
    GridRead read = readGrid(bytes);
    EXPECT_FALSE(read.grid);
    EXPECT_EQ(read.problem, problem);
  }
}

TEST(ReadRunLog, ReadsTheSevenLines) {
  // The run log of the three-point list.
  const std::string threePointLog =
      "file_name:test\r\n"
      "Center   : 139.000625 , 35.5 \r\n"
      "Line     : 3 \r\n"
      "Colum    : 3 \r\n"
      "Latitude : 35.499583333 - 35.500416667 \r\n"
      "longitude: 139 - 139.00125 \r\n" +
      stepsLabel + " 46.223699536869            56.6992914092569 \r\n\x1A";
  LogRead read = readRunLog(threePointLog);
  ASSERT_TRUE(read.log) << read.problem;
  EXPECT_EQ(read.log->rowCount, 3);
  EXPECT_EQ(read.log->colCount, 3);
  EXPECT_EQ(read.log->latMin, 35.499583333);
  EXPECT_EQ(read.log->latMax, 35.500416667);
  EXPECT_EQ(read.log->lonMin, 139);
  EXPECT_EQ(read.log->lonMax, 139.00125);
  EXPECT_EQ(read.log->latStepMetres, 46.223699536869);
  EXPECT_EQ(read.log->lonStepMetres, 56.6992914092569);
}

TEST(ReadRunLog, NegativeExtentsAndMissingLines) {
  const std::string southern =
      "Line     : 2 \r\nColum    : 4 \r\n"
      "Latitude :-35.5 --35.4 \r\nlongitude:-1 - 1D+001 \r\n" +
      stepsLabel + " 46.2            56.6 \r\n\x1A";
  LogRead read = readRunLog(southern);
  ASSERT_TRUE(read.log) << read.problem;
  EXPECT_EQ(read.log->latMin, -35.5);
  EXPECT_EQ(read.log->latMax, -35.4);
  EXPECT_EQ(read.log->lonMin, -1);
  EXPECT_EQ(read.log->lonMax, 10);

  std::string noSteps = southern.substr(0, southern.find(stepsLabel));
  EXPECT_FALSE(readRunLog(noSteps).log);
}

TEST(PictureSize, StretchesTheShorterSideOfACell) {
  struct Case {
    int rows, cols;
    double latMetres, lonMetres;
    int width, height;
  };
  const Case cases[] = {
      {3, 3, 46.223699536869, 56.6992914092569, 4, 3},     // 3 x 1.2266 = 3.68
      {560, 561, 46.2252993783711, 56.5526614752089, 686, 560},  // 561 x 1.22342 = 686.34
      {2, 3, 40, 60, 5, 2},                                // 4.5 rounds up
      {4, 10, 60, 30, 10, 8},                              // higher than wide
      {5, 5, 50, 50, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Grid grid;
    grid.rowCount = c.rows;
    grid.colCount = c.cols;
    RunLog log;
    log.latStepMetres = c.latMetres;
    log.lonStepMetres = c.lonMetres;
    PictureSize size = pictureSize(grid, &log);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    PictureSize cells = pictureSize(grid, nullptr);
    EXPECT_EQ(cells.width, c.cols);
    EXPECT_EQ(cells.height, c.rows);
  }
}

TEST(ScaleColour, RunsFromDarkGreenToNearWhiteEverBrighter) {
  EXPECT_EQ(scaleColour(0), (Colour{30, 100, 45}));
  EXPECT_EQ(scaleColour(0.5), (Colour{205, 200, 115}));
  EXPECT_EQ(scaleColour(1), (Colour{250, 250, 250}));
  for (int i = 1; i <= 100; ++i) EXPECT_GT(luminance(scaleColour(i / 100.0)), luminance(scaleColour((i - 1) / 100.0)));
}

TEST(DrawPicture, LevelCellsSeaAndLegendAgree) {
  // 200 x 100 cells: sea in the west, a plateau of 500 m, then one of 100 m.
  std::string text;
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 200; ++c) {
      text += c < 60 ? "0" : c < 130 ? "500" : "100";
      text += c < 199 ? " " : "\r\n";
    }
  }
  GridRead read = readGrid(text + "\x1A");
  ASSERT_TRUE(read.grid);
  Picture picture = drawPicture(*read.grid, nullptr);
  ASSERT_EQ(picture.width, 200);
  ASSERT_EQ(picture.height, 100);
  const Colour noData{40, 80, 150}, low{30, 100, 45}, high{250, 250, 250};
  EXPECT_EQ(picture.at(10, 10), noData);
  EXPECT_EQ(picture.at(95, 10), high);
  EXPECT_EQ(picture.at(170, 10), low);
  // The cliff down to the east lies in shadow on both its edges.
  EXPECT_LT(luminance(picture.at(129, 10)), luminance(high));
  EXPECT_LT(luminance(picture.at(130, 10)), luminance(low));

  // The legend in the lower left corner: the no-data square with its "0", the
  // bar from the colour of the lowest cell to that of the highest.
  LegendBox box = legendBox(*read.grid, {200, 100});
  ASSERT_GT(box.width, 0);
  EXPECT_EQ(box.x, 4);
  EXPECT_EQ(box.y + box.height, 96);
  EXPECT_EQ(picture.at(box.x + 4, box.y + 4), noData);
  EXPECT_EQ(picture.at(box.x + 6, box.y + 17), (Colour{20, 20, 20}));  // top of the "0"
  int bar = box.x + 4 + 10;  // the first pixel of the bar, after the square and a white gap
  while (bar < box.x + box.width && picture.at(bar, box.y + 4) == (Colour{255, 255, 255})) ++bar;
  EXPECT_GT(bar, box.x + 4 + 10);
  EXPECT_EQ(picture.at(bar, box.y + 4), low);
  EXPECT_EQ(picture.at(box.x + box.width - 5, box.y + 4), high);
  EXPECT_EQ(picture.at(box.x, box.y), (Colour{20, 20, 20}));  // the frame

  // A picture too small for the legend has none.
  EXPECT_EQ(legendBox(*read.grid, {200, 60}).width, 0);
  EXPECT_EQ(legendBox(*read.grid, {60, 100}).width, 0);
}

TEST(DrawPicture, LightComesFromTheNorthWest) {
  // The middle cell is half way up the scale; a gentle slope facing the light
  // makes it brighter than level ground of that height, one turned away darker.
  const double level = luminance(scaleColour(0.5));
  const std::pair<const char*, bool> cases[] = {
      {"100 110 120\r\n100 110 120\r\n100 110 120\r\n", true},   // rising eastward: faces west
      {"120 110 100\r\n120 110 100\r\n120 110 100\r\n", false},  // faces east
      {"120 120 120\r\n110 110 110\r\n100 100 100\r\n", false},  // rising northward: faces south
      {"100 100 100\r\n110 110 110\r\n120 120 120\r\n", true},   // faces north
  };
  for (const auto& [text, brighter] : cases) {
    SCOPED_TRACE(text);
    GridRead read = readGrid(text);
    ASSERT_TRUE(read.grid);
    double lit = luminance(drawPicture(*read.grid, nullptr).at(1, 1));
    if (brighter)
      EXPECT_GT(lit, level);
    else
      EXPECT_LT(lit, level);
  }
}

}  // namespace
}  // namespace mesh::view
