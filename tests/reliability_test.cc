// What must hold on hostile media, signals and full disks, under the real
// program: a medium file that is not a file is refused at once; a signal ends
// the run within a second also while the program waits in a system call (an
// open, a write to a pipe that nobody reads); the run log exists only after a
// complete conversion. Real FIFOs, sockets and full pipes; where no real fault
// reaches the call, the preloaded fault_shim fails or holds it.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command_runs.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

void sleepFor(double seconds) {
  const auto nanoseconds = static_cast<long>(seconds * 1e9);
  timespec pause{nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

/// The names of `files` and their sizes, for a failure that is read.
std::string listed(const std::map<std::string, std::string>& files) {
  std::string list;
  for (const auto& [name, bytes] : files) list += name + " (" + std::to_string(bytes.size()) + ") ";
  return list;
}

/// Every file ends in one end-of-file mark, after its last line end.
void expectMarks(const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\x1A');
    if (bytes.size() > 1) {
      EXPECT_EQ(bytes[bytes.size() - 2], '\n');
    }
  }
}

const std::string kInterrupted = utf8(u8"\r\n中断しました mesh50txt[");
const std::string kErrorLine = utf8(u8"]:エラー[");

/// The fault shim's variables for the programs started while it lives (they
/// take this process's environment when they start).
class Shim {
 public:
  explicit Shim(const std::map<std::string, std::string>& variables) : variables_(variables) {
    variables_["LD_PRELOAD"] = FAULT_SHIM;
    // A sanitized program wants its runtime first; the shim comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    variables_["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    for (const auto& [name, value] : variables_) {
      const char* old = std::getenv(name.c_str());
      if (old) saved_[name] = old;
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~Shim() {
    for (const auto& [name, value] : variables_) {
      auto old = saved_.find(name);
      if (old != saved_.end()) setenv(name.c_str(), old->second.c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  Shim(const Shim&) = delete;
  Shim& operator=(const Shim&) = delete;

 private:
  std::map<std::string, std::string> variables_;
  std::map<std::string, std::string> saved_;
};

/// Waits for the program's end at most `seconds`, reading nothing of its
/// output: its exit status, -1 when a signal ended it, -2 when it still runs.
int exitWithin(PipedProgram& program, double seconds) {
  const double limit = now() + seconds;
  for (;;) {
    const int status = exitedNow(program.pid);
    if (status != -2 || now() > limit) return status;
    sleepFor(0.005);
  }
}

/// Whether the program comes to wait in an open(2) within 10 s: the system
/// call it is in, seen twice a while apart.
bool waitsInOpen(pid_t pid) {
  const double limit = now() + 10;
  for (int seen = 0; seen < 2;) {
    if (now() > limit) return false;
    const std::string call = readFile("/proc/" + std::to_string(pid) + "/syscall");
    if (call.starts_with("257 ") || call.starts_with("2 ")) {
      ++seen;
    } else {
      seen = 0;
    }
    sleepFor(0.05);
  }
  return true;
}

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP"; }

/// A medium of one sheet, 533946 (35.6667 to 35.75 N, 139.75 to 139.875 E),
/// and what a complete run on it writes.
class Reliability : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir("reliability");
    medium_ = scratch_->path() / "medium";
    if (!makeMedium(medium_, "533946 1 1 5")) return;
    typed_ = answers(medium_.string(), 35.7085, 139.8128, "area");
    const fs::path whole = newDir();
    runProgram(whole, typed_);
    complete_ = filesOf(whole);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(complete_.count("area_log.txt"), 1u) << "no complete reference run";
    signal(SIGPIPE, SIG_IGN);
  }

  static fs::path newDir() {
    static int count = 0;
    fs::path dir = scratch_->path() / ("run" + std::to_string(count++));
    fs::create_directories(dir);
    return dir;
  }
  /// The command line on the medium (with -q when `quiet`) in a new
  /// directory, the fault shim's variables set to `shim`: how it ended, and
  /// the directory.
  static std::pair<Ran, fs::path> commandLineRun(bool quiet, const std::map<std::string, std::string>& shim) {
    std::vector<std::string> arguments{"-m", medium_.string(), "-c", "35.7085,139.8128", "-o", "area"};
    if (quiet) arguments.push_back("-q");
    const fs::path dir = newDir();
    const Shim set(shim);
    return {runWith(dir, scratch_->path(), arguments), dir};
  }
  /// A copy of the medium in `dir`, and the answers for it.
  static std::string copyMedium(const fs::path& dir) {
    fs::copy(medium_, dir / "medium", fs::copy_options::recursive);
    return answers((dir / "medium").string(), 35.7085, 139.8128, "area");
  }

  static ScratchDir* scratch_;
  static fs::path medium_;
  static std::string typed_;
  static std::map<std::string, std::string> complete_;
};
ScratchDir* Reliability::scratch_ = nullptr;
fs::path Reliability::medium_;
std::string Reliability::typed_;
std::map<std::string, std::string> Reliability::complete_;

TEST_F(Reliability, MediumFileThatIsNotAFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    std::string under;  ///< in the medium
    std::string named;  ///< in the report
    std::function<void(const fs::path&)> make;
    bool pointList;     ///< the point list was begun
  };
  auto fifo = [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
  const Case cases[] = {
      {"catalogue a FIFO", "zumei.csv", "\\zumei.csv", fifo, false},
      {"sheet a FIFO", "data/5339/533946.mem", "\\data\\5339\\533946.mem", fifo, true},
      {"catalogue a socket", "zumei.csv", "\\zumei.csv",
       [](const fs::path& path) {
         // Bound from its directory: a socket's path has little room.
         const fs::path previous = fs::current_path();
         fs::current_path(path.parent_path());
         const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.filename().c_str());
         const int bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
         close(listener);  // the socket's file stays
         fs::current_path(previous);
         ASSERT_EQ(bound, 0);
       },
       false},
      {"sheet a directory", "data/5339/533946.mem", "\\data\\5339\\533946.mem",
       [](const fs::path& path) { fs::create_directory(path); }, true},
      {"sheet a link to a device", "data/5339/533946.mem", "\\data\\5339\\533946.mem",
       [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = newDir();
    const std::string typed = copyMedium(dir);
    fs::remove(dir / "medium" / c.under);
    c.make(dir / "medium" / c.under);
    PipedProgram program(dir);
    program.type(typed);
    program.closeInput();
    ASSERT_TRUE(program.readToEnd(5)) << "no end within 5 s: " << program.output;
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(errorCode(program.output), 75) << program.output;
    EXPECT_NE(unwrapped(program.output).find(utf8(u8"通常のファイルではありません：") + (dir / "medium").string() + c.named),
              std::string::npos)
        << program.output;
    const auto files = filesOf(dir);
    EXPECT_TRUE(files == (c.pointList ? std::map<std::string, std::string>{{"area.tmp", "\x1A"}}
                                      : std::map<std::string, std::string>{}))
        << listed(files);
  }
}

TEST_F(Reliability, SignalEndsABlockedOpen) {
  // The sheet's open waits in a real blocking open (a FIFO without a writer):
  // each signal cuts it short, and the run ends at once, the point list begun
  // with its mark.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalName(signal));
    const fs::path dir = newDir();
    ASSERT_EQ(mkfifo((dir / "hold").c_str(), 0644), 0);
    std::unique_ptr<PipedProgram> program;
    {
      Shim shim({{"MESH_SHIM_FILE", "533946.mem"}, {"MESH_SHIM_HOLD", (dir / "hold").string()}});
      program = std::make_unique<PipedProgram>(dir);
    }
    program->type(typed_);
    program->closeInput();  // the interruption report's key: the end of the input
    ASSERT_TRUE(waitsInOpen(program->pid));
    kill(program->pid, signal);
    const double sent = now();
    const int status = exitWithin(*program, 1.0);
    const double took = now() - sent;
    ASSERT_NE(status, -2) << "still running 1 s after the signal";
    EXPECT_EQ(status, 0);
    std::printf("%s in a blocked open: the run ended after %.3f s\n", signalName(signal), took);
    program->readToEnd(5);
    EXPECT_EQ(program->output.find(kInterrupted) != std::string::npos, signal == SIGINT) << program->output;
    EXPECT_EQ(program->output.find(kErrorLine), std::string::npos) << program->output;
    const auto files = filesOf(dir);
    EXPECT_TRUE(files == (std::map<std::string, std::string>{{"area.tmp", "\x1A"}})) << listed(files);
  }
}

TEST_F(Reliability, SignalEndsABlockedConsoleWrite) {
  // Sixteen sheets show more than the pipe holds once it is cut down to two
  // pages, and nobody reads it: the program waits for room while it extracts.
  const fs::path medium = scratch_->path() / "large";
  ASSERT_TRUE(makeMedium(medium, "533933 4 4 11"));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalName(signal));
    const fs::path dir = newDir();
    PipedProgram program(dir);
    ASSERT_GT(fcntl(program.out, F_SETPIPE_SZ, 8192), 0);
    program.type(answers(medium.string(), 35.75, 139.625, "area"));
    program.closeInput();
    // Full once what it holds stops growing.
    int held = -1;
    for (int same = 0; same < 6;) {
      sleepFor(0.05);
      int inPipe = 0;
      ioctl(program.out, FIONREAD, &inPipe);
      same = inPipe == held && inPipe > 4096 ? same + 1 : 0;
      held = inPipe;
    }
    ASSERT_EQ(exitWithin(program, 0), -2) << "ended without filling the pipe";
    kill(program.pid, signal);
    const double sent = now();
    const int status = exitWithin(program, 1.0);
    const double took = now() - sent;
    ASSERT_NE(status, -2) << "still running 1 s after the signal";
    EXPECT_EQ(status, 0);
    std::printf("%s in a blocked console write: the run ended after %.3f s\n", signalName(signal), took);
    const auto files = filesOf(dir);
    EXPECT_EQ(files.count("area.tmp"), 1u);
    expectMarks(files);
  }
}

TEST_F(Reliability, AQuietRunEndsAtTheTakeInThatFindsTheSignal) {
  // The signal comes as the sheet is opened, in the extraction's steps. The
  // quiet command line looks at its signals alone at a take-in of events; the
  // run with a transcript asks its device, and ends at the take-in that finds
  // an interruption (a SIGTERM it may meet earlier, in a write of its
  // transcript). The quiet run ends at that take-in for either signal.
  const auto ended = [&](bool quiet, int signal) {
    const auto [ran, dir] =
        commandLineRun(quiet, {{"MESH_SHIM_FILE", "533946.mem"}, {"MESH_SHIM_SIGNAL", std::to_string(signal)}});
    EXPECT_EQ(ran.status, 128 + signal) << ran.err;
    EXPECT_EQ(filesOf(dir).count("area_log.txt"), 0u);
    return ran.err;
  };
  const std::string transcripts = ended(false, SIGINT);
  const size_t at = transcripts.find("[line ");
  ASSERT_NE(at, std::string::npos) << transcripts;
  const std::string location = transcripts.substr(at, transcripts.find(']', at) + 1 - at);
  EXPECT_EQ(ended(true, SIGINT), transcripts);
  EXPECT_EQ(ended(true, SIGTERM), "mesh50txt: area: mesh50txt " + location + ": ended by SIGTERM\n");
}

TEST_F(Reliability, AQuietRunMeetsAFaultOfItsFilesAtTheStepARunWithATranscriptDoes) {
  // The quiet command line takes at once the stretches of steps that make no
  // system call; a read or a write of the point list or the grid file that
  // fails still ends it at the step, with the report and the files, of the
  // run that shows its transcript and takes every step on its own. (The
  // command line writes its files under staging names: ".tmp" is the point
  // list, ".txt" the grid file first.)
  struct Fault {
    const char* file;
    const char* variable;
    const char* value;
  };
  const Fault faults[] = {
      {".tmp", "MESH_SHIM_FAIL", "pread:1"},  {".tmp", "MESH_SHIM_FAIL", "pread:2"},
      {".tmp", "MESH_SHIM_FAIL", "pread:4"},  {".tmp", "MESH_SHIM_FAIL", "write:2"},
      {".tmp", "MESH_SHIM_ROOM", "100000"},   {".txt", "MESH_SHIM_FAIL", "write:1"},
      {".txt", "MESH_SHIM_ROOM", "70000"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(fault.file) + " " + fault.variable + "=" + fault.value);
    const auto ended = [&](bool quiet) {
      const auto [ran, dir] = commandLineRun(quiet, {{"MESH_SHIM_FILE", fault.file}, {fault.variable, fault.value}});
      return std::tuple{ran.status, ran.err, filesOf(dir)};
    };
    const auto withTranscript = ended(false);
    EXPECT_NE(std::get<0>(withTranscript), 0) << "no fault met";
    EXPECT_EQ(ended(true), withTranscript);
  }
}

TEST_F(Reliability, SignalAtTheLogsCreationLeavesNoLog) {
  // The signal comes right as the log has been created; the grid file is complete by then.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalName(signal));
    const fs::path dir = newDir();
    std::unique_ptr<PipedProgram> program;
    {
      Shim shim({{"MESH_SHIM_FILE", "area_log.txt"}, {"MESH_SHIM_SIGNAL", std::to_string(signal)}});
      program = std::make_unique<PipedProgram>(dir);
    }
    program->type(typed_);
    program->closeInput();
    ASSERT_TRUE(program->readToEnd(30));
    EXPECT_EQ(program->wait(), 0);
    EXPECT_EQ(program->output.find(kInterrupted) != std::string::npos, signal == SIGINT) << program->output;
    EXPECT_EQ(program->output.find(kErrorLine), std::string::npos) << program->output;
    const auto files = filesOf(dir);
    EXPECT_TRUE(files == (std::map<std::string, std::string>{{"area.txt", complete_["area.txt"]}})) << listed(files);
  }
}

