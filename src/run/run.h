#pragma once
// The conversion run: the dialogue, the cut window and the passes in order.
#include "passes/passes.h"

namespace mesh {

/// The cut window of 280 steps on each side of the typed centre.
void cutWindow(double inputLat, double inputLon, RunSetup& setup);

/// The four passes of a run whose setup is fixed, in order, with the GeoTIFF
/// after the grid pass when the setup asks for it; `grid` as reserved. Gives the extent.
ExtentSummary convert(const RunSetup& setup, ElevationGrid grid);

/// The whole run, from the reserved grid to the final acknowledgement.
void conversionRun();
/// The same run with its answers given beforehand (`mediumRoot`, `inputLat`,
/// `inputLon`, `outputName`, `geotiff`) instead of asked for: no prompt is
/// shown, and every output that exists already stops the run (error 64)
/// before anything is read or written. `measured`, when given, gets the
/// extent of a run that measured one.
void givenRun(const RunSetup& answers, ExtentSummary* measured = nullptr);

}  // namespace mesh
