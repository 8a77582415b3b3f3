// libtiff as the program's GeoTIFFs use it.
#include "export/tiff_common.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/errors.h"
#include "export/geo_keys.h"
#include "export/tiff_libraries.h"
#include "files/file_conditions.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr char kNoDataText[] = "-9999";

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

/// GDAL's tags, which libtiff does not know by itself, and their texts.
struct GdalText {
  ttag_t tag;
  const char* name;
  const char* text;
};
constexpr GdalText kNoData = {TIFFTAG_GDAL_NODATA, "GDALNoDataValue", kNoDataText};
constexpr GdalText kGdalTexts[] = {
    kNoData,
    {TIFFTAG_GDAL_METADATA, "GDALMetadata", kGdalMetadata},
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

tmsize_t memoryWrite(thandle_t handle, void* from, tmsize_t count) {
  auto& file = *static_cast<MemoryTiff*>(handle);
  const auto end = file.offset + static_cast<uint64_t>(count);
  try {
    if (end > file.bytes.size()) file.bytes.resize(end);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(file.bytes.data() + file.offset, from, static_cast<size_t>(count));
  file.offset = end;
  return count;
}
tmsize_t memoryRead(thandle_t handle, void* into, tmsize_t count) {
  auto& file = *static_cast<MemoryTiff*>(handle);
  const uint64_t left = file.offset < file.bytes.size() ? file.bytes.size() - file.offset : 0;
  const auto got = std::min<uint64_t>(left, static_cast<uint64_t>(count));
  std::memcpy(into, file.bytes.data() + file.offset, got);
  file.offset += got;
  return static_cast<tmsize_t>(got);
}
toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
  auto& file = *static_cast<MemoryTiff*>(handle);
  switch (whence) {
    case SEEK_SET: file.offset = offset; break;
    case SEEK_CUR: file.offset += offset; break;
    case SEEK_END: file.offset = file.bytes.size() + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return file.offset;
}
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryTiff*>(handle)->bytes.size(); }
int memoryMap(thandle_t, void**, toff_t*) { return 0; }
void memoryUnmap(thandle_t, void*, toff_t) {}

/// Makes a tag that libtiff does not know by itself known for `tiff`, as
/// `field` defines it, unless it knows it already (from a file read back, or
/// libgeotiff's definitions for every TIFF).
void knowTag(TIFF* tiff, const TIFFFieldInfo& field, TiffTarget& target) {
  if (!libtiff().findField(tiff, field.field_tag, TIFF_ANY) && libtiff().mergeFieldInfo(tiff, &field, 1) != 0)
    raiseTiffError(target);
}

void setGdalText(TIFF* tiff, const GdalText& gdal, TiffTarget& target) {
  knowTag(tiff, {gdal.tag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>(gdal.name)}, target);
  checkTiff(libtiff().setField(tiff, gdal.tag, gdal.text), target);
}

/// Whether the tag holds exactly the `count` values `meant` (none: the tag is not there).
template <typename Value>
bool sameValues(TIFF* tiff, ttag_t tag, const Value* meant, size_t count) {
  const std::optional<TagValues> got = tagValuesOf(tiff, tag);
  if (!got) return count == 0;
  return got->count == count && count > 0 && got->values &&
         std::memcmp(got->values, meant, count * sizeof(Value)) == 0;
}

bool sameNumbers(TIFF* tiff, ttag_t tag, const double* meant, uint16_t count) {
  return count > 0 && sameValues(tiff, tag, meant, count);
}

/// Makes the GeoTIFF tags known to libtiff for `tiff`, as libgeotiff defines them.
void knowGeoTiffTags(TIFF* tiff, const GeoKeyTags& keys, TiffTarget& target) {
  for (const GeoTiffField& field : keys.fields)
    knowTag(tiff,
            {field.tag, field.readCount, field.writeCount, static_cast<TIFFDataType>(field.type), FIELD_CUSTOM, 1,
             field.passCount, const_cast<char*>(field.name.c_str())},
            target);
}

/// Sets a tag of `count` values, with its count where its definition takes one.
int setValues(TIFF* tiff, ttag_t tag, int count, const void* values) {
  const TIFFField* field = libtiff().findField(tiff, tag, TIFF_ANY);
  if (!field) return 0;
  return libtiff().fieldPassCount(field) ? libtiff().setField(tiff, tag, count, values)
                                         : libtiff().setField(tiff, tag, values);
}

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

}  // namespace

