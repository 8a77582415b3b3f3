// libtiff and libgeotiff as the GeoTIFFs use them.
#include "export/tiff_common.h"

#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>

#include <cerrno>
#include <cstdarg>
#include <memory>

#include "console/errors.h"
#include "files/channels.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr int kTokyoDatum = 4301;  ///< EPSG: geographic, Tokyo datum, Bessel 1841
constexpr char kNoDataText[] = "-9999";

int noteTiffError(TIFF*, void* data, const char*, const char*, va_list) {
  auto& failure = *static_cast<TiffFailure*>(data);
  if (!failure.failed) {
    failure.failed = true;
    failure.error = errno;
  }
  return 1;  // nothing on standard error: the run reports the error itself
}

int ignoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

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
  if (tiff) TIFFCleanup(tiff);
  if (fd >= 0) closeFile(fd);
}

void TiffFile::release() {
  if (tiff) TIFFCleanup(tiff);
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

TIFF* openTiff(int fd, const char* mode, TiffTarget& target) {
  XTIFFInitialize();  // the GeoTIFF tags, known to libtiff from here on
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) errorStop(ErrorCode::OutOfMemory, target.name);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), noteTiffError, &target.failure);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreTiffWarning, nullptr);
  clearTiffCondition();
  TIFF* tiff = TIFFFdOpenExt(fd, target.name.c_str(), mode, options.get());
  if (!tiff) raiseTiffError(target);
  return tiff;
}

void setCellFormat(TIFF* tiff, uint32_t columns, uint32_t rows, TiffTarget& target) {
  checkTiff(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), target);
  // The predictor belongs to the codec: it is set after the compression.
  checkTiff(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT), target);
  // The fastest level: level 6 costs more than twice the time for a file
  // only 4 % smaller, and the GeoTIFF must stay a small part of the run.
  checkTiff(TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1), target);
}

void setNoData(TIFF* tiff, TiffTarget& target) {
  // GDAL's tag for the nodata value, which libtiff may not know by itself.
  static const TIFFFieldInfo noDataField = {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
                                            const_cast<char*>("GDALNoDataValue")};
  if (!TIFFFindField(tiff, TIFFTAG_GDAL_NODATA, TIFF_ANY) && TIFFMergeFieldInfo(tiff, &noDataField, 1) != 0)
    raiseTiffError(target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_GDAL_NODATA, kNoDataText), target);
}

void setGeoreferencing(TIFF* tiff, const GridCorner& corner, TiffTarget& target) {
  double tiePoint[6] = {0, 0, 0, corner.west, corner.north, 0};
  double pixelScale[3] = {kCellWidth, kCellHeight, 0};
  checkTiff(TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiePoint), target);
  checkTiff(TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, pixelScale), target);
  setNoData(tiff, target);

  std::unique_ptr<GTIF, void (*)(GTIF*)> keys(GTIFNew(tiff), GTIFFree);
  if (!keys) raiseTiffError(target);
  checkTiff(GTIFKeySet(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelGeographic), target);
  checkTiff(GTIFKeySet(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea), target);
  checkTiff(GTIFKeySet(keys.get(), GeographicTypeGeoKey, TYPE_SHORT, 1, kTokyoDatum), target);
  checkTiff(GTIFKeySet(keys.get(), GeogCitationGeoKey, TYPE_ASCII, 0, "Tokyo"), target);
  checkTiff(GTIFKeySet(keys.get(), GeogAngularUnitsGeoKey, TYPE_SHORT, 1, Angular_Degree), target);
  checkTiff(GTIFWriteKeys(keys.get()), target);
}

}  // namespace mesh
