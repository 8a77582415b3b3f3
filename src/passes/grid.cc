// The grid pass: the point list into the elevation grid, cut at the fixed byte
// positions of its lines, then the grid written from the north row down.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "files/channels.h"
#include "numbers/number_text.h"
#include "numbers/tenths_text.h"
#include "passes/known_lines.h"
#include "passes/locations.h"
#include "passes/pass_channels.h"
#include "passes/pass_texts.h"
#include "passes/passes.h"
#include "passes/sheet_records.h"
#include "passes/text_memo.h"
#include "textforms/fields.h"
#include "textforms/print_items.h"
#include "textforms/slices.h"

namespace mesh {
namespace {

constexpr int16_t kLastIndex = kGridIndexCount - 1;
constexpr size_t kAssignedWords = (kGridCells + 63) / 64;

float& cell(ElevationGrid grid, int16_t row, int16_t column) {
  return grid.cells[cellIndex(row, column)];
}

/// What a store into cell (row, column), which held no point before unless
/// `wasAssigned`, means for the bands, where it is more than one cell fewer
/// left (see storeCell). Out of the line of the stores.
[[gnu::noinline]] void tellWatch(BandWatch& watch, int16_t row, int16_t column, bool wasAssigned) {
  const uint16_t band = watch.bandOfRow[static_cast<size_t>(row)];
  if (band >= watch.whole.size()) return;
  if (watch.whole[band]) {
    watch.changed[band] = 1;
  } else if (!wasAssigned && column >= 1 && column <= watch.colCount && --watch.cellsLeft[band] == 0) {
    watch.whole[band] = 1;
    watch.toldWhole(watch.context, band);
  }
}

/// Whether cell (row, column) lies in the grid.
inline bool inGrid(int16_t row, int16_t column) {
  return row >= 0 && row <= kLastIndex && column >= 0 && column <= kLastIndex;
}

/// A point's cell value in cell (row, column), which must lie in the grid;
/// told to `watch`, if any.
[[gnu::always_inline]] inline void storeCell(ElevationGrid grid, int16_t row, int16_t column, float z,
                                             BandWatch* watch) {
  if (!inGrid(row, column)) errorStop(ErrorCode::SubscriptRange);
  const size_t index = cellIndex(row, column);
  // Whole words, as cellAssigned reads them; this thread is the only writer.
  std::atomic_ref<float>(grid.cells[index]).store(z, std::memory_order_relaxed);
  const std::atomic_ref<uint64_t> word(grid.assigned[index / 64]);
  const uint64_t before = word.load(std::memory_order_relaxed), bit = uint64_t{1} << (index % 64);
  word.store(before | bit, std::memory_order_relaxed);
  if (watch) [[unlikely]] {
    // Nearly every store is a new cell of a band that stays short of whole:
    // one cell fewer left, inline. A whole band (none left) and the rows
    // outside the bands (the band past the last, none left) go the long way.
    uint32_t& left = watch->cellsLeft[watch->bandOfRow[static_cast<size_t>(row)]];
    if ((before & bit) == 0 && static_cast<uint16_t>(column - 1) < static_cast<uint16_t>(watch->colCount) &&
        left > 1) [[likely]] {
      --left;
      return;
    }
    tellWatch(*watch, row, column, (before & bit) != 0);
  }
}

/// The row or column of a point at the step after its line's cut: the one
/// known for its text, else that of the text's number, given to `keep`.
template <typename Keep>
int16_t indexOf(const int16_t* known, long double value, double origin, double step, Keep&& keep) {
  if (known) return *known;
  const int16_t index = stepIndex(value, origin, step);
  keep(index);
  return index;
}

/// The row of a latitude text, the column of a longitude text and the cell
/// value of an elevation text (6 bytes), for this pass's extent; room for the
/// 28 000 or so elevation texts of a whole window.
struct LineMemos {
  TextMemo<int16_t, 1024> rows;
  TextMemo<int16_t, 2048> columns;
  TextMemo<float, 32768, 6> cellValues;
};

/// The columns and rows of the kept lines' coordinate texts (see
/// known_lines.h), for this pass's extent.
using KnownCells = KnownPass<int16_t, int16_t>;

/// Room for a cell text and the blank after it.
struct CellText {
  char bytes[kGeneralCapacity + 1];
  int length = 0;
  std::string_view view() const { return {bytes, static_cast<size_t>(length)}; }
};

/// The single-precision text form without its sign blank: "0", "101.5", ".5", "-.5".
void formCellText(float value, CellText& text) {
  text.length = writeSingleGeneral(text.bytes, value);
  if (textEquals(leftBytes(text.view(), 1), passtext::cellGap)) {
    std::memmove(text.bytes, text.bytes + 1, static_cast<size_t>(--text.length));
  }
}

/// The cell texts of values met before, by the value's four bytes (a grid
/// holds far fewer distinct elevations than cells, and neighbours are alike).
/// Sixteen bytes a slot, so that the values of a whole window find room
/// without leaving the cache; a text too long for a slot is formed each time.
class CellTexts {
 public:
  /// The cell text of `value`, kept in a slot or formed in `room`.
  std::string_view textOf(float value, CellText& room) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // By the value's tenths, so that the alike values of neighbouring cells
    // share cache lines (any slot would do: the bits decide).
    const float scaled = value * 10;
    const int32_t tenths = scaled > -1e9f && scaled < 1e9f ? static_cast<int32_t>(scaled) : 0;
    Slot& slot = slots_[static_cast<uint32_t>(tenths) & ((1u << kSlotBits) - 1)];
    if (slot.length != kEmpty && slot.bits == bits) return {slot.text, slot.length};
    formCellText(value, room);
    if (room.length <= static_cast<int>(sizeof slot.text)) {
      slot.bits = bits;
      slot.length = static_cast<uint8_t>(room.length);
      std::memcpy(slot.text, room.bytes, static_cast<size_t>(room.length));
    }
    return room.view();
  }

