#include "platform/name_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "scratch_dir.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

TEST(NameLookup, SameNameIgnoringCase) {
  struct Case {
    const char* entry;
    const char* wanted;
    bool shiftJis;
    bool same;
  };
  const Case cases[] = {
      {"zumei.csv", "zumei.csv", false, true},
      {"ZUMEI.CSV", "zumei.csv", false, true},
      {"Zumei.Csv", "zumei.csv", false, true},
      {"ZUMEI.CSV;1", "zumei.csv", false, true},
      {"533946.MEM;12", "533946.mem", false, true},
      {"DATA", "data", false, true},
      {"ZUMEI.CSV;", "zumei.csv", false, false},    // no version after the ";"
      {"ZUMEI.CSV;A", "zumei.csv", false, false},
      {"ZUMEI.CSV;1;1", "zumei.csv", false, false}, // one suffix only
      {"zumei.csv1", "zumei.csv", false, false},
      {"zumei.cs", "zumei.csv", false, false},
      {"zumei_csv", "zumei.csv", false, false},     // '_' is no case of '.'
      {"[", "{", false, false},                     // nor are the neighbours of the letters
      // UTF-8: every byte of a character is above 0x7F, so only ASCII folds.
      {"\xE3\x83\xA1SH.MEM", "\xE3\x83\xA1sh.mem", false, true},
      // Shift_JIS "ア" is 83 41 and "チ" 83 60: a letter after a lead byte is no letter.
      {"\x83\x41.mem", "\x83\x61.mem", true, false},
      {"\x83\x41.MEM", "\x83\x41.mem", true, true},
      {"\x83\x41.mem", "\x83\x61.mem", false, true},  // the same bytes read as single bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.wanted);
    EXPECT_EQ(sameNameIgnoringCase(c.entry, c.wanted, c.shiftJis), c.same);
  }
}

class NameLookupInDirectory : public ::testing::Test {
 protected:
  void touch(const std::string& relative) { support::writeFile(dir_ / relative, relative); }
  FoundPath find(const std::string& relative) { return findIgnoringCase((dir_ / relative).string(), listings_); }
  std::string at(const std::string& relative) const { return (dir_ / relative).string(); }

  support::ScratchDir scratch_{"mesh_name_lookup"};
  const fs::path dir_ = scratch_.path();
  DirectoryListings listings_;
};

TEST_F(NameLookupInDirectory, FindsEachMissingComponentIgnoringCase) {
  touch("DATA/5339/533946.MEM;1");
  touch("DATA/5339/533947.mem");
  touch("ZUMEI.CSV");
  struct Case {
    const char* wanted;
    const char* found;
  };
  const Case cases[] = {
      {"zumei.csv", "ZUMEI.CSV"},
      {"data/5339/533946.mem", "DATA/5339/533946.MEM;1"},
      {"data/5339/533947.mem", "DATA/5339/533947.mem"},
      {"DATA/5339/533947.mem", "DATA/5339/533947.mem"},  // spelled as it is
      {"data//5339/./533947.mem", "DATA/5339/./533947.mem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    FoundPath found = find(c.wanted);
    EXPECT_EQ(found.error, 0);
    EXPECT_EQ(found.path, at(c.found));
    EXPECT_TRUE(found.candidates.empty());
  }
  // The same from a relative path: the path found stays relative.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  FoundPath relative = findIgnoringCase("data/5339/533946.mem", listings_);
  fs::current_path(previous);
  EXPECT_EQ(relative.error, 0);
  EXPECT_EQ(relative.path, "DATA/5339/533946.MEM;1");
}

TEST_F(NameLookupInDirectory, ExactSpellingWinsAndOthersAreNeverGuessed) {
  touch("zumei.csv");
  touch("ZUMEI.CSV");
  FoundPath exact = find("zumei.csv");
  EXPECT_EQ(exact.error, 0);
  EXPECT_EQ(exact.path, at("zumei.csv"));

  fs::remove(dir_ / "zumei.csv");
  touch("Zumei.csv");
  touch("zumei.csv;1");
  FoundPath several = find("zumei.csv");
  EXPECT_EQ(several.error, ENOTUNIQ);
  EXPECT_EQ(several.candidates, (std::vector<std::string>{"ZUMEI.CSV", "Zumei.csv", "zumei.csv;1"}));
  EXPECT_EQ(several.path, at("zumei.csv"));

  // Directories too. (A listing is kept for the run: the directory has changed.)
  listings_ = {};
  touch("data/5339/533946.mem");
  touch("Data/5339/533946.mem");
  FoundPath directory = find("DATA/5339/533946.mem");
  EXPECT_EQ(directory.error, ENOTUNIQ);
  EXPECT_EQ(directory.candidates, (std::vector<std::string>{"Data", "data"}));
  EXPECT_EQ(directory.path, at("DATA/5339/533946.mem"));
}

TEST_F(NameLookupInDirectory, MissingNameGivesWhatWasFoundAndTheRestAsSpelled) {
  touch("DATA/5339/533946.MEM");
  FoundPath sheet = find("data/5339/533957.mem");
  EXPECT_EQ(sheet.error, ENOENT);
  EXPECT_EQ(sheet.path, at("DATA/5339/533957.mem"));
  FoundPath directory = find("data/5340/534000.mem");
  EXPECT_EQ(directory.error, ENOENT);
  EXPECT_EQ(directory.path, at("DATA/5340/534000.mem"));
  // Another failure on the way than a missing name ends the lookup there.
  FoundPath throughFile = find("data/5339/533946.mem/x");
  EXPECT_EQ(throughFile.error, ENOTDIR);
  EXPECT_EQ(throughFile.path, at("DATA/5339/533946.MEM/x"));
}

TEST_F(NameLookupInDirectory, DirectoryThatCannotBeListedHidesOtherSpellings) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists every directory";
  touch("medium/ZUMEI.CSV");
  touch("medium/exact.csv");
  fs::permissions(dir_ / "medium", fs::perms::owner_read, fs::perm_options::remove);
  EXPECT_EQ(find("medium/exact.csv").error, 0);
  FoundPath other = find("medium/zumei.csv");
  EXPECT_EQ(other.error, ENOENT);
  EXPECT_EQ(other.path, at("medium/zumei.csv"));
}

}  // namespace
}  // namespace mesh
