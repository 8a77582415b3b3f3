/*
 * Exercises the file helpers on a real file system, with short relative names inside a scratch
 * directory. The helpers report through their return value: 0, an errno value such as ENOENT, or
 * kNotRegularFile; results such as a descriptor, a size or a path come back through reference
 * arguments. ASSERT guards the steps whose result later lines need, such as an open descriptor,
 * while EXPECT lets a test go on. Descriptors obtained here are closed by the test that opened
 * them.
 */
#include "platform/posix_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "scratch_dir.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

class PosixFilesInDirectory : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir_ reads the current directory only after
  // scratch_ has been constructed; keep the two in this order.
  support::CurrentScratchDir scratch_{"mesh_posix_files"};
  const fs::path dir_ = fs::current_path();  // as the system resolves it
};

TEST_F(PosixFilesInDirectory, FullPathsOfOneFileAgree) {
  fs::create_directory("sub");
  // Tidying the text of the name cannot turn "alias" into "sub": that spelling agrees with the
  // others only if links in the directory part are resolved.
  fs::create_directory_symlink("sub", "alias");
  const std::string expected = (dir_ / "sub" / "f.tmp").string();
  for (const char* name : {"sub/f.tmp", "./sub//f.tmp", "sub/../sub/f.tmp", "alias/f.tmp"}) {
    SCOPED_TRACE(name);
    std::string full;
    ASSERT_EQ(fullPathOf(name, full), 0);  // the file itself need not exist
    EXPECT_EQ(full, expected);
  }
  std::string full;
  // Only the last component may be absent; a missing directory before it is an error.
  EXPECT_EQ(fullPathOf("missing/f.tmp", full), ENOENT);
  ASSERT_EQ(fullPathOf("/", full), 0);
  EXPECT_EQ(full, "/");
}

TEST_F(PosixFilesInDirectory, CreateReadAndRemove) {
  int fd = -1;
  ASSERT_EQ(createNewFile("f.tmp", fd), 0);
  size_t written = 0;
  EXPECT_EQ(writeFile(fd, "hello", written), 0);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(closeFile(fd), 0);
  EXPECT_EQ(createNewFile("f.tmp", fd), EEXIST);

  int64_t size = 0;
  ASSERT_EQ(openExistingFile("f.tmp", fd, size), 0);
  EXPECT_EQ(size, 5);
  char buffer[8] = {};
  size_t got = 0;
  // Reading from offset 1 of 5 bytes leaves 4, fewer than the 8 asked for: the short read still
  // succeeds, and got tells how much of the buffer counts.
  EXPECT_EQ(readFileAt(fd, 1, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "ello");
  EXPECT_EQ(closeFile(fd), 0);

  EXPECT_EQ(pathStatus("f.tmp"), 0);
  EXPECT_EQ(removeFile("f.tmp"), 0);
  EXPECT_EQ(pathStatus("f.tmp"), ENOENT);
  EXPECT_EQ(removeFile("f.tmp"), ENOENT);
}

TEST_F(PosixFilesInDirectory, OnlyARegularFileOpensForReading) {
  // A FIFO without a writer would hold a plain open for good; the socket is
  // one that open(2) itself refuses; the link is followed.
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket");
  // Binding is what creates the socket's name in the directory, so no listen call is needed.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory("sub");
  fs::create_symlink("fifo", "link");
  for (const char* name : {"fifo", "socket", "sub", ".", "link", "/dev/null", "/dev/zero"}) {
    SCOPED_TRACE(name);
    int fd = -1;
    int64_t size = 0;
    EXPECT_EQ(openExistingFile(name, fd, size), kNotRegularFile);
    // fd starts at -1 for each name, so this shows that a refused open hands out no descriptor.
    EXPECT_EQ(fd, -1);
  }
  close(listener);
  int fd = -1;
  int64_t size = 0;
  EXPECT_EQ(openExistingFile("missing", fd, size), ENOENT);
  fs::create_symlink("f.txt", "to_file");
  { std::FILE* file = std::fopen("f.txt", "w"); std::fputs("abc", file); std::fclose(file); }
  ASSERT_EQ(openExistingFile("to_file", fd, size), 0);
  // The size is that of the target's "abc", not the 5 bytes of the link's own text "f.txt".
  EXPECT_EQ(size, 3);
  EXPECT_EQ(closeFile(fd), 0);
}

TEST_F(PosixFilesInDirectory, RemovesOnlyTheSameFile) {
  int fd = -1;
  ASSERT_EQ(createNewFile("made.txt", fd), 0);
  FileIdentity made;
  ASSERT_EQ(identityOf(fd, made), 0);
  // Another file under the name: it stays.
  fs::rename("made.txt", "moved.txt");
  int other = -1;
  // The renamed file still exists here, so the new one cannot share its identity.
  ASSERT_EQ(createNewFile("made.txt", other), 0);
  EXPECT_EQ(removeSameFile("made.txt", made), ESTALE);
  EXPECT_TRUE(fs::exists("made.txt"));
  EXPECT_EQ(removeSameFile("moved.txt", made), 0);
  EXPECT_FALSE(fs::exists("moved.txt"));
  EXPECT_EQ(removeSameFile("moved.txt", made), ENOENT);
  closeFile(fd);
  closeFile(other);
}

TEST_F(PosixFilesInDirectory, HiddenFilesAreNewAndShort) {
  std::string first, second;
  int a = -1, b = -1;
  ASSERT_EQ(createHiddenFile("", ".txt", first, a), 0);
  ASSERT_EQ(createHiddenFile("", ".txt", second, b), 0);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_TRUE(name.starts_with(".mesh50txt-") && name.ends_with(".txt")) << name;
    // The prefix takes 11 characters and ".txt" 4, which leaves 6 to tell one name from another.
    EXPECT_EQ(name.size(), 21u) << name;
  }
  closeFile(a);
  closeFile(b);
  fs::create_directory("sub");
  ASSERT_EQ(createHiddenFile("sub/", "", first, a), 0);
  EXPECT_TRUE(first.starts_with("sub/.mesh50txt-")) << first;
  closeFile(a);
  EXPECT_EQ(createHiddenFile("missing/", "", first, a), ENOENT);
}

