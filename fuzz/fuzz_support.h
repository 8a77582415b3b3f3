#pragma once
// What the fuzz targets share: a scratch directory for the process, files in
// it, the run on a console in memory, and the checks every target makes. A
// broken property aborts, which both libFuzzer and the seed driver report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/run_end.h"
#include "memory_device.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace mesh::fuzz {

namespace fs = std::filesystem;

/// Aborts with `what` when a property does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

/// A directory of the process's own, made on first use and removed at exit.
inline const fs::path& scratch() {
  static const support::ScratchDir dir("mesh50txt-fuzz");
  return dir.path();
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
  require(support::writeFile(path, bytes), "a scratch file can be written");
}

using support::readFile;

/// How a body run through runToEnd came out.
struct Outcome {
  int status = -1;
  bool returned = false;  ///< the body returned
  ErrorCode error = ErrorCode::None;  ///< the code of the run-time error that stopped it
};

/// Runs `body` as a run on `console`: every way out goes through runToEnd, the
/// one end of every run; anything else that escapes it is a fault (libFuzzer
/// and the seed driver report the uncaught exception).
inline Outcome runOnConsole(MemoryConsole& console, const std::function<void()>& body, bool keyByKey = false) {
  openConsole(memoryDevice(console, keyByKey));
  Outcome outcome;
  outcome.status = runToEnd([&] {
    try {
      body();
      outcome.returned = true;
    } catch (const RunError& error) {
      outcome.error = error.code;
      throw;
    }
  });
  require(outcome.status == 0, "the run ends with status 0");
  require(outcome.error == ErrorCode::None || isErrorNumber(errorNumber(outcome.error)),
          "a stop is a numbered run-time error");
  require(console.closed, "the end of the run closes the console");
  return outcome;
}

/// A file the run wrote: its end-of-file mark is its last byte and its only one.
inline void requireOneEndMark(std::string_view bytes, const char* what) {
  require(!bytes.empty() && bytes.back() == '\x1A', what);
  require(bytes.find('\x1A') == bytes.size() - 1, what);
}

/// Reads little-endian numbers and byte runs off the front of a fuzz input.
struct InputReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t number(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
    return value;
  }
  std::string_view take(size_t count) {
    count = std::min(count, size - std::min(at, size));
    std::string_view bytes(reinterpret_cast<const char*>(data) + at, count);
    at += count;
    return bytes;
  }
  std::string_view rest() { return take(size); }
};

}  // namespace mesh::fuzz
