// The dialogue of the real program with standard input and output on pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

/// UTF-8 bytes of a u8 literal (plain literals are compiled to CP932).
std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

/// The program running with pipes on standard input and output, in a directory of its own.
struct Program {
  pid_t pid = -1;
  int in = -1;   ///< its standard input
  int out = -1;  ///< its standard output
  std::string output;
  std::string directory;

  /// `stdoutPath`: a file to write to instead of a pipe.
  explicit Program(const char* stdoutPath = nullptr) {
    char dirTemplate[] = "/tmp/mesh50txt-dialogue-XXXXXX";
    directory = mkdtemp(dirTemplate);
    int input[2];
    int result[2];
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(pipe(result), 0);
    pid = fork();
    if (pid == 0) {
      dup2(input[0], STDIN_FILENO);
      if (stdoutPath) {
        int file = open(stdoutPath, O_WRONLY);
        dup2(file, STDOUT_FILENO);
      } else {
        dup2(result[1], STDOUT_FILENO);
      }
      close(input[0]);
      close(input[1]);
      close(result[0]);
      close(result[1]);
      if (chdir(directory.c_str()) != 0) _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(MESH50TXT_BIN, MESH50TXT_BIN, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(result[1]);
    in = input[1];
    out = result[0];
  }

  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    rmdir(directory.c_str());
  }

  void type(std::string_view bytes) { ASSERT_EQ(write(in, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void endInput() {
    close(in);
    in = -1;
  }

  /// Reads until `text` has been shown (true) or the output ends.
  bool readUntil(std::string_view text) {
    while (output.find(text) == std::string::npos) {
      pollfd ready{out, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) return false;
      char block[4096];
      ssize_t got = read(out, block, sizeof block);
      if (got <= 0) return false;
      output.append(block, static_cast<size_t>(got));
    }
    return true;
  }
  void readToEnd() { readUntil(std::string_view("\0never\0", 7)); }

  /// The exit status, or -1 when the program did not exit by itself.
  int exitStatus() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }
};

const std::string titleLines = utf8(
    u8"国土地理院５０ｍメッシュ標高\r\n"
    u8"　→　TNTmipsLITE用txtデータ　　　　計算・変換\r\n");
const std::string mediumPrompt = utf8(u8"ＣＤドライブ（ 例　r: ）");
const std::string keyRequest = utf8(u8"\r\n任意のキーを押してください");

TEST(Dialogue, ExampleOfTheRun) {
  Program program;
  program.type("r:\n35.5\n139.5\nmesh\n\n");
  program.endInput();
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
  Program program;
  // A character CP932 cannot hold, a CR LF line end, a refused centre, a name of 256 bytes.
  program.type(utf8(u8"r:é\n35,5\r\n35.5\n139.5\n") + std::string(256, 'a') + "\n\n");
  program.endInput();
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
  Program program;
  program.type("r:\n35.5\n139.");  // the last line is never ended
  program.endInput();
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  EXPECT_EQ(program.output, titleLines + mediumPrompt + "r:\r\n" +
                                utf8(u8"５６０×５６０の範囲で切り出します。\r\n"
                                     u8"切り出す範囲の中心点の緯度，経度を与えてください。\r\n"
                                     u8"y（緯度，十進数で）? 35.5\r\n"
                                     u8"x（経度，十進数で）? "));
}

TEST(Dialogue, InterruptionWhileAnEntryIsAwaited) {
  Program program;
  ASSERT_TRUE(program.readUntil(mediumPrompt));
  kill(program.pid, SIGINT);
  ASSERT_TRUE(program.readUntil(keyRequest));
  program.type("k");
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  EXPECT_EQ(program.output,
            titleLines + mediumPrompt + utf8(u8"\r\n中断しました mesh50txt[104行] ") + keyRequest + "\r\n");
}

TEST(Dialogue, InterruptionReportEndsWhenTheInputEnds) {
  Program program;
  ASSERT_TRUE(program.readUntil(mediumPrompt));
  kill(program.pid, SIGINT);
  ASSERT_TRUE(program.readUntil(keyRequest));
  program.endInput();
  program.readToEnd();
  EXPECT_EQ(program.exitStatus(), 0);
  EXPECT_TRUE(program.output.ends_with(keyRequest));
}

TEST(Dialogue, TerminationAndHangupCloseTheConsole) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Program program;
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
    Program program("/dev/full");
    EXPECT_EQ(program.exitStatus(), 0);
  }
  {
    Program program;
    close(program.out);  // the reader goes away: EPIPE
    program.out = -1;
    EXPECT_EQ(program.exitStatus(), 0);
  }
}

}  // namespace
