#include "files/staging.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "files/channels.h"
#include "memory_device.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

// Whole files, as the test support reads and writes them.
std::string contents(const fs::path& path) { return support::readFile(path); }
void putFile(const fs::path& path, std::string_view bytes) { support::writeFile(path, bytes); }

/// What the directory holds: a file's bytes, a link as "-> target", "(directory)".
std::map<std::string, std::string> entries() {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator("."))
    found[entry.path().filename().string()] = entry.is_symlink()     ? "-> " + fs::read_symlink(entry.path()).string()
                                              : entry.is_directory() ? "(directory)"
                                                                     : contents(entry.path());
  return found;
}

/// The moments of a staged run at which the test steps in.
enum class Moment { PointList, Grid, Log, Placing };

/// A run that stages its outputs as the command line does and writes what
/// the passes write: the point list (read back, then deleted), the grid
/// file, the run log, then puts them in place. `at` runs at each moment.
struct Ended {
  ErrorCode code = ErrorCode::None;
  std::string file;
  RunOutcome::Kind kind = RunOutcome::Kind::Complete;
};
Ended stagedRun(bool overwrite, const std::function<void(Moment)>& at = {}) {
  MemoryConsole console;
  openConsole(memoryDevice(console));
  auto step = [&](Moment moment) {
    if (at) at(moment);
  };
  const RunOutcome outcome = runToOutcome([&] {
    stageOutputs(overwrite);
    openForWriting(2, "a.tmp");
    writeBytes(2, "points\r\n");
    closeChannels({2});
    step(Moment::PointList);
    openForReading(1, "a.tmp");
    EXPECT_EQ(readAt(1, 100), "points\r\n\x1A") << "the staged point list reads back";
    closeChannels({1});
    deleteFile("a.tmp");
    openForWriting(2, "a.txt");
    writeBytes(2, "grid\r\n");
    closeChannels({2});
    step(Moment::Grid);
    openProvisional(2, "a_log.txt");
    writeBytes(2, "log\r\n");
    closeChannels({2});
    step(Moment::Log);
    placeStagedOutputs();
    step(Moment::Placing);
    endRun();
  });
  if (outcome.kind != RunOutcome::Kind::Error) return {ErrorCode::None, {}, outcome.kind};
  return {outcome.error.code, outcome.error.file, outcome.kind};
}

const std::map<std::string, std::string> kNewSet = {{"a.txt", "grid\r\n\x1A"}, {"a_log.txt", "log\r\n\x1A"}};

class Staging : public ::testing::Test {
 protected:
  support::CurrentScratchDir scratch_{"mesh_staging"};
};

TEST_F(Staging, OutputsAppearUnderTheirNamesOnlyWhenPlaced) {
  std::vector<std::string> hidden;
  const Ended ended = stagedRun(false, [&](Moment moment) {
    if (moment != Moment::Log) return;
    // Before: only short hidden names of the program's own, one per output
    // still there (the point list is deleted), each with its output's extension.
    for (const auto& [name, bytes] : entries()) {
      EXPECT_TRUE(name.starts_with(".mesh50txt-")) << name;
      EXPECT_TRUE(name.ends_with(".txt")) << name;
      EXPECT_EQ(name.size(), 21u) << name;
      hidden.push_back(bytes);
    }
  });
  EXPECT_EQ(ended.code, ErrorCode::None);
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(hidden, (std::vector<std::string>{"grid\r\n\x1A", "log\r\n\x1A"}));
  EXPECT_EQ(entries(), kNewSet);
}

TEST_F(Staging, EveryOtherEndLeavesNothing) {
  const std::vector<std::function<void()>> stops = {[] { errorStop(ErrorCode::Overflow); }, [] { interruptRun(); },
                                                    [] { closeRun(); }, [] { stopRun(); }};
  for (Moment moment : {Moment::PointList, Moment::Grid, Moment::Log}) {
    for (size_t stop = 0; stop < stops.size(); ++stop) {
      SCOPED_TRACE("moment " + std::to_string(static_cast<int>(moment)) + ", stop " + std::to_string(stop));
      const Ended ended = stagedRun(false, [&](Moment now) {
        if (now == moment) stops[stop]();
      });
      EXPECT_NE(ended.kind, RunOutcome::Kind::Complete);
      EXPECT_TRUE(entries().empty());
    }
  }
  // And a run with a channel still open when it ends.
  stagedRun(false, [](Moment now) {
    if (now != Moment::Grid) return;
    openForWriting(3, "b.txt");
    writeBytes(3, "half");
    errorStop(ErrorCode::Overflow);
  });
  EXPECT_TRUE(entries().empty());
}

