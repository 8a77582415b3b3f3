// Real faults under the real program, no mocks: writes that fail at many byte
// offsets of each output file (a file size limit stands for a full disk), too
// few file descriptors, an output directory without write permission, sheets
// and catalogues cut short, missing sheets. Each run must stop with its
// numbered error, exit 0, and leave every byte written before the fault.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nobody_place.h"
#include "parallel_trials.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "sheet_writer.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

constexpr double kLatStep = 0.00041666667675599456;
constexpr double kLonStep = 0.0006250000442378223;

/// Sheet 533946 covers 35.6667 to 35.75 north and 139.75 to 139.875 east.
constexpr double kNorth = 35.75, kMiddleLat = 35.75 - 100 * kLatStep, kWest = 139.75;

/// A medium of sheet 533946 alone, "-9999" everywhere but at `values` (row, column).
void writeSheet533946(const fs::path& root, const std::string& catalogue,
                      const std::map<std::pair<int, int>, std::string>& values) {
  writeMedium(root, catalogue, {{"533946", sheetFile("533946", values)}});
}

/// What one run left: its status, its error and its files.
struct Outcome {
  int status = -1;
  int error = 0;
  std::string console;
  std::map<std::string, std::string> files;
  /// A file's bytes; "(none)" when the run left no such file.
  std::string file(const std::string& name) const {
    auto at = files.find(name);
    return at == files.end() ? "(none)" : at->second;
  }
};

Outcome runIn(const fs::path& dir, const std::string& typed, const Limits& limits = {}) {
  RunResult result = runProgram(dir, typed, limits);
  Outcome outcome;
  outcome.status = result.status;
  outcome.error = errorCode(result.console);
  outcome.console = std::move(result.console);
  outcome.files = filesOf(dir);
  return outcome;
}

/// A medium, the answers for it, and what an uninterrupted run writes.
class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scratch_ = new ScratchDir("faults"); }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  /// The files of an uninterrupted run in a new directory; the point list
  /// comes from a second run that stops at the grid file, which exists already.
  std::map<std::string, std::string> reference(const std::string& typed) {
    const fs::path whole = newDir(), stopped = newDir();
    Outcome done = runIn(whole, typed);
    EXPECT_EQ(done.error, 0) << done.console;
    writeFile(stopped / "area.txt", "");
    Outcome early = runIn(stopped, typed);
    EXPECT_EQ(early.error, 64) << early.console;
    done.files["area.tmp"] = early.files["area.tmp"];
    return done.files;
  }

  static fs::path newDir() {
    static std::atomic<int> count{0};
    fs::path dir = scratch_->path() / ("run" + std::to_string(count++));
    fs::create_directories(dir);
    return dir;
  }
  static ScratchDir* scratch_;
};
ScratchDir* Faults::scratch_ = nullptr;

/// Offsets to cut a file of `size` bytes at: the first few, those around the
/// given places, the last few, and `random` more, all below `size`.
std::vector<size_t> offsets(size_t from, size_t size, std::initializer_list<size_t> around, size_t random) {
  std::set<size_t> chosen;
  for (size_t k = from; k < from + 4; ++k) chosen.insert(k);
  for (size_t place : around)
    for (size_t k = place - std::min<size_t>(place, 1); k <= place + 1; ++k) chosen.insert(k);
  for (size_t k = size - std::min<size_t>(size, 3); k < size; ++k) chosen.insert(k);
  std::mt19937 generator(size);
  std::uniform_int_distribution<size_t> pick(from, size - 1);
  while (chosen.size() < random + 4 + 3 * around.size() + 3) chosen.insert(pick(generator));
  std::vector<size_t> result;
  for (size_t k : chosen)
    if (k >= from && k < size) result.push_back(k);
  return result;
}

/// A run under a file size limit of `limit` bytes.
struct SizeTrial {
  size_t limit;
  Outcome outcome;
};
/// The program run once under each of the limits, side by side.
std::vector<SizeTrial> underFileSizeLimits(const std::vector<size_t>& limits, const std::string& typed,
                                           const std::function<fs::path()>& newDir) {
  std::vector<SizeTrial> trials(limits.size());
  std::vector<fs::path> dirs;
  for (size_t i = 0; i < limits.size(); ++i) dirs.push_back(newDir());
  runTrials(limits.size(), [&](size_t i) {
    Limits limit;
    limit.fileSize = limits[i];
    trials[i] = SizeTrial{limits[i], runIn(dirs[i], typed, limit)};
  });
  return trials;
}

