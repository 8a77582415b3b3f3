#include "platform/posix_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace mesh {
namespace {

namespace fs = std::filesystem;

class PosixFilesInDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mesh_posix_files.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    previous_ = fs::current_path();
    fs::current_path(pattern);
    dir_ = fs::current_path();  // as the system resolves it
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path previous_;
};

TEST_F(PosixFilesInDirectory, FullPathsOfOneFileAgree) {
  fs::create_directory("sub");
  fs::create_directory_symlink("sub", "alias");
  const std::string expected = (dir_ / "sub" / "f.tmp").string();
  for (const char* name : {"sub/f.tmp", "./sub//f.tmp", "sub/../sub/f.tmp", "alias/f.tmp"}) {
    SCOPED_TRACE(name);
    std::string full;
    ASSERT_EQ(fullPathOf(name, full), 0);  // the file itself need not exist
    EXPECT_EQ(full, expected);
  }
  std::string full;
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
  EXPECT_EQ(readFileAt(fd, 1, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "ello");
  EXPECT_EQ(closeFile(fd), 0);

  EXPECT_EQ(openExistingFile(".", fd, size), EISDIR);
  EXPECT_EQ(pathStatus("f.tmp"), 0);
  EXPECT_EQ(removeFile("f.tmp"), 0);
  EXPECT_EQ(pathStatus("f.tmp"), ENOENT);
  EXPECT_EQ(removeFile("f.tmp"), ENOENT);
}

}  // namespace
}  // namespace mesh
