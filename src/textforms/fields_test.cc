#include "textforms/fields.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "console/test_errors.h"
#include "files/channels.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

std::string hex(long double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%La", v);
  return buffer;
}

using testing::errorOf;

/// Small files in a fresh temporary directory, read on channel 1.
class FieldFile : public ::testing::Test {
 protected:
  static constexpr int kChannel = 1;

  void SetUp() override {
    char pattern[] = "/tmp/fields-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override {
    closeChannels({});
    fs::remove_all(directory_);
  }
  /// Writes a new file holding `bytes` and opens it on channel 1.
  void open(std::string_view bytes) {
    closeChannels({kChannel});
    const std::string path = directory_ + "/f" + std::to_string(++files_) + ".txt";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    openForReading(kChannel, path);
  }
  std::string directory_;
  int files_ = 0;
};

// ---- textToNumber ----------------------------------------------------------

struct NumberCase {
  const char* text;
  long double value;
};

// Singles and doubles are the 64-bit value of the digits rounded to the class.
const NumberCase textToNumberCases[] = {
    {"-9999", -9999.0L},
    {" 123.4", 0xF6CCCDp-17L},  // the single 123.40000152587890625
    {"135.123456789", 0x10E3F35BA6E72Cp-45L},
    {"35.1", 0x8C6666p-18L},  // the single 35.09999847412109375
    {"1234", 1234.0L},
    {"", 0.0L},
    {"   ", 0.0L},
    {"12a", 12.0L},
    {"a12", 0.0L},
    {"- 12", 0.0L},
    {".5", 0.5L},
    {"1 2", 1.0L},
    {".", 0.0L},
    {"-.25", -0.25L},
    {"0.1", 0xCCCCCDp-27L},               // 1 digit: single
    {"1.234567", 0x9E064Bp-23L},          // 7 digits: single
    {"1.2345678", 0x13C0CA2A5B1D5Dp-52L},  // 8 digits: double
    {"12345678", 12345678.0L},            // whole: a 32-bit integer, exact
    {"3000000000", 3000000000.0L},        // whole beyond 32 bits, 10 digits: double
    {"2.5E0", 2.5L},
    {"1.5D2", 150.0L},
    {"1E-50", 0.0L},  // a single: underflow passes
    {"&H10", 16.0L},
    {"&o17", 15.0L},
    {"&H", 0.0L},  // no byte after the letter
    {"&X1", 0.0L},
};

TEST(TextToNumber, GivesTheValueOfItsPrecisionClass) {
  for (const NumberCase& c : textToNumberCases) {
    SCOPED_TRACE(c.text);
    const long double v = textToNumber(c.text);
    EXPECT_EQ(v, c.value) << "found " << hex(v) << ", expected " << hex(c.value);
    EXPECT_EQ(std::signbit(v), std::signbit(c.value));
  }
}

