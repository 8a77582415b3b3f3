#pragma once
// File names as the passes build them, mapped onto Linux: a drive number or
// letter becomes its directory under /mnt, a backslash a slash, and the bytes
// go to the file system's encoding, after the checks of the name (errors 55
// and 5).
#include <string>
#include <string_view>

namespace mesh {

/// A file name mapped onto Linux; `driveDirectory` is /mnt/<letter> when it had a drive.
struct MappedName {
  std::string path;
  std::string driveDirectory;
  std::string shown;  ///< `path` before the file system's encoding (Shift_JIS), for the reports
};

/// Error 55 for a name longer than 260 bytes: the first check of a name,
/// before those of the channel it is opened on.
void checkNameLength(std::string_view name);
/// The checks of a name after its length (errors 55 and 5) and its mapping
/// onto Linux. Whether the drive's directory exists is left to the caller.
MappedName mapName(std::string_view name);
/// The name mapped as mapName maps it, its drive's directory there (error 72,
/// with the advice to mount the medium, when not).
MappedName mapReachableName(std::string_view name);
/// Whether the directory a drive letter stands for is missing.
bool driveMissing(const std::string& directory);

/// Where a file name, as the passes build it, lies on Linux, after the checks
/// of the name (errors 55 and 5): a drive number becomes its letter ("3:" is
/// D:), a drive letter the directory /mnt/<letter> ("r:\zumei.csv" is
/// /mnt/r/zumei.csv, "r:foo" /mnt/r/foo), every single-byte backslash "/",
/// and the bytes go to the file system's encoding. Whether the drive's
/// directory exists is left to opening (error 72).
std::string platformPath(std::string_view name);

}  // namespace mesh
