#pragma once
// The program with arguments, as a script runs it: its exit status and what
// it wrote on its standard streams.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_files.h"

namespace mesh::support {

/// How a run with arguments ended and what it wrote on its standard streams.
struct Ran {
  int status = -1;  ///< the exit status; -1 when a signal ended it or it did not end in time
  std::string out;
  std::string err;
};

/// `command` in `dir`. Standard input is a pipe that stays open and silent,
/// so a run that waited for an answer or a key would hang (and fail here
/// after two minutes). Standard output and error go to files of `streams`,
/// where `whileRunning` (given the pid and the output file) can watch them.
/// The locale is `locale` (LC_ALL), the limits `limits`.
inline Ran runChild(const fs::path& dir, const fs::path& streams, const ChildArguments& command,
                    const std::function<void(pid_t, const fs::path&)>& whileRunning = {},
                    const Limits& limits = {}, const char* locale = "C.UTF-8") {
  const ChildEnvironment environment("xterm", locale);
  const fs::path out = streams / "stdout", err = streams / "stderr";
  // Emptied before the start: what the watcher reads is this run's.
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int input[2];
  if (outFd < 0 || errFd < 0 || pipe2(input, O_CLOEXEC) != 0) std::abort();
  pid_t pid = startChild(dir, limits, ChildStreams{input[0], outFd, errFd}, environment, &command);
  close(input[0]);
  close(outFd);
  close(errFd);
  if (whileRunning) whileRunning(pid, out);
  Ran ran;
  const double limit = now() + 120;
  while ((ran.status = exitedNow(pid)) == -2 && now() < limit) usleep(1000);
  if (ran.status == -2) {
    killChild(pid);
    ran.status = -1;
  }
  close(input[1]);
  ran.out = readFile(out);
  ran.err = readFile(err);
  return ran;
}

/// mesh50txt `arguments`, run as runChild runs a command.
inline Ran runWith(const fs::path& dir, const fs::path& streams, const std::vector<std::string>& arguments,
                   const std::function<void(pid_t, const fs::path&)>& whileRunning = {}, const Limits& limits = {},
                   const char* locale = "C.UTF-8") {
  return runChild(dir, streams, ChildArguments(arguments), whileRunning, limits, locale);
}

}  // namespace mesh::support