TEST(TextToNumber, OutOfRangeIsError6) {
  for (const std::string text : {"1E39", "1D309", "1E600", "4E38"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(errorOf([&] { textToNumber(text); }), ErrorCode::Overflow);
  }
  EXPECT_EQ(errorOf([] { textToNumber("&H1" + std::string(256, '0')); }), ErrorCode::Overflow);
}

// ---- slices ----------------------------------------------------------------

TEST(Slices, CountBytesFromOne) {
  const std::string_view t = "abc";
  EXPECT_EQ(midBytes(t, 4, 1), "");
  EXPECT_EQ(midBytes(t, 2, 5), "bc");
  EXPECT_EQ(midBytes(t, 1, 0), "");
  EXPECT_EQ(rightBytes(t, 0), "");
  EXPECT_EQ(rightBytes(t, 2), "bc");
  EXPECT_EQ(leftBytes(t, 5), "abc");
  EXPECT_EQ(leftBytes(t, 2), "ab");
  EXPECT_EQ(leftBytes("", 1), "");
  // Arguments from arithmetic: the nearest integer, a half away from zero.
  EXPECT_EQ(leftBytes("abcdef", 2.5L), "abc");
  EXPECT_EQ(leftBytes("abcdef", 2.4999L), "ab");
  EXPECT_EQ(midBytes("abcdef", 1.5L, 2), "bc");
  EXPECT_EQ(rightBytes("abcdef", -0.4L), "");
  // A double-byte character counts two and may be cut.
  EXPECT_EQ(byteLength("ソ"), 2u);
  EXPECT_EQ(leftBytes("ソ", 1), "\x83");
}

TEST(Slices, NegativeCountOrStartBelowOneIsError5) {
  EXPECT_EQ(errorOf([] { leftBytes("abc", -1); }), ErrorCode::InvalidArgument);
  EXPECT_EQ(errorOf([] { leftBytes("abc", -0.5L); }), ErrorCode::InvalidArgument);  // rounds to -1
  EXPECT_EQ(errorOf([] { rightBytes("abc", -1); }), ErrorCode::InvalidArgument);
  EXPECT_EQ(errorOf([] { midBytes("abc", 0, 1); }), ErrorCode::InvalidArgument);
  EXPECT_EQ(errorOf([] { midBytes("abc", 0.4L, 1); }), ErrorCode::InvalidArgument);  // rounds to 0
  EXPECT_EQ(errorOf([] { midBytes("abc", 1, -1); }), ErrorCode::InvalidArgument);
}

TEST(TextEquals, ComparesLengthAndBytesOnly) {
  EXPECT_TRUE(textEquals("-9999", "-9999"));
  EXPECT_FALSE(textEquals("-9999", " -9999"));
  EXPECT_FALSE(textEquals("abc", "abc "));
  EXPECT_FALSE(textEquals("A", "a"));
  EXPECT_TRUE(textEquals("", ""));
}

// ---- fields of a file --------------------------------------------------------

TEST_F(FieldFile, NumberFields) {
  open("-9999,  123.4,135.123456789,12a\r\n");
  EXPECT_EQ(readNumberField(kChannel), -9999.0);
  EXPECT_EQ(readNumberField(kChannel), 0x1ED9999999999Ap-46);  // the double 123.4
  EXPECT_EQ(readNumberField(kChannel), 0x10E3F35BA6E72Cp-45);  // as textToNumber gives it
  EXPECT_EQ(readNumberField(kChannel), 12.0);
  EXPECT_EQ(position(kChannel), 33);
}

TEST_F(FieldFile, PointListLineAsThreeNumbers) {
  open(" 139.750000000,  35.750000012,  123.4\r\n 139.750000000,  35.750416679,    0.0\r\n");
  EXPECT_EQ(readNumberField(kChannel), 139.75);
  EXPECT_EQ(readNumberField(kChannel), 0x11E0000019C512p-47);  // the double 35.750000012
  EXPECT_EQ(readNumberField(kChannel), 0x1ED9999999999Ap-46);
  EXPECT_EQ(position(kChannel), 39);
}

TEST_F(FieldFile, CatalogueLines) {
  const char* lines[] = {"533946,name\r\n", "  533946  ,  name  \r\n"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    open(line);
    EXPECT_EQ(readStringField(kChannel), "533946");
    EXPECT_EQ(readStringField(kChannel), "name");
    EXPECT_TRUE(atEndOfFile(kChannel));
  }
  open("\"533946\",\"a,b\"\r\n");
  EXPECT_EQ(readStringField(kChannel), "533946");
  EXPECT_EQ(readStringField(kChannel), "a,b");
  EXPECT_TRUE(atEndOfFile(kChannel));
}

TEST_F(FieldFile, RowLosesItsLeadingBlanks) {
  open("  1234567-9999  123\r\n");
  const std::string row = readStringField(kChannel);
  EXPECT_EQ(midBytes(row, 8, 5), "-9999");  // stood at bytes 10 to 14
  EXPECT_EQ(midBytes(row, 13, 5), "  123");
}

struct CutCase {
  const char* name;
  std::string bytes;
  bool number;
  std::string text;  // text fields
  double value;      // number fields
  int64_t position;
};

// Each rule of cutting a field: the value and where the read position ends.
const CutCase cutCases[] = {
    {"zero byte dropped", std::string("a\0b,c", 5), false, "ab", 0, 4},
    {"colon ends", "a:b", false, "a", 0, 2},
    {"inner blanks stay", "a b ,c", false, "a b", 0, 5},
    {"quoted, blanks after", "\"ab\"  ,c", false, "ab", 0, 7},
    {"quoted, byte after lost", "\"a b\"x,y", false, "a b", 0, 6},
    {"quote after a byte is ordinary", "x\"y\",z", false, "x\"y\"", 0, 5},
    {"lone line feed ordinary", "a\nb\r\nc", false, "a\nb", 0, 5},
    {"return ends inside quotes", "\"a\rb", false, "a", 0, 3},
    {"return without line feed", "a\r\rb", false, "a", 0, 2},
    {"final mark ends", "ab\x1a", false, "ab", 0, 3},
    {"mark elsewhere ordinary", "a\x1a" "b,c", false, "a\x1a" "b", 0, 4},
    {"end of file ends", "abc", false, "abc", 0, 3},
    {"empty quotes", "\"\"\x1a", false, "", 0, 3},
    {"blank ends a number", " 12 34,5", true, "", 12, 4},
    {"blanks then comma", "12  ,5", true, "", 12, 5},
    {"blanks then line end", "12 \r\n5", true, "", 12, 5},
    {"number and final mark", "1\x1a", true, "", 1, 2},
    {"hexadecimal field", "&H1F,x", true, "", 31, 5},
    {"number with letters", "35abc:1", true, "", 35, 6},
};

TEST_F(FieldFile, CutsByEveryRule) {
  for (const CutCase& c : cutCases) {
    SCOPED_TRACE(c.name);
    open(c.bytes);
    if (c.number) {
      EXPECT_EQ(readNumberField(kChannel), c.value);
    } else {
      EXPECT_EQ(readStringField(kChannel), c.text);
    }
    EXPECT_EQ(position(kChannel), c.position);
  }
}

TEST_F(FieldFile, NumberAfterBlankStartsTheNextField) {
  open(" 12 34,5");
  EXPECT_EQ(readNumberField(kChannel), 12.0);
  EXPECT_EQ(readNumberField(kChannel), 34.0);
  EXPECT_EQ(readNumberField(kChannel), 5.0);
}

TEST_F(FieldFile, FieldErrors) {
  struct Case {
    const char* name;
    std::string bytes;
    bool number;
    ErrorCode error;
  };
  const Case cases[] = {
      {"empty number field", "\r\n", true, ErrorCode::BadNumericField},
      {"comma before a number", " ,5", true, ErrorCode::BadNumericField},
      {"colon before a number", ":5", true, ErrorCode::BadNumericField},
      {"quoted number", "\"5\"", true, ErrorCode::BadNumericField},
      {"no number", "abc", true, ErrorCode::BadNumericField},
      {"second quote after the closing one", "\"ab\"\"c", false, ErrorCode::BadNumericField},
      {"blanks and the final mark", "   \x1a", false, ErrorCode::ReadPastEnd},
      {"opening quote and the final mark", "\"\x1a", false, ErrorCode::ReadPastEnd},
      {"number: blanks and the final mark", "  \x1a", true, ErrorCode::ReadPastEnd},
      {"empty file", "", false, ErrorCode::ReadPastEnd},
      {"text field over 32 767 bytes", std::string(32768, 'a'), false, ErrorCode::LineTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.bytes);
    EXPECT_EQ(errorOf([&] { c.number ? (void)readNumberField(kChannel) : (void)readStringField(kChannel); }),
              c.error);
  }
}

TEST_F(FieldFile, ReadAtTheEndIsError54) {
  open("a\r\n");
  EXPECT_EQ(readStringField(kChannel), "a");
  EXPECT_EQ(errorOf([] { readStringField(kChannel); }), ErrorCode::ReadPastEnd);
  EXPECT_EQ(errorOf([] { readNumberField(kChannel); }), ErrorCode::ReadPastEnd);
  EXPECT_EQ(errorOf([] { readLine(kChannel); }), ErrorCode::ReadPastEnd);
}

TEST_F(FieldFile, ErrorsOfAReadNameTheFile) {
  // The report says which file: the name as it was given when opened.
  const std::string name = directory_ + "/sheet.mem";
  std::ofstream(name, std::ios::binary) << "\"ab\"\"c\r\n,\r\n" << std::string(32768, 'a');
  openForReading(kChannel, name);
  const auto fileOf = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const RunError& error) {
      return error.file;
    }
    return std::string("no error");
  };
  EXPECT_EQ(fileOf([] { readStringField(kChannel); }), name);  // 58
  EXPECT_EQ(fileOf([] { readNumberField(kChannel); }), name);  // 58
  EXPECT_EQ(readLine(kChannel), ",");                          // the second line, left where 58 stopped
  EXPECT_EQ(fileOf([] { readLine(kChannel); }), name);         // 15
}

