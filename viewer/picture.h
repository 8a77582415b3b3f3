#pragma once
// The preview of a conversion: the grid file read back, the run log beside it
// for the ground's proportions, and the picture drawn from both. Pure: bytes
// in, pixels out; the program around it does the files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesh::view {

/// The grid file's cells, rows from north to south, columns from west to east.
struct Grid {
  int rowCount = 0;
  int colCount = 0;
  std::vector<float> cells;  ///< rowCount x colCount, row by row
  /// The texts of the lowest and the highest non-zero cell, as the file writes them
  /// (empty when every cell is 0); the legend shows them.
  std::string lowestText, highestText;
  float lowest = 0, highest = 0;

  float at(int row, int col) const { return cells[static_cast<size_t>(row) * colCount + col]; }
};

struct GridRead {
  std::optional<Grid> grid;
  std::string problem;  ///< why there is no grid, naming the line
};

/// Reads a grid file: lines of blank-separated numbers, CR LF or LF, ending at
/// the byte 0x1A or at the end of the bytes. Every line must hold the same
/// number of cells.
GridRead readGrid(std::string_view bytes);

/// What the run log tells about the ground: the grid size, the extent in
/// degrees and the length of one mesh step in metres.
struct RunLog {
  int rowCount = 0;
  int colCount = 0;
  double latMin = 0, latMax = 0, lonMin = 0, lonMax = 0;
  double latStepMetres = 0, lonStepMetres = 0;
};

struct LogRead {
  std::optional<RunLog> log;
  std::string problem;
};

/// Reads the lines "Line     :", "Colum    :", "Latitude :", "longitude:" and the
/// step lengths line of a run log (Shift_JIS, CR LF).
LogRead readRunLog(std::string_view bytes);

/// RGB, 8 bits a channel.
struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

/// The colour of cells of 0: no data, or the sea.
inline constexpr Colour kNoDataColour{40, 80, 150};

/// The colour of a height at `t` of the way from the lowest to the highest
/// non-zero cell (0 to 1): dark green, yellow green, pale yellow, tan, near
/// white; each step brighter than the one before.
Colour scaleColour(double t);

struct PictureSize {
  int width = 0;
  int height = 0;
};

/// One pixel per cell, or, with a log, the shorter side of a cell stretched so
/// that a pixel stands for a square of ground: a cell lonStepMetres wide and
/// latStepMetres high makes the picture round(colCount x lonStepMetres /
/// latStepMetres) pixels wide and rowCount high when it is wider than high, and
/// colCount wide and round(rowCount x latStepMetres / lonStepMetres) high when
/// it is higher than wide (rounded half up).
PictureSize pictureSize(const Grid& grid, const RunLog* log);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  ///< width x height x 3, row by row from the top (north)

  Colour at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

/// The shaded relief of the grid, north up, with the legend in the lower left
/// corner when it fits. A pixel shows the cell under its centre. A cell whose
/// eight neighbours have its own height is not shaded: it has exactly the
/// colour of its height on the scale.
Picture drawPicture(const Grid& grid, const RunLog* log);

/// The legend's box when the picture has room for it: the whole of it inside
/// the picture and at most a third of its height. Empty (0 x 0) otherwise.
struct LegendBox {
  int x = 0, y = 0, width = 0, height = 0;
};
LegendBox legendBox(const Grid& grid, PictureSize size);

}  // namespace mesh::view
