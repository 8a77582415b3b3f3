#pragma once
// The console's own texts, in Shift_JIS: the ASCII ones here, the others
// from the table of the system's texts (src/texts/system_texts.txt,
// [mesh::text]).
#include <string_view>

#include "texts/system_texts.h"

namespace mesh::text {

inline constexpr std::string_view moduleName = "mesh50txt";
inline constexpr std::string_view promptMark = "? ";

}  // namespace mesh::text
