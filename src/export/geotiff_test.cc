// The GeoTIFF writer: where the grid lies, what libtiff reads back, and that
// no file is replaced and no half file is left.
#include "export/geotiff.h"

#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>
#include <signal.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "console/texts.h"
#include "passes/locations.h"
#include "pass_runs.h"

namespace mesh {
namespace {

using testing::extentOf;
using testing::fileExists;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

// Comparison is exact, with no tolerance, so a corner carried over straight from the nine-decimal
// extent would fail. For example 35.667083344 is 85601.0000256 cells of 1/2400 degree, and the
// expected north is 85601/2400 = 35.66708333...
TEST(GridCorner, TheNorthWestPointOnTheMesh) {
  // Extents as the point list gives them back; corners as the exact mesh
  // positions (a whole number of 1.5" and 2.25" from 0), to the nearest double.
  struct Case {
    const char* what;
    double extLatMax, extLonMin;
    double north, west;
  };
  const Case cases[] = {
      {"row 1, column 1 of 533946", 35.750000012, 139.75, 35.75, 139.75},
      {"row 200, column 200 of 533946", 35.667083344, 139.874375009, 35.6670833333333333333, 139.874375},
      {"the north edge of 684577, 2e-8 north of the 5' line", 46.000000020, 145.875, 46, 145.875},
      {"row 200 of 684577", 45.917083352, 145.875625, 45.9170833333333333333, 145.875625},
      {"the equator and 100 degrees east", 0.000000003, 100.000000001, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Latitude minimum 0 and the 1 by 1 size are fillers that don't fit the maximum; the expected
    // corner follows from the northern latitude and the western longitude alone.
    const GridCorner corner = gridCorner(extentOf(0, c.extLonMin, 1, 1, c.extLatMax));
    EXPECT_EQ(corner.north, c.north);
    EXPECT_EQ(corner.west, c.west);
  }
}

/// Reads a whole single-band Float32 TIFF, rows from the top.
std::vector<std::vector<float>> readRows(TIFF* tiff) {
  uint32_t width = 0, length = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
  std::vector<std::vector<float>> rows(length, std::vector<float>(width));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns one. The rows are read in ascending order, as libtiff's scanline reading
  // of compressed strips wants.
  for (uint32_t row = 0; row < length; ++row) EXPECT_EQ(TIFFReadScanline(tiff, rows[row].data(), row, 0), 1);
  return rows;
}

TEST(WriteGeoTiff, TheWorkedExampleReadBackByLibtiff) {
  ScratchDir dir;
  // The three points of the worked example, the third one a real 0 m.
  writeFile("test.tmp",
            " 139.000000000,  35.500000000,  100.0\r\n"
            " 139.000625000,  35.500416667,  101.5\r\n"
            " 139.001250000,  35.499583333,    0.0\r\n\x1A");
  const ExtentSummary extent = extentOf(35.499583333, 139.0, 3, 3, 35.500416667);
  const ReservedGrid grid = reserveGrid();
  testing::PassRun run = testing::runPasses([&] {
    // The grid has to be assembled first: writeGeoTiff takes its cells from the same view.
    assembleGrid("test", extent, grid.view());
    writeGeoTiff("test", extent, grid.view());
  });
  ASSERT_EQ(run.error, ErrorCode::None);

  // Registers the GeoTIFF tags with libtiff. It must come before TIFFOpen, or the tie point and
  // pixel scale tags read below would not be known by their types.
  XTIFFInitialize();
  TIFFSetWarningHandler(nullptr);  // libtiff does not know GDAL's nodata tag by itself
  TIFF* tiff = TIFFOpen("test.tif", "r");
  ASSERT_NE(tiff, nullptr);
  uint16_t bits = 0, format = 0, compression = 0, predictor = 0;
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
  EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
  EXPECT_EQ(predictor, PREDICTOR_FLOATINGPOINT);
  const float n = kGeoTiffNoData;
  // Rows run from the north, the reverse of the latitudes: the point at 35.500416667, 139.000625
  // lands in the first row, second column. The third point's 0 must come back as 0 and not as
  // nodata.
  const std::vector<std::vector<float>> north{{n, 101.5f, n}, {100, n, n}, {n, n, 0}};
  EXPECT_EQ(readRows(tiff), north);

  uint16_t count = 0;
  double* values = nullptr;
  ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_GEOTIEPOINTS, &count, &values), 1);
  // Six doubles tie raster position (0, 0, 0) to longitude 139 and latitude 85201/2400. libtiff
  // keeps ownership of the array, so it is copied here and never freed.
  EXPECT_EQ(std::vector<double>(values, values + count),
            (std::vector<double>{0, 0, 0, 139, 35.5004166666666666667, 0}));
  ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_GEOPIXELSCALE, &count, &values), 1);
  EXPECT_EQ(std::vector<double>(values, values + count), (std::vector<double>{1.0 / 1600, 1.0 / 2400, 0}));
  const char* noData = nullptr;
  const TIFFField* field = TIFFFindField(tiff, TIFFTAG_GDAL_NODATA, TIFF_ANY);
  ASSERT_NE(field, nullptr);
  // How libtiff hands the value over depends on how the tag was registered: a field that passes a
  // count takes a count pointer before the value pointer. With the wrong argument list
  // TIFFGetField would write through the wrong pointer.
  if (TIFFFieldPassCount(field)) {
    uint32_t length = 0;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &length, &noData), 1);
  } else {
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &noData), 1);
  }
  EXPECT_STREQ(noData, "-9999");

  GTIF* keys = GTIFNew(tiff);
  ASSERT_NE(keys, nullptr);
  struct Key {
    geokey_t key;
    uint16_t value;
  };
  // RasterPixelIsArea goes with the tie point above: raster position (0, 0) then means the
  // upper-left corner of the first cell, not its centre.
  for (const Key& k : {Key{GTModelTypeGeoKey, ModelGeographic}, Key{GTRasterTypeGeoKey, RasterPixelIsArea},
                       Key{GeographicTypeGeoKey, 4301}}) {
    uint16_t value = 0;
    EXPECT_EQ(GTIFKeyGet(keys, k.key, &value, 0, 1), 1) << k.key;
    EXPECT_EQ(value, k.value) << k.key;
  }
  // The key reader was made from the open TIFF, so it is released before the file is closed.
  GTIFFree(keys);
  XTIFFClose(tiff);
}