void raiseTiffError(const TiffTarget& target) {
  RunError raised;
  const int error = target.failure.error;
  raised.code = error != 0 ? codeOfCondition(error, FileAction::Writing) : ErrorCode::WriteFault;
  raised.file = target.name;
  raised.opened = target.opened;
  raiseError(std::move(raised));
}

void checkTiff(int result, TiffTarget& target) {
  if (result <= 0 || target.failure.failed) raiseTiffError(target);
}

void clearTiffCondition() { errno = 0; }

TiffFile::~TiffFile() {
  if (tiff) libtiff().cleanup(tiff);
  if (fd >= 0) closeFile(fd);
}

void TiffFile::release() {
  if (tiff) libtiff().cleanup(tiff);
  tiff = nullptr;
}

void TiffFile::close(TiffTarget& target) {
  release();
  const int descriptor = fd;
  fd = -1;
  if (int error = closeFile(descriptor)) {
    target.failure = {true, error};
    raiseTiffError(target);
  }
}

TiffOpenOptions tiffOpenOptions(TiffTarget& target) {
  TiffOpenOptions options(libtiff().openOptionsAlloc(), libtiff().openOptionsFree);
  if (!options) errorStop(ErrorCode::OutOfMemory, target.name);
  libtiff().openOptionsSetErrorHandlerExtR(options.get(), noteTiffError, &target.failure);
  libtiff().openOptionsSetWarningHandlerExtR(options.get(), ignoreTiffWarning, nullptr);
  return options;
}

TIFF* openTiff(int fd, const char* mode, TiffTarget& target) {
  const TiffOpenOptions options = tiffOpenOptions(target);
  clearTiffCondition();
  TIFF* tiff = libtiff().fdOpenExt(fd, target.name.c_str(), mode, options.get());
  if (!tiff) raiseTiffError(target);
  return tiff;
}

std::vector<NumberTag> cellFormat(uint32_t columns, uint32_t rows) {
  // The predictor belongs to the codec: it is set after the compression.
  return {{TIFFTAG_IMAGEWIDTH, columns, true},
          {TIFFTAG_IMAGELENGTH, rows, true},
          {TIFFTAG_SAMPLESPERPIXEL, 1, false},
          {TIFFTAG_BITSPERSAMPLE, 32, false},
          {TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP, false},
          {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK, false},
          {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG, false},
          {TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE, false},
          {TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT, false}};
}

void setNumberTags(TIFF* tiff, const std::vector<NumberTag>& numbers, TiffTarget& target) {
  for (const NumberTag& number : numbers) checkTiff(libtiff().setField(tiff, number.tag, number.value), target);
  // The fastest level: level 6 costs more than twice the time for a file
  // only 4 % smaller, and the GeoTIFF must stay a small part of the run.
  checkTiff(libtiff().setField(tiff, TIFFTAG_ZIPQUALITY, 1), target);
}

bool sameNumberTags(TIFF* tiff, const std::vector<NumberTag>& numbers) {
  for (const NumberTag& number : numbers) {
    uint32_t wide = 0;
    uint16_t narrow = 0;
    const int got =
        number.wide ? libtiff().getField(tiff, number.tag, &wide) : libtiff().getField(tiff, number.tag, &narrow);
    if (got != 1 || (number.wide ? wide : narrow) != number.value) return false;
  }
  return true;
}

Georeferencing georeferencingAt(const GridCorner& corner) {
  return {{0, 0, 0, corner.west, corner.north, 0}, {kCellWidth, kCellHeight, 0}};
}

void setGeoreferencing(TIFF* tiff, const Georeferencing& where, TiffTarget& target) {
  const GeoKeyTags& keys = geoKeyTags(target);
  knowGeoTiffTags(tiff, keys, target);
  checkTiff(libtiff().setField(tiff, TIFFTAG_GEOTIEPOINTS, 6, where.tiePoint), target);
  checkTiff(libtiff().setField(tiff, TIFFTAG_GEOPIXELSCALE, 3, where.pixelScale), target);
  for (const GdalText& gdal : kGdalTexts) setGdalText(tiff, gdal, target);

  // The keys' tags as libgeotiff set them.
  checkTiff(setValues(tiff, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(keys.directory.size()), keys.directory.data()),
            target);
  if (!keys.doubles.empty())
    checkTiff(setValues(tiff, TIFFTAG_GEODOUBLEPARAMS, static_cast<int>(keys.doubles.size()), keys.doubles.data()),
              target);
  checkTiff(setValues(tiff, TIFFTAG_GEOASCIIPARAMS, static_cast<int>(keys.ascii.size() + 1), keys.ascii.c_str()),
            target);
}