TEST_F(Reliability, LogWithAWriteFaultAtAnyOffsetIsRemoved) {
  // A full disk at each byte of the log, its end-of-file mark the last: the
  // grid file stays complete; the log stays only when all seven lines are in,
  // even if the mark found no room.
  const std::string& log = complete_["area_log.txt"];
  const size_t batch = 8;
  for (size_t first = 0; first < log.size(); first += batch) {
    std::vector<std::unique_ptr<PipedProgram>> programs;
    std::vector<fs::path> dirs;
    for (size_t room = first; room < std::min(first + batch, log.size()); ++room) {
      dirs.push_back(newDir());
      Shim shim({{"MESH_SHIM_FILE", "area_log.txt"}, {"MESH_SHIM_ROOM", std::to_string(room)}});
      programs.push_back(std::make_unique<PipedProgram>(dirs.back()));
      programs.back()->type(typed_);
      programs.back()->closeInput();
    }
    for (size_t i = 0; i < programs.size(); ++i) {
      const size_t room = first + i;
      SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(log.size()) + " bytes");
      ASSERT_TRUE(programs[i]->readToEnd(30));
      EXPECT_EQ(programs[i]->wait(), 0);
      const bool complete = room + 1 == log.size();
      EXPECT_EQ(errorCode(programs[i]->output), complete ? 0 : 67) << programs[i]->output;
      std::map<std::string, std::string> expected{{"area.txt", complete_["area.txt"]}};
      if (complete) expected["area_log.txt"] = log.substr(0, room);
      const auto files = filesOf(dirs[i]);
      EXPECT_TRUE(files == expected) << listed(files);
    }
  }
  std::printf("run log: a write fault at each of its %zu offsets\n", log.size());
}

TEST_F(Reliability, ReadFaultOfASheetIsSaidToBeOne) {
  // The device fails the sheet's first read (EIO): error 54 as the end of a
  // file is, but the report says what happened.
  const fs::path dir = newDir();
  std::unique_ptr<PipedProgram> program;
  {
    Shim shim({{"MESH_SHIM_FILE", "533946.mem"}, {"MESH_SHIM_FAIL", "pread:1"}});
    program = std::make_unique<PipedProgram>(dir);
  }
  program->type(typed_);
  program->closeInput();
  ASSERT_TRUE(program->readToEnd(30));
  EXPECT_EQ(program->wait(), 0);
  EXPECT_EQ(errorCode(program->output), 54) << program->output;
  const std::string said = unwrapped(program->output);
  EXPECT_NE(said.find(utf8(u8"装置からの読み込みに失敗しました（読み込みエラー）：") + medium_.string() +
                      "\\data\\5339\\533946.mem"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find(utf8(u8"終わりを越えて")), std::string::npos) << said;
}

}  // namespace
