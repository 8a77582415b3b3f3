// Whole conversions by the real binary, piped, on a medium made by make_medium.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piped_program.h"
#include "scratch_dir.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

/// A scratch directory holding the medium "medium" and the runs' output.
class Conversion : public ::testing::Test {
 protected:
  /// make_medium into dir_/medium.
  void makeMedium(const std::string& arguments) { ASSERT_TRUE(mesh::support::makeMedium(dir_ / "medium", arguments)); }

  /// One run in dir_ with the answers typed one a line; gives its console (UTF-8).
  std::string run(const std::string& latitude, const std::string& longitude, const std::string& name) {
    const RunResult result = runProgram(dir_, "medium\n" + latitude + "\n" + longitude + "\n" + name + "\n\n");
    EXPECT_EQ(result.status, 0);
    return result.console;
  }

  ScratchDir scratch_{"conversion"};
  const fs::path dir_ = scratch_.path();
};

/// The cell text of a whole number of tenths: the plain decimal with at most
/// one decimal, no sign blank, no "0" before the point, no ".0".
std::string cellText(int tenths) {
  if (tenths == 0) return "0";
  std::string text = tenths < 0 ? "-" : "";
  int magnitude = tenths < 0 ? -tenths : tenths;
  if (magnitude >= 10) text += std::to_string(magnitude / 10);
  if (magnitude % 10) {
    text += '.';
    text += static_cast<char>('0' + magnitude % 10);
  }
  return text;
}

/// Every point of every sheet file under medium/data, by its mesh position:
/// x eastward, y northward, both counted in steps (x from 100 degrees east, y
/// from the equator). Sea points (no data) are left out.
std::map<std::pair<int, int>, int> pointsOfSheets(const fs::path& data) {
  std::map<std::pair<int, int>, int> points;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (entry.path().extension() != ".mem") continue;
    std::istringstream in(readFile(entry.path()));
    std::string record;
    std::getline(in, record);  // the header
    const std::string code = entry.path().stem().string();
    const int lat8 = std::stoi(code.substr(0, 2)) * 8 + (code[4] - '0');
    const int lon8 = std::stoi(code.substr(2, 2)) * 8 + (code[5] - '0');
    for (int row = 1; row <= 200 && std::getline(in, record); ++row) {
      for (int column = 1; column <= 200; ++column) {
        const int tenths = std::stoi(record.substr(9 + (column - 1) * 5, 5));
        if (tenths != -9999) points[{lon8 * 200 + column - 1, lat8 * 200 + 201 - row}] = tenths;
      }
    }
  }
  return points;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    result.push_back(text.substr(start, end - start));
  return result;
}

TEST_F(Conversion, WindowAcrossFourSheetsGivesTheSheetsElevations) {
  // Sheets 533946, 533947, 533956 and 533957 (a coast in the south-west) and
  // records elsewhere. The centre lies 100.5 steps north and east of the
  // block's south-west corner, so the window's north and east edges cut the
  // northern and eastern sheets half a step beyond a row and a column.
  makeMedium("533946 2 2 17 --extra 30");
  const std::string console = run("35.7085416667", "139.8128125", "area");
  ASSERT_TRUE(fs::exists(dir_ / "area.txt")) << console;
  EXPECT_FALSE(fs::exists(dir_ / "area.tmp"));

  // The window in steps: y from 85420.5 to 85980.5, x from 63420.5 to 63980.5.
  std::map<std::pair<int, int>, int> inside;
  for (const auto& [at, tenths] : pointsOfSheets(dir_ / "medium" / "data"))
    if (at.first <= 63980 && at.second <= 85980) inside[at] = tenths;
  ASSERT_FALSE(inside.empty());
  int xMin = 1 << 30, xMax = -1, yMin = 1 << 30, yMax = -1;
  for (const auto& [at, tenths] : inside) {
    xMin = std::min(xMin, at.first), xMax = std::max(xMax, at.first);
    yMin = std::min(yMin, at.second), yMax = std::max(yMax, at.second);
  }
  const int rowCount = yMax - yMin + 1, colCount = xMax - xMin + 1;
  EXPECT_GT(rowCount, 200);  // more than one sheet each way
  EXPECT_GT(colCount, 200);

  const std::string grid = readFile(dir_ / "area.txt");
  ASSERT_FALSE(grid.empty());
  EXPECT_EQ(grid.back(), '\x1A');
  const std::vector<std::string> gridLines = lines(grid);
  ASSERT_EQ(static_cast<int>(gridLines.size()), rowCount);
  int mismatches = 0;
  for (int line = 0; line < rowCount; ++line) {
    std::string expected;
    for (int column = 0; column < colCount; ++column) {
      auto at = inside.find({xMin + column, yMax - line});
      if (column) expected += ' ';
      expected += at == inside.end() ? "0" : cellText(at->second);
    }
    if (gridLines[line] != expected && ++mismatches <= 3)
      ADD_FAILURE() << "line " << line + 1 << " differs:\n" << gridLines[line].substr(0, 200) << "\n"
                    << expected.substr(0, 200);
  }
  EXPECT_EQ(mismatches, 0);

  const std::vector<std::string> log = lines(readFile(dir_ / "area_log.txt"));
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], "file_name:area");
  EXPECT_EQ(log[2], "Line     : " + std::to_string(rowCount) + " ");
  EXPECT_EQ(log[3], "Colum    : " + std::to_string(colCount) + " ");
}

TEST_F(Conversion, SameNameAgainStopsAtTheGridFileThenAtThePointList) {
  makeMedium("533946 2 2 5");
  run("35.75", "139.875", "same");
  ASSERT_TRUE(fs::exists(dir_ / "same.txt"));
  const std::string grid = readFile(dir_ / "same.txt");
  const std::string log = readFile(dir_ / "same_log.txt");
  EXPECT_FALSE(fs::exists(dir_ / "same.tmp"));

  // The second run gets through the extraction and the extent, then stops where
  // it would create the grid file; its point list stays.
  const std::string second = run("35.75", "139.875", "same");
  EXPECT_NE(second.find("[64]"), std::string::npos) << second;
  EXPECT_TRUE(fs::exists(dir_ / "same.tmp"));
  const std::string pointList = readFile(dir_ / "same.tmp");
  EXPECT_GT(pointList.size(), 39u);
  EXPECT_EQ(readFile(dir_ / "same.txt"), grid);
  EXPECT_EQ(readFile(dir_ / "same_log.txt"), log);

  // The third stops at once, when it would create the point list.
  const std::string third = run("35.75", "139.875", "same");
  EXPECT_NE(third.find("[64]"), std::string::npos) << third;
  EXPECT_EQ(third.find("533946"), std::string::npos) << third;  // no code was shown
  EXPECT_EQ(readFile(dir_ / "same.tmp"), pointList);
}

}  // namespace
