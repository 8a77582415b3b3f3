// The GeoTIFF of a finished grid. libtiff writes the file on a descriptor
// that the files layer created new, so the file is never one that was there
// before, and provisional, so that it exists only once complete; libgeotiff
// writes the keys of the coordinate system.
#include "export/geotiff.h"

#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/channels.h"
#include "passes/locations.h"
#include "passes/pass_texts.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr int kTokyoDatum = 4301;  ///< EPSG: geographic, Tokyo datum, Bessel 1841
constexpr char kNoDataText[] = "-9999";
constexpr uint32_t kStripBytes = 64 * 1024;

/// The condition of libtiff's first failure: the errno of the call that
/// failed, as libtiff reports it at once (0 when it set none).
struct TiffFailure {
  bool failed = false;
  int error = 0;
};

int noteTiffError(TIFF*, void* data, const char*, const char*, va_list) {
  auto& failure = *static_cast<TiffFailure*>(data);
  if (!failure.failed) {
    failure.failed = true;
    failure.error = errno;
  }
  return 1;  // nothing on standard error: the run reports the error itself
}

int ignoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

/// The open TIFF and its descriptor, given back on every way out.
struct TiffFile {
  TIFF* tiff = nullptr;
  int fd = -1;
  TiffFile() = default;
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  ~TiffFile() {
    if (tiff) TIFFCleanup(tiff);
    if (fd >= 0) closeFile(fd);
  }
};

/// The file being written, for its errors.
struct Target {
  std::string name;    ///< as built
  std::string opened;  ///< as looked up
  TiffFailure failure;
};

/// libtiff refused a call: the run-time error of its condition, a write fault
/// when it names none.
[[noreturn]] void raiseTiffError(const Target& target) {
  RunError raised;
  const int error = target.failure.error;
  raised.code = error != 0 ? codeOfCondition(error, FileAction::Writing) : ErrorCode::WriteFault;
  raised.file = target.name;
  raised.opened = target.opened;
  raiseError(std::move(raised));
}

/// A call of libtiff that gives 0 (or less) on failure.
void check(int result, Target& target) {
  if (result <= 0 || target.failure.failed) raiseTiffError(target);
}

/// Before each call that may write: a failure's errno is its own.
void clearCondition() { errno = 0; }

/// Rows per strip: strips of about 64 KiB before compression.
uint32_t stripRows(const ExtentSummary& extent) {
  const auto columns = static_cast<uint32_t>(extent.colCount);
  return std::clamp<uint32_t>(kStripBytes / (columns * sizeof(float)), 1, static_cast<uint32_t>(extent.rowCount));
}

void setTags(TIFF* tiff, const ExtentSummary& extent, Target& target) {
  const auto columns = static_cast<uint32_t>(extent.colCount);
  const auto rows = static_cast<uint32_t>(extent.rowCount);
  check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns), target);
  check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows), target);
  check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1), target);
  check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32), target);
  check(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP), target);
  check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK), target);
  check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), target);
  check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows(extent)), target);
  // The predictor belongs to the codec: it is set after the compression.
  check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE), target);
  check(TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT), target);
  // The fastest level: level 6 costs more than twice the time for a file
  // only 4 % smaller, and the GeoTIFF must stay a small part of the run.
  check(TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1), target);

  // Raster position (0, 0), the upper-left corner of the first pixel, is the
  // north-west point; one pixel is one cell.
  const GridCorner corner = gridCorner(extent);
  double tiePoint[6] = {0, 0, 0, corner.west, corner.north, 0};
  double pixelScale[3] = {kCellWidth, kCellHeight, 0};
  check(TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiePoint), target);
  check(TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, pixelScale), target);

  // GDAL's tag for the nodata value, which libtiff may not know by itself.
  static const TIFFFieldInfo noDataField = {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
                                            const_cast<char*>("GDALNoDataValue")};
  if (!TIFFFindField(tiff, TIFFTAG_GDAL_NODATA, TIFF_ANY) && TIFFMergeFieldInfo(tiff, &noDataField, 1) != 0)
    raiseTiffError(target);
  check(TIFFSetField(tiff, TIFFTAG_GDAL_NODATA, kNoDataText), target);

  std::unique_ptr<GTIF, void (*)(GTIF*)> keys(GTIFNew(tiff), GTIFFree);
  if (!keys) raiseTiffError(target);
  check(GTIFKeySet(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelGeographic), target);
  check(GTIFKeySet(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea), target);
  check(GTIFKeySet(keys.get(), GeographicTypeGeoKey, TYPE_SHORT, 1, kTokyoDatum), target);
  check(GTIFKeySet(keys.get(), GeogCitationGeoKey, TYPE_ASCII, 0, "Tokyo"), target);
  check(GTIFKeySet(keys.get(), GeogAngularUnitsGeoKey, TYPE_SHORT, 1, Angular_Degree), target);
  check(GTIFWriteKeys(keys.get()), target);
}

}  // namespace

GridCorner gridCorner(const ExtentSummary& extent) {
  // The extents come back from the point list's 9-decimal texts of the
  // passes' own coordinates, within about 2e-8 degrees of the mesh: far less
  // than half a cell, so the nearest whole number of cells is the mesh's own.
  // The quotients are the doubles nearest the exact ones.
  const long double westCells = std::nearbyint(static_cast<long double>(extent.extLonMin) * 1600);
  const long double northCells = std::nearbyint(static_cast<long double>(extent.extLatMax) * 2400);
  return {static_cast<double>(westCells) / 1600, static_cast<double>(northCells) / 2400};
}

void writeGeoTiff(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid) {
  Target target;
  target.name = std::string(outputName) + std::string(passtext::geoTiffSuffix);
  beginStep(loc::createGeoTiff);
  TiffFile file;
  // Provisional: every way out before it is complete removes it, so that no
  // half file is left for a GIS tool to open.
  ProvisionalFile held;
  file.fd = hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {},
                    [&] { return createProvisionalFile(target.name, target.opened, held); });

  beginStep(loc::geoTiffTags);
  XTIFFInitialize();  // the GeoTIFF tags, known to libtiff from here on
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) errorStop(ErrorCode::OutOfMemory, target.name);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), noteTiffError, &target.failure);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreTiffWarning, nullptr);
  clearCondition();
  file.tiff = TIFFFdOpenExt(file.fd, target.name.c_str(), "w", options.get());
  if (!file.tiff) raiseTiffError(target);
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
      clearCondition();
      const auto bytes = static_cast<tmsize_t>(stripRow * columns * sizeof(float));
      check(TIFFWriteEncodedStrip(file.tiff, stripNumber++, strip.data(), bytes) == bytes, target);
      stripRow = 0;
    }
  }

  beginStep(loc::closeGeoTiff);
  clearCondition();
  check(TIFFWriteDirectory(file.tiff), target);
  TIFFCleanup(file.tiff);
  file.tiff = nullptr;
  const int fd = file.fd;
  file.fd = -1;
  if (int error = closeFile(fd)) {
    target.failure = {true, error};
    raiseTiffError(target);
  }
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
