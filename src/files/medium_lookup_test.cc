// Names of files to read, found as the discs' own file system found them;
// names of files to write and delete, exactly as spelled.
#include "files/medium_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channel_dir.h"
#include "test_errors.h"
#include "files/channels.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;
using support::shiftJis;

/// The error `body` raises.
RunError raisedBy(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunError& error) {
    return error;
  }
  return RunError{ErrorCode::None, {}, {}, {}, Hint::None, {}};
}

/// Everything read back from `channel`, which is then closed.
std::string readAll(int channel) {
  std::string bytes;
  for (std::string_view got; !(got = readAt(channel, 4096)).empty();) {
    bytes += got;
    advance(channel, got.size());
  }
  closeChannels({channel});
  return bytes;
}

class MediumLookup : public support::ChannelDirTest {
 protected:
  static void put(const std::string& path, const std::string& bytes) { support::writeFile(path, bytes); }
};

TEST_F(MediumLookup, ReadingFindsOtherSpellingsAndReportsThePathOpened) {
  put("MEDIUM/DATA/5339/533946.MEM;1", "sheet");
  openForReading(1, "medium\\data\\5339\\533946.mem");
  EXPECT_EQ(channelName(1), "medium\\data\\5339\\533946.mem");  // as built, for the console
  EXPECT_EQ(readAll(1), "sheet");

  // A missing sheet beside it: the path as built and as far as it was found.
  RunError missing = raisedBy([] { openForReading(1, "medium\\data\\5339\\533947.mem"); });
  EXPECT_EQ(missing.code, ErrorCode::NotFound);
  EXPECT_EQ(missing.file, "medium\\data\\5339\\533947.mem");
  EXPECT_EQ(missing.opened, "MEDIUM/DATA/5339/533947.mem");
}

TEST_F(MediumLookup, SeveralOtherSpellingsAreError55NamingThem) {
  put("zumei.csv", "exact");
  put("ZUMEI.CSV", "upper");
  openForReading(3, "zumei.csv");
  EXPECT_EQ(readAll(3), "exact");  // the exact spelling wins

  fs::rename("zumei.csv", "Zumei.csv");
  RunError several = raisedBy([] { openForReading(3, "zumei.csv"); });
  EXPECT_EQ(several.code, ErrorCode::BadFileName);
  EXPECT_EQ(several.file, "zumei.csv");
  EXPECT_EQ(several.hint, Hint::SpellingsDiffer);
  EXPECT_EQ(several.hintSubjects, std::vector<std::string>{shiftJis(u8"ZUMEI.CSV、Zumei.csv")});
  EXPECT_EQ(channelName(3), "");
}

TEST_F(MediumLookup, WritingAndDeletingTakeNamesAsSpelled) {
  put("OUT.TXT", "old");
  openForWriting(2, "out.txt");  // a new file beside it, not error 64
  closeChannels({2});
  EXPECT_EQ(fs::file_size("OUT.TXT"), 3u);
  EXPECT_EQ(fs::file_size("out.txt"), 1u);  // its end-of-file mark

  put("MESH.TMP", "list");
  EXPECT_EQ(errorOf([] { deleteFile("mesh.tmp"); }), ErrorCode::NotFound);
  EXPECT_TRUE(fs::exists("MESH.TMP"));
}

}  // namespace
}  // namespace mesh
