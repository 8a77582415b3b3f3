#include "platform/quiet_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

namespace mesh {

namespace {

/// Moves the calling thread off `busy`, the processor its creator runs on: a
/// new thread starts there and would wait behind its creator, for
/// milliseconds, until the scheduler balances them. Only the start is
/// steered: the thread may then run anywhere it could.
void startAwayFrom(int busy) {
  cpu_set_t allowed;
  if (busy < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
      !CPU_ISSET(busy, &allowed))
    return;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(busy, &elsewhere);
  if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace

std::thread startQuietThread(std::function<void()> work) {
  // A new thread inherits the mask of the thread that creates it: blocked
  // for the creation, and given back at once, even when the creation throws.
  sigset_t blocked, before;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&blocked, fault);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  const int creator = sched_getcpu();
  return std::thread([creator, work = std::move(work)] {
    startAwayFrom(creator);
    work();
  });
}

}  // namespace mesh
