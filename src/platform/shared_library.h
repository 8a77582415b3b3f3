#pragma once
// Libraries loaded only when a run needs them: a part that few runs use (the
// GeoTIFF's keys, and PROJ behind them) costs nothing at the start of the others.
#include <string>

namespace mesh {

/// The shared library `soname`, loaded once and kept to the end of the
/// process; null when it cannot be loaded, and then `why` holds the
/// loader's own words.
void* loadLibrary(const char* soname, std::string& why);
/// The address of `symbol` in a loaded library; null when it has none.
void* librarySymbol(void* library, const char* symbol);

}  // namespace mesh
