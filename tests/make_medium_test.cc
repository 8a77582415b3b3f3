// The sample medium generator: a directory that holds a medium already is
// refused and left as it was, so that the sheets of two media never mix
// under one catalogue; an empty one is taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "scratch_dir.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

/// Every file under `dir` with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "(a directory)";
  return files;
}

TEST(MakeMedium, RefusesADirectoryThatHoldsAMedium) {
  ScratchDir scratch("make_medium");
  ASSERT_TRUE(makeMedium(scratch / "made", "533946 1 1 7"));
  fs::create_directories(scratch / "catalogue");
  writeFile(scratch / "catalogue" / "zumei.csv", "533946,name\r\n");
  fs::create_directories(scratch / "sheets" / "data" / "5339");
  ASSERT_TRUE(makeMedium(scratch / "iso", "533946 1 1 7 --names iso"));
  for (const char* held : {"made", "catalogue", "sheets", "iso"}) {
    SCOPED_TRACE(held);
    const std::map<std::string, std::string> before = filesUnder(scratch / held);
    EXPECT_FALSE(makeMedium(scratch / held, "533935 2 2 9"));
    EXPECT_EQ(filesUnder(scratch / held), before);
  }
  // An empty directory holds none.
  fs::create_directories(scratch / "empty");
  EXPECT_TRUE(makeMedium(scratch / "empty", "533946 1 1 7"));
  EXPECT_EQ(readFile(scratch / "empty" / "zumei.csv"), readFile(scratch / "made" / "zumei.csv"));
}

}  // namespace
