#pragma once
// Finding a file to read the way the file system of the discs found it: names
// that differ only in the case of ASCII letters are the same name, and so is a
// name with an ISO 9660 version suffix (";1"). A CD mounted without name
// mapping shows ZUMEI.CSV;1 and DATA/5339/533946.MEM;1, a copy made by other
// tools often ZUMEI.CSV and DATA/; the program asks for zumei.csv and
// data/5339/533946.mem. Results are errno values, as in posix_files.h.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mesh {

/// Directory listings kept between lookups, by device and inode: the sheets of
/// one directory list it once. A medium does not change while it is read; the
/// owner forgets the listings when the run ends.
struct DirectoryListings {
  std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>> entries;
};

/// Where a lookup led.
struct FoundPath {
  /// 0 when found; ENOENT when a component has no match; ENOTUNIQ when
  /// several names match and none is spelled exactly so; or the errno of a
  /// directory on the way that could not be listed.
  int error = 0;
  /// The path found. On a failure: the components found, then the rest as spelled.
  std::string path;
  /// ENOTUNIQ: the names that match (sorted), each a name within its directory.
  std::vector<std::string> candidates;
};

/// `path` when it exists as spelled (then no directory is listed); otherwise
/// each component that is missing as spelled is looked up in its directory
/// with sameNameIgnoringCase. A name spelled exactly always wins; among
/// several others nothing is guessed (ENOTUNIQ). A path that fails as spelled
/// for another reason than a missing name is left to opening to report.
FoundPath findIgnoringCase(const std::string& path, DirectoryListings& listings);

/// Whether the directory entry `entry` is the name `wanted`, ignoring the case
/// of ASCII letters and a version suffix (";" and digits) after `entry`. With
/// `shiftJis` the names are Shift_JIS: the second byte of a double-byte
/// character is compared exactly, even where it is a letter.
bool sameNameIgnoringCase(std::string_view entry, std::string_view wanted, bool shiftJis);

}  // namespace mesh
