#pragma once
// A fresh directory for a test, removed with everything in it; and one that is
// the current directory meanwhile. Standard library and POSIX only: the unit
// tests of every folder of src/ include it too.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mesh::support {

namespace fs = std::filesystem;

/// A new directory `<stem>_XXXXXX` under `under` (the temporary directory when
/// none is given), removed at the end even where a test took its write
/// permission away.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& stem, const fs::path& under = {}) {
    std::string pattern = ((under.empty() ? fs::temp_directory_path() : under) / (stem + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a scratch directory " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); !ignored && it != fs::recursive_directory_iterator();
         it.increment(ignored))
      if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

/// A scratch directory that is the current directory until it goes; the
/// current directory before it comes back then.
class CurrentScratchDir {
 public:
  explicit CurrentScratchDir(const std::string& stem = "mesh_test") : previous_(fs::current_path()), dir_(stem) {
    fs::current_path(dir_.path());
  }
  ~CurrentScratchDir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  CurrentScratchDir(const CurrentScratchDir&) = delete;
  CurrentScratchDir& operator=(const CurrentScratchDir&) = delete;
  const fs::path& path() const { return dir_.path(); }

 private:
  fs::path previous_;
  ScratchDir dir_;
};

}  // namespace mesh::support
