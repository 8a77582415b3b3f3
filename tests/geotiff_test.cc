// The GeoTIFF of whole conversions, read back by GDAL and held against GDAL's
// own reading of the same sheet files (tests/geotiff_check.py): the real
// program with --geotiff on media made by the sample generator; and where the
// GeoTIFF comes among the outputs, in-process (the command line would refuse
// an existing output before any work).
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "passes/pass_texts.h"
#include "run/run.h"
#include "fault_runs.h"
#include "gdal_tools.h"
#include "medium.h"
#include "pass_runs.h"
#include "scratch_dir.h"
#include "shell_words.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

using support::shellWord;
using testing::FaultedRun;
using testing::gdalPython;
using testing::runCommand;

/// One conversion with the GeoTIFF asked for, around `lat`, `lon`, of the
/// medium "medium" in the current directory, to the name "out".
ErrorCode convertWithGeoTiff(double lat, double lon) {
  RunSetup setup;
  setup.mediumRoot = "medium";
  setup.dataRoot = "medium\\data\\";
  setup.outputName = "out";
  setup.geotiff = true;
  cutWindow(lat, lon, setup);
  const ReservedGrid grid = reserveGrid();
  return testing::runPasses([&] { convert(setup, grid.view()); }).error;
}

/// The GeoTIFF comes after the grid file and before the run log: an output
/// already there stops the run at the step that creates it.
TEST(GeoTiffInTheRun, AfterTheGridFileBeforeTheLog) {
  struct Case {
    const char* existing;
    ErrorCode error;
    bool gridFile, geoTiff, runLog;  ///< what the run leaves (besides `existing`)
  };
  const Case cases[] = {
      {nullptr, ErrorCode::None, true, true, true},
      {"out.tif", ErrorCode::AlreadyExists, true, false, false},
      {"out_log.txt", ErrorCode::AlreadyExists, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing ? c.existing : "nothing there");
    testing::ScratchDir dir;
    medium::writeMedium({"533946", 1, 1, 3, 0, 0.3}, "medium");
    if (c.existing) testing::writeFile(c.existing, "earlier");
    EXPECT_EQ(convertWithGeoTiff(35.7, 139.8), c.error);
    const std::pair<std::string, bool> outputs[] = {
        {"out.txt", c.gridFile}, {"out.tif", c.geoTiff}, {"out_log.txt", c.runLog}};
    for (const auto& [name, left] : outputs) {
      if (c.existing && name == c.existing) {
        EXPECT_EQ(testing::readFile(name), "earlier");
      } else {
        EXPECT_EQ(testing::fileExists(name), left) << name;
      }
    }
  }
}

