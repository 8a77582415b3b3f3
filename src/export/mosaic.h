#pragma once
// The mosaic: one tiled GeoTIFF, <name>.tif, of a whole medium or of the mesh
// points in a box, on the grid of the window GeoTIFFs, each cell what a
// window holds for its point. It streams through the medium one row of
// sheets at a time and builds its overviews as the rows come; the file's
// layout is cloud-optimized (its directories first, then the tiles of the
// smallest overview up to the full resolution).
#include <cstdint>
#include <functional>
#include <string>

#include "passes/run_setup.h"

namespace mesh {

/// A box in degrees on the Tokyo datum, edges included.
struct MosaicBox {
  double west = 0;
  double south = 0;
  double east = 0;
  double north = 0;
};

struct MosaicSetup {
  RunSetup medium;       ///< mediumRoot, dataRoot and outputName
  bool boxed = false;    ///< only the points inside `box`; else every sheet of the catalogue
  MosaicBox box;
  /// Called as the rows of sheets are done, with the share done (0 to 1).
  std::function<void(double)> progress;
};

/// The side of the tiles, in cells.
inline constexpr uint32_t kMosaicTile = 256;

struct MosaicResult {
  bool noPoint = false;  ///< the box holds no point of the medium: nothing was written
  std::string fileName;  ///< as built
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint64_t noDataCells = 0;
  int overviews = 0;
};

/// Writes <outputName>.tif as the files layer creates outputs (error 64 when
/// it exists, unless the run's staged outputs are to replace it); until it is
/// complete, the end of the run removes it. It is read back before it is
/// kept: every tile of every level must decode to the cells meant, or the run
/// stops with a write fault of the file (67). A sheet that the catalogue lists
/// and the area needs stops the run with the error of reading it (63 when
/// missing).
MosaicResult writeMosaic(const MosaicSetup& setup);

}  // namespace mesh