TEST_F(PosixFilesInDirectory, RenamesThatReplaceNothingOrSwap) {
  auto put = [](const char* name, const char* text) {
    std::FILE* file = std::fopen(name, "w");
    std::fputs(text, file);
    std::fclose(file);
  };
  // A file that cannot be opened reads as an empty string, so a comparison fails instead of
  // crashing.
  auto text = [](const char* name) {
    std::FILE* file = std::fopen(name, "r");
    char buffer[32] = {};
    if (file) {
      std::fgets(buffer, sizeof buffer, file);
      std::fclose(file);
    }
    return std::string(buffer);
  };
  put("new", "new");
  put("old", "old");
  fs::create_symlink("nowhere", "dangling");
  // A name that exists, a dangling link as well, is never replaced.
  EXPECT_EQ(renameNoReplace("new", "old"), EEXIST);
  EXPECT_EQ(renameNoReplace("new", "dangling"), EEXIST);
  EXPECT_EQ(text("old"), "old");
  EXPECT_EQ(renameNoReplace("new", "free"), 0);
  EXPECT_FALSE(fs::exists("new"));
  // "free" holds "new" by now; the swap gives that to "old", and the replacing rename below brings
  // "old" its first text back.
  EXPECT_EQ(exchangeNames("free", "old"), 0);
  EXPECT_EQ(text("old"), "new");
  EXPECT_EQ(text("free"), "old");
  EXPECT_EQ(exchangeNames("free", "missing"), ENOENT);
  EXPECT_EQ(renameReplacing("free", "old"), 0);
  EXPECT_EQ(text("old"), "old");
  EXPECT_EQ(nonDirectoryStatus("old"), 0);
  // The link itself is judged: following it would end in ENOENT.
  EXPECT_EQ(nonDirectoryStatus("dangling"), 0);
  fs::create_directory("dir");
  EXPECT_EQ(nonDirectoryStatus("dir"), EISDIR);
  EXPECT_EQ(nonDirectoryStatus("missing"), ENOENT);
  long longest = -1;
  EXPECT_EQ(longestNameIn("", longest), 0);
  EXPECT_GT(longest, 0);
}

}  // namespace
}  // namespace mesh
