// New files: never over an existing one, refused before any work where they
// could not be made.
#include "files/new_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "channel_dir.h"
#include "test_errors.h"
#include "files/channels.h"
#include "platform/posix_files.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;

class NewFiles : public support::ChannelDirTest {};

TEST_F(NewFiles, ExistingFileIsNeverReplaced) {
  support::writeFile("grid.txt", "earlier run");
  EXPECT_EQ(errorOf([] { openForWriting(2, "grid.txt"); }), ErrorCode::AlreadyExists);
  EXPECT_EQ(support::readFile("grid.txt"), "earlier run");
  // The channel stayed free.
  openForWriting(2, "other.txt");
  // Frees channel 2 again, so that the link case below fails for the name and not for a channel in
  // use.
  closeChannels({2});
  // A dangling link is an existing name too; nothing is created through it.
  fs::create_symlink("target.txt", "link.txt");
  EXPECT_EQ(errorOf([] { openForWriting(2, "link.txt"); }), ErrorCode::AlreadyExists);
  // fs::exists follows links, so the target is asked for by its own name: it would be there had
  // the open gone through the link.
  EXPECT_FALSE(fs::exists("target.txt"));
}

TEST_F(NewFiles, DirectoryWithoutWritePermissionIs75) {
  fs::create_directory("locked");
  chmod("locked", 0555);
  // Giving up root cannot be taken back, so a child does it and the test process keeps its rights.
  // The error comes back as the child's exit status, which holds 75 since it is below 256; 100
  // tells that the change of user failed.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As root every directory is writable: become nobody first.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // _exit ends the child without running the exit handlers it inherited from the test process.
    _exit(errorNumber(errorOf([] { openForWriting(2, "locked\\out.txt"); })));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 75);
  EXPECT_FALSE(fs::exists("locked/out.txt"));
}

TEST_F(NewFiles, OutputNamesAreRefusedBeforeAnyWork) {
  long longest = 0;
  // The longest name tried below is "g\" plus `fits` plus one byte, longest + 3 in all. A limit of
  // 255 gives 258 and the test runs; 258 would give 261 and skip it.
  if (longestNameIn(".", longest) != 0 || longest == 0 || longest + 3 > 260)
    GTEST_SKIP() << "the file system here tells no name limit below 260 bytes";
  // Exactly at the limit, so a single added byte makes the difference between the accepted and the
  // refused name.
  const std::string fits(static_cast<size_t>(longest), 'n');
  support::writeFile("grid.txt", "earlier run");
  fs::create_symlink("nowhere.txt", "link.txt");
  struct Case {
    const char* what;
    std::function<void()> body;
    ErrorCode code;
  };
  // ErrorCode::None stands for a body that returns without raising. The bodies that use `fits`
  // hold it by reference, which is sound because they run before this test returns.
  const Case cases[] = {
      {"an existing file", [] { refuseExistingFile("grid.txt"); }, ErrorCode::AlreadyExists},
      {"a dangling link", [] { refuseExistingFile("link.txt"); }, ErrorCode::AlreadyExists},
      {"a free name", [] { refuseExistingFile("new.txt"); }, ErrorCode::None},
      {"a missing directory, left to creating", [] { refuseExistingFile("gone\\x.txt"); }, ErrorCode::None},
      {"the name's own error", [] { refuseExistingFile("a?b"); }, ErrorCode::BadFileName},
      {"as long as the directory holds", [&] { refuseUnfitName(fits); }, ErrorCode::None},
      {"a byte longer", [&] { refuseUnfitName(fits + "n"); }, ErrorCode::BadFileName},
      {"longer, in a missing directory: left to creating", [&] { refuseUnfitName("g\\" + fits + "n"); },
       ErrorCode::None},
      {"the name's own error first", [] { refuseUnfitName("ab:x"); }, ErrorCode::InvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(c.body), c.code);
  }
  // Nothing was made on the way.
  EXPECT_EQ(support::entriesOf("."), (std::map<std::string, std::string>{{"grid.txt", "earlier run"},
                                                                         {"link.txt", "(not a file)"}}));
}

}  // namespace
}  // namespace mesh
