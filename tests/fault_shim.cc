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
#undef _FORTIFY_SOURCE  // open is defined here, not wrapped
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

ssize_t write(int fd, const void* bytes, size_t count) {
  using WriteCall = ssize_t (*)(int, const void*, size_t);
  static const WriteCall real = next<WriteCall>("write");
  const char* room = variable("MESH_SHIM_ROOM");
  if (room && isChosenDescriptor(fd)) {
    const off_t limit = static_cast<off_t>(std::atoll(room));
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= limit) {
      errno = ENOSPC;
      return -1;
    }
    if (at + static_cast<off_t>(count) > limit) count = static_cast<size_t>(limit - at);
  }
  return real(fd, bytes, count);
}

}  // extern "C"
