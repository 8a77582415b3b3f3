#pragma once
// The conversion run: the dialogue, the cut window and the passes in order.
#include "passes/run_setup.h"

namespace mesh {

/// The cut window of 280 steps on each side of the typed centre.
void cutWindow(double inputLat, double inputLon, RunSetup& setup);

/// The whole run, from the reserved grid to the final acknowledgement.
void conversionRun();
/// The same run with its answers given beforehand (`mediumRoot`, `inputLat`,
/// `inputLon`, `outputName`, `geotiff`) instead of asked for: no prompt is
/// shown, and every output that exists already stops the run (error 64)
/// before anything is read or written.
void givenRun(const RunSetup& answers);

}  // namespace mesh
