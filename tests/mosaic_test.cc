// The mosaic (--mosaic) of media made by the sample generator, through the
// real program: every cell against the window GeoTIFFs of the same points,
// GDAL's reading of it (size, georeferencing, no data, overviews, the
// cloud-optimized layout), the errors of a missing sheet and an empty box,
// what is kept under faults that libtiff does not all report, and the peak
// memory of a whole 40 x 40-sheet medium.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_runs.h"
#include "gdal_tools.h"
#include "medium.h"
#include "pass_runs.h"
#include "shell_words.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;
using support::shellWord;
using testing::runShell;

/// The cells of a GeoTIFF as libtiff decodes them (strips or tiles), with
/// its upper-left corner in whole cells from 0 degrees.
struct Raster {
  uint32_t width = 0, height = 0;
  int64_t westCells = 0, northCells = 0;
  std::vector<float> cells;
  float at(uint32_t x, uint32_t y) const { return cells[size_t{y} * width + x]; }
};

Raster readRaster(const std::string& path) {
  Raster raster;
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) throw std::runtime_error("cannot open " + path);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &raster.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &raster.height);
  uint16_t count = 0;
  double* tie = nullptr;
  if (!TIFFGetField(tiff, 33922 /* ModelTiepoint */, &count, &tie) || count < 6) throw std::runtime_error("no tie point");
  raster.westCells = std::llround(tie[3] * 1600);
  raster.northCells = std::llround(tie[4] * 2400);
  raster.cells.resize(size_t{raster.width} * raster.height);
  if (TIFFIsTiled(tiff)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
    std::vector<float> tile(size_t{tw} * th);
    for (uint32_t y0 = 0; y0 < raster.height; y0 += th)
      for (uint32_t x0 = 0; x0 < raster.width; x0 += tw) {
        if (TIFFReadTile(tiff, tile.data(), x0, y0, 0, 0) < 0) throw std::runtime_error("bad tile in " + path);
        for (uint32_t y = y0; y < std::min(y0 + th, raster.height); ++y)
          for (uint32_t x = x0; x < std::min(x0 + tw, raster.width); ++x)
            raster.cells[size_t{y} * raster.width + x] = tile[size_t{y - y0} * tw + (x - x0)];
      }
  } else {
    for (uint32_t y = 0; y < raster.height; ++y)
      if (TIFFReadScanline(tiff, raster.cells.data() + size_t{y} * raster.width, y, 0) < 0)
        throw std::runtime_error("bad row in " + path);
  }
  TIFFClose(tiff);
  return raster;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// The program with `arguments` in the current directory; its exit status and standard error with standard output.
testing::CommandRun mesh50txt(const std::string& arguments) {
  // Its own lines in English, whatever the locale of the tests.
  return runShell("LC_ALL=C.UTF-8 " + shellWord(MESH50TXT_BIN) + " " + arguments);
}

/// A block of `plan` with one sheet left out of the catalogue and the disc,
/// so that the mosaic has a hole inside it as well as the sea.
void writeMediumWithHole(const medium::Plan& plan, const std::string& hole) {
  medium::writeMedium(plan, "medium");
  ASSERT_TRUE(support::removeSheet("medium", hole));
}

/// Every cell of `window` equals, bit for bit, the mosaic's cell of the same
/// point; gives the count of cells compared.
size_t expectSameCells(const Raster& window, const Raster& mosaic, const std::string& what) {
  const int64_t dx = window.westCells - mosaic.westCells, dy = mosaic.northCells - window.northCells;
  size_t compared = 0, differing = 0;
  for (uint32_t y = 0; y < window.height; ++y)
    for (uint32_t x = 0; x < window.width; ++x) {
      const int64_t mx = x + dx, my = y + dy;
      const bool inside = mx >= 0 && my >= 0 && mx < mosaic.width && my < mosaic.height;
      const float expected = window.at(x, y);
      // Outside the mosaic's area only cells without data may lie.
      const float got = inside ? mosaic.at(static_cast<uint32_t>(mx), static_cast<uint32_t>(my)) : -9999.0f;
      if (bitsOf(got) != bitsOf(expected) && differing++ < 5)
        ADD_FAILURE() << what << ": cell " << x << "," << y << " window " << expected << " mosaic " << got;
      ++compared;
    }
  EXPECT_EQ(differing, 0u) << what;
  return compared;
}

