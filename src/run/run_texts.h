#pragma once
// The texts of the run's dialogue (Shift_JIS in the program: literals compile to CP932).
#include <string_view>

namespace mesh::runtext {

static_assert(sizeof("処理終了") - 1 == 8, "literals must be compiled to CP932 (-fexec-charset=CP932)");

inline constexpr std::string_view title = "国土地理院５０ｍメッシュ標高";
inline constexpr std::string_view subtitle = "　→　TNTmipsLITE用txtデータ　　　　計算・変換";
/// Shown without "? ": the medium is a line entry.
inline constexpr std::string_view mediumPrompt = "ＣＤドライブ（ 例　r: ）";
inline constexpr std::string_view rangeLine = "５６０×５６０の範囲で切り出します。";
inline constexpr std::string_view centreLine = "切り出す範囲の中心点の緯度，経度を与えてください。";
inline constexpr std::string_view latPrompt = "y（緯度，十進数で）";
inline constexpr std::string_view lonPrompt = "x（経度，十進数で）";
inline constexpr std::string_view namePrompt = "保存ファイル名";
inline constexpr std::string_view finalPrompt = "処理終了";
/// Appended to the medium as typed: the directory of the sheet directories.
inline constexpr std::string_view dataDirectory = "\\data\\";
inline constexpr std::string_view lineEnd = "\r\n";

}  // namespace mesh::runtext
