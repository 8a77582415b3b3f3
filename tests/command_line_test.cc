// The program with arguments, as a script runs it: the same files as the
// dialogue with the same answers, outputs refused before any work, usage
// errors that say why, nothing awaited, and an exit status for every end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "command_runs.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

/// A scratch directory with a sample medium of 2 x 2 sheets (35.667 to 35.833 N,
/// 139.75 to 140 E), streams for the runs, and working directories made on demand.
struct Setting {
  ScratchDir scratch{"command_line"};
  fs::path medium = scratch / "medium";
  explicit Setting(const std::string& plan = "533946 2 2 7") {
    if (!makeMedium(medium, plan)) ADD_FAILURE() << "make_medium " << plan;
  }
  fs::path workDir(const std::string& name) const {
    fs::create_directories(scratch / name);
    return scratch / name;
  }
  Ran run(const fs::path& dir, const std::vector<std::string>& arguments,
          const std::function<void(pid_t, const fs::path&)>& whileRunning = {}) const {
    return runWith(dir, scratch.path(), arguments, whileRunning);
  }
};

TEST(CommandLine, LeavesTheFilesOfTheDialogueWithTheSameAnswers) {
  Setting setting;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Centres over the medium and around it: some windows hold no point at all.
  std::uniform_real_distribution<double> lat(35.5, 36.0), lon(139.5, 140.25);
  // Answers as a user types them: blanks around a number, an exponent, a
  // Japanese name with a blank inside, a quoted name with a comma.
  const char* numberForms[] = {"%.10f", " %.7f ", "%.6e", "%.12g"};
  const std::string names[] = {"area", utf8(u8"標高 mesh"), "  padded  ", "\"a,b\""};
  int complete = 0;
  for (int trial = 0; trial < 8; ++trial) {
    char latText[64], lonText[64];
    std::snprintf(latText, sizeof latText, numberForms[random() % 4], lat(random));
    std::snprintf(lonText, sizeof lonText, numberForms[random() % 4], lon(random));
    const std::string& name = names[random() % 4];
    SCOPED_TRACE(std::string(latText) + "," + lonText + " " + name);

    const fs::path dialogue = setting.workDir("dialogue" + std::to_string(trial));
    const RunResult asked =
        runProgram(dialogue, setting.medium.string() + "\n" + latText + "\n" + lonText + "\n" + name + "\n\n");
    ASSERT_EQ(asked.status, 0) << asked.console;

    const fs::path given = setting.workDir("given" + std::to_string(trial));
    const Ran ran = setting.run(given, {"-m", setting.medium.string(), "-c", std::string(latText) + "," + lonText,
                                        "-o", name});
    // The same files when the conversion is complete; none at all otherwise,
    // where the dialogue leaves what it had written.
    const auto askedFiles = entriesOf(dialogue);
    const bool logged =
        std::any_of(askedFiles.begin(), askedFiles.end(), [](const auto& f) { return f.first.ends_with("_log.txt"); });
    EXPECT_EQ(entriesOf(given), logged ? askedFiles : decltype(askedFiles){}) << ran.err;
    // 0 exactly when the conversion is complete, and then nothing on standard error.
    EXPECT_EQ(ran.status, logged ? 0 : 1) << ran.err;
    EXPECT_EQ(ran.err.empty(), logged) << ran.err;
    complete += logged;
  }
  RecordProperty("complete", complete);
}

TEST(CommandLine, AMissingMediumStopsWithOneLineOnStandardError) {
  Setting setting;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with the transcript");
    const fs::path dir = setting.workDir(quiet ? "quiet" : "loud");
    std::vector<std::string> arguments{"-m", "nowhere", "-c", "35.75,139.875", "-o", "area"};
    if (quiet) arguments.push_back("-q");
    const Ran ran = setting.run(dir, arguments);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(entriesOf(dir).empty());
    EXPECT_EQ(ran.err, utf8(u8"mesh50txt [201行]:エラー[63] ファイルまたはパスが見つかりません：nowhere\\zumei.csv"
                            u8"（Linux のパス：nowhere/zumei.csv）\n"));
    if (quiet) {
      EXPECT_EQ(ran.out, "");
    } else {
      // The report as on a pipe, without the key request: nothing is awaited.
      EXPECT_TRUE(ran.out.ends_with(utf8(u8"ＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください\r\n")))
          << ran.out;
      EXPECT_EQ(ran.out.find(utf8(u8"任意のキー")), std::string::npos);
      EXPECT_EQ(ran.out.find("? "), std::string::npos) << "no prompt is shown";
    }
  }
}

