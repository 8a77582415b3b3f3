// The extraction pass: the sheet catalogue and every sheet that touches the cut
// window, to the point list. One row of one sheet is held at a time; each point
// goes to the file the moment it is found.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "files/channels.h"
#include "numbers/masks.h"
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

/// 1/12 as a single: a little more than 5 minutes, so that every south edge lies
/// a little north of its 5-minute line.
constexpr float sheetLatSpan = 1.0f / 12.0f;
constexpr double kLastRow = 200;
constexpr double kLastColumn = 200;

/// Extended-precision arithmetic on the stored doubles, rounded when stored.
using Ext = long double;

/// A plain value's elevation text, always of the mask's seven bytes: among
/// the kept pieces when lines are kept (its place there into `place`), else
/// formed in `formed`.
std::string_view plainElevationText(KnownLines* known, int32_t tenths, ElevationText& formed, uint16_t& place) {
  return known ? knownElevationText(*known, tenths, formed, place) : elevationTextOfTenths(tenths, formed);
}

/// A line of the common shape, that of the kept lines (coordinate texts of
/// 15 bytes with their commas, an elevation text of 7), at `at`: what
/// printFormed does with its three texts, in fixed copies.
void putCommonLine(char* at, const FieldText& lonText, const FieldText& latText, std::string_view elevationText) {
  std::memcpy(at, lonText.bytes, kCoordinatePieceBytes);
  std::memcpy(at + kCoordinatePieceBytes, latText.bytes, kCoordinatePieceBytes);
  std::memcpy(at + 2 * kCoordinatePieceBytes, elevationText.data(), kElevationPieceBytes);
  std::memcpy(at + 2 * kCoordinatePieceBytes + kElevationPieceBytes, "\r\n", 2);
}

/// The point-list line: five items (the longitude masked, with a join; ","
/// with a join; the latitude masked, with a join; "," with a join; the
/// elevation masked, with the line end), gathered into one write. Each
/// coordinate comes with its comma. On a channel a masked item and a text
/// item write the same, and joins write nothing: the line is one item of
/// texts the run formed, the three texts joined with the line end.
void writePoint(const FieldText& lonText, const FieldText& latText, std::string_view elevationText) {
  // The common line, straight into the channel's room.
  if (lonText.length == kCoordinatePieceBytes && latText.length == kCoordinatePieceBytes &&
      elevationText.size() == kElevationPieceBytes) [[likely]] {
    static_assert(kKnownLineBytes < kWriteBlock);
    const WriteRoom room = writeRoom(outputChannel, kKnownLineBytes);
    putCommonLine(room.bytes, lonText, latText, elevationText);
    *room.column = 0;
    return;
  }
  printFormed(channelTarget(outputChannel), {lonText.view(), latText.view(), elevationText}, Separator::LineEnd);
}

constexpr int kColumns = static_cast<int>(kLastColumn);
static_assert(kColumns == kSheetSide);

/// Whether a row's latitude, and a column's longitude, lie inside the window:
/// the window's north edge belongs to it, its east edge does not.
bool rowInside(double pointLat, const RunSetup& setup) {
  return setup.winLatMin <= pointLat && pointLat <= setup.winLatMax;
}
bool columnInside(double pointLon, const RunSetup& setup) {
  return setup.winLonMin <= pointLon && pointLon < setup.winLonMax;
}

/// Whether each column of a sheet lies inside the window, and its longitude's
/// masked text. pointLon depends on the sheet and the column alone, so each
/// row would form the same 200 values, texts and tests again: they are formed
/// once, when the sheet is opened.
class SheetColumns {
 public:
  SheetColumns(const SheetBounds& sheet, const RunSetup& setup) {
    int i = 0;
    for (double colNumber = 1; colNumber <= kLastColumn; colNumber += 1, ++i) {
      const double longitude = pointLongitude(sheet, colNumber);
      inside_[i] = columnInside(longitude, setup);
      formFieldText(text_[i], longitude);
    }
  }
  /// Whether column `index` (0 for colNumber 1) lies inside the window.
  bool inside(int index) const { return inside_[index]; }
  const FieldText& text(int index) const { return text_[index]; }

