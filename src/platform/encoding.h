#pragma once
// Shift_JIS (CP932) inside, the locale's character set outside. The console's
// bytes leave converted and typed lines come back converted; file names go to
// the file system's encoding. In a Shift_JIS locale nothing is converted;
// in any other locale (the C locale included) the outside is UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace mesh {

/// true for the lead byte of a double-byte Shift_JIS character.
inline bool isShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// Whether a codeset name (as nl_langinfo(CODESET) gives it) is Shift_JIS.
bool isShiftJisCodeset(std::string_view codeset);
/// Whether the locale of the environment is Shift_JIS (setlocale is done once, on the first call).
bool localeIsShiftJis();

/// Shift_JIS to UTF-8, appended to `out`. A lead byte at the very end is kept
/// in `carry` and completed by the next call; a byte that is no CP932
/// character becomes "?".
void utf8FromShiftJis(std::string_view sjis, std::string& carry, std::string& out);

/// A typed line brought back to Shift_JIS. Each character left out leaves
/// `standIn` in its place (nothing when it is empty).
struct ConvertedLine {
  std::string bytes;
  bool refused = false;  ///< some character was left out (not in CP932, or not valid input)
};
ConvertedLine shiftJisFromUtf8(std::string_view utf8, std::string_view standIn = {});
/// A Shift_JIS line checked as Shift_JIS: a lead byte without its trail byte is left out.
ConvertedLine checkedShiftJis(std::string_view sjis, std::string_view standIn = {});

/// Console bytes to the locale's character set (appended to `out`).
void toConsoleCharset(std::string_view sjis, std::string& carry, std::string& out);
/// A line in the locale's character set back to Shift_JIS.
ConvertedLine fromConsoleCharset(std::string_view text, std::string_view standIn = {});

/// A Shift_JIS file name in the file system's encoding; nullopt when it cannot be converted.
std::optional<std::string> fileSystemName(std::string_view sjis);

}  // namespace mesh
