// mesh50txt: converts a piece of the 50 m elevation mesh into a text grid.
// Without arguments it asks for its answers; with them it is the command line.
#include <unistd.h>

#include <string_view>

#include "console/console.h"
#include "console/run_end.h"
#include "console/standard_device.h"
#include "export/geo_keys.h"
#include "run/command_line.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // The GeoTIFF keys' helper, started by a run beside itself: it leaves at
  // once, with nothing of a run's end to do.
  if (argc == 2 && std::string_view(argv[1]) == mesh::kGeoKeyHelperArgument) _exit(mesh::geoKeyHelperMain());
  mesh::useGeoKeyHelper("/proc/self/exe");
  if (argc > 1) return mesh::commandLineMain(argc, argv);
  // The window's title is the name the program was started as (none at all: argc 0).
  mesh::openConsole(mesh::standardDevice(argc > 0 ? argv[0] : ""));
  return mesh::runToEnd(mesh::conversionRun);
}
