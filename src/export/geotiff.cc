// The GeoTIFF of a finished grid. libtiff writes the file on a descriptor
// that the files layer created new, so the file is never one that was there
// before, and provisional, so that it exists only once complete; libgeotiff
// writes the keys of the coordinate system. Before the file is kept it is read
// back through libtiff from the file itself: every cell's bits, the tags and
// the keys must be what was meant, since libtiff does not report every
// failure (a row its predictor could not get memory for is written raw; a
// failed seek can leave the header pointing nowhere).
#include "export/geotiff.h"

#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/file_conditions.h"
#include "files/new_files.h"
#include "passes/locations.h"
#include "passes/pass_texts.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr int kTokyoDatum = 4301;  ///< EPSG: geographic, Tokyo datum, Bessel 1841
constexpr char kNoDataText[] = "-9999";
constexpr uint32_t kStripBytes = 64 * 1024;

/// What GDAL reads as the band's description and unit, and where the heights
/// are measured from (GDAL's metadata tag). The heights' reference is said
/// here and not as a vertical GeoTIFF key: GDAL reads such a key only when
/// asked to (GTIFF_REPORT_COMPD_CS), and then a warp from this Tokyo datum to
/// JGD2011 (EPSG:6668) loses its horizontal shift of some 400 m.
constexpr char kGdalMetadata[] =
    "<GDALMetadata>\n"
    "  <Item name=\"DESCRIPTION\" sample=\"0\" role=\"description\">elevation</Item>\n"
    "  <Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">m</Item>\n"
    "  <Item name=\"VERTICAL_DATUM\" sample=\"0\">Tokyo Bay mean sea level</Item>\n"
    "</GDALMetadata>\n";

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

/// libtiff's options for a file of `target`: its failures noted, no warning shown.
using OpenOptions = std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)>;
OpenOptions openOptions(Target& target) {
  OpenOptions options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) errorStop(ErrorCode::OutOfMemory, target.name);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), noteTiffError, &target.failure);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreTiffWarning, nullptr);
  return options;
}

/// Rows per strip: strips of about 64 KiB before compression.
uint32_t stripRows(const ExtentSummary& extent) {
  const auto columns = static_cast<uint32_t>(extent.colCount);
  return std::clamp<uint32_t>(kStripBytes / (columns * sizeof(float)), 1, static_cast<uint32_t>(extent.rowCount));
}

/// What the file is to hold besides its cells; written, then held against
/// what the file gives back.
struct NumberTag {
  ttag_t tag;
  uint32_t value;
  bool wide;  ///< a 32-bit field (else 16-bit)
};
struct GeoKeyValue {
  geokey_t key;
  unsigned short value;
};
struct GeoKeyText {
  geokey_t key;
  const char* text;
};
struct TiffLayout {
  std::vector<NumberTag> numbers;
  double tiePoint[6];
  double pixelScale[3];
};

TiffLayout layoutOf(const ExtentSummary& extent) {
  // The predictor belongs to the codec: it is set after the compression.
  TiffLayout layout{{{TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(extent.colCount), true},
                     {TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(extent.rowCount), true},
                     {TIFFTAG_SAMPLESPERPIXEL, 1, false},
                     {TIFFTAG_BITSPERSAMPLE, 32, false},
                     {TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP, false},
                     {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK, false},
                     {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG, false},
                     {TIFFTAG_ROWSPERSTRIP, stripRows(extent), true},
                     {TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE, false},
                     {TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT, false}},
                    {},
                    {kCellWidth, kCellHeight, 0}};
  // Raster position (0, 0), the upper-left corner of the first pixel, is the
  // north-west point; one pixel is one cell.
  const GridCorner corner = gridCorner(extent);
  const double tiePoint[6] = {0, 0, 0, corner.west, corner.north, 0};
  std::copy(std::begin(tiePoint), std::end(tiePoint), layout.tiePoint);
  return layout;
}