TEST(MosaicAgainstWindows, EveryCellOfEveryWindowIsTheMosaicsCell) {
  testing::ScratchDir dir;
  // 5 x 4 sheets, half sea, one sheet missing from the catalogue.
  writeMediumWithHole({"533945", 5, 4, 11, 0, 0.45}, "533957");
  const auto whole = mesh50txt("--mosaic -m medium -o whole -q");
  ASSERT_EQ(whole.status, 0) << whole.output;
  const auto boxed = mesh50txt("--mosaic -m medium -o box -q --extent 139.7,35.7,140.0,35.9");
  ASSERT_EQ(boxed.status, 0) << boxed.output;
  const Raster mosaic = readRaster("whole.tif"), box = readRaster("box.tif");
  EXPECT_EQ(mosaic.width, 5u * 200);
  EXPECT_EQ(mosaic.height, 4u * 200);
  // The box: 139.7 to 140.0 is 481 columns, 35.7 to 35.9 481 rows, each edge on a point.
  EXPECT_EQ(box.width, 481u);
  EXPECT_EQ(box.height, 481u);
  EXPECT_EQ(box.westCells, std::llround(139.7 * 1600));
  EXPECT_EQ(box.northCells, std::llround(35.9 * 2400));
  // Windows whole on the medium, across the hole, and cut by each edge.
  const char* centres[] = {"35.8,139.9",   "35.75,140.05", "35.98,139.65", "35.68,140.23",
                           "35.99,140.24", "35.6,140.0",   "35.88,139.8"};
  size_t compared = 0;
  for (const char* centre : centres) {
    SCOPED_TRACE(centre);
    const std::string name = std::string("w") + std::to_string(compared);
    const auto run = mesh50txt(std::string("-m medium -c ") + centre + " -o " + name + " --geotiff -q");
    ASSERT_EQ(run.status, 0) << run.output;
    const Raster window = readRaster(name + ".tif");
    compared += expectSameCells(window, mosaic, centre);
    // Where the box holds the window's points, the box's cells are the same too.
    Raster part = window;
    for (uint32_t y = 0; y < part.height; ++y)
      for (uint32_t x = 0; x < part.width; ++x) {
        const int64_t bx = part.westCells + x - box.westCells, by = box.northCells - (part.northCells - y);
        if (bx < 0 || by < 0 || bx >= box.width || by >= box.height) part.cells[size_t{y} * part.width + x] = -9999;
      }
    expectSameCells(part, box, std::string(centre) + " in the box");
  }
  EXPECT_GT(compared, 1000000u);
}