/// A point-list line of the point at `row` (from the south) and `column` of
/// a grid whose south-west point is at 35.5, 139.
std::string pointLine(int row, int column, double height) {
  // A line takes 39 characters at these widths, so 64 bytes leave room for the terminator.
  char line[64];
  std::snprintf(line, sizeof line, " %13.9f, %13.9f, %6.1f\r\n", 139 + (column - 1) * 0.000625,
                35.5 + (row - 1) * (1.5 / 3600), height);
  return line;
}

TEST(WriteGeoTiff, AStripTheGridPassChangesAfterItWasWholeHoldsItsLastCells) {
  // 512 columns: strips of 32 rows. The strips are filled from the north one
  // by one, each compressed beside the pass once whole; then a line may give
  // the first strip's north-west cell a new height, at once or at the end.
  constexpr int kRows = 256, kColumns = 512;
  struct Case {
    const char* what;
    int changedAfterLine;  ///< the changing line comes after this many lines, or never (-1)
  };
  const Case cases[] = {
      {"no change", -1},
      {"changed as the first strip is whole", 32 * kColumns},
      {"changed after the last strip", kRows * kColumns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string list;
    int lines = 0;
    for (int row = kRows; row >= 1; --row)
      for (int column = 1; column <= kColumns; ++column) {
        // Heights run from 0.0 to 199.9, so the 999.9 of the changing line cannot be mistaken for
        // a cell's first height.
        list += pointLine(row, column, (row * 7 + column) % 2000 / 10.0);
        // The extra line is not counted in `lines`. With 32 * 512 = 16384 it follows directly on
        // the last cell of the 32nd row from the north; -1 never matches.
        if (++lines == c.changedAfterLine) list += pointLine(kRows, 1, 999.9);
      }
    writeFile("test.tmp", list + "\x1A");
    const ExtentSummary extent = extentOf(35.5, 139, kRows, kColumns, 35.5 + (kRows - 1) * (1.5 / 3600));
    const ReservedGrid grid = reserveGrid();
    // Declared after `grid`, so destroyed before it: the helper threads are joined while the cells
    // they read still exist.
    GeoTiffCells cells;
    testing::PassRun run = testing::runPasses([&] {
      BandWatch* watch = watchGeoTiffStrips(extent, grid.view(), cells);
      // Inside the lambda a failed ASSERT leaves just the lambda, not the test; the run then ends
      // without a file, and the check on TIFFOpen below stops the case.
      ASSERT_NE(watch, nullptr);
      assembleGrid("test", extent, grid.view(), [&] { compressGeoTiffCells(extent, grid.view(), cells); }, nullptr,
                   watch);
      writeGeoTiff("test", extent, grid.view(), cells);
    });
    ASSERT_EQ(run.error, ErrorCode::None);

    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen("test.tif", "r");
    ASSERT_NE(tiff, nullptr);
    const std::vector<std::vector<float>> rows = readRows(tiff);
    TIFFClose(tiff);
    ASSERT_EQ(rows.size(), size_t{kRows});
    // Mismatches are counted and checked once, so a misplaced strip gives one failure rather than
    // up to 131072. Grid rows count from the south and file rows from the north, so row 256 is
    // compared with rows[0].
    int differing = 0;
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= kColumns; ++column)
        differing += rows[kRows - row][column - 1] != grid.cells[cellIndex(static_cast<int16_t>(row), static_cast<int16_t>(column))];
    EXPECT_EQ(differing, 0);
    if (c.changedAfterLine >= 0) {
      // Agreement with the grid would also hold if the pass had ignored the later line; this shows
      // that the new height reached both.
      EXPECT_EQ(rows[0][0], cellValueOfText(" 999.9"));
    }
  }
}

