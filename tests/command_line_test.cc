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
#include <clocale>
#include <locale.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "command_runs.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "shell_words.h"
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
  /// The run under LC_ALL=`locale`.
  Ran runIn(const char* locale, const fs::path& dir, const std::vector<std::string>& arguments) const {
    return runWith(dir, scratch.path(), arguments, {}, {}, locale);
  }
};

/// The locale the Japanese messages are tested under (tools/ja-locale.sh makes it as root).
constexpr const char* kJapanese = "ja_JP.UTF-8";
bool japaneseLocaleThere() {
  locale_t locale = newlocale(LC_ALL_MASK, kJapanese, nullptr);
  if (locale) freelocale(locale);
  return locale != nullptr;
}

/// The lines of `text` (each ending in LF).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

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
    // 0 exactly when the conversion is complete, and then nothing on standard
    // error but the warning of a window the medium's edge cuts.
    EXPECT_EQ(ran.status, logged ? 0 : 1) << ran.err;
    EXPECT_EQ(!ran.err.empty() && ran.err.ends_with('\n'), !logged || ran.err.find("warning") != std::string::npos)
        << ran.err;
    for (const std::string& line : linesOf(ran.err)) {
      EXPECT_TRUE(line.starts_with("mesh50txt: " + name + ": ")) << line;
      if (logged) {
        EXPECT_TRUE(line.starts_with("mesh50txt: " + name + ": warning: the window is cut")) << line;
      }
    }
    complete += logged;
  }
  RecordProperty("complete", complete);
}

