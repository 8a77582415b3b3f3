#pragma once
// The finished grid as a georeferenced GeoTIFF, <name>.tif, that GIS tools
// open directly: Float32 cells, north up, the cells no point filled as the
// declared nodata value, on the Tokyo datum (EPSG:4301), through libtiff and
// libgeotiff.
#include <cstdint>
#include <memory>
#include <string_view>

#include "passes/passes.h"

namespace mesh {

/// What a cell that no point filled holds (no data, sea, off the medium), so
/// that a real height of 0 stays 0.
inline constexpr float kGeoTiffNoData = -9999.0f;
/// The size of a cell in degrees, 2.25" of longitude by 1.5" of latitude:
/// the doubles nearest 1/1600 and 1/2400, not the mesh steps of the passes.
inline constexpr double kCellWidth = 1.0 / 1600;
inline constexpr double kCellHeight = 1.0 / 2400;

/// The upper-left corner of the grid's north-west cell: the north-west
/// point's exact mesh position, a whole number of cells from 0 degrees, where
/// the sheets' own corners lie. Each point lies at the upper-left corner of
/// its cell, as GDAL's reader of the sheet files places them.
struct GridCorner {
  double west = 0;
  double north = 0;
};
GridCorner gridCorner(const ExtentSummary& extent);
/// The corner `westCells` cells east of 0 degrees and `northCells` cells
/// north of the equator: the doubles nearest the exact degrees.
GridCorner cornerOfCells(int64_t westCells, int64_t northCells);

/// The GeoTIFF's helper threads: started before the grid is complete, they
/// compress each strip that the grid pass has filled whole while it fills the
/// rest, and the others from the moment the grid is complete, while the grid
/// file is written; the strips are held until the GeoTIFF takes them. However
/// the run ends, the threads are stopped and joined when this is destroyed.
struct CompressedCells;
struct GeoTiffCells {
  std::unique_ptr<CompressedCells> compressed;
  bool startShort = false;  ///< memory ran out for the helper's start
  GeoTiffCells();
  GeoTiffCells(const GeoTiffCells&) = delete;
  GeoTiffCells& operator=(const GeoTiffCells&) = delete;
  ~GeoTiffCells();
};
/// Starts the helpers and gives them `grid` to watch while the grid pass fills
/// it: the watch for the pass, null when there is nothing to watch for (no
/// helper, no memory). Each strip that the pass fills whole is compressed
/// beside it, and again once the grid is complete if the pass changed it.
BandWatch* watchGeoTiffStrips(const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells);
/// Starts compressing the cells of `grid`, which is only read from here on
/// (the helper started here when it was not yet).
void compressGeoTiffCells(const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells);

/// Writes <name>.tif from the grid the grid pass filled: `rowCount` rows from
/// the north, `colCount` columns from the west, with the strips of `cells`
/// (compressed here, the helper started for them, when they were not). The
/// file is created new (error 64 when it exists); until it is complete, the
/// end of the run removes it. Every fault of the compression is told at the step where
/// compressing the strip in place would have met it.
void writeGeoTiff(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells);
/// The same with the strips compressed once the file is created.
void writeGeoTiff(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid);
/// Loads what writing a GeoTIFF needs beyond the program itself (libtiff and
/// libgeotiff) and makes the keys, so that a run that cannot write one stops
/// before any work (error 27).
void prepareGeoTiff();
/// Begins that beside a run that shows nothing before it ends, so that its
/// first passes need not wait for it: libtiff is loaded on a thread of its
/// own, which starts the keys' helper process first (geo_keys.h);
/// prepareGeoTiff, or the GeoTIFF itself, waits for both and judges them.
void prepareGeoTiffBeside();

}  // namespace mesh