TEST(MosaicAgainstWindows, EveryIntegerValueTextAndOddOnesGiveTheWindowsCell) {
  // Four sheets whose records hold, point by point, every 5-byte integer text
  // from -9999 to 99999 and then texts of other shapes: the mosaic's cell of
  // each is the window's, bit for bit, wherever the value's text leads.
  testing::ScratchDir dir;
  const char* odd[] = {"  1.5", "-0.05", "  abc", "-    ", "    .", "00000", "+  12", " 12 3",
                       "&H7FF", "9999.", "-99.9", ".0001", "-.001", "1e+04", "-1E+4", " 1E-9"};
  std::vector<std::string> texts;
  for (int tenths = -9998; tenths <= 99999; ++tenths) texts.push_back(medium::valueText(tenths));
  for (int round = 0; texts.size() < 4u * 200 * 200; ++round)
    for (const char* text : odd) texts.push_back(text);
  texts.resize(4u * 200 * 200);
  std::string catalogue;
  size_t next = 0;
  for (const char* code : {"533946", "533947", "533956", "533957"}) {
    catalogue += std::string(code) + ",SHEET\r\n";
    const std::string bytes = medium::sheetBytes(std::string(code) + " header", [&](int row) {
      std::string record = medium::recordStart(code, row);
      for (int column = 0; column < 200; ++column) record += texts[next++];
      return record;
    });
    fs::create_directories("medium/data/5339");
    testing::writeFile(std::string("medium/data/5339/") + code + ".mem", bytes);
  }
  testing::writeFile("medium/zumei.csv", catalogue);
  const auto window = mesh50txt("-m medium -c 35.75,139.875 -o w --geotiff -q");
  ASSERT_EQ(window.status, 0) << window.output;
  const auto mosaic = mesh50txt("--mosaic -m medium -o m -q");
  ASSERT_EQ(mosaic.status, 0) << mosaic.output;
  const Raster windowCells = readRaster("w.tif"), mosaicCells = readRaster("m.tif");
  ASSERT_EQ(mosaicCells.width, 400u);
  ASSERT_GE(windowCells.width, 400u);
  ASSERT_GE(windowCells.height, 399u);  // the window's north row falls outside by a hair
  EXPECT_GE(expectSameCells(windowCells, mosaicCells, "every value text"), 159000u);

  // A value beyond the elevation mask: the window stops with error 58 when
  // it reads the point list back, and the mosaic with the same error.
  std::string sheet = testing::readFile("medium/data/5339/533946.mem");
  const size_t record = sheet.find("\r\n") + 2;
  sheet.replace(record + 9, 5, "1E+10");
  testing::writeFile("medium/data/5339/533946.mem", sheet);
  for (const char* arguments : {"-m medium -c 35.75,139.875 -o w2 --geotiff -q", "--mosaic -m medium -o m2 -q"}) {
    const auto refused = mesh50txt(arguments);
    EXPECT_EQ(refused.status, 1) << arguments;
    EXPECT_NE(refused.output.find("[58]"), std::string::npos) << refused.output;
  }
}

