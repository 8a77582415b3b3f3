#pragma once
// libgeotiff's calls, from its shared library, loaded the first time a
// GeoTIFF is written or checked. Linked in at the start, it would load PROJ
// (and what PROJ needs) at every start, whether a GeoTIFF is asked for or not.
#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>

namespace mesh {

/// The calls the GeoTIFFs make, with libgeotiff's own prototypes.
struct GeoKeyCalls {
  decltype(&XTIFFInitialize) registerTags;  ///< makes the GeoTIFF tags known to libtiff
  decltype(&GTIFNew) open;
  decltype(&GTIFFree) free;
  decltype(&GTIFKeySet) set;
  decltype(&GTIFWriteKeys) write;
  decltype(&GTIFKeyGetSHORT) getShort;
  decltype(&GTIFKeyGetASCII) getAscii;
};

/// The calls, libgeotiff loaded on the first use; a library that cannot be
/// loaded, or lacks one of them, stops the run with error 27 naming it.
const GeoKeyCalls& geoKeyCalls();
/// Begins loading libgeotiff (and PROJ behind it) on a thread of its own:
/// the loader's work, some milliseconds, is then done beside the run's.
/// geoKeyCalls waits for it, and judges the library as ever.
void preloadGeoKeys();
/// Waits for a load that preloadGeoKeys began, if any.
void awaitGeoKeyPreload();

}  // namespace mesh