 private:
  static constexpr int kSlotBits = 14;
  static constexpr uint8_t kEmpty = 0xFF;
  struct Slot {
    uint32_t bits = 0;
    uint8_t length = kEmpty;
    char text[11];
  };
  static_assert(sizeof(Slot) == 16);
  std::array<Slot, size_t{1} << kSlotBits> slots_{};
};

/// A line read by the general rules into its cell, from the step that cuts
/// it on; out of the line of the kept ones.
[[gnu::noinline]] void storeLineRead(std::string_view line, const ExtentSummary& extent, ElevationGrid grid,
                                     LineMemos& memos, BandWatch* watch) {
  beginStep(loc::cutLine);
  // A text met before gives the index or cell value it gave then (see
  // text_memo.h); the others are converted, in the order of the fields.
  const std::string_view lonText = midBytes(line, 2, 13);
  const std::string_view latText = midBytes(line, 18, 12);
  const std::string_view zText = cellTextOfLine(line);
  // A row or column is not recalled whole: its text is converted at this step
  // and the index made at the next, so that each can fail at its own step.
  const int16_t* knownColumn = memos.columns.find(lonText);
  const int16_t* knownRow = memos.rows.find(latText);
  const long double lon = knownColumn ? 0 : textToNumber(lonText);
  const long double lat = knownRow ? 0 : textToNumber(latText);
  const float z = memos.cellValues.recall(zText, cellValueOfText);
  beginStep(loc::cellIndex);
  const int16_t row = indexOf(knownRow, lat, extent.extLatMin, latStep,
                              [&](int16_t index) { memos.rows.store(latText, index); });
  const int16_t column = indexOf(knownColumn, lon, extent.extLonMin, lonStep,
                                 [&](int16_t index) { memos.columns.store(lonText, index); });
  beginStep(loc::storeCell);
  storeCell(grid, row, column, z, watch);
}

/// The steps of a kept line whose row and column are known: gridEnd,
/// readGridLine, cutLine, cellIndex, storeCell (see readPointList).
constexpr int kStepsOfKnownCell = 5;

/// The kept lines that follow, for as long as each is one that
/// readPointList's common way takes (its row and column known, inside the
/// grid) and the channel's block holds it: the same stores, and the same
/// steps begun at once (skipSteps; the caller checked stepsMaySkip). Stops
/// before any other line, which the loop then takes its own way.
void storeKnownCells(KnownCells& knownCells, const KnownLines& known, ElevationGrid grid, BandWatch* watch,
                     HeldSteps& held) {
  const int lines = takeKnownLines(knownCells.reading, inputChannel, [&](const KnownLine& kept) {
    const int16_t* knownColumn = knownCells.lons.find(kept.lon);
    const int16_t* knownRow = knownCells.lats.find(kept.lat);
    if (!knownColumn || !knownRow || !inGrid(*knownRow, *knownColumn)) return false;
    storeCell(grid, *knownRow, *knownColumn, cellValueOfTenths(knownTenths(known, kept)), watch);
    return true;
  });
  if (lines > 0) skipSteps(held, kStepsOfKnownCell * lines, loc::storeCell);
}

/// The point list's lines into the grid's cells, up to the end of the list.
/// A function of its own, so that the steps of its loop are made inline.
void readPointList(const ExtentSummary& extent, ElevationGrid grid, const KnownLines* known, BandWatch* watch) {
  std::string room;  // for a line that does not lie whole in the channel's bytes
  ReservedMemos<LineMemos> memos;
  KnownCells knownCells(known);
  KnownReading& reading = knownCells.reading;
  HeldSteps held;
  for (;;) {
    if (reading.known && stepsMaySkip()) storeKnownCells(knownCells, *known, grid, watch, held);
    beginStep(held, loc::gridEnd);
    if (atEndOfFile(inputChannel)) break;
    beginStep(held, loc::readGridLine);
    if (reading.known) {
      const std::string_view bytes = readSpan(inputChannel, kReadChunk).bytes;
      if (KnownLine kept; nextKnownLine(reading, bytes, kept)) {
        // The line written there, as readLineView would give it.
        advance(inputChannel, kKnownLineBytes);
        const std::string_view line(bytes.data(), kKnownLineBytes - 2);
        beginStep(held, loc::cutLine);
        // The same conversions as storeLineRead's, in the same order and
        // steps, each done once for the texts of the kept lines; the cell
        // value is that of the plain value's tenths.
        const int16_t* knownColumn = knownCells.lons.find(kept.lon);
        const int16_t* knownRow = knownCells.lats.find(kept.lat);
        if (knownColumn && knownRow) [[likely]] {
          // Nothing to convert: no number is kept across the steps.
          const float z = cellValueOfTenths(knownTenths(*known, kept));
          beginStep(held, loc::cellIndex);
          beginStep(held, loc::storeCell);
          storeCell(grid, *knownRow, *knownColumn, z, watch);
          continue;
        }
        const long double lon = knownColumn ? 0 : textToNumber(midBytes(line, 2, 13));
        const long double lat = knownRow ? 0 : textToNumber(midBytes(line, 18, 12));
        const float z = cellValueOfTenths(knownTenths(*known, kept));
        beginStep(held, loc::cellIndex);
        const int16_t row = indexOf(knownRow, lat, extent.extLatMin, latStep,
                                    [&](int16_t index) { knownCells.lats.store(kept.lat, index); });
        const int16_t column = indexOf(knownColumn, lon, extent.extLonMin, lonStep,
                                       [&](int16_t index) { knownCells.lons.store(kept.lon, index); });
        beginStep(held, loc::storeCell);
        storeCell(grid, row, column, z, watch);
        continue;
      }
    }
    const std::string_view line = readLineView(inputChannel, room);
    withStepsLent(held, [&] { storeLineRead(line, extent, grid, memosOf(memos), watch); });
  }
}

/// The cells of `row` from column `first` on whose items (the cell text, and
/// the blank after it or the line end) go into the grid file's block with no
/// write: filled in there at once, as the loop's printFormed calls would,
/// their steps (writeCell each) begun together (skipSteps; the caller
/// checked stepsMaySkip). The cells taken.
int takeCells(int channel, const ExtentSummary& extent, ElevationGrid grid, int16_t row, int16_t first,
              CellTexts& cellTexts, HeldSteps& held) {
  const BlockRoom room = roomInBlock(channel);
  int& column = channelColumn(channel);
  CellText formed;
  size_t filled = 0;
  // The item as writeGridRows's printFormed writes it, if the room holds it.
  const auto put = [&](std::span<const std::string_view> parts, Separator separator) {
    const size_t length = formedLength(parts, separator);
    if (room.length - filled < length) return false;
    putFormed(room.bytes + filled, parts, separator, column);
    filled += length;
    return true;
  };
  int16_t at = first;
  for (; at <= extent.colCount; ++at) {
    const std::string_view cellText = cellTexts.textOf(cell(grid, row, at), formed);
    if (at < extent.colCount) {
      const std::string_view parts[] = {cellText, passtext::cellGap};
      if (!put(parts, Separator::Join)) break;
    } else {
      const std::string_view parts[] = {cellText};
      if (!put(parts, Separator::LineEnd)) break;
    }
  }
  if (filled > 0) writeRoom(channel, filled);
  if (at > first) skipSteps(held, at - first, loc::writeCell);
  return at - first;
}

/// The grid's rows from the north row down, into the grid file.
void writeGridRows(OutputTarget gridFile, const ExtentSummary& extent, ElevationGrid grid) {
  const auto cellTexts = std::make_unique<CellTexts>();
  CellText formed;
  HeldSteps held;
  for (int16_t row = extent.rowCount; row >= 1; --row) {
    beginStep(held, loc::writeRow);
    for (int16_t column = 1; column <= extent.colCount; ++column) {
      // Asked again after every cell written the loop's way: its write may
      // have met a signal.
      if (stepsMaySkip()) {
        const int taken = takeCells(gridFile.channel, extent, grid, row, column, *cellTexts, held);
        column = static_cast<int16_t>(column + taken);
        if (column > extent.colCount) break;
      }
      beginStep(held, loc::writeCell);
      // A cell and the blank after it leave as one item; the last cell ends the line.
      const std::string_view cellText = cellTexts->textOf(cell(grid, row, column), formed);
      if (column < extent.colCount) {
        printFormed(gridFile, {cellText, passtext::cellGap}, Separator::Join);
      } else {
        printFormed(gridFile, {cellText}, Separator::LineEnd);
      }
    }
    if (extent.colCount < 1) printText(gridFile, {}, Separator::LineEnd);
  }
}

}  // namespace

