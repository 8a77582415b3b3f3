#include "platform/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <memory>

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

/// Repeats a call as long as a signal interrupts it: a rename does not wait,
/// so it is always carried to its end, also when a console signal came (a
/// set of outputs half renamed must be either completed or undone).
template <typename Call>
int untilDone(Call call) {
  int result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

/// realpath of one directory, as a std::string.
int resolveDirectory(const std::string& dir, std::string& full) {
  // Freed also when the copy finds no memory.
  const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(dir.c_str(), nullptr), std::free);
  if (!resolved) return errno;
  full = resolved.get();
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

int createNewFile(const std::string& path, int& fd) {
  ignoreFileSizeSignal();
  int opened = retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (opened < 0) return errno;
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
  if (::close(fd) == 0) return 0;
  // Cut short by another signal, or by the file system's own choice, the
  // close may have lost the last writes: a write fault, not the console's signal.
  if (errno == EINTR && !consoleSignalPending()) return EIO;
  return errno;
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

int fileLength(int fd, int64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  size = static_cast<int64_t>(st.st_size);
  return 0;
}

int identityOf(int fd, FileIdentity& identity) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int identityAt(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (retryOnEintr([&] { return ::lstat(path.c_str(), &st); }) != 0) return errno;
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

int ownProgramPath(std::string& path) {
  // readlink says nothing of the link's length: a result that fills the
  // buffer may have been cut, and is read again into a larger one.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      path = std::move(target);
      return 0;
    }
    target.resize(target.size() * 2);
  }
}

int longestNameIn(const std::string& directory, long& longest) {
  errno = 0;
  const long limit = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  if (limit < 0 && errno != 0) return errno;
  // No limit, or a file system that reports none (0): nothing to refuse.
  longest = limit > 0 ? limit : 0;
  return 0;
}

int createHiddenFile(const std::string& directory, std::string_view extension, std::string& path, int& fd) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  ignoreFileSizeSignal();
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // Without the kernel's randomness: the clock and the process, mixed.
      timespec t{};
      ::clock_gettime(CLOCK_MONOTONIC, &t);
      uint64_t mixed = static_cast<uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(::getpid()) << 20 ^ static_cast<uint64_t>(attempt);
      for (unsigned char& byte : random) {
        byte = static_cast<unsigned char>(mixed);
        mixed = mixed >> 8 | mixed << 56;
      }
    }
    std::string candidate = directory + ".mesh50txt-";
    for (unsigned char byte : random) candidate += kLetters[byte % (sizeof kLetters - 1)];
    candidate += extension;
    // Read and write, as createNewFile: a GeoTIFF is read back through it.
    const int opened = retryOnEintr(
        [&] { return ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (opened >= 0) {
      path = std::move(candidate);
      fd = opened;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

bool renameUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

int renameNoReplace(const std::string& from, const std::string& to) {
  const int error = untilDone([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
  if (!renameUnsupported(error)) return error;
  // A new link is refused where the name exists, as the rename above is.
  if (int linked = untilDone([&] { return ::link(from.c_str(), to.c_str()); })) return linked;
  untilDone([&] { return ::unlink(from.c_str()); });
  return 0;
}

int exchangeNames(const std::string& first, const std::string& second) {
  return untilDone([&] { return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE); });
}

int renameReplacing(const std::string& from, const std::string& to) {
  return untilDone([&] { return ::rename(from.c_str(), to.c_str()); });
}

int nonDirectoryStatus(const std::string& path) {
  struct stat st {};
  if (retryOnEintr([&] { return ::lstat(path.c_str(), &st); }) != 0) return errno;
  return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

}  // namespace mesh
