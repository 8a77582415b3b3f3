#pragma once
// A real limit on the size of the files this process writes, for as long as
// it lives: a write past it fails with EFBIG, as on a full disk (SIGXFSZ is
// ignored meanwhile). Standard library and POSIX only: the unit tests of
// every folder of src/ include it too.
#include <signal.h>
#include <sys/resource.h>

namespace mesh::support {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldSignal_{};
};

}  // namespace mesh::support
