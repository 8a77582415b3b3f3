#pragma once
// The real program run from a test: in a directory of its own choosing, its
// standard input and output on pipes (standard error with the output, where a
// sanitizer would report), under limits that make real faults happen, and as
// an unprivileged user where the test runs as root. Also what the tests of
// faults and signals share: scratch directories, files, media.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesh::e2e {

namespace fs = std::filesystem;

/// UTF-8 bytes of a u8 literal (plain literals are compiled to CP932).
inline std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// A fresh directory under the temporary directory, removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

/// make_medium into `dir`; true when it worked.
inline bool makeMedium(const fs::path& dir, const std::string& arguments) {
  const std::string command = std::string(TOOLS_DIR) + "/make_medium " + dir.string() + " " + arguments + " > /dev/null";
  return std::system(command.c_str()) == 0;
}

/// How the program is started.
struct Limits {
  rlim_t fileSize = RLIM_INFINITY;  ///< RLIMIT_FSIZE
  rlim_t openFiles = 0;             ///< RLIMIT_NOFILE, 0: unchanged
  bool unprivileged = false;        ///< as the user nobody (65534) when the test runs as root
};

/// This process's environment with LC_ALL=C.UTF-8 and TERM=`term` (unset for
/// nullptr), for a child started with execle: what a terminal shows must not
/// depend on where the tests run. Made before the fork: the tests fork from threads.
struct ChildEnvironment {
  std::vector<std::string> variables;
  std::vector<char*> pointers;
  explicit ChildEnvironment(const char* term = "xterm") {
    for (char** variable = environ; *variable; ++variable) {
      const std::string_view setting(*variable);
      if (!setting.starts_with("LC_ALL=") && !setting.starts_with("TERM=")) variables.emplace_back(setting);
    }
    variables.emplace_back("LC_ALL=C.UTF-8");
    if (term) variables.emplace_back(std::string("TERM=") + term);
    for (std::string& variable : variables) pointers.push_back(variable.data());
    pointers.push_back(nullptr);
  }
};

/// Sheet names that would take a terminal over if their bytes reached it: the
/// alternate screen, a window title, clearing, a hidden cursor with mouse
/// reporting, a bell, a delete. Each sheet of the medium's catalogue gets one.
inline void giveSheetsHostileNames(const fs::path& medium) {
  static const char* const names[] = {"\x1b[?1049h", "\x1b]0;owned\x07", "\x1b[2J\x1b[H",
                                      "\x1b[?25l\x1b[?1000h\x7f"};
  const std::string catalogue = readFile(medium / "zumei.csv");
  std::string renamed;
  size_t record = 0;
  for (size_t at = 0, end; (end = catalogue.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string code = catalogue.substr(at, catalogue.find(',', at) - at);
    renamed += code + "," + names[record++ % std::size(names)] + "\r\n";
  }
  writeFile(medium / "zumei.csv", renamed);
}

/// The program running in `dir` with pipes on its standard input and output.

struct Program {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string output;

  Program(const fs::path& dir, const Limits& limits = {}) {
    // Everything the child needs is made before the fork: tests fork from threads.
    const ChildEnvironment environment;
    int input[2], result[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(result[1], STDOUT_FILENO);
      dup2(result[1], STDERR_FILENO);
      close_range(3, ~0U, 0);  // nothing of the test's own reaches the program
      // The dispositions and the mask the program finds are the ordinary ones.
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (limits.unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      }
      const rlimit size{limits.fileSize, limits.fileSize};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(124);
      if (limits.openFiles != 0) {
        const rlimit files{limits.openFiles, limits.openFiles};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(123);
      }
      execle(MESH50TXT_BIN, MESH50TXT_BIN, static_cast<char*>(nullptr), environment.pointers.data());
      _exit(127);
    }
    close(input[0]);
    close(result[1]);
    in = input[1];
    out = result[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    closeInput();
    if (out >= 0) close(out);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// Types `bytes`; false when the program no longer reads (it has ended).
  bool type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t put = write(in, bytes.data(), bytes.size());
      if (put < 0) return false;
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
  }
  void closeInput() {
    if (in >= 0) close(in);
    in = -1;
  }

  /// Takes what the program has written within `milliseconds`; false at the end of its output.
  bool readSome(int milliseconds) {
    pollfd ready{out, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return true;
    char block[65536];
    ssize_t got = read(out, block, sizeof block);
    if (got <= 0) return false;
    output.append(block, static_cast<size_t>(got));
    return true;
  }
  /// Reads until the output ends (at most `seconds`); false on a time-out.
  bool readToEnd(int seconds = 120) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      if (!readSome(1000)) return true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec > seconds) return false;
    }
  }
  /// The exit status once the program has ended; -1 when a signal ended it.
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

/// One whole run with its answers typed ahead: the exit status and the console.
struct RunResult {
  int status = -1;
  std::string console;
};
inline RunResult runProgram(const fs::path& dir, std::string_view answers, const Limits& limits = {}) {
  Program program(dir, limits);
  signal(SIGPIPE, SIG_IGN);  // a program that has ended reads no more answers
  program.type(answers);
  program.closeInput();
  RunResult result;
  if (!program.readToEnd()) return result;
  result.status = program.wait();
  result.console = std::move(program.output);
  return result;
}

/// The code of the error report on the console ("mesh50txt [n行]:エラー[code]"), 0 when none.
inline int errorCode(std::string_view console) {
  const std::string mark = utf8(u8"行]:エラー[");
  size_t at = console.find(mark);
  if (at == std::string_view::npos) return 0;
  return std::atoi(std::string(console.substr(at + mark.size(), 4)).c_str());
}

/// The answers of a whole run: the medium, the centre, the output name, Enter at the end (or as the key).
inline std::string answers(const std::string& medium, double lat, double lon, const std::string& name) {
  char centre[96];
  std::snprintf(centre, sizeof centre, "%.10f\n%.10f\n", lat, lon);
  return medium + "\n" + centre + name + "\n\n";
}

}  // namespace mesh::e2e
