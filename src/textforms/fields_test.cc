/*
 * Checks how number fields, text fields and lines are cut from a reading channel: the value or
 * text given, the byte position left behind, and the error when a read is refused. The fixture
 * writes the bytes of a case to a new file and opens it on channel 1; the reads then consume it in
 * order, so the sequence of expectations within a test matters. The first tests compare with
 * results written out by hand. The later ones run a faster cut and the byte-by-byte rules over the
 * same random file on two channels and expect both to stay in step.
 */
#include "textforms/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "files/channels.h"
#include "textforms/slices.h"
#include "scratch_dir.h"
#include "test_errors.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;

/// Small files in a fresh temporary directory, read on channel 1.
class FieldFile : public ::testing::Test {
 protected:
  // Static, so that the lambdas below can name it without capturing anything.
  static constexpr int kChannel = 1;

  // The test framework calls this before the fixture's members are destroyed, so the channels are
  // dealt with while scratch_ still exists.
  void TearDown() override { closeChannels({}); }
  /// Writes a new file holding `bytes` and opens it on channel 1.
  void open(std::string_view bytes) {
    // A test may call open several times, and the channel must be free before it is opened again.
    // The first call closes a channel that is not open yet.
    closeChannels({kChannel});
    // The counter goes up before it is used, so files_ stays the number of the file just written.
    // The comparison tests rebuild this name from it to open the same file on a second channel.
    const std::string path = directory_ + "/f" + std::to_string(++files_) + ".txt";
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before it is opened for reading. Binary mode keeps line ends and zero bytes
    // as given.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    openForReading(kChannel, path);
  }
  // Must be declared before directory_, whose initializer reads its path.
  support::ScratchDir scratch_{"fields"};
  const std::string directory_ = scratch_.path().string();
  int files_ = 0;
};

TEST_F(FieldFile, NumberFields) {
  // The fields take 6, 8 and 14 bytes with their commas, and "12a" with its line end takes 5: 33
  // in all. The letter after 12 is passed over without an error, but it still counts in the
  // position.
  open("-9999,  123.4,135.123456789,12a\r\n");
  EXPECT_EQ(readNumberField(kChannel), -9999.0);
  // Hexadecimal literals pin the exact bits, so a result that is off in the last place fails.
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
  // 15 bytes for each of the first two fields with its comma, then 7 for the third and 2 for the
  // line end. The next read would start on the second line.
  EXPECT_EQ(position(kChannel), 39);
}

TEST_F(FieldFile, CatalogueLines) {
  // Blanks around an unquoted text are not part of it, so both lines must give the same two
  // fields.
  const char* lines[] = {"533946,name\r\n", "  533946  ,  name  \r\n"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    open(line);
    EXPECT_EQ(readStringField(kChannel), "533946");
    EXPECT_EQ(readStringField(kChannel), "name");
    EXPECT_TRUE(atEndOfFile(kChannel));
  }
  // Inside quotes a comma is an ordinary byte, and the quotes themselves are not part of the text.
  open("\"533946\",\"a,b\"\r\n");
  EXPECT_EQ(readStringField(kChannel), "533946");
  EXPECT_EQ(readStringField(kChannel), "a,b");
  EXPECT_TRUE(atEndOfFile(kChannel));
}

TEST_F(FieldFile, RowLosesItsLeadingBlanks) {
  // Dropping the two leading blanks shifts each column of the row by two, so a caller that slices
  // the row must count from the first byte that is not blank. The blanks before 123 lie inside the
  // field and stay.
  open("  1234567-9999  123\r\n");
  const std::string row = readStringField(kChannel);
  EXPECT_EQ(midBytes(row, 8, 5), "-9999");  // stood at bytes 10 to 14
  EXPECT_EQ(midBytes(row, 13, 5), "  123");
}

// One field read from the start of a file. The position counts the bytes consumed, not the bytes
// kept: "a", a zero byte, "b" and the comma give the text "ab" but position 4. Only one of text
// and value is compared, as number selects.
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
    // The position shows what went with the field. After a closing quote one further byte is
    // consumed, so in "a b"x,y the x is lost and the next field would start at the comma, at
    // position 6.
    EXPECT_EQ(position(kChannel), c.position);
  }
}

TEST_F(FieldFile, NumberAfterBlankStartsTheNextField) {
  // The blank after 12 ends that field and is consumed with it, so the next read starts at 34
  // although no comma stood between them.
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
  // A refused field gives BadNumericField, even for a text field with a second quote after the
  // closing one. ReadPastEnd is for input that runs out, or reaches the final mark, before a field
  // has begun. An unquoted text one byte over the limit gives LineTooLong.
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
    // Both branches are cast to void because a conditional expression cannot join a double and a
    // string.
    EXPECT_EQ(errorOf([&] { c.number ? (void)readNumberField(kChannel) : (void)readStringField(kChannel); }),
              c.error);
  }
}

