#pragma once
// What both runners of the real program share: the environment and the
// limits it is started with, the start itself (in a directory of the test's
// choosing, as an unprivileged user where asked), and reading what it shows
// and waiting for its end. The tests fork from threads, so everything the
// child needs is made before the fork, and the child only makes system calls.
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mesh::support {

namespace fs = std::filesystem;

/// Seconds on the monotonic clock.
inline double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// This process's environment with LC_ALL=`locale` (C.UTF-8 unless told) and
/// no LANGUAGE, for a child started with execle.
struct ChildEnvironment {
  std::vector<std::string> variables;
  std::vector<char*> pointers;
  /// TERM=`term` (unset for nullptr): what a terminal shows must not depend on where the tests run.
  explicit ChildEnvironment(const char* term = "xterm", const char* locale = "C.UTF-8") {
    for (char** variable = environ; *variable; ++variable) {
      const std::string_view setting(*variable);
      if (!setting.starts_with("LC_ALL=") && !setting.starts_with("TERM=") && !setting.starts_with("LANGUAGE="))
        variables.emplace_back(setting);
    }
    variables.emplace_back(std::string("LC_ALL=") + locale);
    if (term) variables.emplace_back(std::string("TERM=") + term);
    for (std::string& variable : variables) pointers.push_back(variable.data());
    pointers.push_back(nullptr);
  }
};

/// The program's command line (its name, then `arguments`), made before the fork.
struct ChildArguments {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  explicit ChildArguments(const std::vector<std::string>& arguments, const char* program = MESH50TXT_BIN) {
    words.emplace_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
  }
};

/// How the program is started.
struct Limits {
  rlim_t fileSize = RLIM_INFINITY;  ///< RLIMIT_FSIZE; RLIM_INFINITY: unchanged
  rlim_t openFiles = 0;             ///< RLIMIT_NOFILE, 0: unchanged
  rlim_t addressSpace = RLIM_INFINITY;  ///< RLIMIT_AS in bytes; RLIM_INFINITY: unchanged
  bool unprivileged = false;        ///< as the user nobody (65534) when the test runs as root
  /// The program file; the one built when none is given. A user that cannot
  /// reach the build tree runs a copy (see nobody_place.h).
  const char* program = nullptr;
};

/// The user the tests drop to when they run as root.
inline constexpr uid_t kNobody = 65534;

/// Where the child's standard streams go: the three descriptors, or a terminal
/// (its slave side) that becomes the child's controlling terminal and all
/// three, but standard output where `out` is given too.
struct ChildStreams {
  int in = -1, out = -1, err = -1;
  int terminal = -1;
};

/// Starts the program in `dir`, without arguments or with `arguments`; the
/// child's pid. The exit statuses 122 to 127 are the child's own: 126, `dir`
/// could not be entered; 127, the program could not be run; 125, the user or
/// the terminal could not be taken on.
inline pid_t startChild(const fs::path& dir, const Limits& limits, const ChildStreams& streams,
                        const ChildEnvironment& environment, const ChildArguments* arguments = nullptr) {
  const char* program = limits.program ? limits.program : MESH50TXT_BIN;
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (streams.terminal >= 0) {
    if (login_tty(dup(streams.terminal)) != 0) _exit(125);
    // Standard output may go to a file, the terminal staying the input.
    if (streams.out >= 0 && dup2(streams.out, STDOUT_FILENO) < 0) _exit(125);
  } else {
    dup2(streams.in, STDIN_FILENO);
    dup2(streams.out, STDOUT_FILENO);
    dup2(streams.err, STDERR_FILENO);
  }
  close_range(3, ~0U, 0);  // nothing of the test's own reaches the program
  // The dispositions and the mask the program finds are the ordinary ones.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (limits.unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  }
  if (limits.fileSize != RLIM_INFINITY) {
    const rlimit size{limits.fileSize, limits.fileSize};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(124);
  }
  if (limits.openFiles != 0) {
    const rlimit files{limits.openFiles, limits.openFiles};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(123);
  }
  if (limits.addressSpace != RLIM_INFINITY) {
    const rlimit space{limits.addressSpace, limits.addressSpace};
    if (setrlimit(RLIMIT_AS, &space) != 0) _exit(122);
  }
  if (arguments) {
    execve(program, arguments->pointers.data(), environment.pointers.data());
  } else {
    execle(program, program, static_cast<char*>(nullptr), environment.pointers.data());
  }
  _exit(127);
}

/// Appends what the child has written on `fd` within `milliseconds`; false at
/// the end of its output.
inline bool readSomeInto(int fd, std::string& output, int milliseconds) {
  if (fd < 0) return false;
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, milliseconds) <= 0) return true;
  char block[65536];
  const ssize_t got = read(fd, block, sizeof block);
  if (got <= 0) return false;
  output.append(block, static_cast<size_t>(got));
  return true;
}

/// Reads until `text` has been shown (true), the output ends or `milliseconds` pass.
inline bool readUntilShown(int fd, std::string& output, std::string_view text, int milliseconds) {
  const double limit = now() + milliseconds / 1000.0;
  while (output.find(text) == std::string::npos) {
    const double left = limit - now();
    if (left <= 0 || !readSomeInto(fd, output, static_cast<int>(left * 1000) + 1)) return false;
  }
  return true;
}

/// Reads until the output ends (true) or `seconds` pass.
inline bool readToEndOf(int fd, std::string& output, int seconds) {
  const double limit = now() + seconds;
  while (readSomeInto(fd, output, 1000))
    if (now() > limit) return false;
  return true;
}

/// The exit status of a child that has ended, -1 when a signal ended it.
inline int exitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

/// The child's exit status once it has ended by itself, -2 while it runs.
inline int exitedNow(pid_t& pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) return -2;
  pid = -1;
  return exitStatusOf(status);
}

/// Waits for the child's end, reading its output meanwhile; its exit status,
/// or -1 when it did not end by itself within `milliseconds`.
inline int waitReading(pid_t& pid, int fd, std::string& output, int milliseconds) {
  const double limit = now() + milliseconds / 1000.0;
  for (;;) {
    const int status = exitedNow(pid);
    if (status != -2) {
      if (fd >= 0) readUntilShown(fd, output, std::string_view("\0never\0", 7), 200);
      return status;
    }
    if (now() > limit) return -1;
    if (fd < 0 || !readSomeInto(fd, output, 50)) usleep(10000);
  }
}

/// Waits as long as it takes; the exit status, -1 when a signal ended the child.
inline int waitForEnd(pid_t& pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  return exitStatusOf(status);
}

/// Ends a child the test has not seen end.
inline void killChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace mesh::support
