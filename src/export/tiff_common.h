#pragma once
// What the window's GeoTIFF and the mosaic share of libtiff: the handling of
// its failures as run-time errors, the format of the cells and the
// georeferencing, so that a window and a mosaic describe their cells alike.
#include <tiffio.h>

#include <cstdint>
#include <string>

#include "export/geotiff.h"

namespace mesh {

/// The condition of libtiff's first failure: the errno of the call that
/// failed, as libtiff reports it at once (0 when it set none).
struct TiffFailure {
  bool failed = false;
  int error = 0;
};

/// The file being written, for its errors.
struct TiffTarget {
  std::string name;    ///< as built
  std::string opened;  ///< as looked up
  TiffFailure failure;
};

/// libtiff refused a call: the run-time error of its condition, a write fault
/// when it names none.
[[noreturn]] void raiseTiffError(const TiffTarget& target);
/// A call of libtiff that gives 0 (or less) on failure.
void checkTiff(int result, TiffTarget& target);
/// Before each call that may write: a failure's errno is its own.
void clearTiffCondition();

/// The open TIFF and its descriptor, given back on every way out.
struct TiffFile {
  TIFF* tiff = nullptr;
  int fd = -1;
  TiffFile() = default;
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  ~TiffFile();
  /// Frees the TIFF, keeps the descriptor open.
  void release();
  /// Frees the TIFF and closes the descriptor; a failed close is the target's error.
  void close(TiffTarget& target);
};

/// libtiff on `fd` in `mode` ("w", "w8", "r", "r+"), its messages noted in
/// the target's failure instead of shown; the GeoTIFF tags are known to it.
TIFF* openTiff(int fd, const char* mode, TiffTarget& target);

/// The cells' format: one Float32 sample, DEFLATE with the floating-point
/// predictor, `columns` x `rows`.
void setCellFormat(TIFF* tiff, uint32_t columns, uint32_t rows, TiffTarget& target);
/// The no-data value, as GDAL reads it.
void setNoData(TIFF* tiff, TiffTarget& target);
/// Raster position (0, 0), the upper-left corner of the first pixel, at
/// `corner`, one pixel a cell, on the Tokyo datum; with the no-data value.
void setGeoreferencing(TIFF* tiff, const GridCorner& corner, TiffTarget& target);

}  // namespace mesh
