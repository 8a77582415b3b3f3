#pragma once
// What the window's GeoTIFF and the mosaic share of libtiff: libtiff's
// failures as run-time errors, TIFFs in memory, the format of the cells, the
// georeferencing (with the keys libgeotiff made, geo_keys.h) and GDAL's tags
// (no data, the band's metadata), each set in one place and held against
// what a file gives back, and the reading back of a written file from the
// file itself.
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  /// Frees the TIFF; the descriptor stays open.
  void release();
  /// Frees the TIFF and closes the descriptor; a failed close is the target's error.
  void close(TiffTarget& target);
};

/// libtiff's options for a file of `target`: its failures noted, no warning shown.
using TiffOpenOptions = std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)>;
TiffOpenOptions tiffOpenOptions(TiffTarget& target);
/// libtiff on `fd` in `mode` ("w", "w8"), with those options.
TIFF* openTiff(int fd, const char* mode, TiffTarget& target);

/// A TIFF in memory: libtiff's own codec with a file's own tags gives the
/// very bytes it would write in the file.
struct MemoryTiff {
  std::vector<unsigned char> bytes;
  uint64_t offset = 0;
};
using TiffHandle = std::unique_ptr<TIFF, void (*)(TIFF*)>;
/// libtiff on `file` from its start, in `mode`; null when libtiff refused.
TiffHandle openMemoryTiff(MemoryTiff& file, const char* mode, const TiffOpenOptions& options);

/// The text of a tag, however libtiff has come to know it: by a definition
/// (GDAL's, libgeotiff's) or, read back from a file without one, as a tag of
/// its own with a count.
std::optional<std::string_view> tagTextOf(TIFF* tiff, ttag_t tag);
/// The values of a tag of numbers and their count, however libtiff has come
/// to know it: by a definition (libgeotiff's) or, read back from a file
/// without one, as a tag of its own with a count of 32 bits; none when the
/// tag is not there.
struct TagValues {
  size_t count = 0;
  const void* values = nullptr;
};
std::optional<TagValues> tagValuesOf(TIFF* tiff, ttag_t tag);

/// A tag of one number.
struct NumberTag {
  ttag_t tag;
  uint32_t value;
  bool wide;  ///< a 32-bit field (else 16-bit)
};
/// The cells' format, `columns` x `rows`: one Float32 sample, DEFLATE with
/// the floating-point predictor (the last two, in the order they are set).
std::vector<NumberTag> cellFormat(uint32_t columns, uint32_t rows);
/// Sets the tags, then the compression's level.
void setNumberTags(TIFF* tiff, const std::vector<NumberTag>& numbers, TiffTarget& target);
bool sameNumberTags(TIFF* tiff, const std::vector<NumberTag>& numbers);

/// Raster position (0, 0), the upper-left corner of the first pixel, at a
/// corner of the grid; one pixel a cell.
struct Georeferencing {
  double tiePoint[6];
  double pixelScale[3];
};
Georeferencing georeferencingAt(const GridCorner& corner);
/// The tie point and the pixel scale, GDAL's tags (the no-data value and the
/// band's metadata) and the keys of the Tokyo datum (geoKeyTags: the first
/// call may make them, while no other TIFF is open).
void setGeoreferencing(TIFF* tiff, const Georeferencing& where, TiffTarget& target);
bool sameGeoreferencing(TIFF* tiff, const Georeferencing& where);
/// GDAL's no-data tag alone, for a reduced image of the same band.
void setNoData(TIFF* tiff, TiffTarget& target);
bool sameNoData(TIFF* tiff);

/// A written file as libtiff reads it back: through the platform's reads of
/// the descriptor, from the file itself.
struct ReadBack {
  int fd = -1;
  int64_t offset = 0;
  int error = 0;  ///< of the first read that failed
};
using ReadBackTiff = std::unique_ptr<TIFF, void (*)(TIFF*)>;
/// Opens `file` for reading, without mapping it, so that the reads are the file's own.
ReadBackTiff openReadBack(const TiffTarget& reading, ReadBack& file, const TiffOpenOptions& options);
/// The file read back is not what was meant, or cannot be read: a signal that
/// cut a read short ends the run as signals do; anything else is the file's
/// write fault, whatever libtiff found.
[[noreturn]] void refuseReadBack(TiffTarget& reading, const ReadBack& file);

}  // namespace mesh
