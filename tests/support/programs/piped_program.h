#pragma once
// The real program with its standard input and output on pipes (standard
// error with the output, where a sanitizer would report), and a whole run
// with its answers typed ahead.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "child_process.h"
#include "scratch_dir.h"

namespace mesh::support {

/// The program running in `dir` (a scratch directory of its own when none is
/// given); `outputFile`: a file for its standard output instead of the pipe.
struct PipedProgram {
  pid_t pid = -1;
  int in = -1;   ///< its standard input
  int out = -1;  ///< its standard output and error
  std::string output;
  std::unique_ptr<ScratchDir> ownDir;

  explicit PipedProgram(const fs::path& dir = {}, const Limits& limits = {}, const char* outputFile = nullptr) {
    if (dir.empty()) ownDir = std::make_unique<ScratchDir>("mesh50txt-piped");
    const ChildEnvironment environment;
    int input[2], result[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) std::abort();
    const int file = outputFile ? open(outputFile, O_WRONLY | O_CLOEXEC) : -1;
    if (outputFile && file < 0) std::abort();
    ChildStreams streams{input[0], outputFile ? file : result[1], result[1]};
    pid = startChild(dir.empty() ? ownDir->path() : dir, limits, streams, environment);
    close(input[0]);
    close(result[1]);
    if (file >= 0) close(file);
    in = input[1];
    out = result[0];
  }
  ~PipedProgram() {
    killChild(pid);
    closeInput();
    closeOutput();
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  /// Types `bytes`; false when the program no longer reads (it has ended).
  bool type(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = write(in, bytes.data(), bytes.size());
      if (put < 0) return false;
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
  }
  void closeInput() {
    if (in >= 0) close(in);
    in = -1;
  }
  /// The reader goes away: the program's next write fails with EPIPE.
  void closeOutput() {
    if (out >= 0) close(out);
    out = -1;
  }

  /// Takes what the program has written within `milliseconds`; false at the end of its output.
  bool readSome(int milliseconds) { return readSomeInto(out, output, milliseconds); }
  /// Reads until `text` has been shown (true), the output ends or `milliseconds` pass.
  bool readUntil(std::string_view text, int milliseconds = 20000) {
    return readUntilShown(out, output, text, milliseconds);
  }
  /// Reads until the output ends (at most `seconds`); false on a time-out.
  bool readToEnd(int seconds = 120) { return readToEndOf(out, output, seconds); }
  /// The exit status once the program has ended; -1 when a signal ended it.
  int wait() { return waitForEnd(pid); }
  /// The exit status, reading the output meanwhile; -1 when the program did
  /// not end by itself within `milliseconds`.
  int exitStatus(int milliseconds = 20000) { return waitReading(pid, out, output, milliseconds); }
};

/// One whole run with its answers typed ahead: the exit status and the console.
struct RunResult {
  int status = -1;
  std::string console;
};
inline RunResult runProgram(const fs::path& dir, std::string_view answers, const Limits& limits = {}) {
  PipedProgram program(dir, limits);
  signal(SIGPIPE, SIG_IGN);  // a program that has ended reads no more answers
  program.type(answers);
  program.closeInput();
  RunResult result;
  if (!program.readToEnd()) return result;
  result.status = program.wait();
  result.console = std::move(program.output);
  return result;
}

}  // namespace mesh::support