constexpr GeoKeyValue kGeoKeyValues[] = {
    {GTModelTypeGeoKey, ModelGeographic},    {GTRasterTypeGeoKey, RasterPixelIsArea},
    {GeographicTypeGeoKey, kTokyoDatum},     {GeogAngularUnitsGeoKey, Angular_Degree},
};
constexpr GeoKeyText kGeoKeyTexts[] = {
    {GeogCitationGeoKey, "Tokyo"},
};
/// GDAL's tags, which libtiff does not know by itself, and their texts.
struct GdalText {
  ttag_t tag;
  const char* name;
  const char* text;
};
constexpr GdalText kGdalTexts[] = {
    {TIFFTAG_GDAL_NODATA, "GDALNoDataValue", kNoDataText},
    {TIFFTAG_GDAL_METADATA, "GDALMetadata", kGdalMetadata},
};

void setTags(TIFF* tiff, const TiffLayout& layout, Target& target) {
  for (const NumberTag& number : layout.numbers) check(TIFFSetField(tiff, number.tag, number.value), target);
  // The fastest level: level 6 costs more than twice the time for a file
  // only 4 % smaller, and the GeoTIFF must stay a small part of the run.
  check(TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1), target);
  check(TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, layout.tiePoint), target);
  check(TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, layout.pixelScale), target);

  for (const GdalText& gdal : kGdalTexts) {
    const TIFFFieldInfo field = {gdal.tag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>(gdal.name)};
    if (!TIFFFindField(tiff, gdal.tag, TIFF_ANY) && TIFFMergeFieldInfo(tiff, &field, 1) != 0) raiseTiffError(target);
    check(TIFFSetField(tiff, gdal.tag, gdal.text), target);
  }

  std::unique_ptr<GTIF, void (*)(GTIF*)> keys(GTIFNew(tiff), GTIFFree);
  if (!keys) raiseTiffError(target);
  for (const GeoKeyValue& key : kGeoKeyValues)
    check(GTIFKeySet(keys.get(), key.key, TYPE_SHORT, 1, key.value), target);
  for (const GeoKeyText& key : kGeoKeyTexts) check(GTIFKeySet(keys.get(), key.key, TYPE_ASCII, 0, key.text), target);
  check(GTIFWriteKeys(keys.get()), target);
}

/// One image row from the north (`gridRow` counts from the south, as the grid
/// does), west to east; a cell no point filled holds the nodata value.
void fillRow(ElevationGrid grid, const ExtentSummary& extent, int16_t gridRow, float* row) {
  for (int16_t column = 1; column <= extent.colCount; ++column)
    row[column - 1] = cellAssigned(grid, gridRow, column) ? grid.cells[cellIndex(gridRow, column)] : kGeoTiffNoData;
}

/// The written file as libtiff reads it: through the platform's reads of the
/// descriptor, from the file itself.
struct ReadBack {
  int fd = -1;
  int64_t offset = 0;
  int error = 0;  ///< of the first read that failed
};