TEST_F(FieldFile, ChannelChecksComeFirst) {
  openForWriting(2, directory_ + "/written.txt");
  EXPECT_EQ(errorOf([] { readStringField(2); }), ErrorCode::ChannelMode);
  EXPECT_EQ(errorOf([] { readNumberField(2); }), ErrorCode::ChannelMode);
  EXPECT_EQ(errorOf([] { readLine(2); }), ErrorCode::ChannelMode);
  EXPECT_EQ(errorOf([] { readStringField(9); }), ErrorCode::ChannelNotOpen);
  EXPECT_EQ(errorOf([] { readLine(9); }), ErrorCode::ChannelNotOpen);
  EXPECT_EQ(errorOf([] { readNumberField(0); }), ErrorCode::ChannelNumber);
  EXPECT_EQ(errorOf([] { readLine(256); }), ErrorCode::ChannelNumber);
}

TEST_F(FieldFile, LongestFieldAcrossChunks) {
  // 32 767 bytes span several chunks of the reader; one more is error 15.
  open(std::string(32767, 'a') + "\r\nb");
  EXPECT_EQ(readStringField(kChannel), std::string(32767, 'a'));
  EXPECT_EQ(readStringField(kChannel), "b");
}

// ---- readLine ----------------------------------------------------------------