TEST(CommandLine, AMissingMediumStopsWithTheWholeReportOnStandardError) {
  Setting setting;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with the transcript");
    const fs::path dir = setting.workDir(quiet ? "quiet" : "loud");
    std::vector<std::string> arguments{"-m", "nowhere", "-c", "35.75,139.875", "-o", "area"};
    if (quiet) arguments.push_back("-q");
    const Ran ran = setting.run(dir, arguments);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(entriesOf(dir).empty());
    // Every line of the report, the hint as well, named after the run.
    EXPECT_EQ(ran.err,
              "mesh50txt: area: mesh50txt [line 201]: error [63]\n"
              "mesh50txt: area: file or path not found: nowhere\\zumei.csv\n"
              "mesh50txt: area: Linux path: nowhere/zumei.csv\n"
              "mesh50txt: area: for the CD drive, answer the directory that holds zumei.csv (or r: and the like)\n");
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

TEST(CommandLine, InAJapaneseLocaleStandardErrorRepeatsTheConsolesReport) {
  if (!japaneseLocaleThere()) GTEST_SKIP() << "no " << kJapanese << " locale (tools/ja-locale.sh makes it as root)";
  Setting setting;
  // A name as given, blank and all, in the locale's UTF-8.
  const std::string name = utf8(u8"標高 mesh");
  const fs::path dir = setting.workDir("japanese");
  const Ran ran = setting.runIn(kJapanese, dir, {"-m", "nowhere", "-c", "35.75,139.875", "-o", name});
  EXPECT_EQ(ran.status, 1);
  std::string report;
  for (const std::string& line : linesOf(ran.err)) {
    ASSERT_TRUE(line.starts_with("mesh50txt: " + name + ": ")) << line;
    report += "\r\n" + line.substr(("mesh50txt: " + name + ": ").size());
  }
  EXPECT_EQ(linesOf(ran.err).size(), 4u) << ran.err;
  // The same lines as the console's report, byte for byte.
  EXPECT_TRUE(ran.out.ends_with(report + "\r\n")) << ran.out << "\n" << ran.err;
  EXPECT_NE(report.find(utf8(u8"mesh50txt [201行]:エラー[63]")), std::string::npos) << report;
}

TEST(CommandLine, NothingFromTheMediumOrTheArgumentsDrivesTheTerminalThroughStandardError) {
  Setting setting;
  // A catalogue line whose code and name hold a title sequence and a clear
  // screen: its sheet is missing, and the error names the path built from it.
  const std::string hostile = "\x1B]0;title\x07\x1B[2J";
  writeFile(setting.medium / "zumei.csv", "53394" + hostile + "6,name" + hostile + "\r\n");
  const fs::path dir = setting.workDir("hostile");
  for (const auto& arguments : {std::vector<std::string>{"-m", setting.medium.string(), "-c", "35.70,139.80", "-o", "area"},
                                std::vector<std::string>{"-m", "m", "-c", "35.70,139.80", "-o", "area", "x" + hostile}}) {
    const Ran ran = setting.run(dir, arguments);
    EXPECT_EQ(ran.status, arguments.size() == 6 ? 1 : 2);
    EXPECT_EQ(ran.err.find('\x1B'), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find('\x07'), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("?]0;title??[2J"), std::string::npos) << ran.err;
    for (const std::string& line : linesOf(ran.err))
      EXPECT_TRUE(line.starts_with("mesh50txt: ") || line.starts_with("Try ")) << line;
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
      EXPECT_TRUE(ran.err.starts_with(std::string("mesh50txt: area: mesh50txt [line 119]: error [64]\n"
                                                  "mesh50txt: area: file already exists: ") + c.present + "\n"))
          << ran.err;
      // And what to do.
      const std::string_view hint = std::string_view(c.present).ends_with(".tmp")
                                        ? "mesh50txt: area: an earlier run of this name was cut short\n"
                                        : "mesh50txt: area: answer another output file name, or move or delete";
      EXPECT_NE(ran.err.find(hint), std::string::npos) << ran.err;
    }
  }
  // A link to nothing is there too: creating the file would fail on it.
  const fs::path dir = setting.workDir("link");
  fs::create_symlink("nothing", dir / "area.txt");
  const Ran ran = setting.run(dir, {"-m", setting.medium.string(), "-c", "35.75,139.875", "-o", "area"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(entriesOf(dir).size(), 1u);
  EXPECT_NE(ran.err.find("error [64]"), std::string::npos) << ran.err;
}

TEST(CommandLine, UsageErrorsSayWhyInTheUsersLanguage) {
  Setting setting;
  const std::string medium = setting.medium.string();
  struct Case {
    std::vector<std::string> arguments;
    std::string english;   ///< part of what standard error says
    std::string japanese;  ///< the same under a Japanese locale
  };
  const std::string comma = utf8(u8"のように一つのコンマで区切ってください");
  const Case cases[] = {
      {{"-m", medium, "-c", "abc", "-o", "area"}, "-c \"abc\": give LAT,LON, parted by one comma",
       utf8(u8"-c「abc」：緯度,経度 ") + comma},
      {{"-m", medium, "-c", "35.7", "-o", "area"}, "give LAT,LON, parted by one comma", comma},
      {{"-m", medium, "-c", "35.7,139.8,1", "-o", "area"}, "give LAT,LON, parted by one comma", comma},
      {{"-m", medium, "-c", "abc,139.8", "-o", "area"}, "the latitude of -c \"abc\": not a number",
       utf8(u8"-c の緯度「abc」：数ではありません")},
      {{"-m", medium, "-c", "35.7,", "-o", "area"}, "the longitude of -c \"\": not a number",
       utf8(u8"-c の経度「」：数ではありません")},
      {{"-m", medium, "-c", "35 7,139.8", "-o", "area"}, "the latitude of -c \"35 7\": a blank inside the number",
       utf8(u8"-c の緯度「35 7」：数の中に空白があります")},
      {{"-m", medium, "-c", "35.7,139:8", "-o", "area"}, ": a number answer holds neither a comma nor a colon",
       utf8(u8"：数の答えにコンマもコロンも入れられません")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "c:\\work\\mesh"},
       "-o \"c:\\work\\mesh\": a comma or a colon only inside double quotes",
       utf8(u8"-o「c:\\work\\mesh」：コンマとコロンは二重引用符の中にだけ入れられます")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "\"mesh\"x"}, ": characters after the closing double quote",
       utf8(u8"：閉じる二重引用符の後に文字があります")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "mesh\tname"}, "the value of -o holds a control character",
       utf8(u8"-o の値に制御文字があります")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", utf8(u8"café")},
       "the value of -o holds a character that Shift_JIS cannot hold",
       utf8(u8"-o の値に Shift_JIS で表せない文字があります")},
      {{"-m", std::string(256, 'm'), "-c", "35.7,139.8", "-o", "area"},
       "the value of -m is longer than 255 bytes (Shift_JIS)", utf8(u8"-m の値が 255 バイト（Shift_JIS）を超えています")},
      {{"-c", "35.7,139.8", "-o", "area"}, "-m MEDIUM is missing", utf8(u8"-m 媒体 がありません")},
      {{"-m", medium, "-o", "area"}, "-c LAT,LON is missing", utf8(u8"-c 緯度,経度 がありません")},
      {{"-m", medium, "-c", "35.7,139.8"}, "-o NAME is missing", utf8(u8"-o 保存ファイル名 がありません")},
      {{"-m", medium, "-m", medium, "-c", "35.7,139.8", "-o", "area"}, "-m is given twice",
       utf8(u8"-m が二度与えられています")},
      {{"-m", medium, "-c", "35.7,139.8", "-o", "area", utf8(u8"余り")}, utf8(u8"extra argument: 余り"),
       utf8(u8"余分な引数です：余り")},
      // What the option parser finds, said here as GNU tools say it.
      {{"--frobnicate"}, "unrecognized option '--frobnicate'", utf8(u8"知らないオプションです：'--frobnicate'")},
      {{"--help=yes"}, "option '--help' doesn't allow an argument", utf8(u8"オプション '--help' は値をとりません")},
      {{"-qx"}, "invalid option -- 'x'", utf8(u8"不正なオプションです -- 'x'")},
      {{"--geotiff", "-xq"}, "invalid option -- 'x'", utf8(u8"不正なオプションです -- 'x'")},
      {{"--quiet=yes"}, "option '--quiet' doesn't allow an argument", utf8(u8"オプション '--quiet' は値をとりません")},
      {{"-m", medium, "-c", "35.7,139.8", "-o"}, "option requires an argument -- 'o'",
       utf8(u8"オプションには値が要ります -- 'o'")},
      {{"-m", medium, "-c", "35.7,139.8", "--output"}, "option '--output' requires an argument",
       utf8(u8"オプション '--output' には値が要ります")},
  };
  const bool japanese = japaneseLocaleThere();
  const fs::path dir = setting.workDir("usage");
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    for (const char* locale : {"C.UTF-8", "C", kJapanese}) {
      if (locale == kJapanese && !japanese) continue;
      SCOPED_TRACE(line + locale);
      const Ran ran = setting.runIn(locale, dir, c.arguments);
      EXPECT_EQ(ran.status, 2);
      EXPECT_TRUE(ran.err.starts_with("mesh50txt: ")) << ran.err;
      EXPECT_NE(ran.err.find(locale == kJapanese ? c.japanese : c.english), std::string::npos) << ran.err;
      EXPECT_TRUE(ran.err.ends_with(locale == kJapanese ? utf8(u8"\nmesh50txt --help で使い方を表示します\n")
                                                       : "\nTry 'mesh50txt --help' for more information.\n"))
          << ran.err;
      EXPECT_EQ(linesOf(ran.err).size(), 2u) << ran.err;
      EXPECT_EQ(ran.out, "");
      EXPECT_TRUE(entriesOf(dir).empty());
    }
  }
  if (!japanese) GTEST_SKIP() << "English only: no " << kJapanese << " locale (tools/ja-locale.sh makes it as root)";
}