TEST_F(Faults, WriteFailsAtManyOffsetsOfThePointList) {
  // All 200 rows of the sheet, columns 1 to 10: 2000 points.
  const fs::path medium = scratch_->path() / "dense";
  ASSERT_TRUE(makeMedium(medium, "533946 1 1 3 --sea 0"));
  const std::string typed = answers(medium.string(), kMiddleLat, kWest + (9.5 - 280) * kLonStep, "area");
  auto expected = reference(typed);
  const std::string& list = expected["area.tmp"];
  ASSERT_EQ(list.size(), 2000u * 39 + 1);

  const auto limits = offsets(0, list.size() - 1, {39, 64 * 1024}, 150);
  for (const SizeTrial& trial : underFileSizeLimits(limits, typed, newDir)) {
    SCOPED_TRACE("limit " + std::to_string(trial.limit));
    const Outcome& run = trial.outcome;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, 67) << run.console;
    ASSERT_EQ(run.files.count("area.tmp"), 1u);
    EXPECT_TRUE(run.files.at("area.tmp") == list.substr(0, trial.limit)) << "holds " << run.files.at("area.tmp").size();
    EXPECT_EQ(run.files.size(), 1u);
  }
  // Room for every byte but the end-of-file mark: the mark's own failure is
  // ignored, the run goes on and ends normally.
  Limits lastByte;
  lastByte.fileSize = list.size() - 1;
  const Outcome run = runIn(newDir(), typed, lastByte);
  EXPECT_EQ(run.error, 0) << run.console;
  EXPECT_EQ(run.files.count("area.tmp"), 0u);
  EXPECT_EQ(run.file("area.txt"), expected["area.txt"]);
  std::printf("point list: a write failed at %zu offsets, and at its end-of-file mark\n", limits.size());
}

TEST_F(Faults, WriteFailsAtManyOffsetsOfTheGridFile) {
  // Two points, at the sheet's north-west and south-east corners: a point list
  // of 79 bytes and a grid of 200 x 200 cells.
  const fs::path medium = scratch_->path() / "sparse";
  writeSheet533946(medium, "533946,sparse\r\n", {{{1, 1}, " 1234"}, {{200, 200}, "  -12"}});
  const std::string typed = answers(medium.string(), kMiddleLat, kWest + 100 * kLonStep, "area");
  auto expected = reference(typed);
  const std::string& list = expected["area.tmp"];
  const std::string& grid = expected["area.txt"];
  ASSERT_EQ(list.size(), 79u);
  ASSERT_GT(grid.size(), 80000u);

  const auto limits = offsets(list.size(), grid.size() - 1, {401, 64 * 1024}, 150);
  for (const SizeTrial& trial : underFileSizeLimits(limits, typed, newDir)) {
    SCOPED_TRACE("limit " + std::to_string(trial.limit));
    const Outcome& run = trial.outcome;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, 67) << run.console;
    ASSERT_EQ(run.files.count("area.txt"), 1u);
    EXPECT_TRUE(run.files.at("area.txt") == grid.substr(0, trial.limit)) << "holds " << run.files.at("area.txt").size();
    EXPECT_EQ(run.file("area.tmp"), list);  // the grid pass stopped before deleting it
    EXPECT_EQ(run.files.size(), 2u);
  }
  Limits lastByte;
  lastByte.fileSize = grid.size() - 1;
  const Outcome run = runIn(newDir(), typed, lastByte);
  EXPECT_EQ(run.error, 0) << run.console;
  EXPECT_EQ(run.file("area.txt"), grid.substr(0, grid.size() - 1));
  EXPECT_EQ(run.file("area_log.txt"), expected["area_log.txt"]);
  std::printf("grid file: a write failed at %zu offsets, and at its end-of-file mark\n", limits.size());
}

TEST_F(Faults, WriteFailsAtEveryOffsetOfTheRunLog) {
  // One point: a point list of 40 bytes, a grid file of one cell.
  const fs::path medium = scratch_->path() / "single";
  writeSheet533946(medium, "533946,single\r\n", {{{100, 100}, " 1234"}});
  const std::string typed = answers(medium.string(), kMiddleLat, kWest + 100 * kLonStep, "area");
  auto expected = reference(typed);
  const std::string& log = expected["area_log.txt"];
  ASSERT_EQ(expected["area.tmp"].size(), 40u);
  ASSERT_EQ(expected["area.txt"], "123.4\r\n\x1A");

  // Every offset the point list leaves room for, up to the log's last byte.
  // A log exists only once complete: the run removes the one it began.
  std::vector<size_t> limits;
  for (size_t k = expected["area.tmp"].size(); k + 1 < log.size(); ++k) limits.push_back(k);
  for (const SizeTrial& trial : underFileSizeLimits(limits, typed, newDir)) {
    SCOPED_TRACE("limit " + std::to_string(trial.limit));
    const Outcome& run = trial.outcome;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, 67) << run.console;
    EXPECT_EQ(run.files.count("area_log.txt"), 0u);
    EXPECT_EQ(run.file("area.txt"), expected["area.txt"]);
    EXPECT_EQ(run.files.count("area.tmp"), 0u);
  }
  std::printf("run log: a write failed at %zu offsets\n", limits.size());
}

