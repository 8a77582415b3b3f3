#include "run/run.h"

#include <memory>
#include <new>

#include "console/console.h"
#include "console/entries.h"
#include "console/run_end.h"
#include "passes/locations.h"
#include "passes/passes.h"
#include "run/run_texts.h"

namespace mesh {
namespace {


void consoleLine(std::string_view text) {
  writeText(text);
  writeText(runtext::lineEnd);
}

}  // namespace

void cutWindow(double inputLat, double inputLon, RunSetup& setup) {
  // Both products are exact; each edge is the extended sum or difference
  // rounded once to double where it is stored.
  const long double latHalf = static_cast<long double>(windowHalfSteps) * latStep;
  const long double lonHalf = static_cast<long double>(windowHalfSteps) * lonStep;
  setup.winLatMin = static_cast<double>(static_cast<long double>(inputLat) - latHalf);
  setup.winLonMin = static_cast<double>(static_cast<long double>(inputLon) - lonHalf);
  setup.winLatMax = static_cast<double>(static_cast<long double>(inputLat) + latHalf);
  setup.winLonMax = static_cast<double>(static_cast<long double>(inputLon) + lonHalf);
}

void conversionRun() {
  beginStep(loc::reserveGrid);
  // The grid comes first: without it nothing is shown but the error report.
  std::unique_ptr<float[]> cells(new (std::nothrow) float[kGridSide * kGridSide]());
  if (!cells) errorStop(ErrorCode::OutOfMemory);
  ElevationGrid grid{cells.get()};

  beginStep(loc::titleLine1);
  consoleLine(runtext::title);
  beginStep(loc::titleLine2);
  consoleLine(runtext::subtitle);

  RunSetup setup;
  beginStep(loc::mediumEntry);
  setup.mediumRoot = lineEntry(runtext::mediumPrompt);
  beginStep(loc::dataRoot);
  setup.dataRoot = setup.mediumRoot;
  setup.dataRoot += runtext::dataDirectory;

  beginStep(loc::rangeLine);
  consoleLine(runtext::rangeLine);
  beginStep(loc::centreLine);
  consoleLine(runtext::centreLine);
  beginStep(loc::latEntry);
  setup.inputLat = numberEntry(runtext::latPrompt);
  beginStep(loc::lonEntry);
  setup.inputLon = numberEntry(runtext::lonPrompt);
  beginStep(loc::cutWindow);
  cutWindow(setup.inputLat, setup.inputLon, setup);
  beginStep(loc::nameEntry);
  setup.outputName = stringEntry(runtext::namePrompt);

  beginStep(loc::extraction);
  extractPoints(setup);
  beginStep(loc::extent);
  const ExtentSummary extent = measureExtent(setup);
  beginStep(loc::grid);
  assembleGrid(setup.outputName, extent, grid);
  beginStep(loc::runLog);
  writeRunLog(setup.outputName, extent);

  beginStep(loc::emptyLine);
  writeText(runtext::lineEnd);
  beginStep(loc::finalEntry);
  stringEntry(runtext::finalPrompt);
  beginStep(loc::end);
  endRun();
}

}  // namespace mesh