TEST(GeoTiffAgainstGdal, SameCellsAsGdalReadingTheSheets) {
  const std::optional<std::string> python = gdalPython();
  if (!python) {
    // `make test` installs GDAL first (tools/install-deps.sh --tests) when it runs as root.
    GTEST_SKIP() << "GDAL's tools and Python bindings are not installed (gdal-bin, python3-gdal); "
                    "run tools/install-deps.sh --tests as root to install them";
  }
  struct Case {
    const char* what;
    medium::Plan plan;
    const char* missingSheet;  ///< left out of the catalogue and the medium, or null
    double lat, lon;
  };
  const Case cases[] = {
      {"16 sheets, a third of them sea, the window whole on the medium", {"533933", 4, 4, 1, 0, 0.3}, nullptr,
       35.75, 139.625},
      {"a window over four sheets of which one is missing, half sea", {"533933", 3, 3, 7, 0, 0.5}, "533944",
       35.75, 139.625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir dir;
    medium::writeMedium(c.plan, "medium");
    if (c.missingSheet) {
      ASSERT_TRUE(support::removeSheet("medium", c.missingSheet));
    }
    // The real program on its command line, as a script would run it.
    char centre[64];
    std::snprintf(centre, sizeof centre, "%.17g,%.17g", c.lat, c.lon);
    const auto [said, converted] = runCommand(shellWord(MESH50TXT_BIN) + " -m medium -c " + centre + " -o out -q --geotiff");
    ASSERT_TRUE(converted) << said;
    ASSERT_TRUE(testing::fileExists("out_log.txt"));
    const auto [report, agreed] =
        runCommand(shellWord(*python) + " " + shellWord(SOURCE_DIR "/tests/geotiff_check.py") +
                   " out.tif out.txt medium/data/*/*.mem");
    EXPECT_TRUE(agreed) << report;
    std::printf("%s: %s", c.what, report.c_str());
  }
}

/// The processes of a trace (strace -f) that opened the library `soname`.
std::vector<std::string> processesLoading(const std::string& trace, const std::string& soname) {
  std::vector<std::string> processes;
  support::forEachLine(trace, [&](std::string_view line) {
    if (line.find("openat(") != std::string_view::npos && line.find("/" + soname + "\"") != std::string_view::npos &&
        line.find("ENOENT") == std::string_view::npos)
      processes.emplace_back(line.substr(0, line.find(' ')));
  });
  return processes;
}

TEST(GeoTiffKeys, AQuietRunHasThemMadeBesideItAndKeepsTheFileItWouldMakeItself) {
  // libgeotiff (with PROJ) is loaded in a helper process, not in the run's;
  // a run whose helper cannot be started makes the keys itself: the same file.
  testing::ScratchDir dir;
  medium::writeMedium({"533946", 1, 1, 3, 0, 0.3}, "medium");
  const std::string arguments = " -m ../medium -c 35.7,139.8 -o area -q --geotiff";
  const FaultedRun itself = testing::runWithFault("itself", ".tif", "MESH_SHIM_SPAWN=11", arguments);
  ASSERT_EQ(itself.status, 0) << itself.said;
  ASSERT_TRUE(itself.geoTiff);

  fs::create_directories("beside");
  const bool traced = std::system("strace -o /dev/null true > /dev/null 2>&1") == 0;
  // (The leak check of a sanitized build cannot run under a tracer.)
  const std::string command =
      "cd beside && " +
      (traced ? std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                            "strace -f -o trace.txt -e trace=openat,execve ")
              : std::string()) +
      shellWord(MESH50TXT_BIN) + arguments;
  const auto [said, converted] = runCommand(command);
  ASSERT_TRUE(converted) << said;
  EXPECT_TRUE(testing::readFile("beside/area.tif") == itself.tif) << "the helper's keys gave another file";
  if (!traced) GTEST_SKIP() << "strace is missing or cannot trace here: which process loads libgeotiff is not seen";
  // strace names threads by their own ids: the helper, a process of one
  // thread, by the one its start gave it.
  const std::string trace = testing::readFile("beside/trace.txt");
  const size_t start = trace.find("--geokeys-helper");
  ASSERT_NE(start, std::string::npos) << trace;
  const size_t line = trace.rfind('\n', start) + 1;
  const std::string helper = trace.substr(line, trace.find(' ', line) - line);
  const std::vector<std::string> loading = processesLoading(trace, MESH_GEOTIFF_SONAME);
  EXPECT_FALSE(loading.empty()) << trace;
  EXPECT_EQ(std::count(loading.begin(), loading.end(), helper), static_cast<long>(loading.size()))
      << "the run loaded libgeotiff itself: " << trace;
}

/// The real program on the one-sheet medium "../medium" in a directory of its
/// own, with the fault shim's `setting` for the GeoTIFF.
FaultedRun runWithFault(const std::string& dir, const std::string& setting) {
  return testing::runWithFault(dir, ".tif", setting, "-m ../medium -c 35.7,139.8 -o area -q --geotiff");
}

