#pragma once
// The real program on a new pseudo-terminal of 80 x 24. The test keeps a
// descriptor of the terminal's slave side, so that it can read the modes
// before the program starts, while it runs and after it has ended.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "child_process.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace mesh::support {

/// The terminal the program is started on.
struct TerminalSetup {
  unsigned short columns = 80;  ///< 0: the terminal reports no size
  const char* term = "xterm";   ///< TERM; nullptr: unset
  fs::path transcript;          ///< standard output goes to this file instead
};

/// The program on a terminal in `dir` (a scratch directory of its own when none
/// is given), started by the path `program` (its argv[0]; the one built when
/// none is given).
struct TerminalProgram {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;
  termios before{};  ///< the modes before the program started
  std::string output;  ///< what the terminal got
  fs::path transcript;
  std::unique_ptr<ScratchDir> ownDir;

  explicit TerminalProgram(const fs::path& dir = {}, const TerminalSetup& setup = {}, const fs::path& program = {})
      : transcript(setup.transcript) {
    if (dir.empty()) ownDir = std::make_unique<ScratchDir>("mesh50txt-terminal");
    const ChildEnvironment environment(setup.term);
    winsize size{static_cast<unsigned short>(setup.columns == 0 ? 0 : 24), setup.columns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    EXPECT_EQ(tcgetattr(slave, &before), 0);
    ChildStreams streams;
    streams.terminal = slave;
    int file = -1;
    if (!transcript.empty()) {
      file = open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      EXPECT_GE(file, 0);
      streams.out = file;
    }
    Limits limits;
    if (!program.empty()) limits.program = program.c_str();
    pid = startChild(dir.empty() ? ownDir->path() : dir, limits, streams, environment);
    if (file >= 0) close(file);
  }
  ~TerminalProgram() {
    killChild(pid);
    closeTerminal();
    close(slave);
  }
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  void type(std::string_view bytes) {
    EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  /// The terminal goes away (its master side), modes and all.
  void closeTerminal() {
    if (master >= 0) close(master);
    master = -1;
  }

  /// Takes what the program shows within `milliseconds`; false once the terminal is gone.
  bool readSome(int milliseconds) { return readSomeInto(master, output, milliseconds); }
  /// What the program has shown: on the terminal, or in the transcript file.
  std::string shown() const { return transcript.empty() ? output : readFile(transcript); }
  /// Reads until `text` has been shown (true), or for up to `milliseconds`; the
  /// terminal is read meanwhile, also when the output goes to a transcript.
  bool readUntil(std::string_view text, int milliseconds = 20000) {
    if (transcript.empty()) return readUntilShown(master, output, text, milliseconds);
    const double limit = now() + milliseconds / 1000.0;
    while (shown().find(text) == std::string::npos) {
      if (now() > limit) return false;
      readSomeInto(master, output, 20);
    }
    return true;
  }
  /// The exit status once the program has ended by itself, -2 while it runs.
  int exited() { return exitedNow(pid); }
  /// Waits for the program to exit, reading its output meanwhile; its exit
  /// status, or -1 when it did not exit by itself within `milliseconds`.
  int exitStatus(int milliseconds = 20000) { return waitReading(pid, master, output, milliseconds); }

  /// Answers a key request: the request drops keys typed before it, so the
  /// key is typed a while after it was shown, and once more if it was lost.
  int acknowledge(std::string_view key = "k") {
    for (int attempt = 0; attempt < 5; ++attempt) {
      usleep(200'000);
      type(key);
      const int status = exitStatus(3000);
      if (status != -1) return status;
    }
    return -1;
  }

  termios modesNow() const {
    termios modes{};
    EXPECT_EQ(tcgetattr(slave, &modes), 0);
    return modes;
  }
  /// Whether the program waits for a key or an entry now: it turns the
  /// interrupt key into a key then (no ISIG), after dropping what was typed
  /// before, so that a key typed from then on counts.
  bool awaiting() const {
    termios modes{};
    return tcgetattr(slave, &modes) == 0 && !(modes.c_lflag & ISIG);
  }
  /// Waits (up to five seconds) until the program has set the modes of an awaited entry.
  bool awaitsAnEntry() const {
    for (int i = 0; i < 500; ++i) {
      if (awaiting()) return true;
      usleep(10'000);
    }
    return false;
  }
};

/// Whether two sets of terminal modes are the same, speeds included.
inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace mesh::support
