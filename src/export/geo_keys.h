#pragma once
// The GeoTIFF's keys (the Tokyo datum's coordinate system) as libgeotiff
// makes them, kept as plain values: the three tags that hold the keys and
// libgeotiff's own definitions of the GeoTIFF tags, which the files are
// written with. libgeotiff brings PROJ and some thirty libraries behind it:
// loaded in the process of a run that goes on meanwhile, the loader's
// changes to the mappings cost that run more than the loading itself. So a
// run that shows nothing until it ends has them made by a helper process
// started beside it (this program again, with kGeoKeyHelperArgument); any
// other run, or one whose helper gave nothing usable, makes them itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/tiff_common.h"

namespace mesh {

/// A GeoTIFF tag as libgeotiff defines it to libtiff.
struct GeoTiffField {
  uint32_t tag = 0;
  int16_t readCount = 0;
  int16_t writeCount = 0;
  uint32_t type = 0;  ///< TIFFDataType
  bool passCount = false;
  std::string name;
};

struct GeoKeyTags {
  std::vector<GeoTiffField> fields;  ///< the tie point, the pixel scale and the three below
  std::vector<uint16_t> directory;   ///< GeoKeyDirectoryTag
  std::vector<double> doubles;       ///< GeoDoubleParamsTag; none when no key is a double
  std::string ascii;                 ///< GeoAsciiParamsTag
};

/// Makes them with libgeotiff in this process (loading it, error 27 when it
/// cannot be); a failure of libtiff's is `target`'s.
GeoKeyTags formGeoKeyTags(TiffTarget& target);
/// The helper's answer: bytes for a pipe between two copies of this program.
std::string encodeGeoKeyTags(const GeoKeyTags& tags);
/// False for bytes that are not a whole answer.
bool decodeGeoKeyTags(std::string_view bytes, GeoKeyTags& tags);

/// The one argument that makes the program the helper: it writes the encoded
/// keys on its standard output and ends with status 0 (1: it could not).
inline constexpr char kGeoKeyHelperArgument[] = "--geokeys-helper";
int geoKeyHelperMain();
/// The program a helper is started as: mesh50txt's own file, set by its main
/// (a test of the run in its own process sets the real program, or none: the
/// run then makes the keys itself, as it does until this is set).
void useGeoKeyHelper(const char* program);
/// Starts the helper; nothing when it cannot be started (the run makes the
/// keys itself). Waits for the helper's program to be loaded (its exec), so
/// a run starts it on a thread beside itself (preloadTiffLibraries).
void startGeoKeyHelper();
/// Whether a helper was started, so that libgeotiff need not be loaded here.
bool geoKeyHelperStarted();
/// Stops a helper whose answer is no longer wanted (a run that ends before it
/// needs the keys), once the thread that starts it is done.
void stopGeoKeyHelper();
/// The keys, made once a process: the helper's answer when it gives one,
/// else made here (`target`: as formGeoKeyTags). Until then no other TIFF
/// may be open: libgeotiff makes its tags known to libtiff for every TIFF.
const GeoKeyTags& geoKeyTags(TiffTarget& target);

}  // namespace mesh
