#include "run/run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/memory_device.h"
#include "console/run_end.h"
#include "console/texts.h"
#include "passes/pass_texts.h"
#include "passes/test_support.h"
#include "run/run_texts.h"

namespace mesh {
namespace {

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

TEST(CutWindow, CentreOfTheExample) {
  RunSetup setup;
  cutWindow(35.5, 139.5, setup);
  EXPECT_EQ(setup.winLatMin, 35.38333333050832);
  EXPECT_EQ(setup.winLatMax, 35.61666666949168);
  EXPECT_EQ(setup.winLonMin, 139.3249999876134);
  EXPECT_EQ(setup.winLonMax, 139.6750000123866);
}

TEST(CutWindow, StepsAreTheWidenedSingles) {
  EXPECT_EQ(latStep, 0.0004166666767559945583343505859375);
  EXPECT_EQ(lonStep, 0.0006250000442378222942352294921875);
  EXPECT_EQ(windowHalfSteps * latStep, 0.1166666694916784763336181640625);
  EXPECT_EQ(windowHalfSteps * lonStep, 0.1750000123865902423858642578125);
}

/// A working directory holding a one-sheet medium "medium" whose only point
/// (row 1, column 1 of 533946) lies inside the window around 35.75 / 139.75.
struct OneSheetMedium {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::path directory;
  OneSheetMedium() {
    char name[] = "/tmp/mesh50txt-run-XXXXXX";
    directory = mkdtemp(name);
    std::filesystem::create_directories(directory / "medium/data/5339");
    testing::writeFile(directory / "medium/zumei.csv", "533946,sheet\r\n");
    testing::writeFile(directory / "medium/data/5339/533946.mem", testing::sheetFile("533946", {{{1, 1}, " 1234"}}));
    std::filesystem::current_path(directory);
  }
  ~OneSheetMedium() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
  }
};

const std::string dialogue =
    "国土地理院５０ｍメッシュ標高\r\n"
    "　→　TNTmipsLITE用txtデータ　　　　計算・変換\r\n"
    "ＣＤドライブ（ 例　r: ）medium\r\n"
    "５６０×５６０の範囲で切り出します。\r\n"
    "切り出す範囲の中心点の緯度，経度を与えてください。\r\n"
    "y（緯度，十進数で）? 35.75\r\n"
    "x（経度，十進数で）? 139.75\r\n"
    "保存ファイル名? mesh\r\n";

TEST(ConversionRun, DialogueThenThePassesThenTheAcknowledgement) {
  OneSheetMedium medium;
  MemoryConsole memory;
  for (const char* line : {"medium", "35.75", "139.75", "mesh", ""}) memory.lines.push_back(typedLine(line));
  openConsole(memoryDevice(memory));
  EXPECT_EQ(runToEnd(conversionRun), 0);
  EXPECT_EQ(memory.output.substr(0, dialogue.size()), dialogue);
  // The grid pass's line, the empty line of the run, the acknowledgement.
  EXPECT_TRUE(memory.output.ends_with("データ配列処理中\r\n\r\n処理終了? \r\n")) << memory.output;
  EXPECT_TRUE(memory.lines.empty());
  EXPECT_TRUE(memory.closed);
  EXPECT_EQ(testing::readFile("mesh.txt"), "123.4\r\n\x1a");
  EXPECT_TRUE(testing::fileExists("mesh_log.txt"));
  EXPECT_FALSE(testing::fileExists("mesh.tmp"));
}

TEST(ConversionRun, ClosingAtTheFinalPromptEndsLikeEnter) {
  OneSheetMedium medium;
  MemoryConsole memory;
  for (const char* line : {"medium", "35.75", "139.75", "mesh"}) memory.lines.push_back(typedLine(line));
  openConsole(memoryDevice(memory));
  EXPECT_EQ(runToEnd(conversionRun), 0);
  EXPECT_TRUE(memory.output.ends_with("\r\n処理終了? "));
  EXPECT_TRUE(memory.closed);
  EXPECT_TRUE(testing::fileExists("mesh_log.txt"));
}

}  // namespace
}  // namespace mesh