TEST_F(FieldFile, ReadAtTheEndIsError54) {
  open("a\r\n");
  // This read takes the line end too, which leaves nothing for the three reads after it.
  EXPECT_EQ(readStringField(kChannel), "a");
  EXPECT_EQ(errorOf([] { readStringField(kChannel); }), ErrorCode::ReadPastEnd);
  EXPECT_EQ(errorOf([] { readNumberField(kChannel); }), ErrorCode::ReadPastEnd);
  EXPECT_EQ(errorOf([] { readLine(kChannel); }), ErrorCode::ReadPastEnd);
}

TEST_F(FieldFile, ErrorsOfAReadNameTheFile) {
  // The report says which file: the name as it was given when opened.
  const std::string name = directory_ + "/sheet.mem";
  // open() is not used here, since the test needs to know the file's name. The temporary stream is
  // closed at the end of the statement, before the file is opened for reading.
  std::ofstream(name, std::ios::binary) << "\"ab\"\"c\r\n,\r\n" << std::string(32768, 'a');
  openForReading(kChannel, name);
  // Gives the file named in the error. The text "no error" differs from the expected name, so a
  // read that raises nothing fails the comparison.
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
  // A channel open for writing, one never opened and numbers outside the valid range are each
  // refused with their own code.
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
  // The field has exactly kFieldLimit bytes. Reading "b" next shows that the line end after it was
  // consumed whole.
  EXPECT_EQ(readStringField(kChannel), std::string(32767, 'a'));
  EXPECT_EQ(readStringField(kChannel), "b");
}

// ---- readLine ----------------------------------------------------------------

TEST_F(FieldFile, LinesKeepEveryByteButTheLineEnd) {
  // The length is given because the literal holds a zero byte, which would otherwise cut the
  // string short. That byte is missing from the second line but counts in the final position, 21.
  open(std::string("a,b \"c\":d\r\n\0x\ny\r\nlast", 21));
  EXPECT_EQ(readLine(kChannel), "a,b \"c\":d");
  EXPECT_EQ(readLine(kChannel), "x\ny");  // 0x00 dropped, a lone line feed kept
  EXPECT_EQ(readLine(kChannel), "last");
  EXPECT_EQ(position(kChannel), 21);
}

TEST_F(FieldFile, LineEndMarkAndLongLines) {
  // The literal is split because "c" would otherwise be read as a further digit of the hexadecimal
  // escape. The first mark is followed by more bytes and is therefore kept as text.
  open("ab\x1a" "c\r\n\x1a");
  EXPECT_EQ(readLine(kChannel), "ab\x1a" "c");
  EXPECT_EQ(readLine(kChannel), "");  // the final mark alone
  EXPECT_EQ(position(kChannel), 7);

  // A line end split between two chunks of the reader.
  open(std::string(4095, 'x') + "\r\nnext\r\n");
  // The carriage return is byte 4096 and the line feed byte 4097, so a cutter that looks for the
  // pair only within one chunk would miss it.
  EXPECT_EQ(readLine(kChannel), std::string(4095, 'x'));
  EXPECT_EQ(readLine(kChannel), "next");

  // One line at the limit and one a byte over it. The second has no line end, so its length alone
  // raises the error.
  open(std::string(32767, 'y') + "\r\n" + std::string(32768, 'z'));
  EXPECT_EQ(readLine(kChannel).size(), 32767u);
  EXPECT_EQ(errorOf([] { readLine(kChannel); }), ErrorCode::LineTooLong);
}

TEST_F(FieldFile, OnlyTheEndMark) {
  open("\x1a");
  // The end is reported although the mark is still unread. A line read then consumes it and gives
  // an empty line, while a field read raises ReadPastEnd; the file is opened anew for that.
  EXPECT_TRUE(atEndOfFile(kChannel));
  EXPECT_EQ(readLine(kChannel), "");
  EXPECT_EQ(position(kChannel), 1);
  open("\x1a");
  EXPECT_EQ(errorOf([] { readStringField(kChannel); }), ErrorCode::ReadPastEnd);
}

// ---- the faster cuts agree with the rules ------------------------------------