TEST(CommandLine, HelpAndVersionInTheUsersLanguage) {
  Setting setting;
  const fs::path dir = setting.workDir("help");
  for (const char* locale : {"C", "C.UTF-8", kJapanese}) {
    if (locale == kJapanese && !japaneseLocaleThere()) continue;
    SCOPED_TRACE(locale);
    const Ran help = setting.runIn(locale, dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"-m, --medium", "-c, --centre", "--center", "-o, --output", "--geotiff", "--overwrite",
                             "-q, --quiet"})
      EXPECT_NE(help.out.find(word), std::string::npos) << word;
    if (locale == kJapanese) {
      EXPECT_TRUE(help.out.starts_with(utf8(u8"使い方：mesh50txt -m 媒体 -c 緯度,経度 -o 保存ファイル名"))) << help.out;
    } else {
      EXPECT_TRUE(help.out.starts_with("Usage: mesh50txt -m MEDIUM -c LAT,LON -o NAME")) << help.out;
      EXPECT_NE(help.out.find("--overwrite         replace an existing set of outputs, only by a complete new one\n"),
                std::string::npos)
          << help.out;
    }
    const Ran version = setting.runIn(locale, dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("mesh50txt ")) << version.out;
  }
  EXPECT_TRUE(entriesOf(dir).empty());
}

TEST(CommandLine, AWriteErrorOnStandardOutputIsStatusOne) {
  Setting setting;
  struct Case {
    const char* redirection;
    const char* said;
  };
  const Case cases[] = {
      {"--help >/dev/full", "mesh50txt: write error: No space left on device\n"},
      {"--version >&-", "mesh50txt: write error: Bad file descriptor\n"},
  };
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    const fs::path err = setting.scratch / "err";
    const std::string command =
        "LC_ALL=C.UTF-8 " + shellWord(MESH50TXT_BIN) + " " + c.redirection + " 2>" + shellWord(err);
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(err), c.said);
  }
}