 private:
  bool inside_[kColumns];
  FieldText text_[kColumns];
};

/// The steps of a column (see extractSheet): columnValue and noData for a
/// no-data value; then elevation, columnLongitude and writePoint for any other.
constexpr int kStepsOfNoData = 2;
constexpr int kStepsOfValue = 5;

/// The 200 rows of an open sheet: the points of the rows inside the window.
void extractSheet(const SheetBounds& sheet, const RunSetup& setup, ReservedMemos<ElevationTexts>& elevations,
                  KnownLines* known) {
  const SheetColumns columns(sheet, setup);
  HeldSteps held;
  uint16_t lonBase = kNoPiece;  // the place of the first column's text among the lines kept
  for (double rowNumber = 1; rowNumber <= kLastRow; rowNumber += 1) {
    beginStep(held, loc::readRow);
    const std::string rowText = readSheetRow(inputChannel);
    beginStep(held, loc::rowLatitude);
    const double pointLat = pointLatitude(sheet, rowNumber);
    beginStep(held, loc::rowInside);
    if (!rowInside(pointLat, setup)) continue;
    beginStep(held, loc::showRow);
    printMasked(kConsoleTarget, passtext::rowMask, rowNumber, Separator::Join);
    FieldText latText;  // the row's latitude text, the same for all its points
    formFieldText(latText, pointLat);
    uint16_t latPlace = kNoPiece;
    // The line just written of an inside column, kept.
    const auto keepPoint = [&](int column, uint16_t elevationPlace) {
      if (lonBase == kNoPiece) lonBase = keepColumnPieces(*known, &columns.text(0), kColumns);
      keepLine(*known, lonBase, column, latPlace, latText, elevationPlace);
    };
    // The columns from `first` on whose steps cannot fail and make no system
    // call: a no-data value, or a plain value whose point (if inside) goes
    // into the channel's block as a line of the common shape. Taken at once,
    // their lines in one room of the block and their steps begun together
    // (skipSteps; the caller checked stepsMaySkip); stops before any other
    // column, which the loop then takes its own way. The columns taken.
    const auto takeCommonColumns = [&](int first) {
      const BlockRoom room = roomInBlock(outputChannel);
      const bool commonLatitude = latText.length == kCoordinatePieceBytes;
      size_t filled = 0;
      int steps = 0;
      unsigned last = loc::noData;
      int column = first;
      for (; column < kColumns; ++column) {
        const std::string_view valueText = valueTextOf(rowText, column);
        if (isNoData(valueText)) {
          steps += kStepsOfNoData;
          last = loc::noData;
          continue;
        }
        int32_t tenths = 0;
        if (!plainValueTenths(valueText, tenths)) break;
        if (columns.inside(column)) {
          if (room.length - filled < kKnownLineBytes || !commonLatitude ||
              columns.text(column).length != kCoordinatePieceBytes)
            break;
          ElevationText formed;
          uint16_t elevationPlace = kNoPiece;
          const std::string_view elevation = plainElevationText(known, tenths, formed, elevationPlace);
          putCommonLine(room.bytes + filled, columns.text(column), latText, elevation);
          filled += kKnownLineBytes;
          if (known) keepPoint(column, elevationPlace);
        }
        steps += kStepsOfValue;
        last = loc::writePoint;
      }
      // The lines as writePoint's rooms would have taken them.
      if (filled > 0) *writeRoom(outputChannel, filled).column = 0;
      if (steps > 0) skipSteps(held, steps, last);
      return column - first;
    };
    int column = 0;  // colNumber - 1
    for (double colNumber = 1; colNumber <= kLastColumn; colNumber += 1, ++column) {
      // Asked again after every column taken the loop's way: its write may
      // have met a signal.
      if (stepsMaySkip()) {
        const int taken = takeCommonColumns(column);
        column += taken;
        colNumber += taken;
        if (column >= kColumns) break;
      }
      beginStep(held, loc::columnValue);
      const std::string_view valueText = valueTextOf(rowText, column);
      beginStep(held, loc::noData);
      if (isNoData(valueText)) continue;
      beginStep(held, loc::elevation);
      // The masked text is formed here, with the value: forming it cannot fail.
      // A plain value text cannot fail at all: its text is formed from its
      // tenths, and only for a point that is written.
      ElevationText formed;
      int32_t tenths = 0;
      const bool plain = plainValueTenths(valueText, tenths);
      std::string_view elevation;
      if (!plain) elevation = elevationTextOf(valueText, memosOf(elevations), formed);
      beginStep(held, loc::columnLongitude);
      const bool inside = columns.inside(column);
      beginStep(held, loc::writePoint);
      if (inside) {
        uint16_t elevationPlace = kNoPiece;
        if (plain) elevation = plainElevationText(known, tenths, formed, elevationPlace);
        writePoint(columns.text(column), latText, elevation);
        if (known) keepPoint(column, elevationPlace);
      }
    }
  }
}

