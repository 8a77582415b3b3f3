/*
 * Converts text between CP932 and UTF-8 through iconv, or only passes or checks it when the locale
 * itself is Shift_JIS. The console and file name functions choose by localeIsShiftJis, whose
 * answer is settled at its first call. The iconv paths share convertSome, which stops at the first
 * byte it cannot convert, so that each caller decides what follows: keep the byte for later, put
 * something in its place, or give up.
 */
#include "platform/encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>

namespace mesh {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

iconv_t utf8FromCp932() {
  // Opened at the first call and kept for the process; a failed open is kept too, so callers
  // compare with kNoConverter.
  static const iconv_t cd = iconv_open("UTF-8", "CP932");
  return cd;
}

iconv_t cp932FromUtf8() {
  static const iconv_t cd = iconv_open("CP932", "UTF-8");
  return cd;
}

/// The length of the well-formed UTF-8 sequence at the start of `text`, or 1.
size_t utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  // C0, C1 and anything from F5 up never start a valid sequence and count as one byte. E3 81 82
  // gives 3, but E3 81 41 gives 1, so the caller drops only E3 and the A still gets converted.
  size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

bool isShiftJisTrail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

/// Runs `cd` over `in`, appending to `out`, with room for `perByte` output bytes per input byte.
/// Stops at the first byte it cannot convert; gives its errno (0 when all was converted).
int convertSome(iconv_t cd, std::string_view& in, std::string& out, size_t perByte) {
  // The converter is shared and an earlier call may have stopped midway, so it is put back to its
  // initial state first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t start = out.size();
  // A half-width katakana grows from one byte to three in UTF-8, hence 3 that way; towards CP932
  // no character grows, so 1 is enough.
  out.resize(start + in.size() * perByte + 8);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data() + start;
  size_t outLeft = out.size() - start;
  int error = 0;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) error = errno;
  out.resize(out.size() - outLeft);
  in.remove_prefix(in.size() - inLeft);
  return error;
}

}  // namespace

bool isShiftJisCodeset(std::string_view codeset) {
  static constexpr std::string_view names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS",   "CP932",
                                               "MS932",     "WINDOWS-31J", "MS_KANJI", "CSSHIFTJIS"};
  for (std::string_view name : names) {
    if (name.size() != codeset.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = codeset[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == name[i];
    }
    if (same) return true;
  }
  return false;
}

bool localeIsShiftJis() {
  // Only the character classification follows the environment; numbers are
  // never formatted by the C library, but nothing should depend on that.
  static const bool shiftJis = [] {
    // nl_langinfo reports the C locale's codeset until setlocale has run, so this must come first.
    std::setlocale(LC_CTYPE, "");
    return isShiftJisCodeset(nl_langinfo(CODESET));
  }();
  return shiftJis;
}

void utf8FromShiftJis(std::string_view sjis, std::string& carry, std::string& out) {
  // CP932 keeps ASCII as it is: the console's digits and line ends need no converter.
  const bool ascii = std::all_of(sjis.begin(), sjis.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A kept lead byte may take an ASCII value as its trail: 83 in carry and then 5C are one
  // character, so the shortcut needs an empty carry.
  if (ascii && carry.empty()) {
    out.append(sjis);
    return;
  }
  std::string joined;
  if (!carry.empty()) {
    joined = carry;
    joined.append(sjis);
    sjis = joined;
    carry.clear();
  }
  iconv_t cd = utf8FromCp932();
  if (cd == kNoConverter) {
    out.append(sjis);
    return;
  }
  while (!sjis.empty()) {
    int error = convertSome(cd, sjis, out, 3);
    if (error == 0) break;
    if (error == EINVAL) {  // a lead byte waiting for its trail byte
      carry.assign(sjis);
      break;
    }
    out += '?';
    sjis.remove_prefix(1);
  }
}

ConvertedLine shiftJisFromUtf8(std::string_view utf8, std::string_view standIn) {
  ConvertedLine line;
  iconv_t cd = cp932FromUtf8();
  if (cd == kNoConverter) {
    for (char c : utf8) {
      if (static_cast<unsigned char>(c) < 0x80) {
        line.bytes += c;
      } else {
        line.refused = true;
        line.bytes += standIn;
      }
    }
    return line;
  }
  while (!utf8.empty()) {
    int error = convertSome(cd, utf8, line.bytes, 1);
    if (error == 0) break;
    line.refused = true;
    line.bytes += standIn;
    if (error == EINVAL) break;  // an unfinished character at the end
    utf8.remove_prefix(utf8SequenceLength(utf8));
  }
  return line;
}

ConvertedLine checkedShiftJis(std::string_view sjis, std::string_view standIn) {
  ConvertedLine line;
  line.bytes.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto byte = static_cast<unsigned char>(sjis[i]);
    if (!isShiftJisLead(byte)) {
      line.bytes += sjis[i];
    } else if (i + 1 < sjis.size() && isShiftJisTrail(static_cast<unsigned char>(sjis[i + 1]))) {
      line.bytes += sjis[i];
      line.bytes += sjis[++i];
    } else {
      // Only the lead byte is dropped; the next is judged on its own, so 81 20 keeps the space.
      line.refused = true;
      line.bytes += standIn;
    }
  }
  return line;
}

void toConsoleCharset(std::string_view sjis, std::string& carry, std::string& out) {
  if (localeIsShiftJis()) {
    out.append(sjis);
    return;
  }
  utf8FromShiftJis(sjis, carry, out);
}

ConvertedLine fromConsoleCharset(std::string_view text, std::string_view standIn) {
  return localeIsShiftJis() ? checkedShiftJis(text, standIn) : shiftJisFromUtf8(text, standIn);
}

std::optional<std::string> fileSystemName(std::string_view sjis) {
  if (std::memchr(sjis.data(), 0, sjis.size()) != nullptr) return std::nullopt;
  if (localeIsShiftJis()) {
    ConvertedLine checked = checkedShiftJis(sjis);
    if (checked.refused) return std::nullopt;
    return std::string(sjis);
  }
  iconv_t cd = utf8FromCp932();
  if (cd == kNoConverter) return std::nullopt;
  std::string name;
  // An unfinished character at the end refuses the name as well, since a partly converted name
  // would mean a different file.
  if (convertSome(cd, sjis, name, 3) != 0) return std::nullopt;
  return name;
}

}  // namespace mesh
