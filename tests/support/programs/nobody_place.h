#pragma once
// Somewhere the unprivileged user that a test run as root drops to can work.
// The checkout, and the program built in it, may lie where only its owner can
// enter (a clone in `mktemp -d`, a home directory), so the place is a scratch
// directory that all may enter, under a temporary directory that all can
// traverse, with a copy of the program in it. Whether the user can really run
// the copy there is tried once, by running it so; where no place will do, the
// place says why, for the test to skip with.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "child_process.h"
#include "piped_program.h"
#include "scratch_dir.h"

namespace mesh::support {

/// Adds read permission for all to `path` and everything under it, and search
/// permission to the directories: the unprivileged user reads what the test made.
inline void openToAll(const fs::path& path) {
  const fs::perms read = fs::perms::group_read | fs::perms::others_read;
  const fs::perms search = fs::perms::group_exec | fs::perms::others_exec;
  auto open = [&](const fs::path& entry) {
    fs::permissions(entry, fs::is_directory(entry) ? read | search : read, fs::perm_options::add);
  };
  open(path);
  if (fs::is_directory(path))
    for (const auto& entry : fs::recursive_directory_iterator(path)) open(entry.path());
}

struct NobodyPlace {
  std::unique_ptr<ScratchDir> scratch;  ///< open to all, writable by the test alone
  std::string program;                  ///< the program file that the user can run
  std::string whyNot;                   ///< why there is no such place; empty when there is

  const fs::path& path() const { return scratch->path(); }
  /// How to start the program as the unprivileged user, in the place.
  Limits limits() const {
    Limits limits;
    limits.unprivileged = true;
    limits.program = program.c_str();
    return limits;
  }
};

/// Makes the place under `base` and runs the copy there as the user: empty
/// when that worked, else what went wrong.
inline std::string tryPlace(NobodyPlace& place, const fs::path& base) {
  try {
    place.scratch = std::make_unique<ScratchDir>("mesh50txt-nobody", base);
    openToAll(place.path());
    const fs::path copy = place.path() / "mesh50txt";
    fs::copy_file(MESH50TXT_BIN, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    place.program = copy.string();
  } catch (const std::exception& e) {
    return e.what();
  }
  // With no input the program shows its first prompt and ends quietly.
  PipedProgram probe(place.path(), place.limits());
  probe.closeInput();
  const int status = probe.exitStatus(60000);
  switch (status) {
    case 0: return {};
    case 125: return "the user nobody (65534) cannot be taken on";
    case 127: return "the user nobody cannot run " + place.program + " (a directory above it closed, or noexec)";
    default: return "the program run as nobody ended with status " + std::to_string(status) + ": " + probe.output;
  }
}

/// The place, made on first use. When the test does not run as root there is
/// no one to drop to: the place is a scratch directory, and the program the one built.
inline const NobodyPlace& nobodyPlace() {
  static const NobodyPlace place = [] {
    NobodyPlace made;
    if (geteuid() != 0) {
      made.scratch = std::make_unique<ScratchDir>("mesh50txt-nobody");
      made.program = MESH50TXT_BIN;
      return made;
    }
    std::set<fs::path> tried;
    std::string reasons;
    std::error_code ignored;
    const fs::path bases[] = {fs::temp_directory_path(ignored), "/tmp", "/var/tmp", "/dev/shm"};
    for (const fs::path& base : bases) {
      if (base.empty() || !tried.insert(fs::weakly_canonical(base, ignored)).second) continue;
      const std::string why = tryPlace(made, base);
      if (why.empty()) return made;
      reasons += (reasons.empty() ? "" : "; ") + base.string() + ": " + why;
    }
    made.scratch.reset();
    made.whyNot = "no place that the unprivileged user can reach and run the program in (" + reasons + ")";
    return made;
  }();
  return place;
}

}  // namespace mesh::support
