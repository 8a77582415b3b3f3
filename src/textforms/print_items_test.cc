#include "textforms/print_items.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "files/channels.h"
#include "textforms/target_capture_test.h"
#include "test_errors.h"
#include "test_files.h"

namespace mesh {
namespace {

using support::shiftJis;
using testing::errorOf;

std::string blanks(int count) { return std::string(static_cast<size_t>(count), ' '); }

TEST(PrintItems, CenterLineOnAChannel) {
  ChannelCapture file;
  const OutputTarget target = channelTarget(file.channel());
  printText(target, "Center   :", Separator::Join);
  printNumber(target, 139.0003125, NumberKind::Double, Separator::Join);
  printText(target, ",", Separator::Join);
  printNumber(target, 35.4997916666667, NumberKind::Double, Separator::LineEnd);
  // Each number brings a sign place in front and one blank behind, which is why a blank stands
  // before the comma as well as after it.
  EXPECT_EQ(file.bytes(), "Center   : 139.0003125 , 35.4997916666667 \r\n");
}

TEST(PrintItems, ZoneSeparatorAfterALabelOnAChannel) {
  ChannelCapture file;
  const OutputTarget target = channelTarget(file.channel());
  const std::string label = shiftJis(u8"緯度，経度方向メッシュ長(m)：");
  // The column counts bytes, so the 13 double-byte characters count 26 and "(m)" 3. The zone
  // arithmetic below rests on this 29.
  ASSERT_EQ(label.size(), 29u);
  printText(target, label, Separator::Join);
  printNumber(target, 46.22369953686898, NumberKind::Double, Separator::Zone);
  // The number takes 17 bytes with its two blanks and ends at 46. As 46 % 14 is 4, ten blanks lead
  // to 56. Its 15 digits end in a zero, which is dropped, so the text is one digit shorter than
  // that of the next number.
  EXPECT_EQ(channelColumn(file.channel()), 56);
  printNumber(target, 56.699291409256915, NumberKind::Double, Separator::LineEnd);
  EXPECT_EQ(file.bytes(), label + " 46.223699536869 " + blanks(10) + " 56.6992914092569 \r\n");
}

TEST(PrintItems, NumberItemsEndWithOneBlank) {
  struct Case {
    long double value;
    NumberKind kind;
    const char* text;
  };
  // Zero loses its sign in each kind. 1e15 has more places than the 15 digits of a double and
  // takes the exponent form, and 0.1 + 0.2 rounds to .3, written without a leading zero.
  const Case cases[] = {
      {561, NumberKind::Int16, " 561 "},
      {-5, NumberKind::Int16, "-5 "},
      {0, NumberKind::Int16, " 0 "},
      {-32768, NumberKind::Int16, "-32768 "},
      {-0.0, NumberKind::Double, " 0 "},
      {1e15, NumberKind::Double, " 1D+015 "},
      {0.1 + 0.2, NumberKind::Double, " .3 "},
      {-0.0f, NumberKind::Single, " 0 "},
      {12.3f, NumberKind::Single, " 12.3 "},
  };
  ChannelCapture file;
  std::string expected;
  for (const Case& c : cases) {
    printNumber(channelTarget(file.channel()), c.value, c.kind, Separator::LineEnd);
    expected += std::string(c.text) + "\r\n";
  }
  EXPECT_EQ(file.bytes(), expected);
}

TEST(PrintItems, ZoneSeparatorOnAChannelPadsToTheNextZone) {
  struct Case {
    int column;  // where the item ends
    int blanks;
  };
  // The blanks are 14 - column % 14: 47 leaves a remainder of 5 and needs 9. An item that ends
  // exactly on a zone boundary gets a whole zone of 14, never none.
  const Case cases[] = {{0, 14}, {13, 1}, {14, 14}, {28, 14}, {47, 9}, {100, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    ChannelCapture file;
    const std::string item(static_cast<size_t>(c.column), 'x');
    printText(channelTarget(file.channel()), item, Separator::Zone);
    EXPECT_EQ(channelColumn(file.channel()), c.column + c.blanks);
    EXPECT_EQ(file.bytes(), item + blanks(c.blanks));
  }
}

TEST(PrintItems, ChannelColumnFollowsControlBytes) {
  struct Case {
    const char* text;
    int column;
  };
  // In the tab case "a" ends at 1, the tab goes on to 8 and "b" ends at 9.
  const Case cases[] = {
      {"ab\rcd", 2},    // a carriage return starts the line again
      {"ab\ncd", 4},    // a line feed keeps the column
      {"a\tb", 9},      // a tab goes on to the next multiple of 8
      {"\x83\x5c", 2},  // a double-byte character (ソ) counts two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ChannelCapture file;
    printText(channelTarget(file.channel()), c.text, Separator::Join);
    EXPECT_EQ(channelColumn(file.channel()), c.column);
  }
}

// Items are looked at several bytes at a time for control bytes: a carriage
// return is found wherever it stands in an item of any length.
TEST(PrintItems, ChannelColumnAfterACarriageReturnAnywhere) {
  // Lengths 1 to 20 reach each way of looking: byte by byte below 4, two overlapping four-byte
  // words up to 7, and eight-byte words from 8 on. With length 9 and the return at 8, only the
  // last, overlapping word holds it.
  for (int length = 1; length <= 20; ++length) {
    for (int at = 0; at < length; ++at) {
      std::string text(static_cast<size_t>(length), 'x');
      text[static_cast<size_t>(at)] = '\r';
      SCOPED_TRACE(std::to_string(length) + " bytes, the return at " + std::to_string(at));
      ChannelCapture file;
      printText(channelTarget(file.channel()), text, Separator::Join);
      // Only the bytes after the return count; a return that was missed would give the whole
      // length.
      EXPECT_EQ(channelColumn(file.channel()), length - at - 1);
    }
  }
}

TEST(PrintItems, ChannelLinesAreNeverBroken) {
  ChannelCapture file;
  const OutputTarget target = channelTarget(file.channel());
  printText(target, "Line     :", Separator::Join);
  printNumber(target, 561, NumberKind::Int16, Separator::LineEnd);
  std::string row;
  // 561 items of 8 bytes make a line of 4488 columns, far beyond the console's width, and still no
  // line end may appear in it.
  for (int i = 0; i < 561; ++i) {
    printNumber(target, 1234.5f, NumberKind::Single, Separator::Join);
    row += " 1234.5 ";
  }
  // The first empty item ends the long row, the second writes an empty line.
  printText(target, "", Separator::LineEnd);
  printText(target, "", Separator::LineEnd);
  EXPECT_EQ(file.bytes(), "Line     : 561 \r\n" + row + "\r\n\r\n");
}

TEST(PrintItems, ConsoleZoneAtColumn42) {
  ConsoleCapture console;
  const std::string label = shiftJis(u8"中心位置：　　　　　　　　   ");
  ASSERT_EQ(label.size(), 29u);
  printText(kConsoleTarget, label, Separator::Join);
  // The label ends at 29 and the number's 13 bytes lead to 42, a zone boundary, so a whole zone
  // follows. It ends at 56 and leaves 24 columns, enough for another zone.
  printNumber(kConsoleTarget, 139.0003125, NumberKind::Double, Separator::Zone);
  EXPECT_EQ(console.bytes(), label + " 139.0003125 " + blanks(14));
  EXPECT_EQ(column(), 56);
}

TEST(PrintItems, ConsoleZoneNearTheRightEdgeEndsTheLine) {
  struct Case {
    int column;  // where the item ends
    std::string separator;
  };
  // The zone separator becomes a line end when the next zone would start past column 80 or have
  // fewer than 14 columns left. From 66 the next zone starts at 70, which leaves 10, so the line
  // ends.
  const Case cases[] = {
      {42, blanks(14)},  // to 56, 24 columns left
      {55, blanks(1)},   // to 56
      {56, "\r\n"},      // to 70 would leave 10 columns
      {66, "\r\n"},
      {79, "\r\n"},      // past the width
      {80, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    ConsoleCapture console;
    const std::string item(static_cast<size_t>(c.column), 'x');
    printText(kConsoleTarget, item, Separator::Zone);
    EXPECT_EQ(console.bytes(), item + c.separator);
  }
}

TEST(PrintItems, ConsoleMovesAnItemThatDoesNotFit) {
  ConsoleCapture console;
  const std::string start(70, 'a');
  printText(kConsoleTarget, start, Separator::Join);
  // An item may fill the line to its last column. The line end comes only with the next item, in
  // front of its bytes.
  printText(kConsoleTarget, "bbbbbbbbbb", Separator::Join);   // ends at 80: fits
  printText(kConsoleTarget, "c", Separator::Join);            // the line is full
  printNumber(kConsoleTarget, 561, NumberKind::Int16, Separator::LineEnd);
  EXPECT_EQ(console.bytes(), start + "bbbbbbbbbb" + "\r\nc 561 \r\n");
}

TEST(PrintItems, ConsoleDoesNotMoveAnItemOnAnEmptyLine) {
  ConsoleCapture console;
  // 85 bytes from column 0: the console wraps it and the zone follows its end (column 5).
  const std::string item(85, 'x');
  // At column 0 a move to a new line would gain nothing, so the item is written where it is. Its
  // end column cannot be worked out beforehand once the console wraps it; the separator is
  // therefore written afterwards, from the column the console reports: 14 - 5 gives 9 blanks.
  printText(kConsoleTarget, item, Separator::Zone);
  EXPECT_EQ(console.bytes(), item.substr(0, 80) + "\r\n" + item.substr(80) + blanks(9));
  EXPECT_EQ(column(), 14);
}

TEST(PrintItems, EmptyItemWithLineEndWritesOnlyTheLineEnd) {
  ConsoleCapture console;
  // At column 0 an empty item must add neither blanks nor a second line end.
  printText(kConsoleTarget, "", Separator::LineEnd);
  printText(kConsoleTarget, "ab", Separator::LineEnd);
  EXPECT_EQ(console.bytes(), "\r\nab\r\n");
  EXPECT_EQ(column(), 0);
}

// printPieces writes a group of items as one piece; it must leave what the
// items leave one by one with printBytes (masked ones as printMasked does):
// the same bytes and column on a channel, the same bytes on the console.
TEST(PrintItems, GroupsWriteWhatTheItemsWriteOneByOne) {
  std::mt19937 random(3);
  // The texts mix control bytes, double-byte characters and an empty item. Two of the 70-byte ones
  // exceed the 128 bytes that a group holds on the stack, so the change to the shared buffer is
  // covered, and on the console they force moves and wraps.
  const std::string texts[] = {"", ",", "abc", "\r", "a\tb", "x\ny", shiftJis(u8"緯度"), std::string(70, 'w'),
                               " 139.750000000", "  -99.9", "% 12345.6"};
  const Separator separators[] = {Separator::Join, Separator::Zone, Separator::LineEnd};
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<PrintPiece> group;
    for (unsigned n = 1 + random() % 5; n > 0; --n) {
      // A reference and not a copy, because the group keeps only a view of the text.
      const std::string& text = texts[random() % std::size(texts)];
      // writeMasked's texts hold no control byte; so do the masked items here.
      const bool masked = random() % 2 && text.find_first_of("\r\t\n") == std::string::npos;
      group.push_back({text, separators[random() % 3], masked});
    }
    // printBytes knows nothing of masks, so the two mask rules are applied here by hand: a zone
    // separator becomes a join, and the console may not move the item.
    const auto oneByOne = [&](OutputTarget target) {
      for (const PrintPiece& piece : group) {
        const Separator separator =
            piece.masked && piece.separator == Separator::Zone ? Separator::Join : piece.separator;
        printBytes(target, piece.bytes, separator, !piece.masked);
      }
    };
    // An initializer list cannot be built from a vector at run time, hence one call for each
    // possible size, 1 to 5.
    const auto together = [&](OutputTarget target) {
      switch (group.size()) {
        case 1: printPieces(target, {group[0]}); break;
        case 2: printPieces(target, {group[0], group[1]}); break;
        case 3: printPieces(target, {group[0], group[1], group[2]}); break;
        case 4: printPieces(target, {group[0], group[1], group[2], group[3]}); break;
        default: printPieces(target, {group[0], group[1], group[2], group[3], group[4]}); break;
      }
    };
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Both channels are open at once, each with its own column, so neither way of writing can
    // affect the other's result.
    ChannelCapture single(2), grouped(3);
    const std::string lead = texts[random() % std::size(texts)];  // some column to start from
    // Both start from the same lead, so the first item of the group is also tried at columns other
    // than 0.
    printText(channelTarget(2), lead, Separator::Join);
    printText(channelTarget(3), lead, Separator::Join);
    oneByOne(channelTarget(2));
    together(channelTarget(3));
    EXPECT_EQ(channelColumn(2), channelColumn(3));
    EXPECT_EQ(single.bytes(), grouped.bytes());
    std::string console[2];
    // The console is shared, so the two ways run one after the other. Each has its own capture,
    // which ends before the next one begins.
    for (int k = 0; k < 2; ++k) {
      ConsoleCapture screen;
      printText(kConsoleTarget, lead, Separator::Join);
      k == 0 ? oneByOne(kConsoleTarget) : together(kConsoleTarget);
      console[k] = screen.bytes();
    }
    EXPECT_EQ(console[0], console[1]);
  }
}

/// printFormed of up to three parts.
void printFormedParts(OutputTarget target, const std::vector<std::string>& parts, Separator separator) {
  switch (parts.size()) {
    case 0: printFormed(target, {}, separator); break;
    case 1: printFormed(target, {parts[0]}, separator); break;
    case 2: printFormed(target, {parts[0], parts[1]}, separator); break;
    default: printFormed(target, {parts[0], parts[1], parts[2]}, separator); break;
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& part : parts) all += part;
  return all;
}

// A formed item goes straight into the channel's gathered bytes; it must
// leave what printText of its parts joined leaves: the same bytes and column
// on a channel, the same bytes and column on the console.
TEST(PrintFormed, WritesWhatPrintTextWritesOfThePartsJoined) {
  struct Case {
    std::string lead;  // some column to start from
    std::vector<std::string> parts;
    Separator separator;
  };
  const Case cases[] = {
      {"", {" 139.750000000,", "  35.750000012,", "  123.4"}, Separator::LineEnd},  // a point-list line
      {"abc", {"123.4", " "}, Separator::Join},                                      // a grid cell
      {"a\tb", {"-.5"}, Separator::LineEnd},
      {"x\ry", {"% 12345.6", "1D+15"}, Separator::Join},
      {shiftJis(u8"緯度"), {"", "0", ""}, Separator::Join},
      {"x", {}, Separator::LineEnd},
      {"x", {}, Separator::Join},
      {std::string(70, 'w'), {"12", "34"}, Separator::Zone},
      {"", {std::string(kWriteBlock - 3, '9')}, Separator::LineEnd},  // the largest that takes the room
      {"", {std::string(kWriteBlock - 2, '9')}, Separator::LineEnd},  // a whole block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead + " then " + joined(c.parts).substr(0, 40));
    ChannelCapture general(2), formed(3);
    printText(channelTarget(2), c.lead, Separator::Join);
    printText(channelTarget(3), c.lead, Separator::Join);
    printText(channelTarget(2), joined(c.parts), c.separator);
    printFormedParts(channelTarget(3), c.parts, c.separator);
    EXPECT_EQ(channelColumn(3), channelColumn(2));
    EXPECT_EQ(formed.bytes(), general.bytes());
    std::string console[2];
    int consoleColumn[2] = {};
    for (int k = 0; k < 2; ++k) {
      ConsoleCapture screen;
      printText(kConsoleTarget, c.lead, Separator::Join);
      k == 0 ? printText(kConsoleTarget, joined(c.parts), c.separator)
             : printFormedParts(kConsoleTarget, c.parts, c.separator);
      console[k] = screen.bytes();
      consoleColumn[k] = column();
    }
    EXPECT_EQ(console[1], console[0]);
    EXPECT_EQ(consoleColumn[1], consoleColumn[0]);
  }
}

// The gathered bytes go to the file exactly when the next item would not fit,
// as for the general items: what a file holds after a write fault depends on it.
TEST(PrintFormed, GoesToTheFileAtTheSameItemsAsTheGeneralItems) {
  const std::vector<std::string> cell = {"123.4", " "};  // 6 bytes
  const std::vector<std::string> point = {" 139.750000000,", "  35.750000012,", "  123.4"};  // 39 with its line end
  struct Case {
    size_t lead;  // bytes gathered before the item
    std::vector<std::string> parts;
    Separator separator;
    size_t inFile;  // the file's length after the item
  };
  const Case cases[] = {
      {kWriteBlock - 6, cell, Separator::Join, 0},  // fills the block exactly
      {kWriteBlock - 5, cell, Separator::Join, kWriteBlock - 5},
      {kWriteBlock - 7, {"123.4"}, Separator::LineEnd, 0},
      {kWriteBlock - 6, {"123.4"}, Separator::LineEnd, kWriteBlock - 6},
      {kWriteBlock - 39, point, Separator::LineEnd, 0},
      {kWriteBlock - 38, point, Separator::LineEnd, kWriteBlock - 38},
      {kWriteBlock, {}, Separator::Join, 0},
      {kWriteBlock, {"0"}, Separator::Join, kWriteBlock},
      {1, {std::string(kWriteBlock - 2, '9')}, Separator::LineEnd, 1 + kWriteBlock},  // written as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lead) + " then " + joined(c.parts).substr(0, 40));
    ChannelCapture general(2), formed(3);
    const std::string lead(c.lead, 'x');
    printText(channelTarget(2), lead, Separator::Join);
    printText(channelTarget(3), lead, Separator::Join);
    printText(channelTarget(2), joined(c.parts), c.separator);
    printFormedParts(channelTarget(3), c.parts, c.separator);
    EXPECT_EQ(general.bytesInFile(), c.inFile);
    EXPECT_EQ(formed.bytesInFile(), c.inFile);
    EXPECT_EQ(channelColumn(3), channelColumn(2));
    // The item after it finds the same room.
    printText(channelTarget(2), "5", Separator::LineEnd);
    printFormedParts(channelTarget(3), {"5"}, Separator::LineEnd);
    EXPECT_EQ(formed.bytesInFile(), general.bytesInFile());
    EXPECT_EQ(formed.bytes(), general.bytes());
  }
}

TEST(PrintFormed, ChecksTheChannelAsTheGeneralItemsDo) {
  ChannelCapture reading(4);
  const std::string path = reading.path();
  reading.bytes();
  openForReading(4, path);
  struct Case {
    int channel;
    ErrorCode code;
  };
  const Case cases[] = {{256, ErrorCode::ChannelNumber}, {5, ErrorCode::ChannelNotOpen}, {4, ErrorCode::ChannelMode}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(errorOf([&] { printText(channelTarget(c.channel), "1 ", Separator::Join); }), c.code);
    EXPECT_EQ(errorOf([&] { printFormed(channelTarget(c.channel), {"1", " "}, Separator::Join); }), c.code);
  }
  closeChannels({4});
}

// Masked number items (numbers/masks.h gives their texts).
constexpr std::string_view kCoordinate = "####.#########";
constexpr std::string_view kElevation = "#####.#";
constexpr std::string_view kCounter = "####";

TEST(PrintMasked, PointListLineOnAChannel) {
  ChannelCapture file;
  const OutputTarget target = channelTarget(file.channel());
  printMasked(target, kCoordinate, 139.0003125, Separator::Join);
  printText(target, ",", Separator::Join);
  printMasked(target, kCoordinate, 35.4997916666, Separator::Join);
  printText(target, ",", Separator::Join);
  printMasked(target, kElevation, 123.4, Separator::LineEnd);
  EXPECT_EQ(channelColumn(file.channel()), 0);
  // The masks fix the widths at 14 and 7 bytes, so numbers line up without separators. The tenth
  // decimal of 35.4997916666 rounds the ninth up to 7.
  EXPECT_EQ(file.bytes(), " 139.000312500,  35.499791667,  123.4\r\n");
}

TEST(PrintMasked, ZoneSeparatorWritesNothingAfterAMaskedNumber) {
  ChannelCapture file;
  const OutputTarget target = channelTarget(file.channel());
  // The mask gives 4 bytes and the zone separator adds none, so the column stays at 4. The blanks
  // before 0.0 in the expected line belong to the second number's own 7-byte mask.
  printMasked(target, kCounter, 200, Separator::Zone);
  EXPECT_EQ(channelColumn(file.channel()), 4);
  printMasked(target, kElevation, 0, Separator::Zone);
  printText(target, "", Separator::LineEnd);
  EXPECT_EQ(file.bytes(), " 200    0.0\r\n");

  ConsoleCapture console;
  printMasked(kConsoleTarget, kCounter, 7, Separator::Zone);
  EXPECT_EQ(console.bytes(), "   7");
  EXPECT_EQ(column(), 4);
}

TEST(PrintMasked, ConsoleNeverMovesAMaskedNumber) {
  ConsoleCapture console;
  // 77 + 4 passes 80, so a text item of this length would be moved to a new line. The masked one
  // stays: its two blanks and the 1 fill columns 77 to 79, and the 2 goes over to the next line.
  const std::string label(77, 'x');
  printText(kConsoleTarget, label, Separator::Join);
  printMasked(kConsoleTarget, kCounter, 12, Separator::Join);
  // It starts on the same line at column 77, and the console wraps it.
  EXPECT_EQ(console.bytes(), label + "  1\r\n2");
  EXPECT_EQ(column(), 1);
}

}  // namespace
}  // namespace mesh
