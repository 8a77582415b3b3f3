/*
 * Resolves a path whose spelling may differ from the names on disk. findIgnoringCase tries the
 * path as given, then walks it component by component, and lists a directory only where a
 * component is missing as spelled. The names listed are compared by sameNameIgnoringCase, and a
 * single match replaces the component before the walk goes on. Listings stay in the caller's
 * DirectoryListings, so later lookups with the same object see a directory as it was when first
 * listed.
 */
#include "platform/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/encoding.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b, bool shiftJis) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (shiftJis && isShiftJisLead(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      // A lead byte is no letter, and the byte after it belongs to the character.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (foldAscii(a[i]) != foldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

/// The names in `dir` (without "." and ".."), listed once per directory.
int listDirectory(const std::string& dir, DirectoryListings& listings,
                  const std::vector<std::string>*& names) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  const std::pair<uint64_t, uint64_t> key{st.st_dev, st.st_ino};
  // Device and inode identify the directory, so two paths that lead to it share one listing.
  if (auto known = listings.entries.find(key); known != listings.entries.end()) {
    names = &known->second;
    return 0;
  }
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return errno;
  std::vector<std::string> all;
  // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") all.emplace_back(name);
  }
  // Saved before closedir, which may set errno itself.
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return error;
  // Stored only after a complete read, so a failed listing is tried again next time. Map elements
  // do not move on later insertions, so the pointer given out stays valid while the entry exists.
  names = &listings.entries.emplace(key, std::move(all)).first->second;
  return 0;
}

std::string joined(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

bool sameNameIgnoringCase(std::string_view entry, std::string_view wanted, bool shiftJis) {
  if (sameIgnoringCase(entry, wanted, shiftJis)) return true;
  // The last semicolon counts, so "ZUMEI.CSV;1;1" loses one suffix and is compared as
  // "ZUMEI.CSV;1".
  const size_t semicolon = entry.rfind(';');
  if (semicolon == std::string_view::npos || semicolon + 1 == entry.size()) return false;
  const std::string_view version = entry.substr(semicolon + 1);
  if (!std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return sameIgnoringCase(entry.substr(0, semicolon), wanted, shiftJis);
}

FoundPath findIgnoringCase(const std::string& path, DirectoryListings& listings) {
  FoundPath found;
  found.path = path;
  found.error = pathStatus(path);
  if (found.error != ENOENT) return found;

  const bool shiftJis = localeIsShiftJis();
  // The part of the path already resolved, in the spelling found on disk. For data/5339/533946.mem
  // it can grow from "DATA" to "DATA/5339" to "DATA/5339/533946.MEM;1".
  std::string done = !path.empty() && path[0] == '/' ? "/" : "";
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    std::string spelled = joined(done, part);
    // Starts with its slash, so it can be appended to the failed component as it is.
    const std::string_view rest = end < path.size() ? std::string_view(path).substr(end) : "";
    // listDirectory leaves out "." and "..", so they are accepted here without a check.
    int status = part == "." || part == ".." ? 0 : pathStatus(spelled);
    if (status == 0) {
      done = std::move(spelled);
      continue;
    }
    found.path = spelled + std::string(rest);
    // Another spelling can only help against a missing name. A regular file used as a directory,
    // for example, gives ENOTDIR and ends the walk.
    if (status != ENOENT) {
      found.error = status;
      return found;
    }
    const std::vector<std::string>* names = nullptr;
    if (int error = listDirectory(done.empty() ? "." : done, listings, names)) {
      // A directory that may be searched but not listed hides other spellings:
      // the name is simply not there as spelled.
      found.error = error == EACCES ? ENOENT : error;
      return found;
    }
    std::vector<std::string> matches;
    for (const std::string& name : *names)
      if (sameNameIgnoringCase(name, part, shiftJis)) matches.push_back(name);
    if (matches.size() != 1) {
      found.error = matches.empty() ? ENOENT : ENOTUNIQ;
      // readdir gives names in no fixed order; sorting makes the candidates the same on every run.
      std::sort(matches.begin(), matches.end());
      found.candidates = std::move(matches);
      return found;
    }
    done = joined(done, matches.front());
  }
  // The walk drops empty components, so a trailing slash has to be put back.
  if (!path.empty() && path.back() == '/') done += '/';
  found.path = std::move(done);
  found.error = 0;
  return found;
}

}  // namespace mesh
