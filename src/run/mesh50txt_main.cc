// mesh50txt: converts a piece of the 50 m elevation mesh into a text grid.
#include "console/console.h"
#include "console/run_end.h"
#include "console/standard_device.h"
#include "run/run.h"

int main() {
  mesh::openConsole(mesh::standardDevice());
  return mesh::runToEnd(mesh::conversionRun);
}
