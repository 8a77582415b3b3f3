#pragma once
// The mosaic from the command line:
//   mesh50txt --mosaic -m MEDIUM -o NAME [--extent WEST,SOUTH,EAST,NORTH] [-q] [--overwrite]
// One tiled GeoTIFF, NAME.tif, of the whole medium or of a box.

namespace mesh {

/// Whether the arguments ask for the mosaic (--mosaic among them).
bool asksForMosaic(int argc, char** argv);
/// The mosaic's command line; gives the exit status (2 for a usage error).
int mosaicMain(int argc, char** argv);

}  // namespace mesh
