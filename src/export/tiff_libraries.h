#pragma once
// libtiff's and libgeotiff's calls, from their shared libraries, loaded the
// first time a GeoTIFF or a mosaic is written or checked. Linked in at the
// start, they would load libtiff's codecs and PROJ (and what PROJ needs) at
// every start, whether a GeoTIFF is asked for or not.
#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

namespace mesh {

/// The calls of libtiff that the GeoTIFFs and the mosaic make, with libtiff's
/// own prototypes (getField and setField variadic as theirs are).
struct TiffCalls {
  decltype(&TIFFCleanup) cleanup;
  decltype(&TIFFClientOpenExt) clientOpenExt;
  decltype(&TIFFDeferStrileArrayWriting) deferStrileArrayWriting;
  decltype(&TIFFFdOpenExt) fdOpenExt;
  decltype(&TIFFFieldPassCount) fieldPassCount;
  decltype(&TIFFFindField) findField;
  decltype(&TIFFFlush) flush;
  decltype(&TIFFForceStrileArrayWriting) forceStrileArrayWriting;
  decltype(&TIFFGetField) getField;
  decltype(&TIFFGetStrileByteCount) getStrileByteCount;
  decltype(&TIFFGetStrileOffset) getStrileOffset;
  decltype(&TIFFMergeFieldInfo) mergeFieldInfo;
  decltype(&TIFFNumberOfDirectories) numberOfDirectories;
  decltype(&TIFFNumberOfStrips) numberOfStrips;
  decltype(&TIFFNumberOfTiles) numberOfTiles;
  decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc;
  decltype(&TIFFOpenOptionsFree) openOptionsFree;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) openOptionsSetErrorHandlerExtR;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) openOptionsSetWarningHandlerExtR;
  decltype(&TIFFReadEncodedStrip) readEncodedStrip;
  decltype(&TIFFReadEncodedTile) readEncodedTile;
  decltype(&TIFFReadRawStrip) readRawStrip;
  decltype(&TIFFReadRawTile) readRawTile;
  decltype(&TIFFSetDirectory) setDirectory;
  decltype(&TIFFSetField) setField;
  decltype(&TIFFWriteCheck) writeCheck;
  decltype(&TIFFWriteDirectory) writeDirectory;
  decltype(&TIFFWriteEncodedStrip) writeEncodedStrip;
  decltype(&TIFFWriteEncodedTile) writeEncodedTile;
  decltype(&TIFFWriteRawStrip) writeRawStrip;
  decltype(&TIFFWriteRawTile) writeRawTile;
};

/// The calls of libgeotiff that the GeoTIFFs make, with its own prototypes.
struct GeoKeyCalls {
  decltype(&XTIFFInitialize) registerTags;  ///< makes the GeoTIFF tags known to libtiff
  decltype(&GTIFNew) open;
  decltype(&GTIFFree) free;
  decltype(&GTIFKeySet) set;
  decltype(&GTIFWriteKeys) write;
  decltype(&GTIFKeyGetSHORT) getShort;
  decltype(&GTIFKeyGetASCII) getAscii;
};

struct TiffLibraries {
  TiffCalls tiff;
  GeoKeyCalls geo;
};

/// Both libraries' calls, libtiff and then libgeotiff loaded on the first
/// use, every call bound at once; a library that cannot be loaded, or lacks
/// one of them, stops the run with error 27 naming it.
const TiffLibraries& tiffLibraries();
inline const TiffCalls& libtiff() { return tiffLibraries().tiff; }
inline const GeoKeyCalls& geoKeyCalls() { return tiffLibraries().geo; }
/// Begins loading the libraries (and PROJ behind libgeotiff) on a thread of
/// its own: the loader's work, some milliseconds, is then done beside the
/// run's. tiffLibraries waits for it, and judges the libraries as ever.
void preloadGeoKeys();
/// Waits for a load that preloadGeoKeys began, if any.
void awaitGeoKeyPreload();
/// Whether tiffLibraries would return at once without stopping the run: the
/// calls are bound, or bound now since no load is still going on beside the
/// run and both libraries are there. Never waits, never stops the run; what
/// a missing library means stays tiffLibraries' to tell.
bool tiffLibrariesReady();

}  // namespace mesh