TEST(MosaicErrors, MissingListedSheetStopsWithNothingKept_EmptyBoxIsUsage) {
  testing::ScratchDir dir;
  medium::writeMedium({"533946", 3, 2, 5, 0, 0.3}, "medium");
  fs::remove("medium/data/5339/533957.mem");
  struct Case {
    const char* what;
    const char* arguments;
    int status;
  };
  const Case cases[] = {
      {"a listed sheet missing", "--mosaic -m medium -o out -q", 1},
      {"the missing sheet outside the box", "--mosaic -m medium -o out -q --extent 139.75,35.67,139.9,35.74", 0},
      {"a box beside the medium", "--mosaic -m medium -o out -q --extent 130,30,131,31", 2},
      {"a box with its edges swapped", "--mosaic -m medium -o out -q --extent 140,35.7,139.8,35.8", 2},
      {"no medium", "--mosaic -m nowhere -o out -q", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("out.tif");
    const auto run = mesh50txt(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(testing::fileExists("out.tif"), c.status == 0);
    if (c.status == 1) {
      EXPECT_NE(run.output.find("[63]"), std::string::npos) << run.output;
    }
    // Nothing else is left beside it: the scratch files have no names.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(".")) entries += entry.path().filename() != "medium";
    EXPECT_EQ(entries, c.status == 0 ? 1u : 0u);
  }
}

/// The program with `arguments` in the current directory, standard error on
/// a new terminal (standard output to /dev/null); its exit status and what
/// the terminal showed.
testing::CommandRun onTerminal(std::vector<std::string> arguments) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {"no terminal", -1};
  std::vector<char*> argv{const_cast<char*>(MESH50TXT_BIN)};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(MESH50TXT_BIN, argv.data());
    _exit(127);
  }
  close(slave);
  testing::CommandRun run;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(got));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(MosaicProgress, BarOnATerminalOnlyFinalLineOnAPipeNothingWithQuiet) {
  testing::ScratchDir dir;
  medium::writeMedium({"533946", 2, 3, 2, 0, 0.3}, "medium");
  const auto shown = onTerminal({"--mosaic", "-m", "medium", "-o", "tty"});
  ASSERT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find("0...10...20...30...40...50...60...70...80...90...100 - done."), std::string::npos)
      << shown.output;
  // The last line names the file, its cells and its nodata cells.
  const Raster tty = readRaster("tty.tif");
  size_t noData = 0;
  for (float cell : tty.cells) noData += cell == -9999.0f;
  EXPECT_NE(shown.output.find("tty.tif"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("400 x 600"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find(" " + std::to_string(noData) + " "), std::string::npos) << shown.output;

  const auto quiet = onTerminal({"--mosaic", "-m", "medium", "-o", "quiet", "-q"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  const auto piped = mesh50txt("--mosaic -m medium -o piped");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output.find("..."), std::string::npos) << piped.output;
  EXPECT_NE(piped.output.find("piped.tif"), std::string::npos) << piped.output;
}

TEST(MosaicOverwrite, ReplacesOnlyOnceCompleteAndNeverWithoutBeingAsked) {
  testing::ScratchDir dir;
  medium::writeMedium({"533946", 2, 2, 2, 0, 0.3}, "medium");
  testing::writeFile("out.tif", "earlier");
  const auto refused = mesh50txt("--mosaic -m medium -o out -q");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("[64]"), std::string::npos) << refused.output;
  EXPECT_EQ(testing::readFile("out.tif"), "earlier");
  // A failed run leaves the old file as it was, and nothing of its own.
  fs::rename("medium/data/5339/533957.mem", "aside.mem");
  const auto failed = mesh50txt("--mosaic -m medium -o out -q --overwrite");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(testing::readFile("out.tif"), "earlier");
  fs::rename("aside.mem", "medium/data/5339/533957.mem");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(".")) entries += entry.path().filename() != "medium";
  EXPECT_EQ(entries, 1u);
  // A link at the name is replaced as a name; what it points to stays.
  fs::rename("out.tif", "target.txt");
  fs::create_symlink("target.txt", "out.tif");
  const auto replaced = mesh50txt("--mosaic -m medium -o out -q --overwrite");
  ASSERT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_FALSE(fs::is_symlink("out.tif"));
  EXPECT_EQ(testing::readFile("target.txt"), "earlier");
  EXPECT_EQ(readRaster("out.tif").width, 400u);
}

TEST(MosaicReadByGdal, SizeGeoreferencingNoDataOverviewsAndCloudOptimizedLayout) {
  const std::optional<std::string> python = testing::gdalPython();
  if (!python) {
    // `make test` installs GDAL first (tools/install-deps.sh --tests) when it runs as root.
    GTEST_SKIP() << "GDAL's tools and Python bindings are not installed (gdal-bin, python3-gdal); "
                    "run tools/install-deps.sh --tests as root to install them";
  }
  testing::ScratchDir dir;
  writeMediumWithHole({"533945", 7, 3, 4, 0, 0.4}, "534050");
  const auto run = mesh50txt("--mosaic -m medium -o out -q");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto check = runShell(shellWord(*python) + " " + shellWord(SOURCE_DIR "/tests/mosaic_check.py") +
                              " out.tif 1400 600 139.625 35.916666666666664 medium/data/*/*.mem");
  EXPECT_EQ(check.status, 0) << check.output;
  std::printf("%s", check.output.c_str());
}

