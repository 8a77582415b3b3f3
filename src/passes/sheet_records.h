#pragma once
// The reading of the medium's records, one piece for every pass that reads
// them (the extraction of a window, the mosaic of an area): the catalogue's
// records, a sheet's file and rows, the value of a point, and the elevation
// text a point takes on the point list.
#include <cstdint>
#include <string>
#include <string_view>

#include "passes/pass_texts.h"
#include "passes/passes.h"
#include "passes/text_memo.h"
#include "numbers/masks.h"

namespace mesh {

/// Points per row and rows per sheet.
inline constexpr int kSheetSide = 200;

/// Opens the catalogue of the medium `setup.mediumRoot` on `channel`, with the
/// advice that fits a catalogue that is not there.
void openCatalogue(int channel, const RunSetup& setup);
/// One record of the catalogue: the sheet's mesh code and its name.
struct CatalogueRecord {
  std::string meshCode;
  std::string sheetName;
};
CatalogueRecord readCatalogueRecord(int channel);
/// The file of sheet `meshCode`: <data root><first 4 bytes of the code>\<code>.mem.
std::string sheetPathOf(const RunSetup& setup, std::string_view meshCode);
/// Reads the header record of the sheet just opened on `channel`.
void readSheetHeader(int channel);
/// The next data record of the sheet open on `channel`.
std::string readSheetRow(int channel);
namespace detail {
/// valueTextOf for a column whose five bytes the record does not all hold.
std::string_view shortValueText(std::string_view rowText, int index);
}  // namespace detail
/// The 5-byte value text of column `index` (0 for column 1) of a data record.
/// Inline: every point of a pass takes one, and a whole record holds them all.
inline std::string_view valueTextOf(std::string_view rowText, int index) {
  // (colNumber - 1) x 5 + 10 is a whole number, the same as in integers.
  const size_t at = static_cast<size_t>(index) * 5 + 9;
  if (index >= 0 && at + 5 <= rowText.size()) return {rowText.data() + at, 5};
  return detail::shortValueText(rowText, index);
}
/// Whether a value text is the record's mark of no point (the sea).
inline bool isNoData(std::string_view valueText) { return valueText == passtext::noData; }

/// A coordinate's masked text with the "," that follows it on a point-list
/// line.
struct FieldText {
  char bytes[kMaskedCapacity + 1];
  uint8_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};
void formFieldText(FieldText& text, double value);

/// A point's elevation text, formed through its mask.
struct ElevationText {
  char bytes[kMaskedCapacity];
  uint8_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};
/// The elevation text of a value text that is not the no-data mark: the value
/// in tenths of a metre, through the elevation mask.
std::string_view formElevationText(std::string_view valueText, ElevationText& formed);

/// The value of a value text of the plain shape (blanks, then an optional
/// minus, then digits; at most 5 bytes) in tenths, by integer arithmetic:
/// exactly what textToNumber gives it, which raises nothing for such a text.
/// False for every other text.
bool plainValueTenths(std::string_view valueText, int32_t& tenths);
/// formElevationText of a plain value text, from its tenths: the mask's 7
/// bytes, the value's digits with the point before the last.
std::string_view elevationTextOfTenths(int32_t tenths, ElevationText& formed);
/// The tenths a plain value text can have.
inline constexpr int32_t kLowestTenths = -9999, kHighestTenths = 99999;
/// cellValueOfPoint of that elevation text, from its tenths: the single
/// nearest the value, as the grid pass reads it. (Its text is a number the
/// field cutter takes whole, and no read of it can fail.)
float cellValueOfTenths(int32_t tenths);

/// A masked elevation as the memo keeps it: the mask's 7 bytes (a text that
/// overflows the mask is longer, and is formed each time).
struct KeptElevation {
  char bytes[7];
  uint8_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};
/// The elevation texts of value texts (5 bytes) met before (see text_memo.h):
/// a sheet holds far fewer distinct values than points; room for the 28 000 or
/// so of a whole window.
using ElevationTexts = TextMemo<KeptElevation, 32768, 5>;
/// formElevationText through the memo: the view lives until the next call.
std::string_view elevationTextOf(std::string_view valueText, ElevationTexts& kept, ElevationText& formed);

/// The cell value the grid pass gives a point: its line's last bytes (the
/// latitude's field text and the elevation text end the line) read as the
/// grid pass reads them, rounded to single precision.
float cellValueOfPoint(const FieldText& latText, std::string_view elevationText);

}  // namespace mesh
