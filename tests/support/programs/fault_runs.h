#pragma once
// The real program under the fault shim (tests/fault_shim.cc), for the tests
// that hold what a run under a fault keeps against what a run without one
// keeps: a GeoTIFF is either exactly the one meant or not there at all.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gdal_tools.h"
#include "shell_words.h"
#include "test_files.h"

namespace mesh::testing {

/// What a run with a fault injected gives: the exit status and the files it leaves.
struct FaultedRun {
  std::string said;
  int status = -1;
  bool geoTiff = false, runLog = false;
  std::string tif;  ///< the GeoTIFF's bytes when one is left
};

/// The real program with `arguments`, which name the output "area", in the
/// directory `dir` of its own (made here), with the fault shim's `setting`
/// ("NAME=VALUE ...") for the files whose names, as the process sees them,
/// end with `file`.
inline FaultedRun runWithFault(const std::string& dir, const std::string& file, const std::string& setting,
                               const std::string& arguments) {
  using support::shellWord;
  std::filesystem::create_directories(dir);
  const std::string command = "{ cd " + shellWord(dir) + " && env LD_PRELOAD=" + shellWord(FAULT_SHIM) +
                              " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                              "MESH_SHIM_FILE=" + shellWord(file) + " " + setting + " " + shellWord(MESH50TXT_BIN) +
                              " " + arguments + "; echo \"status $?\"; }";
  FaultedRun run;
  run.said = runCommand(command).first;
  const size_t at = run.said.rfind("status ");
  if (at != std::string::npos) run.status = std::atoi(run.said.c_str() + at + 7);
  run.geoTiff = std::filesystem::exists(dir + "/area.tif");
  run.runLog = std::filesystem::exists(dir + "/area_log.txt");
  if (run.geoTiff) run.tif = support::readFile(dir + "/area.tif");
  return run;
}

/// A run under a fault either kept exactly the files of the run without one
/// (`whole`), or stopped with status 1 and error 67 naming area.tif and left
/// neither the GeoTIFF nor a log; `mustFail` when the fault always spoils the
/// file. Gives whether the run stopped.
inline bool expectKeptAsMeantOrStopped(const FaultedRun& run, const FaultedRun& whole, bool mustFail) {
  if (run.status == 0 && !mustFail) {
    EXPECT_TRUE(run.tif == whole.tif) << "a GeoTIFF kept that is not the one meant";
    EXPECT_EQ(run.runLog, whole.runLog);
    return false;
  }
  EXPECT_EQ(run.status, 1) << run.said;
  EXPECT_NE(run.said.find("67"), std::string::npos) << run.said;
  EXPECT_NE(run.said.find("area.tif"), std::string::npos) << run.said;
  EXPECT_FALSE(run.geoTiff) << "a GeoTIFF left by a run that failed";
  EXPECT_FALSE(run.runLog);
  return true;
}

}  // namespace mesh::testing
