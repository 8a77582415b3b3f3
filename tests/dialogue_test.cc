// The dialogue of the real program with standard input and output on pipes.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "piped_program.h"
#include "test_files.h"

namespace {

using namespace mesh::support;

const std::string titleLines = utf8(
    u8"国土地理院５０ｍメッシュ標高\r\n"
    u8"　→　TNTmipsLITE用txtデータ　　　　計算・変換\r\n");
const std::string mediumPrompt = utf8(u8"ＣＤドライブ（ 例　r: ）");
const std::string keyRequest = utf8(u8"\r\n任意のキーを押してください");

TEST(Dialogue, SampleDialogue) {
  PipedProgram program;
  EXPECT_TRUE(program.type("r:\n35.5\n139.5\nmesh\n\n"));
  program.closeInput();
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  const std::string dialogue = titleLines + mediumPrompt + "r:\r\n" +
                               utf8(u8"５６０×５６０の範囲で切り出します。\r\n"
                                    u8"切り出す範囲の中心点の緯度，経度を与えてください。\r\n"
                                    u8"y（緯度，十進数で）? 35.5\r\n"
                                    u8"x（経度，十進数で）? 139.5\r\n"
                                    u8"保存ファイル名? mesh\r\n");
  EXPECT_EQ(program.output.substr(0, dialogue.size()), dialogue);
  // No medium is mounted at r: here: the extraction stops at once with the report
  // naming the catalogue, and the last answer serves as the key.
  EXPECT_TRUE(program.output.substr(dialogue.size()).starts_with("\r\nmesh50txt [201" + utf8(u8"行]:エラー[")))
      << program.output;
  EXPECT_TRUE(program.output.ends_with(keyRequest + "\r\n"));
}

TEST(Dialogue, RefusalsBeepsAndWrapsOnThePipe) {
  PipedProgram program;
  // A character CP932 cannot hold, a CR LF line end, a refused centre, a name of 256 bytes.
  const std::string typed = utf8(u8"r:é\n35,5\r\n35.5\n139.5\n") + std::string(256, 'a') + "\n\n";
  EXPECT_TRUE(program.type(typed));
  program.closeInput();
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  // The prompt "保存ファイル名? " takes 16 columns: 64 of the kept 255 bytes fill its line.
  const std::string name = std::string(64, 'a') + "\r\n" + std::string(80, 'a') + "\r\n" +
                           std::string(80, 'a') + "\r\n" + std::string(31, 'a') + "\r\n";
  const std::string dialogue = titleLines + mediumPrompt + "\ar:\r\n" +
                                utf8(u8"５６０×５６０の範囲で切り出します。\r\n"
                                     u8"切り出す範囲の中心点の緯度，経度を与えてください。\r\n"
                                     u8"y（緯度，十進数で）? 35,5\r\n"
                                     u8"もう一度入力してください\r\n"
                                     u8"y（緯度，十進数で）? 35.5\r\n"
                                     u8"x（経度，十進数で）? 139.5\r\n"
                                     u8"保存ファイル名? ") +
                                "\a" + name;
  // Then the extraction pass's report (no medium at r: here).
  EXPECT_EQ(program.output.substr(0, dialogue.size()), dialogue);
  EXPECT_TRUE(program.output.substr(dialogue.size()).starts_with("\r\nmesh50txt [201")) << program.output;
}

TEST(Dialogue, EndOfInputMidDialogueEndsQuietly) {
  PipedProgram program;
  EXPECT_TRUE(program.type("r:\n35.5\n139."));  // the last line is never ended
  program.closeInput();
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  EXPECT_EQ(program.output, titleLines + mediumPrompt + "r:\r\n" +
                                utf8(u8"５６０×５６０の範囲で切り出します。\r\n"
                                     u8"切り出す範囲の中心点の緯度，経度を与えてください。\r\n"
                                     u8"y（緯度，十進数で）? 35.5\r\n"
                                     u8"x（経度，十進数で）? "));
}

TEST(Dialogue, InterruptionWhileAnEntryIsAwaited) {
  PipedProgram program;
  ASSERT_TRUE(program.readUntil(mediumPrompt));
  kill(program.pid, SIGINT);
  ASSERT_TRUE(program.readUntil(keyRequest));
  EXPECT_TRUE(program.type("k"));
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  EXPECT_EQ(program.output,
            titleLines + mediumPrompt + utf8(u8"\r\n中断しました mesh50txt[104行] ") + keyRequest + "\r\n");
}

TEST(Dialogue, InterruptionReportEndsWhenTheInputEnds) {
  PipedProgram program;
  ASSERT_TRUE(program.readUntil(mediumPrompt));
  kill(program.pid, SIGINT);
  ASSERT_TRUE(program.readUntil(keyRequest));
  program.closeInput();
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  EXPECT_TRUE(program.output.ends_with(keyRequest));
}

TEST(Dialogue, TerminationAndHangupCloseTheConsole) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    PipedProgram program;
    ASSERT_TRUE(program.readUntil(mediumPrompt));
    kill(program.pid, signal);
    program.readToEnd();
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_EQ(program.output, titleLines + mediumPrompt);
  }
}

TEST(Dialogue, OutputThatHasGoneEndsQuietly) {
  // No answer is typed: a program that missed the failed write would wait for one.
  {
    PipedProgram program({}, {}, "/dev/full");
    EXPECT_EQ(program.exitStatus(), 0);
  }
  {
    PipedProgram program;
    program.closeOutput();  // the reader goes away: EPIPE
    EXPECT_EQ(program.exitStatus(), 0);
  }
}

}  // namespace