/// Random files of the bytes that the field and line rules care about, with
/// long runs now and then to cross the chunks the cutters read.
std::string randomFieldBytes(std::mt19937& random) {
  // Repetition sets the weights: 40 of the 61 bytes are digits, so numbers of several digits are
  // common. The terminating zero is left out by the sizeof below.
  static const char alphabet[] = "0123456789012345678901234567890123456789.... ,,,::\r\r\r\n\n\"\"-+Ex";
  std::string bytes;
  // A target and not an exact size: the last append may pass it by up to 5998 bytes. The files
  // thus stay below 18 000 bytes, out of reach of the length limit, which has its own tests above.
  const size_t length = random() % 12000;
  while (bytes.size() < length) {
    // Out of 1000 picks, 3 give a run of one digit, 5 a zero byte, 4 a mark, 8 a whole point-list
    // line and the rest one byte of the alphabet.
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
  // The fixed seed lets the file and field numbers of a failure be found again in the next run.
  std::mt19937 random(20240611);
  for (int file = 0; file < 300; ++file) {
    const std::string bytes = randomFieldBytes(random);
    open(bytes);
    // open() frees only channel 1, so the second channel has to be freed here for each file.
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
        // Odd fields try three at once and even ones go straight to cutNumberField. That cutter
        // also takes over when the group cut gives 0, so each round either moves on by a field or
        // raises an error.
        const size_t cut = wanted == 3 ? cutPlainNumberFields(kChannel, texts, 3) : 0;
        // Copied at once, because the views end with the next read on the channel.
        for (size_t i = 0; i < cut; ++i) fast.emplace_back(texts[i]);
        if (cut == 0) fast.emplace_back(cutNumberField(kChannel));
      } catch (const RunError& error) {
        fastError = error.code;
      }
      ErrorCode rulesError = ErrorCode::None;
      std::vector<std::string> rules;
      try {
        // Cuts as many fields as the fast side did. If that side raised an error, its list is
        // empty, and the minimum of one makes the rules meet the same field and raise theirs.
        for (size_t i = 0; i < std::max<size_t>(fast.size(), 1); ++i) rules.emplace_back(cutFieldByRules(kRules, true));
      } catch (const RunError& error) {
        rulesError = error.code;
      }
      ASSERT_EQ(fastError, rulesError) << "field " << field;
      ASSERT_EQ(position(kChannel), position(kRules)) << "field " << field;
      if (fastError != ErrorCode::None) {
        // Neither consumed the refused field; go on a byte further.
        advance(kChannel, 1);
        // Both channels move by the same byte. Without this step the loop would meet the same
        // refused field again and never end.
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
  // Both strings outlive the lines and files, so bytes left over from an earlier, longer line
  // would show up in the comparison.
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
        // The copy makes the result independent of the channel's bytes and of room, either of
        // which the view may point into.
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

// Runs of bytes that need no look are passed over sixteen at a time: a byte
// that needs one is found at every offset, in lines and in both kinds of field.
TEST_F(FieldFile, ByteThatNeedsALookAtEveryOffset) {
  // Offsets 1 to 40 cover two whole blocks of sixteen and part of a third, with the byte in each
  // place of a block.
  for (size_t k = 1; k <= 40; ++k) {
    SCOPED_TRACE("offset " + std::to_string(k));
    const std::string run(k, '7');
    struct LineCase {
      char look;
      std::string first;  ///< the first line the rules give
    };
    // A lone return ends the line, a zero byte is dropped and a mark before the end is kept. With
    // k = 2 the first lines are "77", "77b" and "77", the mark, "b".
    for (const LineCase& c : {LineCase{'\r', run}, LineCase{'\0', run + "b"}, LineCase{'\x1a', run + "\x1a" "b"}}) {
      open(run + c.look + "b\r\nc\r\n");
      std::string room;
      EXPECT_EQ(readLineView(kChannel, room), c.first);
      // Opened again because the view read has already consumed the first line.
      open(run + c.look + "b\r\nc\r\n");
      EXPECT_EQ(readLine(kChannel), c.first);
    }
    for (const char delimiter : {',', ':', '\r'}) {
      open(run + delimiter + "2\r\n");
      std::string_view texts[3];
      // Asks for two fields although there is room for three. The count is asserted first, since a
      // text that was not cut would be an empty view.
      ASSERT_EQ(cutPlainNumberFields(kChannel, texts, 2), 2u);
      EXPECT_EQ(texts[0], run);
      EXPECT_EQ(texts[1], "2");
      // The "x" keeps the text from being a number and moves the run along by one byte. The blank
      // before the delimiter must not end up in the text.
      open("x" + run + " " + delimiter + "y\r\n");
      EXPECT_EQ(readStringField(kChannel), "x" + run);
    }
  }
}

}  // namespace
}  // namespace mesh