TEST_F(Staging, AFileThatAppearsMeanwhileIsNeverReplaced) {
  // Each output's name taken while the run works: 64 naming it, and nothing of
  // the new set stays, also what was put in place before it.
  for (const char* taken : {"a.txt", "a_log.txt"}) {
    SCOPED_TRACE(taken);
    const Ended ended = stagedRun(false, [&](Moment now) {
      if (now == Moment::Log) putFile(taken, "someone's");
    });
    EXPECT_EQ(ended.code, ErrorCode::AlreadyExists);
    EXPECT_EQ(ended.file, taken);
    EXPECT_EQ(entries(), (std::map<std::string, std::string>{{taken, "someone's"}}));
    fs::remove(taken);
  }
  // A link to nothing counts as taken too, and is left as it is.
  const Ended ended = stagedRun(false, [](Moment now) {
    if (now == Moment::Log) fs::create_symlink("nowhere", "a_log.txt");
  });
  EXPECT_EQ(ended.code, ErrorCode::AlreadyExists);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"a_log.txt", "-> nowhere"}}));
  fs::remove("a_log.txt");
  // Taken before the run creates it: 64 there, as in the dialogue.
  putFile("a.txt", "old");
  EXPECT_EQ(stagedRun(false).code, ErrorCode::AlreadyExists);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"a.txt", "old"}}));
}

TEST_F(Staging, OverwriteReplacesTheOldSetOnlyWithACompleteOne) {
  const std::map<std::string, std::string> old = {
      {"a.tmp", "old points"}, {"a.txt", "old grid"}, {"a_log.txt", "old log"}, {"a.tif", "not an output here"}};
  for (const auto& [name, bytes] : old) putFile(name, bytes);
  // A run that fails leaves the old set as it was.
  EXPECT_EQ(stagedRun(true, [](Moment now) {
              if (now == Moment::Log) errorStop(ErrorCode::Overflow);
            }).code,
            ErrorCode::Overflow);
  EXPECT_EQ(entries(), old);
  // Complete: the new set, and the point list left over by an earlier run is gone.
  EXPECT_EQ(stagedRun(true).code, ErrorCode::None);
  std::map<std::string, std::string> expected = kNewSet;
  expected["a.tif"] = "not an output here";
  EXPECT_EQ(entries(), expected);
}

TEST_F(Staging, OverwriteThatFailsMidwayPutsTheOldFilesBack) {
  // The grid file is swapped in first; the run log's name is a directory,
  // which is never replaced: 64, and the old grid file is back.
  putFile("a.txt", "old grid");
  fs::create_directory("a_log.txt");
  const Ended ended = stagedRun(true);
  EXPECT_EQ(ended.code, ErrorCode::AlreadyExists);
  EXPECT_EQ(ended.file, "a_log.txt");
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"a.txt", "old grid"}, {"a_log.txt", "(directory)"}}));
}

TEST_F(Staging, ALinkAtAnOutputNameIsReplacedAsAName) {
  putFile("target", "someone else's");
  fs::create_symlink("target", "a.txt");
  fs::create_symlink("nowhere", "a_log.txt");
  EXPECT_EQ(stagedRun(true).code, ErrorCode::None);
  std::map<std::string, std::string> expected = kNewSet;
  expected["target"] = "someone else's";
  EXPECT_EQ(entries(), expected);
  EXPECT_FALSE(fs::is_symlink("a.txt"));
}

TEST_F(Staging, ErrorsNameTheFileAsBuiltAndItsFinalPath) {
  // A directory that is not there: 63 for the point list, its own path shown.
  MemoryConsole console;
  openConsole(memoryDevice(console));
  const RunOutcome outcome = runToOutcome([] {
    stageOutputs(false);
    openForWriting(2, "missing\\a.tmp");
  });
  EXPECT_EQ(outcome.error.code, ErrorCode::NotFound);
  EXPECT_EQ(outcome.error.file, "missing\\a.tmp");
  EXPECT_EQ(outcome.error.opened, "missing/a.tmp");
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace mesh
