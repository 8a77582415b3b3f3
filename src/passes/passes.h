#pragma once
// The four file passes of a conversion run, in the order the run calls them.
// Each is written on the run's small runtime: its files are open on numbered
// channels (passes/pass_channels.h), each of its steps begins with beginStep
// and the step's location number (passes/locations.h), and a failure is a
// numbered run-time error that ends the run at that step. docs/design.md
// tells the whole model.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "passes/run_setup.h"

namespace mesh {

/// The rectangle a sheet covers, from its mesh code.
struct SheetBounds {
  double sheetLatSouth = 0;
  double sheetLatNorth = 0;
  double sheetLonWest = 0;
  double sheetLonEast = 0;
};
SheetBounds sheetBounds(std::string_view meshCode);
bool sheetTouchesWindow(const SheetBounds& sheet, const RunSetup& setup);
/// The latitude of row `rowNumber` (1 on the north edge) and the longitude of
/// column `colNumber` (1 on the west edge) of a sheet.
double pointLatitude(const SheetBounds& sheet, double rowNumber);
double pointLongitude(const SheetBounds& sheet, double colNumber);

/// The lines written to the point list, for the passes that read it back
/// (known_lines.h); a pass given none reads every line the general way.
struct KnownLines;

/// Catalogue and sheets to the point list <name>.tmp, the lines kept in `known`.
void extractPoints(const RunSetup& setup, KnownLines* known = nullptr);

/// A grid's rows and columns.
struct GridSides {
  int16_t rows = 0;
  int16_t columns = 0;
};
/// The rows and columns the window would give if the medium held every sheet
/// it touches, each full of points: the extraction's choice of points and the
/// extent's count, as a run finds them.
GridSides fullWindowSides(const RunSetup& setup);

struct ExtentSummary {
  double extLonMin = 1000;
  double extLatMin = 1000;
  double extLonMax = -1000;
  double extLatMax = -1000;
  double centreLon = 0;
  double centreLat = 0;
  double latStepMetres = 0;
  double lonStepMetres = 0;
  int16_t rowCount = 0;
  int16_t colCount = 0;
};
/// The single 1.00001, added to a step count before it becomes an integer.
inline constexpr float indexBias = 1.00001f;
/// The most rows or columns a grid has: beyond them the run stops as too large.
inline constexpr int16_t maxGridSide = 561;

/// The nearest 16-bit integer, ties to even; run-time error 6
/// outside -32768 to 32767.
int16_t toInt16(long double value);
/// The 16-bit integer of (value - origin) / step + indexBias, in extended
/// precision: the row or column that `value` falls in, counted from 1.
int16_t stepIndex(long double value, double origin, double step);

/// The metric lengths of one mesh step at `centreLat` (latitude first).
struct StepLengths {
  double latStepMetres = 0;
  double lonStepMetres = 0;
};
StepLengths stepLengths(double centreLat);

/// Reads the point list back, fills the summary; ends the run with the too-large
/// stop beyond 561 rows or columns.
ExtentSummary measureExtent(const RunSetup& setup, const KnownLines* known = nullptr);

/// The grid's indices each way, 0 to maxGridSide: rows and columns count from
/// 1, and index 0 is there as well (a point list line with index 0 is stored,
/// not refused), so one more than the most rows or columns.
inline constexpr int kGridIndexCount = maxGridSide + 1;
/// 562 x 562 single-precision cells.
inline constexpr size_t kGridCells = size_t{kGridIndexCount} * kGridIndexCount;
struct ElevationGrid {
  float* cells = nullptr;        ///< row-major, kGridIndexCount x kGridIndexCount
  uint64_t* assigned = nullptr;  ///< a bit per cell in the same order: a point was stored there
};
/// The grid and its bits, owned by the run; both null when memory is short.
struct ReservedGrid {
  std::unique_ptr<float[]> cells;
  std::unique_ptr<uint64_t[]> assigned;
  ElevationGrid view() const { return {cells.get(), assigned.get()}; }
};
/// All cells 0, no bit set.
ReservedGrid reserveGrid();
/// Where cell (row, column) lies in `cells`, and its bit in `assigned`.
inline size_t cellIndex(int16_t row, int16_t column) {
  return static_cast<size_t>(row) * kGridIndexCount + static_cast<size_t>(column);
}
/// Whether the grid pass stored a point in cell (row, column), so that a 0
/// there is a height and not a cell without data. The grid's words are read
/// and written whole (relaxed), since a thread may read a band of rows that
/// the grid pass has filled while it fills the next (see BandWatch).
inline bool cellAssigned(ElevationGrid grid, int16_t row, int16_t column) {
  const size_t index = cellIndex(row, column);
  return (std::atomic_ref<uint64_t>(grid.assigned[index / 64]).load(std::memory_order_relaxed) >> (index % 64) & 1) != 0;
}
/// The value stored in cell (row, column).
inline float cellValue(ElevationGrid grid, int16_t row, int16_t column) {
  return std::atomic_ref<float>(grid.cells[cellIndex(row, column)]).load(std::memory_order_relaxed);
}

/// Bands of the extent's rows that the grid pass watches while it fills the
/// grid, `rowsPerBand` rows each from the north row down: a band is told
/// whole (`toldWhole`, on the grid pass's thread, after the store) once every
/// cell of its columns 1 to colCount holds a point, and from then on any store
/// into one of its rows marks it `changed`. Whoever takes a whole band's cells
/// early must take them again if it changed by the end of the pass.
struct BandWatch {
  int16_t colCount = 0;
  /// The band past the last (whole.size()) outside rows 1 to rowCount.
  std::array<uint16_t, kGridIndexCount> bandOfRow{};
  /// By band: cells of columns 1 to colCount with no point yet; 0 once whole,
  /// and for the band past the last.
  std::vector<uint32_t> cellsLeft;
  std::vector<uint8_t> whole, changed;
  void (*toldWhole)(void* context, uint32_t band) = nullptr;
  void* context = nullptr;
};
/// The bands of `extent`'s rows, none of them filled yet.
BandWatch watchBands(const ExtentSummary& extent, uint32_t rowsPerBand);
/// The bytes of a point-list line that the grid pass reads as the point's
/// elevation (its last kCellTextBytes), and the cell value they give.
inline constexpr int kCellTextBytes = 6;
std::string_view cellTextOfLine(std::string_view line);
float cellValueOfText(std::string_view cellText);
/// Point list to grid file <name>.txt; deletes the point list. `gridComplete`,
/// when given, is called once the grid holds every point, before the grid file
/// is written: from there on the grid is only read. Lets go of the lines kept
/// once it has read them back.
/// `watch`, when given, is told of every store (see BandWatch).
void assembleGrid(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid,
                  const std::function<void()>& gridComplete = {}, KnownLines* known = nullptr,
                  BandWatch* watch = nullptr);

/// The seven lines of <name>_log.txt.
void writeRunLog(std::string_view outputName, const ExtentSummary& extent);

}  // namespace mesh
