// The medium's names as real copies of a disc spell them: upper case, with the
// ISO 9660 version ";1", or only DATA in upper case. Each must give the files
// of the same medium in lower case; several spellings and none exact stop the
// run; a medium spelled as the program builds its names is never listed.
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "piped_program.h"
#include "scratch_dir.h"
#include "shell_words.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

/// 2 x 2 sheets, 533935 to 533946, all in data/5339; the centre near their
/// common corner, so that the window takes points of all four.
constexpr const char* kPlan = "533935 2 2 7";
constexpr double kLat = 35.66, kLon = 139.74;

struct Outputs {
  std::string grid;
  std::string log;
};

/// A run in `dir` on dir/medium: its result and the files it wrote.
RunResult runOn(const ScratchDir& dir, Outputs& outputs) {
  RunResult result = runProgram(dir.path(), answers("medium", kLat, kLon, "out"));
  outputs = {readFile(dir / "out.txt"), readFile(dir / "out_log.txt")};
  return result;
}

/// The files of the medium in lower case, made once.
const Outputs& lowerCaseOutputs() {
  static const Outputs outputs = [] {
    ScratchDir dir("medium_names_lower");
    Outputs made;
    if (!makeMedium(dir / "medium", kPlan)) return made;
    runOn(dir, made);
    return made;
  }();
  return outputs;
}

TEST(MediumNames, EverySpellingGivesTheFilesOfTheLowerCaseMedium) {
  const Outputs& lower = lowerCaseOutputs();
  ASSERT_FALSE(lower.grid.empty());
  ASSERT_FALSE(lower.log.empty());
  for (const char* spelling : {"upper", "iso", "upper-data"}) {
    SCOPED_TRACE(spelling);
    ScratchDir dir("medium_names");
    ASSERT_TRUE(makeMedium(dir / "medium", std::string(kPlan) + " --names " + spelling));
    Outputs outputs;
    RunResult result = runOn(dir, outputs);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(errorCode(result.console), 0) << result.console;
    EXPECT_TRUE(outputs.grid == lower.grid) << "the grid files differ";
    EXPECT_EQ(outputs.log, lower.log);
  }
}

TEST(MediumNames, ExactSpellingWinsAndOthersAreNeverGuessed) {
  ScratchDir dir("medium_names_two");
  ASSERT_TRUE(makeMedium(dir / "medium", kPlan));
  const fs::path medium = dir / "medium";
  const std::string catalogue = readFile(medium / "zumei.csv");
  // A catalogue of one sheet far from the window: read, it would stop the run (6).
  writeFile(medium / "ZUMEI.CSV", "684421,far\r\n");
  Outputs outputs;
  RunResult exact = runOn(dir, outputs);
  EXPECT_EQ(errorCode(exact.console), 0) << exact.console;
  EXPECT_TRUE(outputs.grid == lowerCaseOutputs().grid) << "not the exact catalogue's grid";

  for (const char* name : {"out.txt", "out_log.txt"}) fs::remove(dir / name);
  fs::remove(medium / "zumei.csv");
  writeFile(medium / "Zumei.csv", catalogue);
  RunResult several = runOn(dir, outputs);
  EXPECT_EQ(several.status, 0);
  EXPECT_EQ(errorCode(several.console), 55) << several.console;
  EXPECT_NE(several.console.find("ZUMEI.CSV"), std::string::npos) << several.console;
  EXPECT_NE(several.console.find("Zumei.csv"), std::string::npos) << several.console;
  EXPECT_FALSE(fs::exists(dir / "out.tmp"));  // it stopped at the catalogue
}

TEST(MediumNames, MissingSheetIs63NamingThePathAsBuiltAndAsFound) {
  ScratchDir dir("medium_names_missing");
  ASSERT_TRUE(makeMedium(dir / "medium", std::string(kPlan) + " --names iso"));
  fs::remove(dir / "medium/DATA/5339/533946.MEM;1");
  Outputs outputs;
  RunResult result = runOn(dir, outputs);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(errorCode(result.console), 63) << result.console;
  EXPECT_NE(result.console.find("medium\\data\\5339\\533946.mem"), std::string::npos) << result.console;
  EXPECT_NE(result.console.find(utf8(u8"Linux のパス：medium/DATA/5339/533946.mem")), std::string::npos)
      << result.console;
}

/// The openat and getdents64 calls of a whole run under strace, with the
/// paths of their descriptors; empty when strace cannot trace here. (The
/// leak check of a sanitized build cannot run under a tracer.)
std::string tracedRun(const ScratchDir& dir) {
  writeFile(dir / "answers", answers("medium", kLat, kLon, "out"));
  const std::string command = "cd " + shellWord(dir.path()) + " && LC_ALL=C.UTF-8 " +
                              "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
                              "strace -f -y -o trace.txt -e trace=openat,getdents64 " + shellWord(MESH50TXT_BIN) +
                              " < answers > console.txt 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return readFile(dir / "trace.txt");
}

/// How often each directory of the medium was listed (opened as a directory),
/// and whether any of the medium's directories was read as one.
struct Listings {
  std::map<std::string, int> opened;
  bool read = false;
};
Listings listingsOfMedium(const std::string& trace, const fs::path& medium) {
  Listings listings;
  const std::string root = fs::canonical(medium).string();
  forEachLine(trace, [&](std::string_view text) {
    const std::string line(text);
    const size_t at = line.find('<' + root);
    if (at == std::string::npos) return;
    if (line.find("getdents64(") != std::string::npos) listings.read = true;
    if (line.find("O_DIRECTORY") != std::string::npos)
      ++listings.opened[line.substr(at + 1, line.find('>', at) - at - 1)];
  });
  return listings;
}

TEST(MediumNames, NamesSpelledAsBuiltListNoDirectory) {
  if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is missing or cannot trace here (tools/install-deps.sh --tests installs it as root)";
  ScratchDir lower("medium_names_trace");
  ASSERT_TRUE(makeMedium(lower / "medium", kPlan));
  const std::string exact = tracedRun(lower);
  ASSERT_NE(exact.find("openat("), std::string::npos) << "nothing traced";
  EXPECT_EQ(readFile(lower / "out_log.txt"), lowerCaseOutputs().log);
  const Listings none = listingsOfMedium(exact, lower / "medium");
  EXPECT_FALSE(none.read);
  EXPECT_TRUE(none.opened.empty());

  // The same trace sees the listings of a medium in upper case: each directory
  // once, however many sheets it holds.
  ScratchDir upper("medium_names_trace");
  ASSERT_TRUE(makeMedium(upper / "medium", std::string(kPlan) + " --names iso"));
  const Listings listed = listingsOfMedium(tracedRun(upper), upper / "medium");
  EXPECT_TRUE(listed.read);
  const std::string root = fs::canonical(upper / "medium").string();
  EXPECT_EQ(listed.opened, (std::map<std::string, int>{{root, 1}, {root + "/DATA/5339", 1}}));
  EXPECT_EQ(readFile(upper / "out_log.txt"), lowerCaseOutputs().log);
}

}  // namespace
