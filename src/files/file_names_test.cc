// Names as the passes build them, mapped onto Linux, and refused where they
// cannot be.
#include "files/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "channel_dir.h"
#include "test_errors.h"
#include "files/channels.h"
#include "platform/encoding.h"
#include "platform/posix_files.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;

class FileNames : public support::ChannelDirTest {};

TEST_F(FileNames, NameMapping) {
  const bool sjis = localeIsShiftJis();
  struct Case {
    const char* name;
    const char* utf8;  // the path in a UTF-8 locale
  };
  // Drive numbers count from 0, so 0 is a, 3 is d and 25 is z. "1a:" is neither one letter nor all
  // digits and does not begin with a letter, so its colon stays in the name.
  const Case cases[] = {
      {"r:\\zumei.csv", "/mnt/r/zumei.csv"},
      {"r:foo", "/mnt/r/foo"},
      {"R:\\data\\5339\\533946.mem", "/mnt/r/data/5339/533946.mem"},
      {"r:", "/mnt/r"},
      {"3:", "/mnt/d"},
      {"0:\\x", "/mnt/a/x"},
      {"25:x", "/mnt/z/x"},
      {"1a:x", "1a:x"},
      {"/media/cdrom\\zumei.csv", "/media/cdrom/zumei.csv"},
      {"out\\run.tmp", "out/run.tmp"},
      // ソース.txt and 表\x in Shift_JIS, whose ソ and 表 end in 0x5C, and in UTF-8.
      {"\x83\x5c\x81\x5b\x83\x58.txt", "\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9.txt"},
      {"\x95\x5c\\x", "\xE8\xA1\xA8/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected paths are UTF-8, so in a Shift_JIS locale no row is compared.
    if (sjis) continue;
    EXPECT_EQ(platformPath(c.name), c.utf8);
  }
}

TEST_F(FileNames, BadNames) {
  struct Case {
    std::string name;
    ErrorCode code;
  };
  // Everything before the first colon is the prefix, which is why "dir\r:x" fails like "ab:x". 26
  // and 261 each lie one past their limit, and the explicit length 3 keeps the zero byte in the
  // string.
  const Case cases[] = {
      {"ab:x", ErrorCode::InvalidArgument},
      {"26:x", ErrorCode::InvalidArgument},
      {"dir\\r:x", ErrorCode::InvalidArgument},
      {"a?b", ErrorCode::BadFileName},
      {"a*b", ErrorCode::BadFileName},
      {"", ErrorCode::BadFileName},
      {std::string(261, 'n'), ErrorCode::BadFileName},
      {std::string("a\0b", 3), ErrorCode::BadFileName},
      {"ends in a lead byte \x83", ErrorCode::BadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { platformPath(c.name); }), c.code);
    // Opening a channel for writing has to refuse the name with the same code as the bare mapping.
    EXPECT_EQ(errorOf([&] { openForWriting(2, c.name); }), c.code);
  }
}

TEST_F(FileNames, ShiftJisNameIsCreatedUnderItsOwnName) {
  if (localeIsShiftJis()) GTEST_SKIP() << "names stay Shift_JIS in this locale";
  // ソース.txt, its ソ ending in 0x5C.
  openForWriting(2, "\x83\x5c\x81\x5b\x83\x58.txt");
  writeBytes(2, "ok\r\n");
  closeChannels({2});
  // The 0x1A at the end is not in the bytes written above: it is the end-of-file mark.
  EXPECT_EQ(support::readFile("\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9.txt"), "ok\r\n\x1A");
  EXPECT_FALSE(fs::exists("\xE3\x82\xBD\xE3\x83\xBC\xE3\x82"));  // nothing cut at the 0x5C
  openForReading(1, "\x83\x5c\x81\x5b\x83\x58.txt");
  // Four bytes are asked for, just the text, so the mark stays out of the comparison.
  EXPECT_EQ(readAt(1, 4), "ok\r\n");
}

TEST_F(FileNames, MissingDriveDirectoryIs72) {
  // With a medium mounted there the drive is not missing, and the second open could create a file
  // on it.
  if (directoryStatus("/mnt/r") == 0) GTEST_SKIP() << "/mnt/r exists here";
  EXPECT_EQ(errorOf([] { openForReading(3, "r:\\zumei.csv"); }), ErrorCode::DriveNotReady);
  EXPECT_EQ(errorOf([] { openForWriting(2, "r:out.txt"); }), ErrorCode::DriveNotReady);
}

}  // namespace
}  // namespace mesh
