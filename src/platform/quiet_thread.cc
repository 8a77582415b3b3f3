#include "platform/quiet_thread.h"

#include <pthread.h>
#include <signal.h>

namespace mesh {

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
  return std::thread(std::move(work));
}

}  // namespace mesh
