// The GeoTIFF of a finished grid. libtiff writes the file on a descriptor
// that the files layer created new, so the file is never one that was there
// before, and provisional, so that it exists only once complete; libgeotiff
// writes the keys of the coordinate system.
#include "export/geotiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "export/tiff_common.h"
#include "files/channels.h"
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

void setTags(TIFF* tiff, const ExtentSummary& extent, TiffTarget& target) {
  setCellFormat(tiff, static_cast<uint32_t>(extent.colCount), static_cast<uint32_t>(extent.rowCount), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows(extent)), target);
  setGeoreferencing(tiff, gridCorner(extent), target);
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
  setTags(file.tiff, extent, target);

  // Whole strips at once: libtiff then compresses each in one call (with
  // libdeflate where it has it), far faster than row by row.
  const auto columns = static_cast<size_t>(extent.colCount);
  const uint32_t rowsPerStrip = stripRows(extent);
  std::vector<float> strip(rowsPerStrip * columns);
  uint32_t stripRow = 0, stripNumber = 0;
  for (int16_t gridRow = extent.rowCount; gridRow >= 1; --gridRow) {
    beginStep(loc::writeGeoTiffRow);
    float* row = strip.data() + stripRow * columns;
    for (int16_t column = 1; column <= extent.colCount; ++column) {
      row[column - 1] = cellAssigned(grid, gridRow, column) ? grid.cells[cellIndex(gridRow, column)] : kGeoTiffNoData;
    }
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
  file.close(target);
  // A signal that came while it was written ends the run before it is kept.
  takeInEventsNow();
  keepProvisional(held);
}

}  // namespace mesh

// libgeotiff is linked from its static archive, and the six PROJ functions
// its objects refer to are answered here as PROJ answers without its
// database: nothing found. libgeotiff asks PROJ only to name EPSG codes in
// its printouts and to free the PROJ context made for those; writing keys
// needs neither. The shared libgeotiff would instead load PROJ, and curl and
// TLS behind it, at the start of every run: about 20 ms, a tenth of a whole
// conversion, whether a GeoTIFF is asked for or not. (They stand in this
// file, which every program that writes a GeoTIFF links, so that they are
// there before the archive is searched.)
struct ProjObject;
struct ProjContext;

extern "C" {

ProjContext* proj_context_create() { return nullptr; }
ProjContext* proj_context_destroy(ProjContext*) { return nullptr; }
ProjObject* proj_create_from_database(ProjContext*, const char*, const char*, int, int, const char* const*) {
  return nullptr;
}
ProjObject* proj_destroy(ProjObject*) { return nullptr; }
const char* proj_get_name(const ProjObject*) { return nullptr; }
int proj_uom_get_info_from_database(ProjContext*, const char*, const char*, const char**, double*,
                                    const char**) {
  return 0;
}

}  // extern "C"
