// The program as a script uses it: the answers piped in one a line, the
// transcript on standard output, exit status 0 whatever happens, and the run
// log as the sign of a complete conversion.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "shell_words.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

/// The program started as a user's shell script starts it (the one way here
/// that does not go through the runners of the harness: the script is what is tested).
class ScriptedUse : public ::testing::Test {
 protected:
  /// The README's script: pipes the answers, keeps the exit status, and tells
  /// a complete conversion by its run log. Gives what the script printed.
  std::string script(const std::string& medium, const std::string& name) {
    const std::string text =
        "cd " + shellWord(dir_) + "\n" +
        "printf '" + medium + "\\n35.7085\\n139.8128\\n" + name + "\\n\\n' | LC_ALL=C.UTF-8 " +
        shellWord(MESH50TXT_BIN) + " > transcript.txt\n"
        "echo \"status $?\"\n"
        "if [ -f " + name + "_log.txt ]; then echo complete; else echo incomplete; fi\n";
    std::ofstream(dir_ / "run.sh") << text;
    EXPECT_EQ(std::system(("sh " + shellWord(dir_ / "run.sh") + " > " + shellWord(dir_ / "said.txt")).c_str()), 0);
    transcript = readFile(dir_ / "transcript.txt");
    return readFile(dir_ / "said.txt");
  }

  ScratchDir scratch_{"scripted"};
  const fs::path dir_ = scratch_.path();
  std::string transcript;
};

TEST_F(ScriptedUse, ACompleteConversionLeavesItsLog) {
  ASSERT_TRUE(makeMedium(dir_ / "medium", "533946 2 2 7"));
  EXPECT_EQ(script("medium", "area"), "status 0\ncomplete\n");
  EXPECT_TRUE(fs::exists(dir_ / "area.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "area.tmp"));
  // The transcript: the dialogue with the answers, CR LF, in the locale's UTF-8.
  EXPECT_NE(transcript.find(utf8(u8"保存ファイル名? area\r\n")), std::string::npos) << transcript;
  EXPECT_TRUE(transcript.ends_with(utf8(u8"\r\n処理終了? \r\n"))) << transcript;
}

TEST_F(ScriptedUse, AFailedRunExitsZeroAndLeavesNoLog) {
  // No medium where the answer points: the catalogue is not found.
  EXPECT_EQ(script("nowhere", "area"), "status 0\nincomplete\n");
  EXPECT_FALSE(fs::exists(dir_ / "area.txt"));
  EXPECT_NE(transcript.find(utf8(u8":エラー[63]\r\nファイルまたはパスが見つかりません：nowhere\\zumei.csv\r\n"
                                 u8"Linux のパス：nowhere/zumei.csv\r\n"
                                 u8"ＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください\r\n"
                                 u8"任意のキーを押してください")),
            std::string::npos)
      << transcript;
}

/// The README's recipe for many areas (its first shell block after "**Many areas.**").
std::string manyAreasRecipe() {
  const std::string readme = readFile(fs::path(SOURCE_DIR) / "README.md");
  const size_t section = readme.find("**Many areas.**");
  const size_t start = readme.find("```sh\n", section);
  if (section == std::string::npos || start == std::string::npos) return {};
  const size_t end = readme.find("```", start + 6);
  return readme.substr(start + 6, end - start - 6);
}

TEST(ManyAreas, TheReadmesRecipeTakesACsvAsASpreadsheetSavesIt) {
  const std::string recipe = manyAreasRecipe();
  ASSERT_NE(recipe.find("xargs"), std::string::npos) << recipe;
  struct Case {
    const char* what;
    std::string csv;
    std::string named;  ///< the area whose name is in the CSV's own bytes
  };
  const std::string blankName = utf8(u8"東京 北部");
  const Case cases[] = {
      {"plain lines", "name,lat,lon\nnorth,35.78,139.875\nsouth,35.70,139.80\noff,10.5,139.8\n", "north"},
      // CR LF, a byte-order mark before the header, a UTF-8 name with a blank,
      // an empty row and no line end after the last.
      {"a spreadsheet's",
       "\xEF\xBB\xBFname,lat,lon\r\n" + blankName + ",35.78,139.875\r\nsouth,35.70,139.80\r\n,,\r\noff,10.5,139.8",
       blankName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch{"many_areas"};
    const fs::path dir = scratch.path();
    ASSERT_TRUE(makeMedium(dir / "medium", "533946 2 2 7"));
    writeFile(dir / "areas.csv", c.csv);
    // The README's lines as they stand, with the program found on the PATH.
    const std::string script = "cd " + shellWord(dir) + " && PATH=" +
                               shellWord(fs::path(MESH50TXT_BIN).parent_path()) + ":$PATH\n" +
                               "export LC_ALL=C.UTF-8\n" + recipe + "echo \"xargs $?\"\n";
    writeFile(dir / "areas.sh", script);
    const std::string command = "sh " + shellWord(dir / "areas.sh") + " > " + shellWord(dir / "said") + " 2> " +
                                shellWord(dir / "complaints");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readFile(dir / "said"), "xargs 123\n");
    const std::string complaints = readFile(dir / "complaints");
    // The area off the medium: its report with the hint, then the recipe's line.
    EXPECT_NE(complaints.find("mesh50txt: off: mesh50txt [line 314]: error [6]\n"), std::string::npos) << complaints;
    EXPECT_NE(complaints.find("mesh50txt: off: the centre (latitude 10.5, longitude 139.8) lies outside the medium\n"),
              std::string::npos)
        << complaints;
    EXPECT_NE(complaints.find("\noff: status 1\n"), std::string::npos) << complaints;
    EXPECT_EQ(complaints.find("status 2"), std::string::npos) << "no area is a usage error: " << complaints;
    EXPECT_TRUE(fs::exists(dir / (c.named + "_log.txt"))) << complaints;
    EXPECT_TRUE(fs::exists(dir / "south_log.txt")) << complaints;
    EXPECT_FALSE(fs::exists(dir / "off_log.txt"));
    EXPECT_FALSE(fs::exists(dir / "name_log.txt")) << "the header row is no area";
  }
}

}  // namespace