tmsize_t readBackBytes(thandle_t handle, void* into, tmsize_t count) {
  auto& file = *static_cast<ReadBack*>(handle);
  size_t got = 0;
  if (int error = readFileAt(file.fd, file.offset, static_cast<char*>(into), static_cast<size_t>(count), got)) {
    // Told as a short read: libtiff 4.5 fills the rest of a strip's buffer
    // from the count it is given and, given -1, writes a byte before it.
    if (file.error == 0) file.error = error;
    return 0;
  }
  file.offset += static_cast<int64_t>(got);
  return static_cast<tmsize_t>(got);
}
tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t readBackSize(thandle_t handle) {
  auto& file = *static_cast<ReadBack*>(handle);
  int64_t size = 0;
  if (int error = fileLength(file.fd, size)) {
    if (file.error == 0) file.error = error;
    return 0;
  }
  return static_cast<toff_t>(size);
}
toff_t readBackSeek(thandle_t handle, toff_t offset, int whence) {
  auto& file = *static_cast<ReadBack*>(handle);
  const auto by = static_cast<int64_t>(offset);
  switch (whence) {
    case SEEK_SET: file.offset = by; break;
    case SEEK_CUR: file.offset += by; break;
    case SEEK_END: file.offset = static_cast<int64_t>(readBackSize(handle)) + by; break;
    default: return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(file.offset);
}
int keepOpen(thandle_t) { return 0; }
int noMapping(thandle_t, void**, toff_t*) { return 0; }
void noUnmapping(thandle_t, void*, toff_t) {}

/// The text of one of GDAL's tags, however libtiff has come to know it.
std::optional<std::string_view> gdalTextOf(TIFF* tiff, ttag_t tag) {
  const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
  const char* text = nullptr;
  if (!field) return std::nullopt;
  if (TIFFFieldPassCount(field)) {
    uint32_t length = 0;
    if (TIFFGetField(tiff, tag, &length, &text) != 1 || !text) return std::nullopt;
    return std::string_view(text, std::strlen(text) < length ? std::strlen(text) : length);
  }
  if (TIFFGetField(tiff, tag, &text) != 1 || !text) return std::nullopt;
  return std::string_view(text);
}

bool sameNumbers(TIFF* tiff, ttag_t tag, const double* meant, uint16_t count) {
  uint16_t got = 0;
  double* values = nullptr;
  return TIFFGetField(tiff, tag, &got, &values) == 1 && got == count && values &&
         std::memcmp(values, meant, count * sizeof(double)) == 0;
}

/// Whether the tags and keys read back are those `layout` and the tables meant.
bool sameTags(TIFF* tiff, const TiffLayout& layout) {
  for (const NumberTag& number : layout.numbers) {
    uint32_t wide = 0;
    uint16_t narrow = 0;
    const int got = number.wide ? TIFFGetField(tiff, number.tag, &wide) : TIFFGetField(tiff, number.tag, &narrow);
    if (got != 1 || (number.wide ? wide : narrow) != number.value) return false;
  }
  if (!sameNumbers(tiff, TIFFTAG_GEOTIEPOINTS, layout.tiePoint, 6) ||
      !sameNumbers(tiff, TIFFTAG_GEOPIXELSCALE, layout.pixelScale, 3))
    return false;
  for (const GdalText& gdal : kGdalTexts)
    if (gdalTextOf(tiff, gdal.tag) != std::string_view(gdal.text)) return false;
  std::unique_ptr<GTIF, void (*)(GTIF*)> keys(GTIFNew(tiff), GTIFFree);
  if (!keys) return false;
  for (const GeoKeyValue& key : kGeoKeyValues) {
    unsigned short value = 0;
    if (GTIFKeyGetSHORT(keys.get(), key.key, &value, 0, 1) != 1 || value != key.value) return false;
  }
  for (const GeoKeyText& key : kGeoKeyTexts) {
    char text[64] = {};
    if (GTIFKeyGetASCII(keys.get(), key.key, text, sizeof text) <= 0 || std::strcmp(text, key.text) != 0) return false;
  }
  return true;
}

/// Reads the file back and holds every strip's cells, bit for bit, and the
/// tags and keys against what was meant; a write fault of the file when
/// anything differs or cannot be read.
void checkWrittenFile(int fd, const ExtentSummary& extent, ElevationGrid grid, const TiffLayout& layout,
                      Target& target) {
  beginStep(loc::checkGeoTiff);
  Target reading{target.name, target.opened, {}};
  const OpenOptions options = openOptions(reading);
  ReadBack file{fd};
  // "m": no mapping, so that the reads are the file's own.
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpenExt(target.name.c_str(), "rm", &file, readBackBytes, refuseWrite, readBackSeek, keepOpen,
                        readBackSize, noMapping, noUnmapping, options.get()),
      TIFFCleanup);
  const auto unreadable = [&] {
    if (file.error == EINTR) stopForSignal();
    reading.failure = {true, 0};  // whatever libtiff found: the file is not what was written
    raiseTiffError(reading);
  };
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
  const OpenOptions options = openOptions(target);
  clearCondition();
  file.tiff = TIFFFdOpenExt(file.fd, target.name.c_str(), "w", options.get());
  if (!file.tiff) raiseTiffError(target);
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
  checkWrittenFile(file.fd, extent, grid, layout, target);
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