TEST(CommandLine, MemoryThatRunsOutWhileTheArgumentsAreReadIsAClearMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not start under a small RLIMIT_AS";
#else
  Setting setting;
  const fs::path dir = setting.workDir("memory");
  // Arguments of the largest size one may have: reading each takes memory of its size.
  const std::string big(128 * 1024 - 1, 'm');
  const std::vector<std::string> arguments{"-m", big, "-c", "35.7,139.8", "-o", "area", big, big};
  // From too little to start at all up to enough for the usage error: some
  // limit between runs out while the arguments are read.
  int exhausted = 0, statusTwo = 0;
  for (rlim_t megabytes = 64; megabytes <= 256 * 16 && statusTwo == 0; megabytes += 1) {
    Limits limits;
    limits.addressSpace = megabytes * 1024 * 1024 / 16;  // steps of 64 KiB
    const Ran ran = runWith(dir, setting.scratch.path(), arguments, {}, limits);
    ASSERT_NE(ran.status, -1) << "ended by a signal at " << limits.addressSpace << " bytes: " << ran.err;
    if (ran.status == 2) ++statusTwo;
    if (ran.status == 1) {
      EXPECT_EQ(ran.err, "mesh50txt: memory exhausted\n");
      ++exhausted;
    }
  }
  EXPECT_EQ(statusTwo, 1) << "enough memory was never reached";
  EXPECT_GT(exhausted, 0) << "no limit ran out while the arguments were read";
  EXPECT_TRUE(entriesOf(dir).empty());
#endif
}

TEST(CommandLine, WithQuietTheSpellingsOfError55AreNamedOnStandardError) {
  Setting setting;
  // Two spellings of the catalogue, neither the one the run looks for first.
  fs::rename(setting.medium / "zumei.csv", setting.medium / "Zumei.csv");
  fs::copy_file(setting.medium / "Zumei.csv", setting.medium / "ZUMEI.CSV");
  const fs::path dir = setting.workDir("spellings");
  const Ran ran = setting.run(dir, {"-q", "-m", setting.medium.string(), "-c", "35.70,139.80", "-o", "area"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_NE(ran.err.find("mesh50txt: area: mesh50txt [line 201]: error [55]\n"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("\nmesh50txt: area: several names differ only in case"), std::string::npos) << ran.err;
  const std::vector<std::string> lines = linesOf(ran.err);
  const auto named = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("ZUMEI.CSV") != std::string::npos && line.find("Zumei.csv") != std::string::npos;
  });
  EXPECT_NE(named, lines.end()) << ran.err;
}

/// The value after `label` and its colon in the run log of `name`.
std::string logValue(const fs::path& dir, const std::string& name, const std::string& label) {
  const std::string log = readFile(dir / (name + "_log.txt"));
  size_t at = log.find(label);
  if (at == std::string::npos || (at = log.find(':', at)) == std::string::npos) return {};
  at = log.find_first_not_of(' ', at + 1);
  return log.substr(at, log.find_first_of(" \r", at) - at);
}

TEST(CommandLine, AWindowCutByTheMediumsEdgeIsAWarningAndStillStatusZero) {
  // 4 x 4 sheets, 35.583 to 35.917 N and 139.375 to 139.875 E: a window in the
  // middle lies wholly inside, one near the north-east corner does not.
  Setting setting("533933 4 4 11");
  struct Case {
    const char* name;
    const char* centre;
    bool cut;
  };
  for (const Case& c : {Case{"middle", "35.75,139.625", false}, Case{"corner", "35.85,139.8", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path dir = setting.workDir(c.name);
    const Ran ran = setting.run(dir, {"-q", "-m", setting.medium.string(), "-c", c.centre, "-o", c.name});
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::string rows = logValue(dir, c.name, "Line"), columns = logValue(dir, c.name, "Colum");
    if (!c.cut) {
      EXPECT_EQ(ran.err, "");
      continue;
    }
    // The grid's sides as the run log has them, against those of the whole
    // window, which the middle's run shows: 560 or 561 each.
    const std::string said = "mesh50txt: corner: warning: the window is cut by the edge of the medium: the grid has " +
                             rows + " rows x " + columns + " columns of the full window's 56";
    EXPECT_TRUE(ran.err.starts_with(said)) << ran.err;
    EXPECT_EQ(linesOf(ran.err).size(), 1u) << ran.err;
    EXPECT_LT(std::stoi(rows), 560);
  }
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
      {SIGINT, 130, "]: interrupted\n"},
      {SIGTERM, 143, "]: ended by SIGTERM\n"},
      {SIGHUP, 129, "]: ended by SIGHUP\n"},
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
    // Stopped in a pass (location number 2xx to 4xx), before the run log.
    EXPECT_TRUE(ran.err.starts_with("mesh50txt: area: mesh50txt [line 2") ||
                ran.err.starts_with("mesh50txt: area: mesh50txt [line 3") ||
                ran.err.starts_with("mesh50txt: area: mesh50txt [line 4"))
        << ran.err;
    EXPECT_EQ(linesOf(ran.err).size(), 1u) << ran.err;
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