/// The value a coordinate has once written to the point list and read back.
double listedValue(double value) {
  FieldText text;
  formFieldText(text, value);
  return numberFieldValue(text.view().substr(0, text.length - 1u));
}

/// The smallest and largest of the values given.
struct Span {
  double low = 1000;
  double high = -1000;
  bool empty() const { return high < low; }
  void take(double value) {
    if (value < low) low = value;
    if (value > high) high = value;
  }
};

}  // namespace

SheetBounds sheetBounds(std::string_view meshCode) {
  const double baseLat = static_cast<double>(textToNumber(leftBytes(meshCode, 2)) * 2 / 3);
  const double baseLon = static_cast<double>(textToNumber(midBytes(meshCode, 3, 2)) + 100);
  const int16_t latIndex = toInt16(textToNumber(midBytes(meshCode, 5, 1)));
  const int16_t lonIndex = toInt16(textToNumber(rightBytes(meshCode, 1)));
  const Ext span = sheetLatSpan;
  SheetBounds sheet;
  sheet.sheetLatSouth = static_cast<double>(baseLat + span * latIndex);
  sheet.sheetLatNorth = static_cast<double>(baseLat + (latIndex + 1) * span);
  sheet.sheetLonWest = static_cast<double>(baseLon + Ext(lonIndex) / 8);
  sheet.sheetLonEast = static_cast<double>(baseLon + Ext(lonIndex + 1) / 8);
  return sheet;
}

bool sheetTouchesWindow(const SheetBounds& sheet, const RunSetup& setup) {
  return sheet.sheetLatSouth <= setup.winLatMax && sheet.sheetLatNorth >= setup.winLatMin &&
         sheet.sheetLonWest <= setup.winLonMax && sheet.sheetLonEast >= setup.winLonMin;
}

double pointLatitude(const SheetBounds& sheet, double rowNumber) {
  return static_cast<double>(sheet.sheetLatNorth - (Ext{rowNumber} - 1) * latStep);
}

double pointLongitude(const SheetBounds& sheet, double colNumber) {
  return static_cast<double>((Ext{colNumber} - 1) * lonStep + sheet.sheetLonWest);
}

