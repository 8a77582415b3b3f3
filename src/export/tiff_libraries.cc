/*
 * Loads libtiff and libgeotiff at run time and binds their calls into two tables, each filled once
 * and handed out by reference. A preload thread may bring the libraries into the process early,
 * but it binds nothing: libtiff() joins that thread, loads the library by the same soname and
 * looks up the symbols itself. geoKeyCalls() goes through libtiff() first, so it waits for the
 * same thread. The preload's thread and its finished flag are the state shared between threads.
 */
#include "export/tiff_libraries.h"

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "console/errors.h"
#include "platform/quiet_thread.h"
#include "platform/shared_library.h"

#if !defined(MESH_TIFF_SONAME) || !defined(MESH_GEOTIFF_SONAME)
#error "the build names libtiff's and libgeotiff's shared libraries (MESH_TIFF_SONAME, MESH_GEOTIFF_SONAME)"
#endif

namespace mesh {
namespace {

[[noreturn]] void libraryMissing(const char* soname) {
  RunError missing;
  missing.code = ErrorCode::SystemFailure;
  missing.file = soname;
  missing.description = causeDescription(Cause::LibraryNotLoaded);
  raiseError(std::move(missing));
}

/// The library `soname`, or the run stopped naming it.
void* loadOrStop(const char* soname) {
  // The loader's text in `why` goes no further: the error carries only the soname and the general
  // cause.
  std::string why;
  void* library = loadLibrary(soname, why);
  if (!library) libraryMissing(soname);
  return library;
}

/// The thread of a preload; joined at the latest when the program ends.
struct Preload {
  std::thread thread;
  std::atomic<bool> finished{false};
  // Runs before the members are destroyed, so the thread can still store to `finished`; destroying
  // a std::thread that is still joinable would terminate the program.
  ~Preload() {
    if (thread.joinable()) thread.join();
  }
};
Preload& preload() {
  static Preload started;
  return started;
}

}  // namespace

void preloadTiffLibraries(std::function<bool()> first) {
  Preload& started = preload();
  // Assigning over a joinable std::thread would terminate the program, so a request made while one
  // is unjoined is dropped and its `first` is not called.
  if (started.thread.joinable()) return;
  try {
    // The libraries stay loaded to the end of the process, and the load that
    // counts (libtiff, geoKeyCalls) finds them there; what the loader says of
    // a library it cannot load is only theirs to hear.
    started.thread = startQuietThread([&started, first = std::move(first)] {
      // `first` must not call libtiff() or awaitTiffPreload(): the thread would then be joining
      // itself.
      const bool withGeoKeys = first();
      std::string why;
      if (loadLibrary(MESH_TIFF_SONAME, why) && withGeoKeys) loadLibrary(MESH_GEOTIFF_SONAME, why);
      // Stored last and with release, to pair with the acquire in libtiffReady: whoever sees true
      // knows the loads are over and the join will be short.
      started.finished.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread to be had: libtiff and geoKeyCalls load them in its place.
  }
}

void awaitTiffPreload() {
  Preload& started = preload();
  if (started.thread.joinable()) started.thread.join();
}

bool libtiffReady() {
  Preload& started = preload();
  // A thread that is joinable but finished passes on to libtiff(), which joins it; with no thread
  // to join, the load happens here on the caller's thread.
  if (started.thread.joinable() && !started.finished.load(std::memory_order_acquire)) return false;
  try {
    libtiff();
    return true;
  } catch (const RunError&) {
    return false;  // told again, and judged, where the library is needed
  }
}

const TiffCalls& libtiff() {
  static TiffCalls bound;
  // Set only after every symbol is bound, so a call that failed leaves it false and the next one
  // tries again from the start. No lock guards it: calls must come from one thread at a time.
  static bool loaded = false;
  if (loaded) [[likely]] return bound;
  awaitTiffPreload();
  TiffCalls t;
  void* tiff = loadOrStop(MESH_TIFF_SONAME);
  // `auto& call` takes the type of the member passed in, so each symbol is bound with its own
  // prototype. The chain below stops at the first symbol not found.
  const auto inTiff = [tiff](const char* symbol, auto& call) { return bindLibraryCall(tiff, symbol, call); };
  if (!inTiff("TIFFCleanup", t.cleanup) || !inTiff("TIFFClientOpenExt", t.clientOpenExt) ||
      !inTiff("TIFFDeferStrileArrayWriting", t.deferStrileArrayWriting) || !inTiff("TIFFFdOpenExt", t.fdOpenExt) ||
      !inTiff("TIFFFieldDataType", t.fieldDataType) || !inTiff("TIFFFieldName", t.fieldName) ||
      !inTiff("TIFFFieldPassCount", t.fieldPassCount) || !inTiff("TIFFFieldReadCount", t.fieldReadCount) ||
      !inTiff("TIFFFieldWriteCount", t.fieldWriteCount) || !inTiff("TIFFFindField", t.findField) ||
      !inTiff("TIFFFlush", t.flush) || !inTiff("TIFFForceStrileArrayWriting", t.forceStrileArrayWriting) ||
      !inTiff("TIFFGetField", t.getField) || !inTiff("TIFFGetStrileByteCount", t.getStrileByteCount) ||
      !inTiff("TIFFGetStrileOffset", t.getStrileOffset) || !inTiff("TIFFMergeFieldInfo", t.mergeFieldInfo) ||
      !inTiff("TIFFNumberOfDirectories", t.numberOfDirectories) || !inTiff("TIFFNumberOfStrips", t.numberOfStrips) ||
      !inTiff("TIFFNumberOfTiles", t.numberOfTiles) || !inTiff("TIFFOpenOptionsAlloc", t.openOptionsAlloc) ||
      !inTiff("TIFFOpenOptionsFree", t.openOptionsFree) ||
      !inTiff("TIFFOpenOptionsSetErrorHandlerExtR", t.openOptionsSetErrorHandlerExtR) ||
      !inTiff("TIFFOpenOptionsSetWarningHandlerExtR", t.openOptionsSetWarningHandlerExtR) ||
      !inTiff("TIFFReadEncodedStrip", t.readEncodedStrip) || !inTiff("TIFFReadEncodedTile", t.readEncodedTile) ||
      !inTiff("TIFFReadRawStrip", t.readRawStrip) || !inTiff("TIFFReadRawTile", t.readRawTile) ||
      !inTiff("TIFFSetDirectory", t.setDirectory) ||
      !inTiff("TIFFSetField", t.setField) || !inTiff("TIFFWriteCheck", t.writeCheck) ||
      !inTiff("TIFFWriteDirectory", t.writeDirectory) || !inTiff("TIFFWriteEncodedStrip", t.writeEncodedStrip) ||
      !inTiff("TIFFWriteEncodedTile", t.writeEncodedTile) || !inTiff("TIFFWriteRawStrip", t.writeRawStrip) ||
      !inTiff("TIFFWriteRawTile", t.writeRawTile))
    libraryMissing(MESH_TIFF_SONAME);
  // Copied over whole, so `bound` never holds a half-filled table.
  bound = t;
  loaded = true;
  return bound;
}

const GeoKeyCalls& geoKeyCalls() {
  static GeoKeyCalls bound;
  static bool loaded = false;
  if (loaded) return bound;
  libtiff();
  GeoKeyCalls g;
  void* geotiff = loadOrStop(MESH_GEOTIFF_SONAME);
  const auto inGeo = [geotiff](const char* symbol, auto& call) { return bindLibraryCall(geotiff, symbol, call); };
  if (!inGeo("XTIFFInitialize", g.registerTags) || !inGeo("GTIFNew", g.open) || !inGeo("GTIFFree", g.free) ||
      !inGeo("GTIFKeySet", g.set) || !inGeo("GTIFWriteKeys", g.write))
    libraryMissing(MESH_GEOTIFF_SONAME);
  bound = g;
  loaded = true;
  return bound;
}

}  // namespace mesh
