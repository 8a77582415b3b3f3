#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "scratch_dir.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

/// The size of what standard output holds now (a regular file).
off_t outputSize() {
  struct stat st {};
  return fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : -1;
}

/// A console write whose status is not the one meant ends the child with `check`.
#define EXPECT_WRITE(bytes, status, check) \
  if (writeConsoleBytes(bytes) != OutputStatus::status) return check

/// What standard output gets, each case in a child of its own: the output's
/// state (what it is, the signal flags, the bytes that wait) lasts a process.
struct OutputCase {
  const char* what;
  std::function<int()> body;  ///< 0, or the number of the check that failed
  std::string file;           ///< what the file on standard output holds afterwards
};

TEST(ConsoleOutput, EveryWriteFindsWhatAWriteOfItsOwnWouldAndNoByteIsLost) {
  support::ScratchDir scratch("mesh_terminal");
  const OutputCase cases[] = {
      {"a close by signal: the next write finds the output gone, the bytes before it all arrive",
       [] {
         installSignalHandlers();
         EXPECT_WRITE("title\r\n", Written, 1);
         EXPECT_WRITE("   1", Written, 2);
         raise(SIGTERM);
         EXPECT_WRITE("   2", Gone, 3);
         writeGatheredConsoleBytes();  // the end of the run
         return 0;
       },
       "title\r\n   1"},
      {"standard error in the same file comes after the console's bytes before it",
       [] {
         EXPECT_WRITE("   1   2", Written, 1);
         if (!writeAll(STDERR_FILENO, "mesh50txt: done\n")) return 2;
         EXPECT_WRITE("\r\n", Written, 3);
         writeGatheredConsoleBytes();
         return 0;
       },
       "   1   2mesh50txt: done\n\r\n"},
      {"under a file size limit each write goes at once, and the one that passes it fails itself",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         const rlimit size{5, 5};
         if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 1;
         EXPECT_WRITE("abc", Written, 2);
         if (outputSize() != 3) return 3;
         EXPECT_WRITE("def", Gone, 4);
         return 0;
       },
       "abcde"},
      {"a pipe whose reader has gone: the very next write finds it gone",
       [] {
         int ends[2];
         if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) return 1;
         installSignalHandlers();  // SIGPIPE ignored: EPIPE
         EXPECT_WRITE("   1", Written, 2);
         close(ends[0]);
         EXPECT_WRITE("   2", Gone, 3);
         return 0;
       },
       ""},
  };
  int n = 0;
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = scratch.path() / ("out" + std::to_string(n++));
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      _exit(c.body());
    }
    close(out);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
    EXPECT_EQ(support::readFile(file), c.file);
  }
}

}  // namespace
}  // namespace mesh