TEST_F(FieldFile, LinesKeepEveryByteButTheLineEnd) {
  open(std::string("a,b \"c\":d\r\n\0x\ny\r\nlast", 21));
  EXPECT_EQ(readLine(kChannel), "a,b \"c\":d");
  EXPECT_EQ(readLine(kChannel), "x\ny");  // 0x00 dropped, a lone line feed kept
  EXPECT_EQ(readLine(kChannel), "last");
  EXPECT_EQ(position(kChannel), 21);
}

TEST_F(FieldFile, LineEndMarkAndLongLines) {
  open("ab\x1a" "c\r\n\x1a");
  EXPECT_EQ(readLine(kChannel), "ab\x1a" "c");
  EXPECT_EQ(readLine(kChannel), "");  // the final mark alone
  EXPECT_EQ(position(kChannel), 7);

  // A line end split between two chunks of the reader.
  open(std::string(4095, 'x') + "\r\nnext\r\n");
  EXPECT_EQ(readLine(kChannel), std::string(4095, 'x'));
  EXPECT_EQ(readLine(kChannel), "next");

  open(std::string(32767, 'y') + "\r\n" + std::string(32768, 'z'));
  EXPECT_EQ(readLine(kChannel).size(), 32767u);
  EXPECT_EQ(errorOf([] { readLine(kChannel); }), ErrorCode::LineTooLong);
}

