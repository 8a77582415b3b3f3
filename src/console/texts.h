#pragma once
// The console's own texts (Shift_JIS in the program: the build compiles literals to CP932).
#include <string_view>

namespace mesh::text {

static_assert(sizeof("任意") - 1 == 4, "literals must be compiled to CP932 (-fexec-charset=CP932)");

inline constexpr std::string_view moduleName = "mesh50txt";
inline constexpr std::string_view errorReportFormat = "\r\n%s [%u行]:エラー[%d]";
inline constexpr std::string_view interruptionFormat = "%s %s[%u行] %s";
inline constexpr std::string_view interruptionText = "\r\n中断しました";
inline constexpr std::string_view keyRequest = "\r\n任意のキーを押してください";
inline constexpr std::string_view reEntryMessage = "もう一度入力してください\r\n";
inline constexpr std::string_view promptMark = "? ";

}  // namespace mesh::text
