// Signals as a batch meets them, under the real program on its command line:
// a signal ignored when the program was started (nohup, a background job of
// a shell, a caller that ignores it) passes unseen and the conversion
// completes; and a signal ends the run soon also while one field or line of
// gigabytes is read.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "command_runs.h"
#include "scratch_dir.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

/// How the run ended and what it wrote on its standard streams.
struct SignalledRun {
  Ran ran;
  double secondsAfterSignal = -1;  ///< from the signal to the end (or to the two minutes' limit)
};

/// The program's own pid once it runs: `started` itself, or a child of it
/// where `started` is a shell that waits for its background job; -1 when
/// neither comes within 10 s.
pid_t programPid(pid_t started) {
  const fs::path program = fs::canonical(MESH50TXT_BIN);
  const double limit = now() + 10;
  while (now() < limit) {
    std::error_code ignored;
    if (fs::read_symlink("/proc/" + std::to_string(started) + "/exe", ignored) == program) return started;
    const std::string children =
        readFile("/proc/" + std::to_string(started) + "/task/" + std::to_string(started) + "/children");
    const pid_t child = static_cast<pid_t>(std::atoi(children.c_str()));
    if (child > 0 && fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ignored) == program) return child;
    usleep(1000);
  }
  return -1;
}

/// mesh50txt `arguments` in `dir`, started through `launcher` (the words
/// before the program's path; none: the program itself), as runChild runs
/// it, its streams in `dir`. `signalWhen(pid, output file)` returns once the
/// signal is due; `signal` then goes to the program itself.
SignalledRun runThrough(const fs::path& dir, const std::vector<std::string>& launcher,
                        const std::vector<std::string>& arguments, int signal,
                        const std::function<void(pid_t, const fs::path&)>& signalWhen) {
  std::vector<std::string> words(launcher.empty() ? launcher.begin() : launcher.begin() + 1, launcher.end());
  if (!launcher.empty()) words.push_back(MESH50TXT_BIN);
  words.insert(words.end(), arguments.begin(), arguments.end());
  const ChildArguments command(words, launcher.empty() ? MESH50TXT_BIN : launcher[0].c_str());
  Limits limits;
  limits.program = launcher.empty() ? nullptr : launcher[0].c_str();
  double sent = -1;
  SignalledRun run;
  run.ran = runChild(dir, dir, command, [&](pid_t pid, const fs::path& out) {
    const pid_t program = programPid(pid);
    if (program <= 0) return;
    signalWhen(program, out);
    kill(program, signal);
    sent = now();
  }, limits);
  if (sent > 0) run.secondsAfterSignal = now() - sent;
  return run;
}

/// Waits until the extraction pass shows its first sheet after the dialogue.
void whenThePassesRun(pid_t, const fs::path& out) {
  const std::string dialogueEnd = utf8(u8"切り出す範囲の中心点の緯度，経度を与えてください。\r\n");
  const double limit = now() + 60;
  while (now() < limit) {
    const std::string shown = readFile(out);
    const size_t at = shown.find(dialogueEnd);
    if (at != std::string::npos && shown.size() > at + dialogueEnd.size() + 6) return;
    usleep(1000);
  }
}

bool commandWorks(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(BatchSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  if (!commandWorks("/usr/bin/nohup true") || !commandWorks("/usr/bin/env --ignore-signal=TERM true"))
    GTEST_SKIP() << "needs /usr/bin/nohup and an env with --ignore-signal (coreutils 8.31 or later)";
  ScratchDir scratch("batch_signals");
  // 16 sheets: the passes take long enough for a signal sent when they begin.
  ASSERT_TRUE(makeMedium(scratch / "medium", "533933 4 4 11"));
  const std::vector<std::string> arguments{"-m", (scratch / "medium").string(), "-c", "35.75,139.625", "-o", "area"};
  struct Case {
    const char* what;
    std::vector<std::string> launcher;
    int signal;
    bool ignored;
  };
  const Case cases[] = {
      {"nohup", {"/usr/bin/nohup"}, SIGHUP, true},
      // A shell without job control starts its background jobs with SIGINT ignored.
      {"a background job of sh", {"/bin/sh", "-c", "\"$0\" \"$@\" & wait $!"}, SIGINT, true},
      {"a caller that ignores SIGTERM", {"/usr/bin/env", "--ignore-signal=TERM"}, SIGTERM, true},
      {"SIGHUP, not ignored", {}, SIGHUP, false},
      {"SIGINT, not ignored", {}, SIGINT, false},
      {"SIGTERM, not ignored", {}, SIGTERM, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch / ("run" + std::to_string(i));
    fs::create_directories(dir);
    const Ran ran = runThrough(dir, c.launcher, arguments, c.signal, whenThePassesRun).ran;
    const bool logged = fs::exists(dir / "area_log.txt");
    if (c.ignored) {
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_TRUE(logged) << "the conversion did not complete";
    } else {
      EXPECT_EQ(ran.status, 128 + c.signal) << ran.err;
      EXPECT_FALSE(logged);
    }
  }
}

TEST(BatchSignals, ASignalEndsTheReadOfAFieldOfGigabytes) {
  // A catalogue, or a sheet, of 4 GiB of NUL bytes (a sparse file): NUL bytes
  // are dropped wherever they stand, so the first field never ends. Reading
  // it through takes many seconds; a signal sent once the program is deep in
  // it ends the run at once.
  ScratchDir scratch("batch_signals_long");
  ASSERT_TRUE(makeMedium(scratch / "medium", "533946 1 1 5"));
  struct Case {
    const char* what;
    const char* file;  ///< in the medium
    int signal;
  };
  const Case cases[] = {
      {"the catalogue, SIGTERM", "zumei.csv", SIGTERM},
      {"a sheet, SIGINT", "data/5339/533946.mem", SIGINT},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch / ("run" + std::to_string(i));
    fs::create_directories(dir);
    const fs::path medium = dir / "medium";
    fs::copy(scratch / "medium", medium, fs::copy_options::recursive);
    fs::remove(medium / c.file);
    writeFile(medium / c.file, "");
    fs::resize_file(medium / c.file, 4ull << 30);
    const SignalledRun run = runThrough(dir, {}, {"-m", medium.string(), "-c", "35.7085,139.8128", "-o", "area"}, c.signal,
                               [](pid_t pid, const fs::path&) {
                                 // Deep in the file: 64 MiB read.
                                 const double limit = now() + 60;
                                 while (now() < limit) {
                                   const std::string io = readFile("/proc/" + std::to_string(pid) + "/io");
                                   const size_t at = io.find("rchar: ");
                                   if (at != std::string::npos && std::atoll(io.c_str() + at + 7) > (64ll << 20)) return;
                                   usleep(1000);
                                 }
                               });
    EXPECT_EQ(run.ran.status, 128 + c.signal) << run.ran.err;
    // Generous: the point is that the run does not read on to the file's end.
    EXPECT_GE(run.secondsAfterSignal, 0.0) << "the signal was never sent";
    EXPECT_LT(run.secondsAfterSignal, 5.0);
    std::printf("%s: the run ended %.3f s after the signal\n", c.what, run.secondsAfterSignal);
  }
}

}  // namespace
