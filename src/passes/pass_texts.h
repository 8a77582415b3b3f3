#pragma once
// The texts of the four file passes: console lines, file names, masks and the
// labels of the run log, in Shift_JIS. The ASCII ones are here; the
// others come from the table of the system's texts (src/texts/system_texts.txt,
// [mesh::passtext]).
#include <string_view>

#include "texts/system_texts.h"

namespace mesh::passtext {

// Extraction.
inline constexpr std::string_view catalogueName = "zumei.csv";
inline constexpr std::string_view catalogueFile = "\\zumei.csv";
inline constexpr std::string_view pathSeparator = "\\";
inline constexpr std::string_view sheetSuffix = ".mem";
inline constexpr std::string_view pointListSuffix = ".tmp";
inline constexpr std::string_view codeGap = "  ";
inline constexpr std::string_view noData = "-9999";
inline constexpr std::string_view coordinateMask = "####.#########";
inline constexpr std::string_view elevationMask = "#####.#";
inline constexpr std::string_view rowMask = "####";
inline constexpr std::string_view fieldComma = ",";

// Grid.
inline constexpr std::string_view gridSuffix = ".txt";
/// The grid georeferenced, when asked for.
inline constexpr std::string_view geoTiffSuffix = ".tif";
inline constexpr std::string_view cellGap = " ";

// Run log.
inline constexpr std::string_view logSuffix = "_log.txt";
inline constexpr std::string_view nameLabel = "file_name:";
inline constexpr std::string_view centreLogLabel = "Center   :";
inline constexpr std::string_view rowsLabel = "Line     :";
inline constexpr std::string_view columnsLabel = "Colum    :";
inline constexpr std::string_view latitudeLabel = "Latitude :";
inline constexpr std::string_view longitudeLabel = "longitude:";
inline constexpr std::string_view rangeDash = "-";

static_assert(centreLabel.size() == 29 && lengthsLabel.size() == 29 && tooLargePrompt.size() == 30,
              "the labels are counted in Shift_JIS bytes");

}  // namespace mesh::passtext