void extractPoints(const RunSetup& setup, KnownLines* known) {
  beginStep(loc::openCatalogue);
  openCatalogue(catalogueChannel, setup);
  beginStep(loc::createPointList);
  const std::string pointList = setup.outputName + std::string(passtext::pointListSuffix);
  hinting(ErrorCode::AlreadyExists, Hint::PointListLeftOver, {pointList},
          [&] { openForWriting(outputChannel, pointList); });
  ReservedMemos<ElevationTexts> elevations;
  for (;;) {
    beginStep(loc::catalogueEnd);
    if (atEndOfFile(catalogueChannel)) break;
    beginStep(loc::readRecord);
    const auto [meshCode, sheetName] = readCatalogueRecord(catalogueChannel);
    beginStep(loc::sheetDirectory);
    const std::string sheetPath = sheetPathOf(setup, meshCode);
    beginStep(loc::showCode);
    printText(kConsoleTarget, passtext::codeGap, Separator::Join);
    printText(kConsoleTarget, meshCode, Separator::Join);
    beginStep(loc::bounds);
    const SheetBounds sheet = sheetBounds(meshCode);
    beginStep(loc::touches);
    if (sheetTouchesWindow(sheet, setup)) {
      beginStep(loc::showSheet);
      printText(kConsoleTarget, {}, Separator::LineEnd);
      printText(kConsoleTarget, sheetPath, Separator::Join);
      printText(kConsoleTarget, passtext::codeGap, Separator::Join);
      printText(kConsoleTarget, sheetName, Separator::LineEnd);
      beginStep(loc::openSheet);
      openForReading(inputChannel, sheetPath);
      beginStep(loc::readHeader);
      readSheetHeader(inputChannel);
      extractSheet(sheet, setup, elevations, known);
    }
    beginStep(loc::closeSheet);
    closeChannels({inputChannel});
  }
  beginStep(loc::closeExtraction);
  closeChannels({catalogueChannel, outputChannel});
  if (known) finishKeeping(*known);
}

GridSides fullWindowSides(const RunSetup& setup) {
  // Every sheet whose rectangle could touch the window, by its mesh code:
  // twelve sheet rows to a degree of latitude, eight columns to one of longitude.
  const auto first = [](double value, double perDegree) { return static_cast<int>(value * perDegree) - 1; };
  const int latFirst = first(setup.winLatMin, 12), latLast = first(setup.winLatMax, 12) + 2;
  const int lonFirst = first(setup.winLonMin - 100, 8), lonLast = first(setup.winLonMax - 100, 8) + 2;
  Span lats, lons;
  for (int latSheet = std::max(latFirst, 0); latSheet <= std::min(latLast, 799); ++latSheet) {
    for (int lonSheet = std::max(lonFirst, 0); lonSheet <= std::min(lonLast, 799); ++lonSheet) {
      const auto digit = [](int value) { return static_cast<char>('0' + value); };
      const char code[] = {digit(latSheet / 80), digit(latSheet / 8 % 10), digit(lonSheet / 80),
                           digit(lonSheet / 8 % 10), digit(latSheet % 8), digit(lonSheet % 8)};
      const SheetBounds sheet = sheetBounds(std::string_view(code, sizeof code));
      if (!sheetTouchesWindow(sheet, setup)) continue;
      // A sheet gives points only where one of its rows and one of its columns are inside.
      Span sheetLats, sheetLons;
      for (double rowNumber = 1; rowNumber <= kLastRow; rowNumber += 1)
        if (const double lat = pointLatitude(sheet, rowNumber); rowInside(lat, setup)) sheetLats.take(lat);
      for (double colNumber = 1; colNumber <= kLastColumn; colNumber += 1)
        if (const double lon = pointLongitude(sheet, colNumber); columnInside(lon, setup)) sheetLons.take(lon);
      if (sheetLats.empty() || sheetLons.empty()) continue;
      for (double lat : {sheetLats.low, sheetLats.high}) lats.take(listedValue(lat));
      for (double lon : {sheetLons.low, sheetLons.high}) lons.take(listedValue(lon));
    }
  }
  if (lats.empty()) return {};
  return {stepIndex(lats.high, lats.low, latStep), stepIndex(lons.high, lons.low, lonStep)};
}

}  // namespace mesh