TEST(GeoTiffUnderFaults, NoFileIsKeptThatDoesNotReadBackAsMeant) {
  // Faults that libtiff does not all report: one row's allocation in its
  // floating-point predictor (the row would be written raw), a failed seek or
  // write at any call on the file, a failed read while it is read back. Each
  // run either keeps exactly the file of a run without faults, with its log,
  // or stops with status 1 and leaves neither.
  testing::ScratchDir dir;
  medium::writeMedium({"533946", 1, 1, 3, 0, 0.3}, "medium");
  const FaultedRun whole = runWithFault("whole", "");
  ASSERT_EQ(whole.status, 0) << whole.said;
  ASSERT_TRUE(whole.geoTiff && whole.runLog);
  const std::string grid = testing::readFile("whole/area.txt");
  const std::string firstLine = grid.substr(0, grid.find('\r'));
  const long rows = std::count(grid.begin(), grid.end(), '\n');
  const long rowBytes = (std::count(firstLine.begin(), firstLine.end(), ' ') + 1) * static_cast<long>(sizeof(float));

  struct Case {
    std::string setting;
    bool mustFail;  ///< the fault always spoils the file
  };
  std::vector<Case> cases;
  const std::string rowAllocation = "MESH_SHIM_TIFF_ALLOC=" + std::to_string(rowBytes) + ":";
  for (long nth : {1L, rows / 2, rows, rows + rows / 2})  // the last one while the file is read back
    cases.push_back({rowAllocation + std::to_string(nth), true});
  for (const char* call : {"lseek", "write", "pread"})
    for (int nth = 1; nth <= 24; ++nth) cases.push_back({std::string("MESH_SHIM_FAIL=") + call + ":" + std::to_string(nth), false});

  std::map<std::string, int> stopped;  // by the call that failed
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.setting);
    const FaultedRun run = runWithFault("run" + std::to_string(i), c.setting);
    if (testing::expectKeptAsMeantOrStopped(run, whole, c.mustFail)) ++stopped[c.setting.substr(0, c.setting.find(':'))];
  }
  for (const auto& [fault, count] : stopped) std::printf("%s: %d runs stopped with 67\n", fault.c_str(), count);
  EXPECT_GT(stopped["MESH_SHIM_FAIL=lseek"], 0) << "no seek fault reached the file";
  EXPECT_GT(stopped["MESH_SHIM_FAIL=write"], 0) << "no write fault reached the file";
  EXPECT_GT(stopped["MESH_SHIM_FAIL=pread"], 0) << "no read fault reached the reading back";
}

}  // namespace
}  // namespace mesh

namespace mesh {
namespace {

TEST(GeoTiffLibrary, OnlyARunThatWritesAGeoTiffNeedsLibtiffAndLibgeotiffAndTheLackOfEitherStopsItBeforeAnyWork) {
  // A real absence: in a mount namespace of its own, the library's file is
  // covered by an empty one, so that the loader cannot load it.
  if (geteuid() != 0) GTEST_SKIP() << "covering a library in a mount namespace of its own needs root";
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare (util-linux) is missing";
  for (const char* soname : {MESH_TIFF_SONAME, MESH_GEOTIFF_SONAME}) {
    SCOPED_TRACE(soname);
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    ASSERT_TRUE(library && dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map) << soname;
    const std::string path = fs::canonical(map->l_name).string();
    dlclose(library);
    testing::ScratchDir dir;
    medium::writeMedium({"533946", 1, 1, 3, 0, 0.3}, "medium");
    const std::string inNamespace =
        "mount --bind /dev/null " + shellWord(path) + " || exit 99; cd " + shellWord(fs::current_path().string()) +
        "; for run in 'with --geotiff' 'without'; do b=" + shellWord(MESH50TXT_BIN) +
        "; mkdir \"$run\" && cd \"$run\"; if [ \"$run\" = without ]; then \"$b\" -m ../medium -c 35.7,139.8 -o area -q;"
        " else \"$b\" -m ../medium -c 35.7,139.8 -o area -q --geotiff; fi; echo \"status $?\"; cd ..; done";
    const auto [said, ran] = runCommand("unshare -m sh -c " + shellWord(inNamespace));
    if (said.find("status") == std::string::npos) GTEST_SKIP() << "no mount namespace here: " << said;
    EXPECT_NE(said.find("status 1"), std::string::npos) << said;
    EXPECT_NE(said.find("error [27]"), std::string::npos) << said;
    EXPECT_NE(said.find(soname), std::string::npos) << said;
    // Stopped at the check of the outputs, before the medium was read: nothing is left.
    EXPECT_NE(said.find("[line 119]"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty("with --geotiff")) << said;
    EXPECT_NE(said.find("status 0"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists("without/area_log.txt")) << said;
  }
}

}  // namespace
}  // namespace mesh
