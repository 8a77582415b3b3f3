/*
 * Runs a child program with posix_spawn and collects what it prints through a pipe, within a byte
 * limit and a time limit. A helper that was started is finished by either helperAnswer or
 * stopHelperProcess; both close the pipe and reap the child, which sets pid and output back to -1,
 * so a further call on it returns at once.
 */
#include "platform/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/clock.h"
#include "platform/terminal.h"

extern char** environ;

namespace mesh {
namespace {

/// The spawn's settings, given back on every way out.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // Destroying a setting that was never initialised is undefined, so each flag is set only after
  // its init succeeded.
  bool haveActions = false, haveAttributes = false;
  ~SpawnSettings() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttributes) posix_spawnattr_destroy(&attributes);
  }
};

void closeOutput(HelperProcess& helper) {
  if (helper.output >= 0) ::close(helper.output);
  helper.output = -1;
}

/// Waits for the helper's end; its status when it exited, -1 otherwise.
int reap(HelperProcess& helper) {
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(helper.pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  // Once reaped, the number may go to another process, so it is forgotten here and not signalled
  // again.
  helper.pid = -1;
  return ended >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int startHelperProcess(const char* program, const char* argument, HelperProcess& helper) {
  int ends[2];
  // Close-on-exec keeps both ends out of the helper; the copy made on descriptor 1 lacks the flag
  // and stays open.
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  SpawnSettings settings;
  int error = posix_spawn_file_actions_init(&settings.actions);
  settings.haveActions = error == 0;
  if (error == 0) error = posix_spawnattr_init(&settings.attributes);
  settings.haveAttributes = settings.haveActions && error == 0;
  sigset_t none, every;
  sigemptyset(&none);
  sigfillset(&every);
  if (error == 0) error = posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&settings.actions, ends[1], 1);
  if (error == 0) error = posix_spawn_file_actions_addopen(&settings.actions, 2, "/dev/null", O_WRONLY, 0);
  // The run's own signal settings are not the helper's: it ends as a signal says.
  if (error == 0) error = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error == 0) error = posix_spawnattr_setsigmask(&settings.attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&settings.attributes, &every);
  pid_t pid = -1;
  char* const arguments[] = {const_cast<char*>("mesh50txt"), const_cast<char*>(argument), nullptr};
  if (error == 0) error = posix_spawn(&pid, program, &settings.actions, &settings.attributes, arguments, environ);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    return error;
  }
  helper.pid = pid;
  helper.output = ends[0];
  return 0;
}

bool helperAnswer(HelperProcess& helper, std::string& answer, size_t limit, int seconds) {
  if (helper.pid < 0) return false;
  answer.clear();
  const timespec started = coarseNow();
  bool ended = false, fits = true;
  while (!ended && fits) {
    // The limit covers the whole answer: with 5 seconds given and 1200 ms gone, poll gets 3800,
    // and interruptions add nothing.
    const long left = seconds * 1000L - millisecondsSince(started);
    if (left <= 0) break;
    pollfd waiting = {helper.output, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR && !consoleSignalPending()) continue;
      break;
    }
    if (ready == 0) continue;
    char block[4096];
    const ssize_t got = ::read(helper.output, block, sizeof block);
    if (got < 0 && errno == EINTR && !consoleSignalPending()) continue;
    if (got < 0) break;
    // End of file needs every write end closed, which is why startHelperProcess closes its own
    // right after the spawn.
    if (got == 0) {
      ended = true;
    } else if (answer.size() + static_cast<size_t>(got) > limit) {
      // The block is dropped whole: with a limit of 5000, 4096 bytes and then 904 fit, 905 do not.
      fits = false;
    } else {
      answer.append(block, static_cast<size_t>(got));
    }
  }
  closeOutput(helper);
  if (!ended) ::kill(helper.pid, SIGKILL);
  // reap stands first so that no failed test can skip it.
  return reap(helper) == 0 && ended && fits;
}

void stopHelperProcess(HelperProcess& helper) {
  // kill with pid -1 would signal every process this one may signal.
  if (helper.pid < 0) return;
  closeOutput(helper);
  ::kill(helper.pid, SIGKILL);
  reap(helper);
}

}  // namespace mesh
