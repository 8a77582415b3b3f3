#pragma once
// libtiff's and libgeotiff's calls, from their shared libraries, loaded the
// first time a GeoTIFF or a mosaic is written or checked. Linked in at the
// start, they would load libtiff's codecs and PROJ (and what PROJ needs) at
// every start, whether a GeoTIFF is asked for or not. libgeotiff is loaded
// only where the GeoTIFF's keys are formed (export/geo_keys.h).
#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <functional>

namespace mesh {

/// The calls of libtiff that the GeoTIFFs and the mosaic make, with libtiff's
/// own prototypes (getField and setField variadic as theirs are).
struct TiffCalls {
  decltype(&TIFFCleanup) cleanup;
  decltype(&TIFFClientOpenExt) clientOpenExt;
  decltype(&TIFFDeferStrileArrayWriting) deferStrileArrayWriting;
  decltype(&TIFFFdOpenExt) fdOpenExt;
  decltype(&TIFFFieldDataType) fieldDataType;
  decltype(&TIFFFieldName) fieldName;
  decltype(&TIFFFieldPassCount) fieldPassCount;
  decltype(&TIFFFieldReadCount) fieldReadCount;
  decltype(&TIFFFieldWriteCount) fieldWriteCount;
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
};

/// libtiff's calls, libtiff loaded on the first use, every call bound at
/// once; a library that cannot be loaded, or lacks one of them, stops the run
/// with error 27 naming it.
const TiffCalls& libtiff();
/// libgeotiff's calls the same way, libtiff first (libgeotiff needs it, and
/// a libtiff that is missing is named as itself).
const GeoKeyCalls& geoKeyCalls();
/// Begins loading libtiff on a thread of its own: the loader's work, some
/// milliseconds, is then done beside the run's. `first` runs on that thread
/// before; libgeotiff (with PROJ) is loaded too when it gives true. libtiff
/// and geoKeyCalls wait for it, and judge the libraries as ever.
void preloadTiffLibraries(std::function<bool()> first);
/// Waits for a load that preloadTiffLibraries began, if any.
void awaitTiffPreload();
/// Whether libtiff would return at once without stopping the run: its calls
/// are bound, or bound now since no load is still going on beside the run
/// and the library is there. Never waits, never stops the run; what a
/// missing library means stays libtiff's to tell.
bool libtiffReady();

}  // namespace mesh
