// The grid pass: the point list into the elevation grid, cut at the fixed byte
// positions of its lines, then the grid written from the north row down.
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "files/channels.h"
#include "numbers/number_text.h"
#include "numbers/tenths_text.h"
#include "passes/locations.h"
#include "passes/pass_channels.h"
#include "passes/pass_texts.h"
#include "passes/passes.h"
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

/// The row of a latitude text, the column of a longitude text and the cell
/// value of an elevation text (6 bytes), for this pass's extent; room for the
/// 28 000 or so elevation texts of a whole window.
struct LineMemos {
  TextMemo<int16_t, 1024> rows;
  TextMemo<int16_t, 2048> columns;
  TextMemo<float, 32768, 6> cellValues;
};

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
    Slot& slot = slots_[(bits * 0x9E3779B1u) >> (32 - kSlotBits)];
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

}  // namespace

std::string_view cellTextOfLine(std::string_view line) { return rightBytes(line, kCellTextBytes); }

float cellValueOfText(std::string_view cellText) {
  return static_cast<float>(textToNumber(cellText));  // the cell's rounding
}

ReservedGrid reserveGrid() {
  ReservedGrid grid;
  grid.cells.reset(new (std::nothrow) float[kGridCells]());
  grid.assigned.reset(new (std::nothrow) uint64_t[kAssignedWords]());
  if (!grid.cells || !grid.assigned) return {};
  return grid;
}

void assembleGrid(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid,
                  const std::function<void()>& gridComplete) {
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
  std::string room;  // for a line that does not lie whole in the channel's bytes
  const auto memos = std::make_unique<LineMemos>();
  for (;;) {
    beginStep(loc::gridEnd);
    if (atEndOfFile(inputChannel)) break;
    beginStep(loc::readGridLine);
    const std::string_view line = readLineView(inputChannel, room);
    beginStep(loc::cutLine);
    // A text met before gives the index or cell value it gave then (see
    // text_memo.h); the others are converted, in the order of the fields.
    const std::string_view lonText = midBytes(line, 2, 13);
    const std::string_view latText = midBytes(line, 18, 12);
    const std::string_view zText = cellTextOfLine(line);
    // A row or column is not recalled whole: its text is converted at this step
    // and the index made at the next, so that each can fail at its own step.
    const int16_t* knownColumn = memos->columns.find(lonText);
    const int16_t* knownRow = memos->rows.find(latText);
    const long double lon = knownColumn ? 0 : textToNumber(lonText);
    const long double lat = knownRow ? 0 : textToNumber(latText);
    const float z = memos->cellValues.recall(zText, cellValueOfText);
    beginStep(loc::cellIndex);
    int16_t row = 0;
    if (knownRow) {
      row = *knownRow;
    } else {
      row = stepIndex(lat, extent.extLatMin, latStep);
      memos->rows.store(latText, row);
    }
    int16_t column = 0;
    if (knownColumn) {
      column = *knownColumn;
    } else {
      column = stepIndex(lon, extent.extLonMin, lonStep);
      memos->columns.store(lonText, column);
    }
    beginStep(loc::storeCell);
    if (row < 0 || row > kLastIndex) errorStop(ErrorCode::SubscriptRange);
    if (column < 0 || column > kLastIndex) errorStop(ErrorCode::SubscriptRange);
    const size_t index = cellIndex(row, column);
    grid.cells[index] = z;
    grid.assigned[index / 64] |= uint64_t{1} << (index % 64);
  }
  beginStep(loc::closeGridList);
  closeChannels({inputChannel});
  if (gridComplete) gridComplete();

  beginStep(loc::createGridFile);
  const OutputTarget gridFile = channelTarget(outputChannel);
  hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {}, [&] {
    openForWriting(outputChannel, std::string(outputName) + std::string(passtext::gridSuffix));
  });
  const auto cellTexts = std::make_unique<CellTexts>();
  CellText formed;
  for (int16_t row = extent.rowCount; row >= 1; --row) {
    beginStep(loc::writeRow);
    for (int16_t column = 1; column <= extent.colCount; ++column) {
      beginStep(loc::writeCell);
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
  beginStep(loc::closeGrid);
  closeChannels({});
  beginStep(loc::deletePointList);
  deleteFile(listName);
}

}  // namespace mesh