TEST(CommandLine, AnExistingOutputStopsTheRunBeforeAnythingIsRead) {
  Setting setting;
  struct Case {
    const char* present;  ///< the file already there
    bool geotiff;
    const char* medium;   ///< nowhere: reading it first would be error 63
    int status;
  };
  const Case cases[] = {
      {"area.tmp", false, "nowhere", 1},
      {"area.txt", false, "nowhere", 1},
      {"area_log.txt", false, "nowhere", 1},
      {"area.tif", true, "nowhere", 1},
      // Without --geotiff a GeoTIFF of that name is no output of the run.
      {"area.tif", false, "medium", 0},
  };
  int trial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.present) + (c.geotiff ? " --geotiff" : ""));
    const fs::path dir = setting.workDir("case" + std::to_string(trial++));
    writeFile(dir / c.present, "old");
    std::vector<std::string> arguments{"-m", (setting.scratch / c.medium).string(), "-c", "35.75,139.875",
                                       "-o", "area", "-q"};
    if (c.geotiff) arguments.push_back("--geotiff");
    const Ran ran = setting.run(dir, arguments);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(readFile(dir / c.present), "old");
    if (c.status == 1) {
      EXPECT_EQ(entriesOf(dir).size(), 1u) << "no new file";
      EXPECT_EQ(ran.err, utf8(u8"mesh50txt [119行]:エラー[64] ファイルがすでに存在します：") + c.present + "\n");
    }
  }
  // A link to nothing is there too: creating the file would fail on it.
  const fs::path dir = setting.workDir("link");
  fs::create_symlink("nothing", dir / "area.txt");
  const Ran ran = setting.run(dir, {"-m", setting.medium.string(), "-c", "35.75,139.875", "-o", "area"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(entriesOf(dir).size(), 1u);
  EXPECT_NE(ran.err.find(utf8(u8"エラー[64]")), std::string::npos) << ran.err;
}

TEST(CommandLine, UsageErrorsSayWhy) {
  Setting setting;
  const std::string medium = setting.medium.string();
  struct Case {
    std::vector<std::string> arguments;
    std::string said;  ///< part of what standard error says
  };
  const std::string comma = utf8(u8"のように一つのコンマで区切ってください");
  const Case cases[] = {
      {{"-m", medium, "-c", "abc", "-o", "area"}, utf8(u8"-c「abc」：緯度,経度 ") + comma},
      {{"-m", medium, "-c", "35.7", "-o", "area"}, comma},
      {{"-m", medium, "-c", "35.7,139.8,1", "-o", "area"}, comma},
      {{"-m", medium, "-c", "abc,139.8", "-o", "area"}, utf8(u8"-c の緯度「abc」：数ではありません")},
      {{"-m", medium, "-c", "35.7,", "-o", "area"}, utf8(u8"-c の経度「」：数ではありません")},
      {{"-m", medium, "-c", "35 7,139.8", "-o", "area"}, utf8(u8"-c の緯度「35 7」：数の中に空白があります")},
      {{"-m", medium, "-c", "35.7,139:8", "-o", "area"}, utf8(u8"：数の答えにコンマもコロンも入れられません")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "c:\\work\\mesh"},
       utf8(u8"-o「c:\\work\\mesh」：コンマとコロンは二重引用符の中にだけ入れられます")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "\"mesh\"x"}, utf8(u8"：閉じる二重引用符の後に文字があります")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "mesh\tname"}, utf8(u8"-o の値に制御文字があります")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", utf8(u8"café")}, utf8(u8"-o の値に Shift_JIS で表せない文字があります")},
      {{"-m", std::string(256, 'm'), "-c", "35.7,139.8", "-o", "area"},
       utf8(u8"-m の値が 255 バイト（Shift_JIS）を超えています")},
      {{"-c", "35.7,139.8", "-o", "area"}, utf8(u8"-m 媒体 がありません")},
      {{"-m", medium, "-o", "area"}, utf8(u8"-c 緯度,経度 がありません")},
      {{"-m", medium, "-c", "35.7,139.8"}, utf8(u8"-o 保存ファイル名 がありません")},
      {{"-m", medium, "-m", medium, "-c", "35.7,139.8", "-o", "area"}, utf8(u8"-m が二度与えられています")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "area", "stray"}, utf8(u8"余分な引数です：stray")},
      // The option parser's own messages.
      {{"--frobnicate"}, "--frobnicate"},
      {{"-m", medium, "-c", "35.7,139.8", "-o"}, "'o'"},
  };
  const fs::path dir = setting.workDir("usage");
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const Ran ran = setting.run(dir, c.arguments);
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
    EXPECT_TRUE(ran.err.ends_with(utf8(u8"mesh50txt --help で使い方を表示します\n"))) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(entriesOf(dir).empty());
  }
}

