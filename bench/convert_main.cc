// One conversion without the dialogue, for the benchmark's GeoTIFF cost: the
// passes of a run with the setup given here, with or without the GeoTIFF.
//   bench_convert <medium> <lat> <lon> <name> [geotiff]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "console/standard_device.h"
#include "run/run.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "geotiff")) {
    std::fprintf(stderr, "usage: bench_convert <medium> <lat> <lon> <name> [geotiff]\n");
    return 2;
  }
  mesh::RunSetup setup;
  setup.mediumRoot = argv[1];
  setup.dataRoot = setup.mediumRoot + "\\data\\";
  setup.outputName = argv[4];
  setup.geotiff = argc == 6;
  mesh::cutWindow(std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr), setup);
  mesh::openConsole(mesh::standardDevice());
  return mesh::runToEnd([&] {
    const mesh::ReservedGrid grid = mesh::reserveGrid();
    if (!grid.cells) mesh::errorStop(mesh::ErrorCode::OutOfMemory);
    mesh::convert(setup, grid.view());
  });
}
