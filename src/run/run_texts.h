#pragma once
// The texts of the run's dialogue, in Shift_JIS: the ASCII ones here, the
// others from the table of the system's texts (src/texts/system_texts.txt,
// [mesh::runtext]).
#include <string_view>

#include "texts/system_texts.h"

namespace mesh::runtext {

/// Appended to the medium as typed: the directory of the sheet directories.
inline constexpr std::string_view dataDirectory = "\\data\\";
inline constexpr std::string_view lineEnd = "\r\n";

}  // namespace mesh::runtext