std::string_view cellTextOfLine(std::string_view line) { return rightBytes(line, kCellTextBytes); }

float cellValueOfText(std::string_view cellText) {
  return static_cast<float>(textToNumber(cellText));  // the cell's rounding
}

BandWatch watchBands(const ExtentSummary& extent, uint32_t rowsPerBand) {
  BandWatch watch;
  watch.colCount = extent.colCount;
  const auto rows = static_cast<uint32_t>(std::clamp<int16_t>(extent.rowCount, 0, kLastIndex));
  const uint32_t bands = rowsPerBand == 0 ? 0 : (rows + rowsPerBand - 1) / rowsPerBand;
  watch.bandOfRow.fill(static_cast<uint16_t>(bands));
  watch.cellsLeft.assign(bands + 1, 0);
  watch.whole.assign(bands, 0);
  watch.changed.assign(bands, 0);
  for (uint32_t fromNorth = 0; fromNorth < rows; ++fromNorth) {
    const auto band = static_cast<uint16_t>(fromNorth / rowsPerBand);
    watch.bandOfRow[rows - fromNorth] = band;
    watch.cellsLeft[band] += static_cast<uint32_t>(std::max<int16_t>(extent.colCount, 0));
  }
  return watch;
}

ReservedGrid reserveGrid() {
  ReservedGrid grid;
  grid.cells.reset(new (std::nothrow) float[kGridCells]());
  grid.assigned.reset(new (std::nothrow) uint64_t[kAssignedWords]());
  if (!grid.cells || !grid.assigned) return {};
  return grid;
}

