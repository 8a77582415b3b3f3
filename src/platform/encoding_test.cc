/*
 * Checks the conversions between Shift_JIS (CP932) and UTF-8, the recognition of codeset names and
 * the spelling of file names for the file system. Texts that are converted whole go through
 * toUtf8, while the test of a split character calls utf8FromShiftJis twice with the same carry and
 * output. Conversions that yield Shift_JIS give a ConvertedLine, whose bytes and refused flag are
 * checked together, since usable bytes can come with a refusal.
 */
#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace mesh {
namespace {

/// UTF-8 bytes of a u8 literal.
std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// Converts a complete text in one call. The carry must end empty, so a text ending in a lone lead
// byte fails here and has to be tested with utf8FromShiftJis directly.
std::string toUtf8(std::string_view sjis) {
  std::string carry;
  std::string out;
  utf8FromShiftJis(sjis, carry, out);
  EXPECT_EQ(carry, "");
  return out;
}

TEST(Encoding, ShiftJisToUtf8) {
  // The CP932 bytes as the code charts give them.
  EXPECT_EQ(toUtf8("\x81\x40\x81\xa8\x81\x40TNTmipsLITE\x97\x70txt\x83\x66\x81\x5b\x83\x5e"
                   "\x81\x40\x81\x40\x81\x40\x81\x40\x8c\x76\x8e\x5a\x81\x45\x95\xcf\x8a\xb7\r\n"),
            utf8(u8"　→　TNTmipsLITE用txtデータ　　　　計算・変換\r\n"));
  EXPECT_EQ(toUtf8("\x82\x62\x82\x63\x83\x68\x83\x89\x83\x43\x83\x75\x81\x69 \x97\xe1\x81\x40r: \x81\x6a\\"),
            utf8(u8"ＣＤドライブ（ 例　r: ）\\"));
  EXPECT_EQ(toUtf8("\a"), "\a");
}

TEST(Encoding, LeadByteAtTheEndWaitsForItsTrailByte) {
  std::string carry;
  std::string out;
  utf8FromShiftJis("a\x82", carry, out);
  EXPECT_EQ(out, "a");
  EXPECT_EQ(carry, "\x82");
  // The second call joins the carried 82 with A0 into one character and appends it, so out keeps
  // the "a" of the first call.
  utf8FromShiftJis("\xa0", carry, out);
  EXPECT_EQ(out, utf8(u8"aあ"));
  EXPECT_EQ(carry, "");
}

TEST(Encoding, ByteThatIsNoCharacterBecomesQuestionMark) {
  // 20 cannot follow a lead byte: 82 alone becomes the question mark, and the space is kept as a
  // character of its own.
  EXPECT_EQ(toUtf8("a\x82\x20z"), "a? z");
}

TEST(Encoding, Utf8LineToShiftJis) {
  struct Case {
    std::u8string_view typed;
    std::string_view sjis;
    bool refused;
  };
  const Case cases[] = {
      {u8"mesh", "mesh", false},
      {u8"保存　ファイル", "\x95\xdb\x91\xb6\x81\x40\x83\x74\x83\x40\x83\x43\x83\x8b", false},
      {u8"aéb", "ab", true},                   // not in CP932
      {u8"a\U0001F600b", "ab", true},          // a four-byte character goes whole
      {u8"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.typed));
    ConvertedLine line = shiftJisFromUtf8(utf8(c.typed));
    EXPECT_EQ(line.bytes, c.sjis);
    EXPECT_EQ(line.refused, c.refused);
  }
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xff escape.
  ConvertedLine invalid = shiftJisFromUtf8("a\xff" "b\xe3\x81");  // a stray byte, a cut character
  EXPECT_EQ(invalid.bytes, "ab");
  EXPECT_TRUE(invalid.refused);
}

TEST(Encoding, ShiftJisLineIsChecked) {
  ConvertedLine whole = checkedShiftJis("r:\x82\xa0");
  EXPECT_EQ(whole.bytes, "r:\x82\xa0");
  EXPECT_FALSE(whole.refused);
  ConvertedLine cut = checkedShiftJis("ab\x82");
  EXPECT_EQ(cut.bytes, "ab");
  EXPECT_TRUE(cut.refused);
}

TEST(Encoding, StandInTakesThePlaceOfWhatIsLeftOut) {
  // One stand-in for each character left out: a four-byte one, a stray byte, a cut character.
  const ConvertedLine fromUtf8 = shiftJisFromUtf8(utf8(u8"a\U0001F600b") + "\xff" "c\xe3\x81", "?");
  EXPECT_EQ(fromUtf8.bytes, "a?b?c?");
  EXPECT_TRUE(fromUtf8.refused);
  const ConvertedLine checked = checkedShiftJis("\x82 b\x82", "?");  // lead bytes without their trail bytes
  EXPECT_EQ(checked.bytes, "? b?");
  EXPECT_TRUE(checked.refused);
}

TEST(Encoding, ShiftJisCodesetNames) {
  for (const char* name : {"SHIFT_JIS", "Shift_JIS", "SJIS", "sjis", "CP932", "WINDOWS-31J"}) {
    EXPECT_TRUE(isShiftJisCodeset(name)) << name;
  }
  for (const char* name : {"UTF-8", "ANSI_X3.4-1968", "EUC-JP", ""}) {
    EXPECT_FALSE(isShiftJisCodeset(name)) << name;
  }
}

TEST(Encoding, FileNameForTheFileSystem) {
  if (localeIsShiftJis()) GTEST_SKIP() << "names stay Shift_JIS in this locale";
  EXPECT_EQ(fileSystemName("\x83\x81\x83\x62\x83\x56\x83\x85_log.txt"), utf8(u8"メッシュ_log.txt"));
  EXPECT_EQ(fileSystemName("mesh\x82"), std::nullopt);
  // The length is given because a view made from the bare literal would stop at the NUL and hold
  // just "a".
  EXPECT_EQ(fileSystemName(std::string_view("a\0b", 3)), std::nullopt);
}

}  // namespace
}  // namespace mesh
