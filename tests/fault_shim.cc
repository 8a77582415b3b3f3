// A library the end-to-end tests preload into the program (LD_PRELOAD) to
// reach what no real fault reaches: one file, chosen by the end of its name,
// whose calls fail, signal or wait. Without its variables it does nothing.
//
//   MESH_SHIM_FILE=<end of name>  the file concerned (as the program names it)
//   MESH_SHIM_ROOM=<n>            its writes find room for n bytes only: the write
//                                 that passes them is cut short there, the next
//                                 fails with ENOSPC, as on a full disk
//   MESH_SHIM_SIGNAL=<n>          the process gets signal n right after the file
//                                 is opened (the moment of its creation)
//   MESH_SHIM_HOLD=<fifo>         the open of the file waits in a real blocking open
//                                 of <fifo>, which has no writer, until a signal
//                                 cuts it short: the open then fails with EINTR
//   MESH_SHIM_FAIL=<call>:<n>     the n-th call (counted from 1) of <call> (read,
//                                 pread, write or lseek) on the file fails with
//                                 EIO, as a failing device makes it; every later
//                                 call works again
//   MESH_SHIM_TIFF_ALLOC=<size>:<n>  the n-th allocation of exactly <size> bytes
//                                 that libtiff asks for fails (any file)
//   MESH_SHIM_SPAWN=<errno>       every posix_spawn fails with that errno: no
//                                 process can be started beside the program
#undef _FORTIFY_SOURCE  // open is defined here, not wrapped
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

bool endsWith(const char* text, const char* end) {
  const size_t length = std::strlen(text), endLength = std::strlen(end);
  return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

bool isChosen(const char* path) {
  const char* chosen = variable("MESH_SHIM_FILE");
  return chosen && path && endsWith(path, chosen);
}

bool isChosenDescriptor(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  return isChosen(target);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenCall = int (*)(const char*, int, ...);

int openChosen(OpenCall real, const char* path, int flags, mode_t mode) {
  if (!isChosen(path)) return real(path, flags, mode);
  if (const char* fifo = variable("MESH_SHIM_HOLD")) {
    const int held = real(fifo, O_RDONLY | O_CLOEXEC);
    if (held >= 0) {
      close(held);
    } else if (errno == EINTR) {
      return -1;
    }
  }
  const int fd = real(path, flags, mode);
  if (const char* signal = variable("MESH_SHIM_SIGNAL")) {
    const int saved = errno;
    raise(std::atoi(signal));
    errno = saved;
  }
  return fd;
}

/// Whether this call of `call` on `fd` is the one MESH_SHIM_FAIL chose: it
/// then fails with EIO.
bool failsNow(const char* call, int fd) {
  const char* chosen = variable("MESH_SHIM_FAIL");
  const size_t length = std::strlen(call);
  if (!chosen || std::strncmp(chosen, call, length) != 0 || chosen[length] != ':') return false;
  if (!isChosenDescriptor(fd)) return false;
  static long calls = 0;
  if (++calls != std::atol(chosen + length + 1)) return false;
  errno = EIO;
  return true;
}

/// The C library's lseek, for the shim's own look at a file's offset.
off_t realSeek(int fd, off_t offset, int whence) {
  using SeekCall = off_t (*)(int, off_t, int);
  static const SeekCall real = next<SeekCall>("lseek");
  return real(fd, offset, whence);
}

mode_t modeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

/// open(2) under both of the names the C library gives it.
#define MESH_SHIM_OPEN(name)                                \
  int name(const char* path, int flags, ...) {             \
    va_list arguments;                                      \
    va_start(arguments, flags);                             \
    const mode_t mode = modeOf(flags, arguments);           \
    va_end(arguments);                                      \
    static const OpenCall real = next<OpenCall>(#name);     \
    return openChosen(real, path, flags, mode);             \
  }

extern "C" {

MESH_SHIM_OPEN(open)
MESH_SHIM_OPEN(open64)

off_t lseek(int fd, off_t offset, int whence) {
  if (failsNow("lseek", fd)) return -1;
  return realSeek(fd, offset, whence);
}
off_t lseek64(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

ssize_t read(int fd, void* into, size_t count) {
  using ReadCall = ssize_t (*)(int, void*, size_t);
  static const ReadCall real = next<ReadCall>("read");
  if (failsNow("read", fd)) return -1;
  return real(fd, into, count);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  using PreadCall = ssize_t (*)(int, void*, size_t, off_t);
  static const PreadCall real = next<PreadCall>("pread");
  if (failsNow("pread", fd)) return -1;
  return real(fd, into, count, offset);
}
ssize_t pread64(int fd, void* into, size_t count, off_t offset) { return pread(fd, into, count, offset); }

/// libtiff's own allocator: the program loads libtiff for itself (RTLD_LOCAL),
/// where RTLD_NEXT, which looks in the libraries loaded for everyone, does not
/// see it; the library already loaded does.
static void* inTiff(const char* name) {
  if (void* found = dlsym(RTLD_NEXT, name)) return found;
  void* library = dlopen(MESH_TIFF_SONAME, RTLD_LAZY | RTLD_NOLOAD);
  return library ? dlsym(library, name) : nullptr;
}

/// libtiff's allocator (its own allocations all come through it).
void* _TIFFmalloc(int64_t size) {
  using AllocCall = void* (*)(int64_t);
  static const auto real = reinterpret_cast<AllocCall>(inTiff("_TIFFmalloc"));
  if (const char* chosen = variable("MESH_SHIM_TIFF_ALLOC")) {
    static std::atomic<long> calls{0};  // the GeoTIFF's strips are compressed on several threads
    const char* count = std::strchr(chosen, ':');
    if (count && size == std::atoll(chosen) && calls.fetch_add(1) + 1 == std::atol(count + 1)) return nullptr;
  }
  return real(size);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const arguments[], char* const environment[]) {
  using SpawnCall = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                            char* const[], char* const[]);
  static const SpawnCall real = next<SpawnCall>("posix_spawn");
  if (const char* refused = variable("MESH_SHIM_SPAWN")) return std::atoi(refused);
  return real(pid, path, actions, attributes, arguments, environment);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  using WriteCall = ssize_t (*)(int, const void*, size_t);
  static const WriteCall real = next<WriteCall>("write");
  if (failsNow("write", fd)) return -1;
  const char* room = variable("MESH_SHIM_ROOM");
  if (room && isChosenDescriptor(fd)) {
    const off_t limit = static_cast<off_t>(std::atoll(room));
    const off_t at = realSeek(fd, 0, SEEK_CUR);
    if (at >= limit) {
      errno = ENOSPC;
      return -1;
    }
    if (at + static_cast<off_t>(count) > limit) count = static_cast<size_t>(limit - at);
  }
  return real(fd, bytes, count);
}

}  // extern "C"
