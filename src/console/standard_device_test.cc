/*
 * Checks how the bytes a terminal sends become keys, and how a program's start name becomes the
 * window's title. The key tests are tables of KeyCase rows that checkCases hands one at a time to
 * decodeKey, so a row states only the first key in its bytes and carries nothing over to the next.
 * The bytes a row leaves unused are as much a part of the check as the key itself, since a caller
 * would decode them next. The title test compares with fixed names, and with the test's own
 * executable where the start name has no last component.
 */
#include "console/standard_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace mesh {
namespace {

/// UTF-8 bytes of a u8 literal.
std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

struct KeyCase {
  // A plain literal ends at its first NUL byte, so a row that needs one must be built with an
  // explicit length.
  std::string sent;
  bool complete;       ///< no more bytes are coming
  KeyKind kind;
  std::string bytes;   ///< the CP932 character of a Character key
  size_t used;         ///< 0: the key needs more bytes
};

// Takes a pointer range so that tables of different lengths share one function. The checks are
// EXPECTs, so a failing row does not keep the later ones from running.
void checkCases(const KeyCase* begin, const KeyCase* end, bool shiftJis) {
  for (const KeyCase* c = begin; c != end; ++c) {
    std::string shown;
    // The byte must be unsigned: 0x82 in a signed char would be negative and index outside the
    // digit string. Byte 0x1b gives digit 1 from its upper half and digit b (11) from its lower,
    // shown as \x1b.
    for (unsigned char byte : c->sent) {
      shown += "\\x";
      shown += "0123456789abcdef"[byte >> 4];
      shown += "0123456789abcdef"[byte & 15];
    }
    SCOPED_TRACE(shown + (c->complete ? " (complete)" : ""));
    DecodedKey decoded = decodeKey(c->sent, shiftJis, c->complete);
    EXPECT_EQ(decoded.used, c->used);
    // With 0 bytes used there is no key yet, so the kind and bytes written in such a row are
    // placeholders and are not compared.
    if (c->used == 0) continue;
    // Compared as ints so that a failure prints the two kinds as numbers.
    EXPECT_EQ(static_cast<int>(decoded.key.kind), static_cast<int>(c->kind));
    EXPECT_EQ(decoded.key.bytes, c->bytes);
  }
}

const std::string more = "";  // the key needs more bytes: kind and bytes unused

// Rows with trailing bytes fix where a key stops: "\r\n" takes 2 bytes but "\r\r" takes 1, leaving
// a second Enter. "\x1b[1\x03" takes 3, so the broken sequence is dropped while the \x03 stays and
// still decodes as Interrupt. In the same way "\x1b\x1b[A" gives up only its first Escape, because
// the second one starts a cursor key.
TEST(KeyDecoding, ControlBytesAndEscapeSequences) {
  const KeyCase cases[] = {
      {"a", false, KeyKind::Character, "a", 1},
      {"ab", false, KeyKind::Character, "a", 1},
      {"\r", false, KeyKind::Enter, "", 1},
      {"\n", false, KeyKind::Enter, "", 1},
      {"\r\n", false, KeyKind::Enter, "", 2},  // a line end of pasted text is one Enter
      {"\r\r", false, KeyKind::Enter, "", 1},
      {"\x7f", false, KeyKind::Backspace, "", 1},
      {"\x08", false, KeyKind::Backspace, "", 1},
      {"\x05", false, KeyKind::ClearToEnd, "", 1},
      {"\x03", false, KeyKind::Interrupt, "", 1},
      {"\x18", false, KeyKind::InterruptLine, "", 1},
      {"\x01", false, KeyKind::Other, "", 1},
      {"\t", false, KeyKind::Other, "", 1},
      // Escape alone is known only when nothing follows in time.
      {"\x1b", false, KeyKind::Other, more, 0},
      {"\x1b", true, KeyKind::Other, "", 1},
      {"\x1b\x1b[A", false, KeyKind::Other, "", 1},
      {"\x1bx", false, KeyKind::Other, "", 2},  // Alt+x: not typed text
      {"\x1b[", false, KeyKind::Other, more, 0},
      {"\x1b[", true, KeyKind::Ignored, "", 2},
      {"\x1b[12", false, KeyKind::Other, more, 0},
      {"\x1bO", false, KeyKind::Other, more, 0},
      // Cursor and editing keys, CSI and SS3 forms.
      {"\x1b[A", false, KeyKind::Other, "", 3},
      {"\x1b[B", false, KeyKind::Other, "", 3},
      {"\x1b[C", false, KeyKind::Right, "", 3},
      {"\x1b[D", false, KeyKind::Left, "", 3},
      {"\x1b[H", false, KeyKind::Home, "", 3},
      {"\x1b[F", false, KeyKind::End, "", 3},
      {"\x1bOA", false, KeyKind::Other, "", 3},
      {"\x1bOC", false, KeyKind::Right, "", 3},
      {"\x1bOD", false, KeyKind::Left, "", 3},
      {"\x1bOH", false, KeyKind::Home, "", 3},
      {"\x1bOF", false, KeyKind::End, "", 3},
      {"\x1b[1~", false, KeyKind::Home, "", 4},
      {"\x1b[7~", false, KeyKind::Home, "", 4},
      {"\x1b[4~", false, KeyKind::End, "", 4},
      {"\x1b[8~", false, KeyKind::End, "", 4},
      {"\x1b[2~", false, KeyKind::Insert, "", 4},
      {"\x1b[3~", false, KeyKind::Delete, "", 4},
      {"\x1b[3~x", false, KeyKind::Delete, "", 4},
      {"\x1b[5~", false, KeyKind::Other, "", 4},
      {"\x1b[6~", false, KeyKind::Other, "", 4},
      {"\x1b[1;2H", false, KeyKind::ClearAll, "", 6},
      {"\x1b[7$", false, KeyKind::ClearAll, "", 4},
      {"\x1b[1;5D", false, KeyKind::Other, "", 6},  // Ctrl+Left: a cursor key, not Left
      // Anything else is one ignored key, never text.
      {"\x1b[15~", false, KeyKind::Ignored, "", 5},
      {"\x1bOP", false, KeyKind::Ignored, "", 3},
      {"\x1b[?1;2c", false, KeyKind::Ignored, "", 7},
      {"\x1b[1\x03", false, KeyKind::Ignored, "", 3},
  };
  checkCases(std::begin(cases), std::end(cases), false);
}

// A cut character waits (0 used) until `complete` says nothing more is coming, and is then refused
// with both its bytes. A character outside CP932 is refused whole, so none of its bytes is left to
// be read as another key. In "\xe3\x41" the second byte cannot continue the first, so only 1 byte
// goes and the A remains to be typed.
TEST(KeyDecoding, Utf8CharactersBecomeOneCp932Character) {
  // あ is 82 A0 in CP932.
  const KeyCase cases[] = {
      {utf8(u8"あ"), false, KeyKind::Character, "\x82\xa0", 3},
      {utf8(u8"あい"), false, KeyKind::Character, "\x82\xa0", 3},
      {utf8(u8"ｱ"), false, KeyKind::Character, "\xb1", 3},  // half-width katakana: one byte
      {utf8(u8"あ").substr(0, 2), false, KeyKind::Other, more, 0},
      {utf8(u8"あ").substr(0, 2), true, KeyKind::Refused, "", 2},
      {utf8(u8"é"), false, KeyKind::Refused, "", 2},   // not in CP932
      {utf8(u8"😀"), false, KeyKind::Refused, "", 4},
      {"\x80", false, KeyKind::Refused, "", 1},
      {"\xe3\x41", false, KeyKind::Refused, "", 1},
  };
  checkCases(std::begin(cases), std::end(cases), false);
}

// 82 starts a two-byte character and so waits for its second byte, while B1 is complete by itself.
// 7F cannot be a second byte: only the 82 is refused, and the 7F is left to decode as a key of its
// own.
TEST(KeyDecoding, ShiftJisCharactersAreTakenAsTheyCome) {
  const KeyCase cases[] = {
      {"\x82\xa0", false, KeyKind::Character, "\x82\xa0", 2},
      {"\xb1", false, KeyKind::Character, "\xb1", 1},
      {"a", false, KeyKind::Character, "a", 1},
      {"\x82", false, KeyKind::Other, more, 0},
      {"\x82", true, KeyKind::Refused, "", 1},
      {"\x82\x7f", false, KeyKind::Refused, "", 1},
      {"\xa0", false, KeyKind::Refused, "", 1},
  };
  checkCases(std::begin(cases), std::end(cases), true);
}

TEST(ConsoleTitle, IsTheNameStartedAsWithoutItsExtension) {
  struct Case {
    std::string startedAs;
    std::string title;  ///< "": the name of the program's own file, without its extension
  };
  // The literal with \x01 is split because the f of "foo" would otherwise be read as a further hex
  // digit. In the row that starts with \x1b, six control bytes (ESC, BEL, tab, CR, LF, DEL) each
  // become one "?", while the printable "]0;x" between them stays.
  const Case cases[] = {
      {"/usr/local/bin/mesh50txt", "mesh50txt"},
      {"./meshfoo.bin", "meshfoo"},
      {"a.b.c", "a.b"},
      {".hidden", ".hidden"},
      {"a.", "a"},
      {"dir.d/plain", "plain"},
      {"bin/mesh/", "mesh"},
      {"mesh\x01" "foo.bin", "mesh?foo"},
      {"\x1b]0;x\x07\t\r\n\x7f.sh", "?]0;x?????"},
      {"", ""},
      {"/", ""},
  };
  // Two rows need the executable's own name, and without it the whole test is skipped, not just
  // those two.
  std::error_code error;
  const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) GTEST_SKIP() << "/proc/self/exe cannot be read here: " << error.message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startedAs);
    // stem() drops the extension by the same rule as the title: from the last "." on, unless that
    // one comes first. It does no conversion to Shift_JIS, so the comparison assumes an ASCII name
    // for the test's executable.
    EXPECT_EQ(consoleTitle(c.startedAs), c.title.empty() ? own.stem().string() : c.title);
  }
}

}  // namespace
}  // namespace mesh
