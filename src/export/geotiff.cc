// The GeoTIFF of a finished grid. libtiff writes the file on a descriptor
// that the files layer created new, so the file is never one that was there
// before, and provisional, so that it exists only once complete; libgeotiff
// writes the keys of the coordinate system. Before the file is kept it is read
// back through libtiff from the file itself: every cell's bits, the tags and
// the keys must be what was meant, since libtiff does not report every
// failure (a row its predictor could not get memory for is written raw; a
// failed seek can leave the header pointing nowhere).
#include "export/geotiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/errors.h"
#include "export/geo_keys.h"
#include "export/tiff_common.h"
#include "files/new_files.h"
#include "passes/locations.h"
#include "passes/pass_texts.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr uint32_t kStripBytes = 64 * 1024;

/// Rows per strip: strips of about 64 KiB before compression.
uint32_t stripRows(const ExtentSummary& extent) {
  const auto columns = static_cast<uint32_t>(extent.colCount);
  return std::clamp<uint32_t>(kStripBytes / (columns * sizeof(float)), 1, static_cast<uint32_t>(extent.rowCount));
}

/// What the file is to hold besides its cells; written, then held against
/// what the file gives back.
struct TiffLayout {
  std::vector<NumberTag> numbers;
  Georeferencing where;
};

TiffLayout layoutOf(const ExtentSummary& extent) {
  TiffLayout layout{cellFormat(static_cast<uint32_t>(extent.colCount), static_cast<uint32_t>(extent.rowCount)),
                    georeferencingAt(gridCorner(extent))};
  // Strips, set before the compression as ever.
  const auto compression = std::find_if(layout.numbers.begin(), layout.numbers.end(),
                                        [](const NumberTag& number) { return number.tag == TIFFTAG_COMPRESSION; });
  layout.numbers.insert(compression, {TIFFTAG_ROWSPERSTRIP, stripRows(extent), true});
  return layout;
}

void setTags(TIFF* tiff, const TiffLayout& layout, TiffTarget& target) {
  setNumberTags(tiff, layout.numbers, target);
  setGeoreferencing(tiff, layout.where, target);
}

/// One image row from the north (`gridRow` counts from the south, as the grid
/// does), west to east; a cell no point filled holds the nodata value.
void fillRow(ElevationGrid grid, const ExtentSummary& extent, int16_t gridRow, float* row) {
  for (int16_t column = 1; column <= extent.colCount; ++column)
    row[column - 1] = cellAssigned(grid, gridRow, column) ? grid.cells[cellIndex(gridRow, column)] : kGeoTiffNoData;
}

/// Whether the tags and keys read back are those `layout` meant.
bool sameTags(TIFF* tiff, const TiffLayout& layout) {
  return sameNumberTags(tiff, layout.numbers) && sameGeoreferencing(tiff, layout.where);
}

/// Reads the file back and holds every strip's cells, bit for bit, and the
/// tags and keys against what was meant; a write fault of the file when
/// anything differs or cannot be read.
void checkWrittenFile(int fd, const ExtentSummary& extent, ElevationGrid grid, const TiffLayout& layout,
                      TiffTarget& target) {
  beginStep(loc::checkGeoTiff);
  TiffTarget reading{target.name, target.opened, {}};
  const TiffOpenOptions options = tiffOpenOptions(reading);
  ReadBack file{fd};
  const ReadBackTiff tiff = openReadBack(reading, file, options);
  const auto unreadable = [&] { refuseReadBack(reading, file); };
  if (!tiff || !sameTags(tiff.get(), layout) || reading.failure.failed || file.error != 0) unreadable();

  const auto columns = static_cast<size_t>(extent.colCount);
  const uint32_t rowsPerStrip = stripRows(extent);
  const auto rows = static_cast<uint32_t>(extent.rowCount);
  const uint32_t strips = (rows + rowsPerStrip - 1) / rowsPerStrip;
  if (TIFFNumberOfStrips(tiff.get()) != strips) unreadable();
  std::vector<float> meant(rowsPerStrip * columns), found(rowsPerStrip * columns);
  for (uint32_t strip = 0; strip < strips; ++strip) {
    beginStep(loc::checkGeoTiff);
    const uint32_t first = strip * rowsPerStrip, count = std::min(rowsPerStrip, rows - first);
    for (uint32_t row = 0; row < count; ++row)
      fillRow(grid, extent, static_cast<int16_t>(extent.rowCount - first - row), meant.data() + row * columns);
    const auto bytes = static_cast<tmsize_t>(count * columns * sizeof(float));
    if (TIFFReadEncodedStrip(tiff.get(), strip, found.data(), bytes) != bytes ||
        std::memcmp(found.data(), meant.data(), static_cast<size_t>(bytes)) != 0 || reading.failure.failed ||
        file.error != 0)
      unreadable();
  }
}

}  // namespace

GridCorner gridCorner(const ExtentSummary& extent) {
  // The extents come back from the point list's 9-decimal texts of the
  // passes' own coordinates, within about 2e-8 degrees of the mesh: far less
  // than half a cell, so the nearest whole number of cells is the mesh's own.
  // The quotients are the doubles nearest the exact ones.
  const long double westCells = std::nearbyint(static_cast<long double>(extent.extLonMin) * 1600);
  const long double northCells = std::nearbyint(static_cast<long double>(extent.extLatMax) * 2400);
  return cornerOfCells(static_cast<int64_t>(westCells), static_cast<int64_t>(northCells));
}

GridCorner cornerOfCells(int64_t westCells, int64_t northCells) {
  return {static_cast<double>(westCells) / 1600, static_cast<double>(northCells) / 2400};
}

void writeGeoTiff(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid) {
  TiffTarget target;
  target.name = std::string(outputName) + std::string(passtext::geoTiffSuffix);
  beginStep(loc::createGeoTiff);
  TiffFile file;
  // Provisional: every way out before it is complete removes it, so that no
  // half file is left for a GIS tool to open.
  ProvisionalFile held;
  file.fd = hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {},
                    [&] { return createProvisionalFile(target.name, target.opened, held); });

  beginStep(loc::geoTiffTags);
  file.tiff = openTiff(file.fd, "w", target);
  const TiffLayout layout = layoutOf(extent);
  setTags(file.tiff, layout, target);

  // Whole strips at once: libtiff then compresses each in one call (with
  // libdeflate where it has it), far faster than row by row.
  const auto columns = static_cast<size_t>(extent.colCount);
  const uint32_t rowsPerStrip = stripRows(extent);
  std::vector<float> strip(rowsPerStrip * columns);
  uint32_t stripRow = 0, stripNumber = 0;
  for (int16_t gridRow = extent.rowCount; gridRow >= 1; --gridRow) {
    beginStep(loc::writeGeoTiffRow);
    fillRow(grid, extent, gridRow, strip.data() + stripRow * columns);
    if (++stripRow == rowsPerStrip || gridRow == 1) {
      clearTiffCondition();
      const auto bytes = static_cast<tmsize_t>(stripRow * columns * sizeof(float));
      checkTiff(TIFFWriteEncodedStrip(file.tiff, stripNumber++, strip.data(), bytes) == bytes, target);
      stripRow = 0;
    }
  }

  beginStep(loc::closeGeoTiff);
  clearTiffCondition();
  checkTiff(TIFFWriteDirectory(file.tiff), target);
  file.release();
  checkWrittenFile(file.fd, extent, grid, layout, target);
  file.close(target);
  // A signal that came while it was written ends the run before it is kept.
  takeInEventsNow();
  keepProvisional(held);
}

void prepareGeoTiff() { geoKeyCalls(); }

}  // namespace mesh