TEST_F(Faults, TooFewFileDescriptorsForTheChannels) {
  // Standard input, output and error take three: the catalogue, the point list
  // and the sheet need three more, all open at once.
  const fs::path medium = scratch_->path() / "descriptors";
  ASSERT_TRUE(makeMedium(medium, "533946 1 1 4"));
  const std::string typed = answers(medium.string(), kMiddleLat, kWest + (9.5 - 280) * kLonStep, "area");
  struct Case {
    rlim_t openFiles;
    int error;
    std::string file;  ///< named in the report
    std::set<std::string> left;
  };
  const std::string sheet = medium.string() + "\\data\\5339\\533946.mem";
  // Three would leave the dynamic loader no descriptor, and no program at all.
  const Case cases[] = {{4, 66, "area.tmp", {}},
                        {5, 66, sheet, {"area.tmp"}},
                        {6, 0, "", {"area.txt", "area_log.txt"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("open files " + std::to_string(c.openFiles));
    Limits limit;
    limit.openFiles = c.openFiles;
    const Outcome run = runIn(newDir(), typed, limit);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, c.error) << run.console;
    if (c.error != 0) {
      EXPECT_NE(unwrapped(run.console).find(utf8(u8"開いているファイルが多すぎます：") + c.file), std::string::npos);
    }
    std::set<std::string> left;
    for (const auto& [name, bytes] : run.files) {
      left.insert(name);
      EXPECT_TRUE(bytes.ends_with('\x1A')) << name;
    }
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(Faults, OutputDirectoryWithoutWritePermission) {
  // As an unprivileged user (nobody, when the test runs as root): the medium
  // can be read, the directory cannot be written. All of it lies where that
  // user can reach it, whichever directory the checkout lies in.
  const NobodyPlace& place = nobodyPlace();
  if (!place.whyNot.empty()) GTEST_SKIP() << place.whyNot;
  const fs::path medium = place.path() / "readable";
  ASSERT_TRUE(makeMedium(medium, "533946 1 1 5"));
  openToAll(medium);
  const fs::path dir = place.path() / "unwritable";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const Outcome run = runIn(dir, answers(medium.string(), kMiddleLat, kWest, "area"), place.limits());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, 75) << run.console;
  EXPECT_NE(unwrapped(run.console).find(utf8(u8"アクセスが拒否されました：area.tmp")), std::string::npos) << run.console;
  EXPECT_TRUE(run.files.empty());
}

TEST_F(Faults, SheetCutShortAtManyOffsets) {
  // The window takes every row of the sheet, columns 1 to 10. A sheet cut
  // before its 201st field stops the run with 54 when that field is read; one
  // cut inside its last row is read with that row short, whose missing values
  // are elevation 0, and the run ends normally.
  const fs::path whole = scratch_->path() / "uncut";
  ASSERT_TRUE(makeMedium(whole, "533946 1 1 6 --sea 0"));
  const std::string catalogue = readFile(whole / "zumei.csv");
  const std::string sheet = readFile(whole / "data" / "5339" / "533946.mem");
  std::vector<size_t> recordStart;  // the first byte of each of the 201 records
  for (size_t at = 0; at < sheet.size(); at = sheet.find("\r\n", at) + 2) recordStart.push_back(at);
  ASSERT_EQ(recordStart.size(), 201u);
  const double lon = kWest + (9.5 - 280) * kLonStep;
  auto expected = reference(answers(whole.string(), kMiddleLat, lon, "area"));
  const std::string& list = expected["area.tmp"];

  const auto cuts = offsets(0, sheet.size(),
                            {1009, 1011, recordStart[1] + 9, recordStart[100], recordStart[100] + 30,
                             recordStart[200] - 1, recordStart[200], recordStart[200] + 9},
                            100);
  std::vector<Outcome> runs(cuts.size());
  std::vector<fs::path> dirs;
  for (size_t i = 0; i < cuts.size(); ++i) dirs.push_back(newDir());
  runTrials(cuts.size(), [&](size_t i) {
    const fs::path medium = dirs[i] / "medium";
    writeMedium(medium, catalogue, {{"533946", sheet.substr(0, cuts[i])}});
    runs[i] = runIn(dirs[i], answers(medium.string(), kMiddleLat, lon, "area"));
  });
  for (size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE("cut at " + std::to_string(cuts[i]));
    const Outcome& run = runs[i];
    EXPECT_EQ(run.status, 0);
    // A record counts as read once one of its bytes is left.
    const size_t records = std::count_if(recordStart.begin(), recordStart.end(), [&](size_t s) { return s < cuts[i]; });
    if (records < 201) {
      EXPECT_EQ(run.error, 54) << run.console;
      ASSERT_EQ(run.files.count("area.tmp"), 1u);
      const std::string& written = run.files.at("area.tmp");
      // Ten points for every row read; the rows before the last one read as they stand in the sheet.
      const size_t rows = records > 0 ? records - 1 : 0;
      EXPECT_EQ(written.size(), rows * 10 * 39 + 1);
      const size_t same = rows > 0 ? (rows - 1) * 10 * 39 : 0;
      EXPECT_TRUE(written.compare(0, same, list, 0, same) == 0);
      EXPECT_TRUE(written.ends_with('\x1A'));
    } else {
      EXPECT_EQ(run.error, 0) << run.console;
      EXPECT_TRUE(run.files.count("area.txt") && run.files.count("area_log.txt"));
      // Only the last grid line, the sheet's last row, may differ.
      const std::string& grid = expected["area.txt"];
      const size_t lastLine = grid.rfind("\r\n", grid.size() - 4) + 2;
      EXPECT_TRUE(run.file("area.txt").compare(0, lastLine, grid, 0, lastLine) == 0);
    }
  }
  std::printf("sheet: cut short at %zu offsets\n", cuts.size());
}

TEST_F(Faults, CatalogueCutShort) {
  // "533946,<name>" CR LF: no record left reads no sheet (an empty point list,
  // overflow 6 in the extent pass); a record cut before its name is 54.
  const fs::path whole = scratch_->path() / "catalogue";
  ASSERT_TRUE(makeMedium(whole, "533946 1 1 7"));
  const std::string catalogue = readFile(whole / "zumei.csv");
  std::vector<Outcome> runs(catalogue.size());
  std::vector<fs::path> dirs;
  for (size_t cut = 0; cut < catalogue.size(); ++cut) dirs.push_back(newDir());
  runTrials(catalogue.size(), [&](size_t cut) {
    fs::path medium = dirs[cut] / "medium";
    fs::create_directories(medium);
    fs::copy(whole / "data", medium / "data", fs::copy_options::recursive);
    writeFile(medium / "zumei.csv", catalogue.substr(0, cut));
    runs[cut] = runIn(dirs[cut], answers(medium.string(), kMiddleLat, kWest + (9.5 - 280) * kLonStep, "area"));
  });
  for (size_t cut = 0; cut < catalogue.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(runs[cut].status, 0);
    EXPECT_EQ(runs[cut].error, cut == 0 ? 6 : cut <= 7 ? 54 : 0) << runs[cut].console;
  }
  std::printf("catalogue: cut short at each of its %zu offsets\n", catalogue.size());
}

TEST_F(Faults, MissingSheetOrCatalogue) {
  // Sheets 533946 and 533947, the window on their five northern rows: 1000
  // points each, the western sheet's first.
  const fs::path whole = scratch_->path() / "pair";
  ASSERT_TRUE(makeMedium(whole, "533946 2 1 8 --sea 0"));
  const double lat = kNorth - 4.5 * kLatStep + 280 * kLatStep, lon = 139.875;
  auto expected = reference(answers(whole.string(), lat, lon, "area"));
  const std::string& list = expected["area.tmp"];
  ASSERT_EQ(list.size(), 2000u * 39 + 1);

  struct Case {
    std::string missing;  ///< under the medium
    std::string named;    ///< in the report
    std::string left;     ///< the point list, "-" for none
  };
  const Case cases[] = {
      {"data/5339/533947.mem", "\\data\\5339\\533947.mem", list.substr(0, 1000 * 39) + "\x1A"},
      {"data/5339/533946.mem", "\\data\\5339\\533946.mem", "\x1A"},
      {"zumei.csv", "\\zumei.csv", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    const fs::path dir = newDir();
    fs::copy(whole, dir / "medium", fs::copy_options::recursive);
    fs::remove(dir / "medium" / c.missing);
    const Outcome run = runIn(dir, answers((dir / "medium").string(), lat, lon, "area"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, 63) << run.console;
    EXPECT_NE(unwrapped(run.console).find(utf8(u8"ファイルまたはパスが見つかりません：") + (dir / "medium").string() + c.named),
              std::string::npos)
        << run.console;
    if (c.left == "-") {
      EXPECT_TRUE(run.files.empty());  // no file is created before the catalogue is open
    } else {
      EXPECT_TRUE(run.file("area.tmp") == c.left);
      EXPECT_EQ(run.files.size(), 1u);
    }
  }
}

}  // namespace
