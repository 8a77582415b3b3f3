#pragma once
// The conversion run: the dialogue, the cut window and the passes in order.
#include <string>

#include "passes/passes.h"

namespace mesh {

/// The answers of a run given beforehand (the command line's), each as the
/// same answer typed at its prompt would be, and the choices that only the
/// command line offers.
struct GivenAnswers {
  std::string mediumRoot;
  double inputLat = 0;
  double inputLon = 0;
  std::string outputName;
  bool geotiff = false;    ///< also write <name>.tif
  bool overwrite = false;  ///< replace an existing set of outputs, once the new one is complete
  bool quiet = false;      ///< nothing of the transcript is shown, only the end
};

/// The cut window of 280 steps on each side of the typed centre.
void cutWindow(double inputLat, double inputLon, RunSetup& setup);

/// The four passes of a run whose setup is fixed, in order, with the GeoTIFF
/// after the grid pass when the setup asks for it; `grid` as reserved. Gives the extent.
ExtentSummary convert(const RunSetup& setup, ElevationGrid grid);

/// The whole run, from the reserved grid to the final acknowledgement.
void conversionRun();
/// The same run with its answers given beforehand instead of asked for: no
/// prompt is shown; an output name too long for its directory (error 55)
/// and, unless `overwrite`, every output that exists already (error 64) stop
/// the run before anything is read or written. The outputs are staged: they
/// appear under their names only once the run is complete. `measured`, when
/// given, gets the extent of a run that measured one.
void givenRun(const GivenAnswers& answers, ExtentSummary* measured = nullptr);

}  // namespace mesh
