#pragma once
// Libraries loaded only when a run needs them: a part that few runs use (the
// GeoTIFF's libraries, and PROJ behind them) costs nothing at the start of the others.
#include <string>

namespace mesh {

/// The shared library `soname`, loaded once and kept to the end of the
/// process; null when it cannot be loaded, and then `why` holds the
/// loader's own words.
void* loadLibrary(const char* soname, std::string& why);
/// The address of `symbol` in a loaded library; null when it has none.
void* librarySymbol(void* library, const char* symbol);
/// `call` set to the library's `symbol`, of the call's own type; false when it has none.
template <typename Call>
bool bindLibraryCall(void* library, const char* symbol, Call& call) {
  call = reinterpret_cast<Call>(librarySymbol(library, symbol));
  return call != nullptr;
}

}  // namespace mesh
