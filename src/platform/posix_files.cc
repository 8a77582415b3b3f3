#include "platform/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/terminal.h"

namespace mesh {
namespace {

/// Repeats a call that a signal interrupted before it did anything, unless
/// the signal was one of the console's: then the call fails with EINTR, and
/// its caller ends the run as the signal says instead of waiting on.
template <typename Call>
auto retryOnEintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR && !consoleSignalPending());
  return result;
}

/// realpath of one directory, as a std::string.
int resolveDirectory(const std::string& dir, std::string& full) {
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  full = resolved;
  std::free(resolved);
  return 0;
}

/// A write past the file size limit (RLIMIT_FSIZE) must fail with EFBIG, the
/// way a full disk fails, and not end the process by SIGXFSZ before the end of
/// the run has closed its files. Done before the first file is created.
void ignoreFileSizeSignal() {
  static const bool ignored = [] { return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
}

}  // namespace

int openExistingFile(const std::string& path, int& fd, int64_t& size) {
  // What is known not to be a file is not even opened: opening a device can
  // do something of its own. The check after the open holds against a swap.
  struct stat st {};
  if (retryOnEintr([&] { return ::stat(path.c_str(), &st); }) == 0 && !S_ISREG(st.st_mode))
    return kNotRegularFile;
  // O_NONBLOCK: opening a FIFO would wait for a writer; O_NOCTTY: a terminal
  // must not become the program's own.
  int opened = retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (opened < 0) return errno;
  int error = 0;
  if (::fstat(opened, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = kNotRegularFile;
  } else {
    // Reads of a regular file keep their ordinary meaning.
    int flags = ::fcntl(opened, F_GETFL);
    if (flags == -1 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) == -1) error = errno;
  }
  if (error != 0) {
    ::close(opened);
    return error;
  }
  fd = opened;
  size = static_cast<int64_t>(st.st_size);
  return 0;
}

int createNewFile(const std::string& path, int& fd, bool readable) {
  ignoreFileSizeSignal();
  const int access = readable ? O_RDWR : O_WRONLY;
  int opened = retryOnEintr(
      [&] { return ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (opened < 0) return errno;
  fd = opened;
  return 0;
}

int createUniqueFile(const std::string& prefix, int& fd, std::string& path) {
  ignoreFileSizeSignal();
  std::string name = prefix + "XXXXXX";
  const int opened = retryOnEintr([&] { return ::mkostemp(name.data(), O_CLOEXEC); });
  if (opened < 0) return errno;
  // The access of a new file of createNewFile, not mkostemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(opened, 0666 & ~mask) != 0) {
    const int error = errno;
    ::close(opened);
    ::unlink(name.c_str());
    return error;
  }
  fd = opened;
  path = std::move(name);
  return 0;
}

int renameFile(const std::string& from, const std::string& to) {
  return retryOnEintr([&] { return ::rename(from.c_str(), to.c_str()); }) == 0 ? 0 : errno;
}

int createScratchFile(const std::string& directory, int& fd) {
  ignoreFileSizeSignal();
  int opened = retryOnEintr(
      [&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (opened >= 0) {
    fd = opened;
    return 0;
  }
  // A file system without unnamed files: a new name, removed at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  std::string name = directory + "/.mesh50txt-XXXXXX";
  opened = retryOnEintr([&] { return ::mkostemp(name.data(), O_CLOEXEC); });
  if (opened < 0) return errno;
  if (::unlink(name.c_str()) != 0) {
    const int error = errno;
    ::close(opened);
    return error;
  }
  fd = opened;
  return 0;
}

int readFileAt(int fd, int64_t offset, char* into, size_t count, size_t& got) {
  got = 0;
  while (got < count) {
    ssize_t n = retryOnEintr(
        [&] { return ::pread(fd, into + got, count - got, static_cast<off_t>(offset + got)); });
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

int writeFile(int fd, std::string_view bytes, size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    ssize_t n = retryOnEintr(
        [&] { return ::write(fd, bytes.data() + written, bytes.size() - written); });
    if (n < 0) return errno;
    // A regular file that takes nothing has no room left.
    if (n == 0) return ENOSPC;
    written += static_cast<size_t>(n);
  }
  return 0;
}

int closeFile(int fd) {
  // Not retried: on Linux the descriptor is gone even when close reports EINTR.
  return ::close(fd) == 0 ? 0 : errno;
}

int removeFile(const std::string& path) {
  return retryOnEintr([&] { return ::unlink(path.c_str()); }) == 0 ? 0 : errno;
}

int pathStatus(const std::string& path) {
  struct stat st {};
  return retryOnEintr([&] { return ::lstat(path.c_str(), &st); }) == 0 ? 0 : errno;
}

int directoryStatus(const std::string& path) {
  struct stat st {};
  if (retryOnEintr([&] { return ::stat(path.c_str(), &st); }) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int identityOf(int fd, FileIdentity& identity) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int removeSameFile(const std::string& path, const FileIdentity& identity) {
  struct stat st {};
  if (retryOnEintr([&] { return ::lstat(path.c_str(), &st); }) != 0) return errno;
  if (static_cast<uint64_t>(st.st_dev) != identity.device || static_cast<uint64_t>(st.st_ino) != identity.inode)
    return ESTALE;
  return removeFile(path);
}

int fullPathOf(const std::string& path, std::string& full) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return resolveDirectory(path, full);
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (int error = resolveDirectory(dir, full)) return error;
  if (full.empty() || full.back() != '/') full += '/';
  full += base;
  return 0;
}

}  // namespace mesh
