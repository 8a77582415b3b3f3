#include "export/geo_keys.h"

#include <string>
#include <system_error>
#include <thread>

#include "console/errors.h"
#include "platform/quiet_thread.h"
#include "platform/shared_library.h"

#ifndef MESH_GEOTIFF_SONAME
#error "the build names libgeotiff's shared library (MESH_GEOTIFF_SONAME)"
#endif

namespace mesh {
namespace {

[[noreturn]] void libraryMissing() {
  RunError missing;
  missing.code = ErrorCode::SystemFailure;
  missing.file = MESH_GEOTIFF_SONAME;
  missing.description = causeDescription(Cause::LibraryNotLoaded);
  raiseError(std::move(missing));
}

/// `call` set to the library's `symbol`; false when it has none.
template <typename Call>
bool found(void* library, const char* symbol, Call& call) {
  call = reinterpret_cast<Call>(librarySymbol(library, symbol));
  return call != nullptr;
}

/// The thread of a preload; joined at the latest when the program ends.
struct Preload {
  std::thread thread;
  ~Preload() {
    if (thread.joinable()) thread.join();
  }
};
Preload& preload() {
  static Preload started;
  return started;
}

}  // namespace

void preloadGeoKeys() {
  Preload& started = preload();
  if (started.thread.joinable()) return;
  try {
    // The library stays loaded to the end of the process, and the load that
    // counts (geoKeyCalls) finds it there; what the loader says of a library
    // it cannot load is only geoKeyCalls' to hear.
    started.thread = startQuietThread([] {
      std::string why;
      loadLibrary(MESH_GEOTIFF_SONAME, why);
    });
  } catch (const std::system_error&) {
    // No thread to be had: geoKeyCalls loads it in its place.
  }
}

void awaitGeoKeyPreload() {
  Preload& started = preload();
  if (started.thread.joinable()) started.thread.join();
}

const GeoKeyCalls& geoKeyCalls() {
  static GeoKeyCalls calls;
  static bool loaded = false;
  if (loaded) return calls;
  awaitGeoKeyPreload();
  std::string why;
  void* library = loadLibrary(MESH_GEOTIFF_SONAME, why);
  if (!library) libraryMissing();
  GeoKeyCalls wanted;
  if (!found(library, "XTIFFInitialize", wanted.registerTags) || !found(library, "GTIFNew", wanted.open) ||
      !found(library, "GTIFFree", wanted.free) || !found(library, "GTIFKeySet", wanted.set) ||
      !found(library, "GTIFWriteKeys", wanted.write) || !found(library, "GTIFKeyGetSHORT", wanted.getShort) ||
      !found(library, "GTIFKeyGetASCII", wanted.getAscii))
    libraryMissing();
  calls = wanted;
  loaded = true;
  return calls;
}

}  // namespace mesh