void assembleGrid(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid,
                  const std::function<void()>& gridComplete, KnownLines* known, BandWatch* watch) {
  const std::string listName = std::string(outputName) + std::string(passtext::pointListSuffix);
  beginStep(loc::gridTitle);
  printText(kConsoleTarget, passtext::gridTitle, Separator::LineEnd);
  beginStep(loc::clearGrid);
  // The grid has no room beyond index 561, as for any cell index.
  if (extent.rowCount > kLastIndex || extent.colCount > kLastIndex) errorStop(ErrorCode::SubscriptRange);
  for (int16_t row = 1; row <= extent.rowCount; ++row)
    for (int16_t column = 1; column <= extent.colCount; ++column) cell(grid, row, column) = 0;
  std::memset(grid.assigned, 0, kAssignedWords * sizeof *grid.assigned);
  beginStep(loc::openGrid);
  openForReading(inputChannel, listName);
  readPointList(extent, grid, known, watch);
  beginStep(loc::closeGridList);
  closeChannels({inputChannel});
  // The last pass that reads the list: the lines kept are of no more use.
  if (known) *known = KnownLines{};
  if (gridComplete) gridComplete();

  beginStep(loc::createGridFile);
  const OutputTarget gridFile = channelTarget(outputChannel);
  hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {}, [&] {
    openForWriting(outputChannel, std::string(outputName) + std::string(passtext::gridSuffix));
  });
  writeGridRows(gridFile, extent, grid);
  beginStep(loc::closeGrid);
  closeChannels({});
  beginStep(loc::deletePointList);
  deleteFile(listName);
}

}  // namespace mesh
