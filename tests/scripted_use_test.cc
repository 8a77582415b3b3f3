// The program as a script uses it: the answers piped in one a line, the
// transcript on standard output, exit status 0 whatever happens, and the run
// log as the sign of a complete conversion.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"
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
        "cd " + dir_.string() + "\n" +
        "printf '" + medium + "\\n35.7085\\n139.8128\\n" + name + "\\n\\n' | LC_ALL=C.UTF-8 " MESH50TXT_BIN
        " > transcript.txt\n"
        "echo \"status $?\"\n"
        "if [ -f " + name + "_log.txt ]; then echo complete; else echo incomplete; fi\n";
    std::ofstream(dir_ / "run.sh") << text;
    EXPECT_EQ(std::system(("sh " + (dir_ / "run.sh").string() + " > " + (dir_ / "said.txt").string()).c_str()), 0);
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

}  // namespace