TEST_F(FieldFile, OnlyTheEndMark) {
  open("\x1a");
  EXPECT_TRUE(atEndOfFile(kChannel));
  EXPECT_EQ(readLine(kChannel), "");
  EXPECT_EQ(position(kChannel), 1);
  open("\x1a");
  EXPECT_EQ(errorOf([] { readStringField(kChannel); }), ErrorCode::ReadPastEnd);
}

// ---- the faster ways agree with the rules -----------------------------------

// Whole-number arguments take no rounding; arguments of any other value are
// rounded half away from zero. Both against the slice rules spelled out here.
TEST(Slices, WholeAndExtendedArgumentsFollowTheRules) {
  const auto expected = [](std::string_view t, long double start, long double count) -> std::string {
    const long double s = std::round(start), n = std::round(count);
    if (!(s >= 1) || !(n >= 0)) return "error 5";
    if (s > static_cast<long double>(t.size())) return "";
    return std::string(t.substr(static_cast<size_t>(s) - 1, static_cast<size_t>(std::min<long double>(n, 1e6L))));
  };
  const auto got = [](const std::function<std::string_view()>& slice) -> std::string {
    try {
      return std::string(slice());
    } catch (const RunError& error) {
      return "error " + std::to_string(errorNumber(error.code));
    }
  };
  const std::string text = "abcdefgh";
  const long double odd[] = {-0.0L, 0.4999L, 0.5L, -0.5L, 1e30L, -1e30L, NAN, 3.5L, 2.25L, 1e-4940L};
  for (size_t length = 0; length <= 6; ++length) {
    const std::string_view t(text.data(), length);
    for (int s = -2; s <= 9; ++s) {
      for (int n = -2; n <= 9; ++n) {
        SCOPED_TRACE(std::to_string(length) + " " + std::to_string(s) + " " + std::to_string(n));
        const std::string want = expected(t, s, n);
        EXPECT_EQ(got([&] { return midBytes(t, s, n); }), want);
        EXPECT_EQ(got([&] { return midBytes(t, static_cast<long double>(s), static_cast<long double>(n)); }), want);
        EXPECT_EQ(got([&] { return midBytes(t, s + 0.25L, n - 0.25L); }), expected(t, s + 0.25L, n - 0.25L));
      }
      const std::string wantLeft = s < 0 ? "error 5" : std::string(t.substr(0, static_cast<size_t>(s)));
      EXPECT_EQ(got([&] { return leftBytes(t, s); }), wantLeft);
      EXPECT_EQ(got([&] { return leftBytes(t, static_cast<long double>(s)); }), wantLeft);
      const std::string wantRight =
          s < 0 ? "error 5" : std::string(t.substr(t.size() - std::min(t.size(), static_cast<size_t>(s))));
      EXPECT_EQ(got([&] { return rightBytes(t, s); }), wantRight);
      EXPECT_EQ(got([&] { return rightBytes(t, static_cast<long double>(s)); }), wantRight);
    }
    for (long double a : odd) {
      for (long double b : odd) {
        SCOPED_TRACE(hex(a) + " " + hex(b));
        EXPECT_EQ(got([&] { return midBytes(t, a, b); }), expected(t, a, b));
      }
    }
  }
}

/// Random files of the bytes that the field and line rules care about, with
/// long runs now and then to cross the chunks the cutters read.
std::string randomFieldBytes(std::mt19937& random) {
  static const char alphabet[] = "0123456789012345678901234567890123456789.... ,,,::\r\r\r\n\n\"\"-+Ex";
  std::string bytes;
  const size_t length = random() % 12000;
  while (bytes.size() < length) {
    const unsigned pick = random() % 1000;
    if (pick < 3) {
      bytes.append(random() % 6000, static_cast<char>('0' + random() % 10));
    } else if (pick < 8) {
      bytes += '\0';
    } else if (pick < 12) {
      bytes += '\x1a';
    } else if (pick < 20) {
      bytes += "  139.750000000,  35.750000012,  123.4\r\n";
    } else {
      bytes += alphabet[random() % (sizeof alphabet - 1)];
    }
  }
  if (random() % 2) bytes += '\x1a';
  return bytes;
}

