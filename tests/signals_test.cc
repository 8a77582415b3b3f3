// Signals at any moment of a large conversion (a window over 16 sheets):
// SIGINT, SIGTERM and SIGHUP at random times, hundreds of trials. Every trial
// exits 0; after SIGINT the interruption report is shown and a key ends it;
// every file left ends with one 0x1A after exactly the first bytes of what an
// uninterrupted run writes, a point list with whole lines only; no other file
// appears in the working directory. Under a pseudo-terminal, also the
// terminal's modes come back as they were.
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "parallel_trials.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "terminal_program.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kTrials = 200;  // the sanitized program runs some five times slower
#else
constexpr int kTrials = 300;
#endif

const std::string kKeyRequest = utf8(u8"\r\n任意のキーを押してください");
const std::string kFinalPrompt = utf8(u8"処理終了? ");
const std::string kInterrupted = utf8(u8"\r\n中断しました mesh50txt[");

/// The medium of 16 sheets and what an uninterrupted run on it writes.
struct LargeRun {
  ScratchDir scratch{"signals"};
  std::string typed;  ///< every answer but the final acknowledgement
  std::map<std::string, std::string> files;
  double seconds = 0;  ///< of a whole run, from its first output

  LargeRun() {
    const fs::path medium = scratch / "medium";
    if (!makeMedium(medium, "533933 4 4 11")) return;
    // Centre 35.75 N 139.625 E: the window reaches into all 16 sheets.
    typed = answers(medium.string(), 35.75, 139.625, "area");
    typed.pop_back();
    files = wholeRun("whole");
    // The point list from a run that stops where the grid file exists already.
    const fs::path stopped = scratch / "stopped";
    fs::create_directories(stopped);
    writeFile(stopped / "area.txt", "");
    runProgram(stopped, typed + "\n\n");
    files["area.tmp"] = readFile(stopped / "area.tmp");
    // Timed once the medium is in the page cache, and a few at once as the
    // trials run: a lone run on an idle machine is slower.
    std::vector<double> durations(4);
    runTrials(durations.size(), [this, &durations](size_t i) { durations[i] = timedRun("timed" + std::to_string(i)); });
    seconds = *std::max_element(durations.begin(), durations.end());
  }

  /// The seconds of an uninterrupted run from its first output to its end (the final Enter typed ahead).
  double timedRun(const std::string& name) const {
    const fs::path dir = scratch / name;
    fs::create_directories(dir);
    PipedProgram program(dir);
    program.type(typed + "\n");
    while (program.output.empty() && program.readSome(10000)) {
    }
    const double start = now();
    program.wait();
    return now() - start;
  }

  /// The files of an uninterrupted run in a directory of its own.
  std::map<std::string, std::string> wholeRun(const std::string& name) {
    const fs::path dir = scratch / name;
    fs::create_directories(dir);
    runProgram(dir, typed + "\n");
    return {{"area.txt", readFile(dir / "area.txt")}, {"area_log.txt", readFile(dir / "area_log.txt")}};
  }
};

LargeRun& largeRun() {
  static LargeRun run;
  return run;
}

/// One trial: the signal, when it was sent, what the run showed and left.
struct Trial {
  int signal = 0;
  double delay = 0;
  int status = -1;
  bool timedOut = false;
  std::string console;
  std::map<std::string, std::string> files;
};