TEST(CommandLine, HelpAndVersion) {
  Setting setting;
  const fs::path dir = setting.workDir("help");
  const Ran help = setting.run(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"-m, --medium", "-c, --centre", "--center", "-o, --output", "--geotiff", "-q, --quiet"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_TRUE(help.out.starts_with(utf8(u8"使い方：mesh50txt -m 媒体 -c 緯度,経度 -o 保存ファイル名"))) << help.out;
  const Ran version = setting.run(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("mesh50txt ")) << version.out;
  EXPECT_TRUE(entriesOf(dir).empty());
}

TEST(CommandLine, ManyAreasInParallelAsTheReadmeShows) {
  Setting setting;
  const fs::path dir = setting.workDir("areas");
  fs::create_symlink(setting.medium, dir / "medium");
  writeFile(dir / "areas.csv", "north,35.78,139.875\nsouth,35.70,139.80\noff,10.5,139.8\n");
  // The README's lines, with the program found on the PATH.
  const std::string script =
      "cd '" + dir.string() + "' && PATH='" + fs::path(MESH50TXT_BIN).parent_path().string() + "':$PATH\n"
      "tr ',' ' ' < areas.csv | xargs -n 3 -P \"$(nproc)\" sh -c \\\n"
      "  'mesh50txt -q -m medium -c \"$1,$2\" -o \"$0\" ||\n"
      "   { s=$?; echo \"$0: status $s\" >&2; exit $s; }'\n"
      "echo \"xargs $?\"\n";
  writeFile(setting.scratch / "areas.sh", script);
  const std::string command = "sh '" + (setting.scratch / "areas.sh").string() + "' > '" +
                              (setting.scratch / "said").string() + "' 2> '" + (setting.scratch / "complaints").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(setting.scratch / "said"), "xargs 123\n");
  const std::string complaints = readFile(setting.scratch / "complaints");
  EXPECT_NE(complaints.find(utf8(u8"エラー[6]")), std::string::npos) << complaints;
  EXPECT_TRUE(complaints.ends_with("off: status 1\n")) << complaints;
  EXPECT_TRUE(fs::exists(dir / "north_log.txt"));
  EXPECT_TRUE(fs::exists(dir / "south_log.txt"));
  EXPECT_FALSE(fs::exists(dir / "off_log.txt"));
}

TEST(CommandLine, ASignalDuringThePassesGivesItsExitStatus) {
  // 16 sheets: the passes take long enough for a signal sent when they begin.
  Setting setting("533933 4 4 11");
  struct Case {
    int signal;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {SIGINT, 130, utf8(u8"行]:中断しました\n")},
      {SIGTERM, 143, utf8(u8"行]:SIGTERM で終わりました\n")},
      {SIGHUP, 129, utf8(u8"行]:SIGHUP で終わりました\n")},
  };
  // The extraction pass has begun once a sheet's code is shown after the dialogue.
  const std::string dialogueEnd = utf8(u8"切り出す範囲の中心点の緯度，経度を与えてください。\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    const fs::path dir = setting.workDir("signal" + std::to_string(c.signal));
    const Ran ran = setting.run(dir, {"--medium", setting.medium.string(), "--center", "35.75,139.625", "--output", "area"},
                                [&](pid_t pid, const fs::path& out) {
                                  for (int waited = 0; waited < 60000; ++waited) {
                                    const std::string shown = readFile(out);
                                    const size_t at = shown.find(dialogueEnd);
                                    if (at != std::string::npos && shown.size() > at + dialogueEnd.size() + 6) break;
                                    const timespec pause{0, 1000000};
                                    nanosleep(&pause, nullptr);
                                  }
                                  kill(pid, c.signal);
                                });
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_TRUE(ran.err.ends_with(c.said)) << ran.err;
    // Stopped in a pass (location 2xx to 4xx), before the run log.
    EXPECT_TRUE(ran.err.starts_with("mesh50txt [2") || ran.err.starts_with("mesh50txt [3") ||
                ran.err.starts_with("mesh50txt [4"))
        << ran.err;
    if (c.signal == SIGINT) {
      // The interruption report, without a key request: nothing is awaited.
      EXPECT_TRUE(ran.out.ends_with(utf8(u8"行] \r\n"))) << ran.out;
      EXPECT_NE(ran.out.find(utf8(u8"\r\n中断しました mesh50txt[")), std::string::npos);
      EXPECT_EQ(ran.out.find(utf8(u8"任意のキー")), std::string::npos);
    }
    // Nothing of its own is left, not even a hidden file, and so nothing
    // stands in the way of the same run again.
    EXPECT_TRUE(entriesOf(dir).empty());
    const Ran again = setting.run(dir, {"-q", "-m", setting.medium.string(), "-c", "35.75,139.625", "-o", "area"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(entriesOf(dir).size(), 2u);
    EXPECT_TRUE(fs::exists(dir / "area_log.txt"));
  }
}

}  // namespace
