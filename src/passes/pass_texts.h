#pragma once
// The texts of the four file passes: console lines, file names, masks and the
// labels of the run log (Shift_JIS in the program: literals compile to CP932).
#include <string_view>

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

// Extent.
inline constexpr std::string_view extentTitle = "データ範囲チェック";
inline constexpr std::string_view centreLabel = "中心位置：　　　　　　　　   ";
inline constexpr std::string_view lengthsLabel = "緯度，経度方向メッシュ長(m)：";
inline constexpr std::string_view tooLargePrompt = "処理範囲が大きすぎます。エラー";

// Grid.
inline constexpr std::string_view gridTitle = "データ配列処理中";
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