Trial runTrial(const LargeRun& run, const fs::path& dir, int signal, double delay) {
  Trial trial;
  trial.signal = signal;
  trial.delay = delay;
  PipedProgram program(dir);
  program.type(run.typed);
  while (program.output.empty() && program.readSome(10000)) {
  }
  // The console's output of a whole run fits the pipe: no need to read meanwhile.
  const auto nanoseconds = static_cast<long>(delay * 1e9);
  timespec pause{nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
  while (nanosleep(&pause, &pause) != 0) {
  }
  kill(program.pid, signal);
  const double sent = now();
  // Then answer what the program waits for: a key after a report, Enter at the
  // end. Enter comes a while after the signal: the two at once are a race that
  // either may win, and Enter then ends the run before it takes in the signal.
  bool keyed = false, acknowledged = false;
  const double limit = sent + 120;
  while (program.readSome(200)) {
    if (!keyed && program.output.ends_with(kKeyRequest)) {
      program.type("k");
      keyed = true;
    }
    if (!acknowledged && program.output.ends_with(kFinalPrompt) && now() > sent + 0.3) {
      program.type("\n");
      acknowledged = true;
    }
    if (now() > limit) {
      trial.timedOut = true;
      break;
    }
  }
  trial.status = trial.timedOut ? -1 : program.wait();
  trial.console = std::move(program.output);
  trial.files = entriesOf(dir);
  return trial;
}

/// What every trial must show and leave; `stages` counts the trials by the files left.
void checkTrial(const LargeRun& run, const Trial& trial, std::map<std::string, int>& stages) {
  SCOPED_TRACE("signal " + std::to_string(trial.signal) + " after " + std::to_string(trial.delay) + " s");
  ASSERT_FALSE(trial.timedOut) << trial.console;
  EXPECT_EQ(trial.status, 0) << trial.console;
  EXPECT_EQ(trial.console.find(utf8(u8"]:エラー[")), std::string::npos) << trial.console;
  const bool reported = trial.console.find(kInterrupted) != std::string::npos;
  EXPECT_EQ(reported, trial.signal == SIGINT) << trial.console;
  if (reported) {
    EXPECT_NE(trial.console.find(utf8(u8"行] ") + kKeyRequest), std::string::npos);
  }
  std::string stage;
  for (const auto& [name, bytes] : trial.files) {
    SCOPED_TRACE(name);
    stage += name + " ";
    ASSERT_TRUE(run.files.count(name)) << "a file the run does not write";
    const std::string& whole = run.files.at(name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\x1A');
    const size_t kept = bytes.size() - 1;
    ASSERT_LE(kept, whole.size() - 1);
    EXPECT_TRUE(whole.compare(0, kept, bytes, 0, kept) == 0) << "not what the uninterrupted run writes";
    if (name == "area.tmp") {
      EXPECT_EQ(kept % 39, 0u) << "a point list of whole lines";
    }
    if (name == "area_log.txt") {
      EXPECT_TRUE(bytes == whole) << "a run log only after a complete conversion";
    }
  }
  ++stages[stage.empty() ? "no file" : stage];
}

TEST(Signals, AtRandomMomentsOfALargeConversion) {
  LargeRun& run = largeRun();
  ASSERT_FALSE(run.typed.empty()) << "make_medium failed";
  ASSERT_GT(run.files["area.tmp"].size(), 200000u * 39);  // sea has no points
  ASSERT_FALSE(run.files["area.txt"].empty());
  signal(SIGPIPE, SIG_IGN);

  // Delays over the whole conversion; some reach the final wait.
  std::mt19937 generator(20240611);
  std::uniform_real_distribution<double> when(0, run.seconds);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<Trial> trials(kTrials);
  std::vector<std::pair<int, double>> plan;
  for (int i = 0; i < kTrials; ++i) plan.emplace_back(signals[i % 3], when(generator));
  const double start = now();
  runTrials(kTrials, [&](size_t i) {
    const fs::path dir = run.scratch / ("trial" + std::to_string(i));
    fs::create_directories(dir);
    trials[i] = runTrial(run, dir, plan[i].first, plan[i].second);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  });
  const double elapsed = now() - start;

  std::map<std::string, int> stages;  // by the files left
  for (const Trial& trial : trials) checkTrial(run, trial, stages);
  std::printf("signals: %d trials (SIGINT, SIGTERM, SIGHUP in turn) within a %.2f s conversion, in %.1f s\n", kTrials,
              run.seconds, elapsed);
  for (const auto& [stage, count] : stages) std::printf("  %4d left %s\n", count, stage.c_str());
}

/// Trials on a terminal: `count` signals at random moments of the conversion,
/// SIGINT, SIGTERM and SIGHUP in turn (SIGINT only with `onlyInterrupt`);
/// `typedInterrupt`: SIGINT is the interrupt key typed on the terminal.
void terminalTrials(int count, bool onlyInterrupt, bool typedInterrupt, uint32_t seed) {
  LargeRun& run = largeRun();
  ASSERT_FALSE(run.typed.empty()) << "make_medium failed";
  std::vector<std::string> answers;
  for (size_t at = 0, end; (end = run.typed.find('\n', at)) != std::string::npos; at = end + 1)
    answers.push_back(run.typed.substr(at, end - at));
  const std::string prompts[] = {utf8(u8"ＣＤドライブ（ 例　r: ）"), utf8(u8"y（緯度，十進数で）? "),
                                 utf8(u8"x（経度，十進数で）? "), utf8(u8"保存ファイル名? ")};
  ASSERT_EQ(answers.size(), 4u);

  // The terminal's screen slows the conversion down: some 1.7 times the piped run.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> when(0, run.seconds * 2);
  std::vector<double> delays;
  for (int i = 0; i < count; ++i) delays.push_back(when(generator));
  std::vector<Trial> trials(count);
  std::vector<int> restored(count, 0);
  runTrials(count, [&](size_t i) {
    const int signal = onlyInterrupt ? SIGINT : (const int[]){SIGINT, SIGTERM, SIGHUP}[i % 3];
    const fs::path dir = run.scratch / ("terminal" + std::to_string(seed) + "_" + std::to_string(i));
    fs::create_directories(dir);
    Trial& trial = trials[i];
    trial.signal = signal;
    trial.delay = delays[i];
    {
      TerminalProgram program(dir);
      for (size_t k = 0; k < answers.size(); ++k) {
        if (!program.readUntil(prompts[k], 60000)) break;
        program.type(answers[k] + "\r");
      }
      // The screen is read meanwhile, as a terminal would show it.
      const double sendAt = now() + delays[i];
      while (now() < sendAt) program.readSome(std::max(0, static_cast<int>((sendAt - now()) * 1000)));
      if (signal == SIGINT && typedInterrupt) {
        program.type("\x03");
      } else {
        kill(program.pid, signal);
      }
      const double sent = now();
      bool keyed = false, acknowledged = false;
      while ((trial.status = program.exited()) == -2) {
        program.readSome(100);
        if (!keyed && program.output.ends_with(kKeyRequest) && program.awaiting()) {
          program.type("k");
          keyed = true;
        }
        if (!acknowledged && program.output.ends_with(kFinalPrompt) && now() > sent + 0.3 && program.awaiting()) {
          program.type("\r");
          acknowledged = true;
        }
        if (now() > sent + 120) {
          trial.timedOut = true;
          break;
        }
      }
      program.readSome(0);
      termios after{};
      tcgetattr(program.slave, &after);
      restored[i] = sameModes(after, program.before);
      trial.console = std::move(program.output);
    }
    trial.files = entriesOf(dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  });

  std::map<std::string, int> stages;
  for (int i = 0; i < count; ++i) {
    checkTrial(run, trials[i], stages);
    EXPECT_TRUE(restored[i]) << "the terminal's modes after signal " << trials[i].signal;
  }
  std::printf("signals on a terminal: %d trials, the modes restored after each\n", count);
  for (const auto& [stage, count] : stages) std::printf("  %4d left %s\n", count, stage.c_str());
}

TEST(Signals, UnderATerminalTheModesComeBack) {
  // Fewer trials: on a terminal every answer waits for its prompt.
  terminalTrials(24, false, false, 7);
}

// The interrupt key typed while the passes work must become SIGINT and stop
// the run: the keys typed meanwhile are dropped by reading them, since a flush
// of the terminal's input could throw away a Ctrl+C not yet turned into a signal.
TEST(Signals, InterruptKeyTypedWhileThePassesWork) { terminalTrials(12, true, true, 11); }

}  // namespace