bool sameGeoreferencing(TIFF* tiff, const Georeferencing& where) {
  if (!sameNumbers(tiff, TIFFTAG_GEOTIEPOINTS, where.tiePoint, 6) ||
      !sameNumbers(tiff, TIFFTAG_GEOPIXELSCALE, where.pixelScale, 3))
    return false;
  for (const GdalText& gdal : kGdalTexts)
    if (tagTextOf(tiff, gdal.tag) != std::string_view(gdal.text)) return false;
  // The keys' tags exactly as libgeotiff made them.
  TiffTarget unused;
  const GeoKeyTags& keys = geoKeyTags(unused);
  return sameValues(tiff, TIFFTAG_GEOKEYDIRECTORY, keys.directory.data(), keys.directory.size()) &&
         sameValues(tiff, TIFFTAG_GEODOUBLEPARAMS, keys.doubles.data(), keys.doubles.size()) &&
         tagTextOf(tiff, TIFFTAG_GEOASCIIPARAMS) == std::string_view(keys.ascii);
}

void setNoData(TIFF* tiff, TiffTarget& target) { setGdalText(tiff, kNoData, target); }

bool sameNoData(TIFF* tiff) { return tagTextOf(tiff, kNoData.tag) == std::string_view(kNoData.text); }

std::optional<std::string_view> tagTextOf(TIFF* tiff, ttag_t tag) {
  const TIFFField* field = libtiff().findField(tiff, tag, TIFF_ANY);
  if (!field) return std::nullopt;
  if (libtiff().fieldPassCount(field)) {
    // A text with its count, of the width its definition gives: up to its NUL.
    const std::optional<TagValues> counted = tagValuesOf(tiff, tag);
    if (!counted || !counted->values) return std::nullopt;
    const auto* text = static_cast<const char*>(counted->values);
    return std::string_view(text, strnlen(text, counted->count));
  }
  const char* text = nullptr;
  if (libtiff().getField(tiff, tag, &text) != 1 || !text) return std::nullopt;
  return std::string_view(text);
}

std::optional<TagValues> tagValuesOf(TIFF* tiff, ttag_t tag) {
  const TIFFField* field = libtiff().findField(tiff, tag, TIFF_ANY);
  if (!field || !libtiff().fieldPassCount(field)) return std::nullopt;
  void* values = nullptr;
  if (libtiff().fieldReadCount(field) == TIFF_VARIABLE2) {
    uint32_t wide = 0;
    if (libtiff().getField(tiff, tag, &wide, &values) != 1) return std::nullopt;
    return TagValues{wide, values};
  }
  uint16_t narrow = 0;
  if (libtiff().getField(tiff, tag, &narrow, &values) != 1) return std::nullopt;
  return TagValues{narrow, values};
}

TiffHandle openMemoryTiff(MemoryTiff& file, const char* mode, const TiffOpenOptions& options) {
  file.offset = 0;
  clearTiffCondition();
  return {libtiff().clientOpenExt("cells", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
                                  memoryMap, memoryUnmap, options.get()),
          libtiff().cleanup};
}

ReadBackTiff openReadBack(const TiffTarget& reading, ReadBack& file, const TiffOpenOptions& options) {
  // "m": no mapping, so that the reads are the file's own.
  return ReadBackTiff(libtiff().clientOpenExt(reading.name.c_str(), "rm", &file, readBackBytes, refuseWrite,
                                              readBackSeek, keepOpen, readBackSize, noMapping, noUnmapping,
                                              options.get()),
                      libtiff().cleanup);
}

void refuseReadBack(TiffTarget& reading, const ReadBack& file) {
  if (file.error == EINTR) stopForSignal();
  reading.failure = {true, 0};
  raiseTiffError(reading);
}

}  // namespace mesh
