/*
 * Tests the interactive conversion from its smallest parts up to whole runs. The prompt texts and
 * the cut window are checked directly, by byte count and by exact value. The whole runs share one
 * pattern: a small medium is written to a scratch directory, the typed answers are queued in a
 * memory console, the console is opened on it, and conversionRun goes through runToEnd. The
 * results are then read from two places, the console's collected output and the files left in the
 * directory. The medium and the queued answers must both be in place before the run starts.
 */
#include "run/run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "console/texts.h"
#include "passes/pass_texts.h"
#include "run/run_texts.h"
#include "memory_device.h"
#include "pass_runs.h"
#include "test_files.h"

namespace mesh {
namespace {

using support::shiftJis;

// In Shift_JIS a full-width character takes two bytes and an ASCII one takes one. The latitude
// prompt is "y" plus nine full-width characters, 1 + 18 = 19. The "? " seen in the dialogue is not
// part of the prompt texts.
TEST(RunTexts, ByteLengthsInShiftJis) {
  struct Case {
    std::string_view text;
    size_t bytes;
  };
  const Case cases[] = {
      {runtext::title, 28},
      {runtext::subtitle, 46},
      {runtext::mediumPrompt, 24},
      {runtext::rangeLine, 36},
      {runtext::centreLine, 50},
      {runtext::latPrompt, 19},
      {runtext::lonPrompt, 19},
      {runtext::namePrompt, 14},
      {runtext::finalPrompt, 8},
      {passtext::tooLargePrompt, 30},
      {text::reEntryMessage, 26},
      {text::errorReportFormat, 22},
      {text::interruptionFormat, 14},
      {text::interruptionText, 14},
      {text::keyRequest, 28},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text.size(), c.bytes) << c.text;
  EXPECT_TRUE(text::reEntryMessage.ends_with("\r\n"));
}

// The comparisons are exact, without a tolerance, so a change in where cutWindow rounds can fail
// here even if it moves an edge only in the last digit.
TEST(CutWindow, CentreOfTheSampleDialogue) {
  RunSetup setup;
  cutWindow(35.5, 139.5, setup);
  EXPECT_EQ(setup.winLatMin, 35.38333333050832);
  EXPECT_EQ(setup.winLatMax, 35.61666666949168);
  EXPECT_EQ(setup.winLonMin, 139.3249999876134);
  EXPECT_EQ(setup.winLonMax, 139.6750000123866);
}

// The steps are single-precision values held in double, hence the digits after 0.00041666667. A
// 24-bit significand times 280 fits in a double, so the half widths 0.11666... and 0.17500... are
// exact products.
TEST(CutWindow, StepsAreTheWidenedSingles) {
  EXPECT_EQ(latStep, 0.0004166666767559945583343505859375);
  EXPECT_EQ(lonStep, 0.0006250000442378222942352294921875);
  EXPECT_EQ(windowHalfSteps * latStep, 0.1166666694916784763336181640625);
  EXPECT_EQ(windowHalfSteps * lonStep, 0.1750000123865902423858642578125);
}

/// A working directory holding a one-sheet medium "medium" whose only point
/// (row 1, column 1 of 533946) lies inside the window around 35.75 / 139.75.
struct OneSheetMedium {
  testing::ScratchDir directory;
  OneSheetMedium() {
    testing::writeFile("medium/zumei.csv", "533946,sheet\r\n");
    // The directory is the first four digits of the sheet number. The height is in tenths: " 1234"
    // comes out as 123.4 in the grid file.
    testing::writeFile("medium/data/5339/533946.mem", testing::sheetFile("533946", {{{1, 1}, " 1234"}}));
  }
};

// Ends with the answer to the file name, because what follows comes from the passes. Each typed
// answer is echoed after its prompt with a line end.
const std::string dialogue =
    shiftJis(u8"国土地理院５０ｍメッシュ標高\r\n"
             u8"　→　TNTmipsLITE用txtデータ　　　　計算・変換\r\n"
             u8"ＣＤドライブ（ 例　r: ）medium\r\n"
             u8"５６０×５６０の範囲で切り出します。\r\n"
             u8"切り出す範囲の中心点の緯度，経度を与えてください。\r\n"
             u8"y（緯度，十進数で）? 35.75\r\n"
             u8"x（経度，十進数で）? 139.75\r\n"
             u8"保存ファイル名? mesh\r\n");

TEST(ConversionRun, DialogueThenThePassesThenTheAcknowledgement) {
  OneSheetMedium medium;
  MemoryConsole memory;
  // The fifth, empty line answers the final prompt.
  for (const char* line : {"medium", "35.75", "139.75", "mesh", ""}) memory.lines.push_back(typedLine(line));
  openConsole(memoryDevice(memory));
  EXPECT_EQ(runToEnd(conversionRun), 0);
  EXPECT_EQ(memory.output.substr(0, dialogue.size()), dialogue);
  // The grid pass's line, the empty line of the run, the acknowledgement.
  EXPECT_TRUE(memory.output.ends_with(shiftJis(u8"データ配列処理中\r\n\r\n処理終了? \r\n"))) << memory.output;
  EXPECT_TRUE(memory.lines.empty());
  EXPECT_TRUE(memory.closed);
  EXPECT_EQ(testing::readFile("mesh.txt"), "123.4\r\n\x1a");
  EXPECT_TRUE(testing::fileExists("mesh_log.txt"));
  EXPECT_FALSE(testing::fileExists("mesh.tmp"));
}

// With no fifth line queued, the input runs out at the final prompt. No answer is echoed, so the
// output stops right after "? ", yet the log is there.
TEST(ConversionRun, ClosingAtTheFinalPromptEndsLikeEnter) {
  OneSheetMedium medium;
  MemoryConsole memory;
  for (const char* line : {"medium", "35.75", "139.75", "mesh"}) memory.lines.push_back(typedLine(line));
  openConsole(memoryDevice(memory));
  EXPECT_EQ(runToEnd(conversionRun), 0);
  EXPECT_TRUE(memory.output.ends_with(shiftJis(u8"\r\n処理終了? ")));
  EXPECT_TRUE(memory.closed);
  EXPECT_TRUE(testing::fileExists("mesh_log.txt"));
}

/// What the error report of a whole run says between its report line and its
/// key request, for the causes a user meets most.
TEST(ConversionRun, ReportsSayWhatWasOpenedAndWhatToDo) {
  struct Case {
    const char* what;
    const char* medium;
    const char* lat;
    const char* name;
    const char* leftOver;  ///< a file already in the directory, or null
    std::string report;    ///< from the report line on, up to the key request
  };
  // Typed answers get no check of the outputs beforehand, so an existing file is met only by the
  // pass that creates it. An old log therefore stops the run after the new mesh.txt is written, as
  // its report says.
  const Case cases[] = {
      {"a medium that is not there", "/nonexistent/cd", "35.75", "mesh", nullptr,
       shiftJis(u8":エラー[63]\r\nファイルまたはパスが見つかりません：/nonexistent/cd\\zumei.csv\r\n"
                u8"Linux のパス：/nonexistent/cd/zumei.csv\r\n"
                u8"ＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください")},
      {"the catalogue file answered", "medium/zumei.csv", "35.75", "mesh", nullptr,
       shiftJis(u8":エラー[55]\r\nファイル名が正しくありません：medium/zumei.csv\\zumei.csv\r\n"
                u8"Linux のパス：medium/zumei.csv/zumei.csv\r\n"
                u8"ＣＤドライブには zumei.csv ではなく、それのあるディレクトリを答えてください")},
      {"the catalogue file answered in capitals", "medium/ZUMEI.CSV", "35.75", "mesh", nullptr,
       shiftJis(u8":エラー[55]\r\nファイル名が正しくありません：medium/ZUMEI.CSV\\zumei.csv\r\n"
                u8"Linux のパス：medium/zumei.csv/zumei.csv\r\n"
                u8"ＣＤドライブには zumei.csv ではなく、それのあるディレクトリを答えてください")},
      {"a centre far off the medium", "medium", "10.5", "mesh", nullptr,
       shiftJis(u8":エラー[6]\r\nオーバーフローしました\r\n"
                u8"中心（緯度 10.5，経度 139.75）は媒体の範囲外です\r\n"
                u8"媒体のある範囲の緯度と経度（十進数の度）を答えてください")},
      {"a point list left by a run cut short", "medium", "35.75", "mesh", "mesh.tmp",
       shiftJis(u8":エラー[64]\r\nファイルがすでに存在します：mesh.tmp\r\n"
                u8"この名前の前の実行が途中で終わっています\r\n"
                u8"mesh.tmp を消すか、別の保存ファイル名を答えてください")},
      {"an earlier grid file", "medium", "35.75", "mesh", "mesh.txt",
       shiftJis(u8":エラー[64]\r\nファイルがすでに存在します：mesh.txt\r\n"
                u8"別の保存ファイル名を答えるか、前の出力ファイルを移すか消してください")},
      {"the log of an earlier run", "medium", "35.75", "mesh", "mesh_log.txt",
       shiftJis(u8":エラー[64]\r\nファイルがすでに存在します：mesh_log.txt\r\n"
                u8"この名前の前の実行の記録が残っています\r\n"
                u8"新しい mesh.txt は古い記録と並んでいます\r\n"
                u8"記録を移すか消してから、もう一度実行してください")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that outputs of one case cannot raise error 64 in the next.
    OneSheetMedium medium;
    if (c.leftOver) {
      testing::writeFile(c.leftOver, "old");
    }
    MemoryConsole memory;
    for (const char* line : {c.medium, c.lat, "139.75", c.name}) memory.lines.push_back(typedLine(line));
    // One key press answers the key request that closes an error report.
    memory.keys = {characterKey("k")};
    openConsole(memoryDevice(memory));
    // A run that ends in an error report gives 0 as well, so only the report tells the two endings
    // apart.
    EXPECT_EQ(runToEnd(conversionRun), 0);
    const std::string report = std::string(c.report) + std::string(text::keyRequest) + "\r\n";
    ASSERT_TRUE(memory.output.ends_with(report)) << memory.output;
    // The refused file must keep its old content.
    if (c.leftOver) {
      EXPECT_EQ(testing::readFile(c.leftOver), "old");
    }
  }
}

}  // namespace
}  // namespace mesh
