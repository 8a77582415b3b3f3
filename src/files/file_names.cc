/*
 * Turns a name as built into a Linux path: the drive prefix is split off and checked, wildcards
 * are refused, the rest is copied with its backslashes turned, and the result is converted to the
 * file system's encoding. platformPath puts the length check before this mapping, while
 * mapReachableName adds the look at the drive's directory and leaves the length to its caller.
 * Refusals carry the name as given, not the partly mapped one.
 */
#include "files/file_names.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "console/errors.h"
#include "files/file_conditions.h"
#include "platform/encoding.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr size_t kNameLimit = 260;

bool isAsciiLetter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

void checkNameLength(std::string_view name) {
  if (name.size() > kNameLimit) errorStop(ErrorCode::BadFileName, name);
}

MappedName mapName(std::string_view name) {
  if (name.empty()) errorStop(ErrorCode::BadFileName, name);
  char drive = 0;
  size_t rest = 0;
  size_t colon = name.find(':');
  // A colon in first place makes no prefix, so prefix[0] below always exists.
  if (colon != std::string_view::npos && colon > 0) {
    std::string_view prefix = name.substr(0, colon);
    auto first = static_cast<unsigned char>(prefix[0]);
    bool allDigits = std::all_of(prefix.begin(), prefix.end(),
                                 [](char c) { return isDigit(static_cast<unsigned char>(c)); });
    if (prefix.size() == 1 && isAsciiLetter(first)) {
      drive = prefix[0];
    } else if (allDigits) {
      unsigned value = 0;
      for (char c : prefix) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Stopping at the first value past 25 keeps a long run of digits from overflowing; leading
        // zeros do no harm, "003:" still being D.
        if (value > 25) break;
      }
      if (value > 25) errorStop(ErrorCode::InvalidArgument, name);
      drive = static_cast<char>('A' + value);
    } else if (isAsciiLetter(first)) {
      errorStop(ErrorCode::InvalidArgument, name);
    }
    // Anything else before the colon (a digit and a non-digit, say) is part of the name.
    if (drive != 0) rest = colon + 1;
  }
  // Looked for after the prefix, so "ab:?" is InvalidArgument, not BadFileName.
  if (name.find_first_of("?*") != std::string_view::npos) errorStop(ErrorCode::BadFileName, name);

  MappedName mapped;
  std::string local;
  if (drive != 0) {
    mapped.driveDirectory = "/mnt/";
    // Bit 0x20 makes an ASCII letter lower case: 'R' (0x52) becomes 'r' (0x72), so both spellings
    // share /mnt/r.
    mapped.driveDirectory += static_cast<char>(drive | 0x20);
    local = mapped.driveDirectory;
    // "r:foo" needs the slash added, "r:\foo" brings its own, and "r:" alone stays /mnt/r.
    if (rest < name.size() && name[rest] != '\\' && name[rest] != '/') local += '/';
  }
  for (size_t i = rest; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (byte == 0) errorStop(ErrorCode::BadFileName, name);
    if (isShiftJisLead(byte) && i + 1 < name.size()) {
      // The trail byte may be 0x5C ("ソ" is 83 5C): it belongs to the character.
      local += name[i];
      local += name[++i];
    } else {
      local += byte == '\\' ? '/' : name[i];
    }
  }
  std::optional<std::string> converted = fileSystemName(local);
  if (!converted) errorStop(ErrorCode::BadFileName, name);
  mapped.path = std::move(*converted);
  mapped.shown = std::move(local);
  return mapped;
}

// Any status but 0 counts as missing, except an interrupted call, which ends the run instead of
// passing for an unmounted drive.
bool driveMissing(const std::string& directory) { return unlessSignalled(directoryStatus(directory)) != 0; }

MappedName mapReachableName(std::string_view name) {
  MappedName mapped = mapName(name);
  if (!mapped.driveDirectory.empty() && driveMissing(mapped.driveDirectory)) {
    RunError missing;
    missing.code = ErrorCode::DriveNotReady;
    missing.file = name;
    missing.opened = mapped.shown;
    missing.hint = Hint::DriveNotMounted;
    missing.hintSubjects = {mapped.driveDirectory};
    raiseError(std::move(missing));
  }
  return mapped;
}

std::string platformPath(std::string_view name) {
  checkNameLength(name);
  return mapName(name).path;
}

}  // namespace mesh
