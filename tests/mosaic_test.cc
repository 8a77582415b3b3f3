// The mosaic (--mosaic) of media made by the sample generator, through the
// real program: every cell against the window GeoTIFFs of the same points,
// GDAL's reading of it (size, georeferencing, no data, overviews, the
// cloud-optimized layout), the errors of a missing sheet and an empty box,
// and the peak memory of a whole 40 x 40-sheet medium.
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdal_tools.h"
#include "medium.h"
#include "passes/test_support.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;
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

/// The program with `arguments` in the current directory, quiet; its exit status and standard error.
testing::CommandRun mesh50txt(const std::string& arguments) {
  return runShell(std::string(MESH50TXT_BIN) + " " + arguments);
}

/// A block of `plan` with one sheet left out of the catalogue and the disc,
/// so that the mosaic has a hole inside it as well as the sea.
void writeMediumWithHole(const medium::Plan& plan, const std::string& hole) {
  medium::writeMedium(plan, "medium");
  std::string catalogue = testing::readFile("medium/zumei.csv");
  const size_t record = catalogue.find(hole + ",");
  ASSERT_NE(record, std::string::npos);
  catalogue.erase(record, catalogue.find("\r\n", record) + 2 - record);
  testing::writeFile("medium/zumei.csv", catalogue);
  fs::remove("medium/data/" + hole.substr(0, 4) + "/" + hole + ".mem");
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

TEST(MosaicReadByGdal, SizeGeoreferencingNoDataOverviewsAndCloudOptimizedLayout) {
  const std::optional<std::string> python = testing::gdalPython();
  if (!python) {
    ASSERT_NE(geteuid(), 0u) << "GDAL (gdal-bin, python3-gdal) is missing although the set-up ran as root";
    GTEST_SKIP() << "GDAL's tools and Python bindings are not installed (gdal-bin, python3-gdal); "
                    "run tools/install-deps.sh as root to install them";
  }
  testing::ScratchDir dir;
  writeMediumWithHole({"533945", 7, 3, 4, 0, 0.4}, "534050");
  const auto run = mesh50txt("--mosaic -m medium -o out -q");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto check = runShell(*python + " " SOURCE_DIR "/tests/mosaic_check.py out.tif 1400 600 139.625 35.916666666666664 medium/data/*/*.mem");
  EXPECT_EQ(check.status, 0) << check.output;
  std::printf("%s", check.output.c_str());
}

TEST(MosaicMemory, WholeFortyByFortySheetMediumStaysUnder64MiB) {
  testing::ScratchDir dir;
  const auto made = runShell(std::string(TOOLS_DIR) + "/make_medium medium 503920 40 40 3 >/dev/null");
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
