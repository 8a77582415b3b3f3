#include "platform/shared_library.h"

#include <dlfcn.h>

namespace mesh {

void* loadLibrary(const char* soname, std::string& why) {
  // Its own symbols stay its own: nothing of it takes the place of the program's.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* said = dlerror();
    why = said ? said : soname;
  }
  return library;
}

void* librarySymbol(void* library, const char* symbol) { return dlsym(library, symbol); }

}  // namespace mesh
