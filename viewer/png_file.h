#pragma once
// Writing the picture as a PNG file: the only place that uses libpng.
#include <string>

#include "picture.h"

namespace mesh::view {

/// Creates `path` as a new file (never replacing one: O_EXCL) and writes the
/// picture into it as an 8-bit RGB PNG. Gives an empty string, or what went
/// wrong ("... exists already", the system's reason). A file it created but
/// could not complete is removed again.
std::string writeNewPng(const std::string& path, const Picture& picture);

}  // namespace mesh::view