TEST(WriteGeoTiff, AnExistingFileIsLeftAsItIs) {
  ScratchDir dir;
  writeFile("test.tif", "earlier");
  const ReservedGrid grid = reserveGrid();
  testing::PassRun run =
      testing::runPasses([&] { writeGeoTiff("test", extentOf(35, 139, 1, 1, 35), grid.view()); });
  EXPECT_EQ(run.error, ErrorCode::AlreadyExists);
  // Unchanged content shows that the file was neither truncated on opening nor removed when the
  // run ended with the error.
  EXPECT_EQ(readFile("test.tif"), "earlier");
}

/// A whole grid of distinct heights (which compress to far more than 4 KiB).
ReservedGrid fullGrid() {
  ReservedGrid grid = reserveGrid();
  uint32_t state = 1;
  for (size_t i = 0; i < kGridCells; ++i) {
    state = state * 1664525u + 1013904223u;
    // Takes the upper 16 bits, since the low bits of such a generator repeat after short periods.
    // The first state is 1015568748, which gives 15496 and a height of 1549.6.
    grid.cells[i] = static_cast<float>(state >> 16) / 10;
  }
  // Marks the cells as filled, one bit each, with the count rounded up to whole 64-bit words; bits
  // past the last cell are set too.
  std::memset(grid.assigned.get(), 0xFF, (kGridCells + 63) / 64 * sizeof(uint64_t));
  return grid;
}

TEST(WriteGeoTiff, EveryEarlyEndRemovesTheFile) {
  struct Case {
    const char* what;
    std::function<void()> before, after;  ///< around the run
    bool interrupt;                       ///< the user interrupts while the rows are written
    ErrorCode error;
  };
  rlimit unlimited{};
  getrlimit(RLIMIT_FSIZE, &unlimited);
  const Case cases[] = {
      {"a full disk: files beyond 4 KiB cannot grow",
       [&] {
         // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail
         // with an error that the writer can report.
         signal(SIGXFSZ, SIG_IGN);
         rlimit limit = unlimited;
         // Lowers just the soft limit; an unprivileged process could not raise a lowered hard
         // limit again afterwards.
         limit.rlim_cur = 4096;
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &unlimited);
         signal(SIGXFSZ, SIG_DFL);
       },
       false, ErrorCode::WriteFault},
      {"an interruption", [] {}, [] {}, true, ErrorCode::None},
  };
  const ReservedGrid grid = fullGrid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    MemoryConsole console;
    console.keys.push_back(Key{KeyKind::Enter, {}});
    ConsoleDevice device = memoryDevice(console);
    bool sawFile = false;
    if (c.interrupt) {
      device.takeEvents = [&] {
        // Noted while the run is going on: without it, the closing check that the file is gone
        // would also pass if it had never been created.
        sawFile = fileExists("test.tif");
        // Raises the event just while the run is at the row-writing step, so the interruption
        // falls on a half-written file.
        return ConsoleEvents{currentLocation() == loc::writeGeoTiffRow, false};
      };
    }
    openConsole(device);
    RunError raised;
    raised.code = ErrorCode::None;
    c.before();
    runToEnd([&] {
      try {
        writeGeoTiff("test", extentOf(35, 139, 561, 561, 35.233333), grid.view());
      } catch (const RunError& error) {
        raised = error;
        // Rethrown so that runToEnd still sees the error and ends the run itself; the catch merely
        // keeps a copy for the checks.
        throw;
      }
    });
    // Lifts the file size limit before the checks, whose own output could otherwise be cut off by
    // it.
    c.after();
    EXPECT_EQ(raised.code, c.error);
    if (c.error != ErrorCode::None) {
      EXPECT_EQ(raised.file, "test.tif");
    }
    if (c.interrupt) {
      EXPECT_TRUE(sawFile);
      EXPECT_NE(console.output.find(text::interruptionText), std::string::npos) << console.output;
    }
    EXPECT_FALSE(fileExists("test.tif"));
  }
}

}  // namespace
}  // namespace mesh