// cutNumberField and cutPlainNumberFields take the common shapes where they
// lie; cutFieldByRules takes every field byte by byte. On the same files, one
// channel each, they must give the same texts, positions and errors.
TEST_F(FieldFile, CommonShapesAreCutAsTheRulesCutThem) {
  constexpr int kRules = 4;
  std::mt19937 random(20240611);
  for (int file = 0; file < 300; ++file) {
    const std::string bytes = randomFieldBytes(random);
    open(bytes);
    closeChannels({kRules});
    openForReading(kRules, directory_ + "/f" + std::to_string(files_) + ".txt");
    SCOPED_TRACE("file " + std::to_string(file));
    for (int field = 0; !atEndOfFile(kChannel); ++field) {
      ASSERT_FALSE(atEndOfFile(kRules));
      // Up to three at once, as the extent pass cuts a line, else one.
      std::string_view texts[3];
      const size_t wanted = field % 2 ? 3 : 1;
      std::vector<std::string> fast;
      ErrorCode fastError = ErrorCode::None;
      try {
        const size_t cut = wanted == 3 ? cutPlainNumberFields(kChannel, texts, 3) : 0;
        for (size_t i = 0; i < cut; ++i) fast.emplace_back(texts[i]);
        if (cut == 0) fast.emplace_back(cutNumberField(kChannel));
      } catch (const RunError& error) {
        fastError = error.code;
      }
      ErrorCode rulesError = ErrorCode::None;
      std::vector<std::string> rules;
      try {
        for (size_t i = 0; i < std::max<size_t>(fast.size(), 1); ++i) rules.emplace_back(cutFieldByRules(kRules, true));
      } catch (const RunError& error) {
        rulesError = error.code;
      }
      ASSERT_EQ(fastError, rulesError) << "field " << field;
      ASSERT_EQ(position(kChannel), position(kRules)) << "field " << field;
      if (fastError != ErrorCode::None) {
        // Neither consumed the refused field; go on a byte further.
        advance(kChannel, 1);
        advance(kRules, 1);
        continue;
      }
      ASSERT_EQ(fast, rules) << "field " << field;
      ASSERT_EQ(position(kChannel), position(kRules)) << "field " << field;
    }
  }
}

// readLineView takes a line where it lies whole; readLineInto goes by the rules.
TEST_F(FieldFile, LineViewsAreTheLinesOfTheRules) {
  constexpr int kRules = 4;
  std::mt19937 random(7);
  std::string room, line;
  for (int file = 0; file < 300; ++file) {
    const std::string bytes = randomFieldBytes(random);
    open(bytes);
    closeChannels({kRules});
    openForReading(kRules, directory_ + "/f" + std::to_string(files_) + ".txt");
    SCOPED_TRACE("file " + std::to_string(file));
    while (!atEndOfFile(kChannel)) {
      ASSERT_FALSE(atEndOfFile(kRules));
      ErrorCode viewError = ErrorCode::None, rulesError = ErrorCode::None;
      std::string viewed;
      try {
        viewed = std::string(readLineView(kChannel, room));
      } catch (const RunError& error) {
        viewError = error.code;
      }
      try {
        readLineInto(kRules, line);
      } catch (const RunError& error) {
        rulesError = error.code;
      }
      ASSERT_EQ(viewError, rulesError);
      ASSERT_EQ(position(kChannel), position(kRules));
      if (viewError != ErrorCode::None) {
        advance(kChannel, 1);
        advance(kRules, 1);
        continue;
      }
      ASSERT_EQ(viewed, line);
      ASSERT_EQ(position(kChannel), position(kRules));
    }
  }
}

}  // namespace
}  // namespace mesh