TEST(MosaicUnderFaults, NoFileIsKeptThatDoesNotReadBackAsMeant) {
  // Faults that libtiff does not all report: one tile row's allocation in its
  // floating-point predictor (the row would be written raw), a failed seek,
  // write or read at some call on the file or on the scratch files that hold
  // the tiles until the file is laid out. Each run either keeps exactly the
  // file of a run without faults or stops with status 1 and leaves nothing.
  testing::ScratchDir dir;
  // 600 x 600 cells: tiles at three levels.
  medium::writeMedium({"533946", 3, 3, 3, 0, 0.3}, "medium");
  const std::string arguments = "--mosaic -m ../medium -o area -q";
  const testing::FaultedRun whole = testing::runWithFault("whole", ".tif", "", arguments);
  ASSERT_EQ(whole.status, 0) << whole.said;
  ASSERT_TRUE(whole.geoTiff);
  // The predictor asks for one tile row at a time, for each tile as it is
  // encoded (every level's, as the rows come), then again as each is decoded.
  long tiles = 0;
  uint32_t tileWidth = 0, tileLength = 0;
  TIFF* tiff = TIFFOpen("whole/area.tif", "r");
  ASSERT_TRUE(tiff);
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
  do tiles += TIFFNumberOfTiles(tiff);
  while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  ASSERT_GT(tiles, 3);
  const long rows = tileLength;  // of every tile

  struct Case {
    const char* file;  ///< the end of the names of the files concerned
    std::string setting;
    bool mustFail;  ///< the fault always spoils the file
  };
  std::vector<Case> cases;
  const std::string rowAllocation = "MESH_SHIM_TIFF_ALLOC=" + std::to_string(tileWidth * sizeof(float)) + ":";
  // The first tile, one in the middle, the last, and one while the file is read back.
  for (long nth : {1L, rows * (tiles / 2) + rows / 2, rows * tiles, rows * tiles + rows * (tiles / 2)})
    cases.push_back({".tif", rowAllocation + std::to_string(nth), true});
  // The file itself (the scratch files, unnamed, are " (deleted)" to the process).
  const std::pair<const char*, std::vector<const char*>> calls[] = {{".tif", {"lseek", "write", "read", "pread"}},
                                                                     {" (deleted)", {"lseek", "write", "read"}}};
  for (const auto& [file, names] : calls)
    for (const char* call : names)
      for (int nth : {1, 3, 8, 21, 55, 144})
        cases.push_back({file, std::string("MESH_SHIM_FAIL=") + call + ":" + std::to_string(nth), false});

  std::map<std::string, int> stopped;  // by the file and the call that failed
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.file) + " " + c.setting);
    const testing::FaultedRun run = testing::runWithFault("run" + std::to_string(i), c.file, c.setting, arguments);
    if (testing::expectKeptAsMeantOrStopped(run, whole, c.mustFail))
      ++stopped[c.file + (" " + c.setting.substr(0, c.setting.find(':')))];
  }
  for (const auto& [fault, count] : stopped) std::printf("%s: %d runs stopped with 67\n", fault.c_str(), count);
  for (const char* fault : {".tif MESH_SHIM_FAIL=lseek", ".tif MESH_SHIM_FAIL=write", ".tif MESH_SHIM_FAIL=pread",
                            " (deleted) MESH_SHIM_FAIL=write"})
    EXPECT_GT(stopped[fault], 0) << "no fault reached: " << fault;
}

TEST(MosaicMemory, WholeFortyByFortySheetMediumStaysUnder64MiB) {
  testing::ScratchDir dir;
  const auto made = runShell(shellWord(TOOLS_DIR "/make_medium") + " medium 503920 40 40 3 >/dev/null");
  ASSERT_EQ(made.status, 0) << made.output;
  const pid_t pid = fork();
  if (pid == 0) {
    execl(MESH50TXT_BIN, MESH50TXT_BIN, "--mosaic", "-m", "medium", "-o", "big", "-q", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const Raster big = readRaster("big.tif");
  EXPECT_EQ(big.width, 8000u);
  EXPECT_EQ(big.height, 8000u);
  const long peakKiB = usage.ru_maxrss;
  std::printf("peak resident memory of the 40 x 40-sheet mosaic: %.1f MiB\n", peakKiB / 1024.0);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory makes the peak no measure of the program's own";
#else
  EXPECT_LT(peakKiB, 64 * 1024);
#endif
}

}  // namespace
}  // namespace mesh
