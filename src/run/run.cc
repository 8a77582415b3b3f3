#include "run/run.h"

#include <memory>
#include <new>

#include "console/console.h"
#include "console/entries.h"
#include "console/errors.h"
#include "console/run_end.h"
#include "export/geotiff.h"
#include "files/new_files.h"
#include "files/staging.h"
#include "passes/known_lines.h"
#include "passes/locations.h"
#include "passes/passes.h"
#include "platform/allocator.h"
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

ExtentSummary convert(const RunSetup& setup, ElevationGrid grid) {
  // The lines the extraction writes, for the two passes that read them back;
  // without room for it every line is read the general way.
  std::unique_ptr<KnownLines> known(new (std::nothrow) KnownLines);
  beginStep(loc::extraction);
  extractPoints(setup, known.get());
  beginStep(loc::extent);
  const ExtentSummary extent = measureExtent(setup, known.get());
  beginStep(loc::grid);
  // The GeoTIFF's cells are compressed beside the grid pass and the writing
  // of the grid file, by helpers started before they are needed; the
  // GeoTIFF itself comes after the grid file, as ever.
  GeoTiffCells cells;
  BandWatch* watch = setup.geotiff ? watchGeoTiffStrips(extent, grid, cells) : nullptr;
  assembleGrid(
      setup.outputName, extent, grid, [&] {
        if (setup.geotiff) compressGeoTiffCells(extent, grid, cells);
      },
      known.get(), watch);
  // The GeoTIFF before the run log: the log stays the last file of a complete conversion.
  if (setup.geotiff) {
    beginStep(loc::geoTiff);
    writeGeoTiff(setup.outputName, extent, grid, cells);
  }
  beginStep(loc::runLog);
  writeRunLog(setup.outputName, extent);
  return extent;
}

namespace {

/// The outputs of a run, each refused before any work when its name is too
/// long for its directory, then (unless they are to be replaced) when it
/// exists, with the advice that fits it.
void refuseUnfitOutputs(const RunSetup& setup) {
  struct Output {
    std::string_view suffix;
    Hint hint;
  };
  const Output outputs[] = {
      {".tmp", Hint::PointListLeftOver},
      {".txt", Hint::OutputExists},
      {"_log.txt", Hint::OutputExists},
      {".tif", Hint::OutputExists},
  };
  auto each = [&](auto check) {
    for (const Output& output : outputs) {
      if (output.suffix == ".tif" && !setup.geotiff) continue;
      check(setup.outputName + std::string(output.suffix), output.hint);
    }
  };
  each([](const std::string& name, Hint) { refuseUnfitName(name); });
  if (setup.overwrite) return;
  each([](const std::string& name, Hint hint) {
    hinting(ErrorCode::AlreadyExists, hint, {name}, [&] { refuseExistingFile(name); });
  });
}

/// `work` while the GeoTIFF's libraries are loaded beside it (prepareGeoTiffBeside):
/// however it ends, a library that cannot be loaded ends the run as the check
/// of the outputs would have, before any work. Nothing of that work shows: the
/// run shows nothing until it ends, and its outputs are staged.
template <typename Work>
auto besideGeoTiffLoad(bool loading, Work work) -> decltype(work()) {
  if (!loading) return work();
  try {
    return work();
  } catch (...) {
    try {
      prepareGeoTiff();
    } catch (const RunError&) {
      setLocation(loc::outputCheck);
      throw;
    }
    throw;
  }
}

/// The run; its answers asked for at the prompts, or `given` beforehand.
void run(const GivenAnswers* given, ExtentSummary* measured) {
  keepFreedMemoryForReuse();
  beginStep(loc::reserveGrid);
  // The grid comes first: without it nothing is shown but the error report.
  const ReservedGrid grid = reserveGrid();
  if (!grid.cells) errorStop(ErrorCode::OutOfMemory);

  beginStep(loc::titleLine1);
  consoleLine(runtext::title);
  beginStep(loc::titleLine2);
  consoleLine(runtext::subtitle);

  RunSetup setup;
  beginStep(loc::mediumEntry);
  setup.mediumRoot = given ? given->mediumRoot : lineEntry(runtext::mediumPrompt);
  beginStep(loc::dataRoot);
  setup.dataRoot = setup.mediumRoot;
  setup.dataRoot += runtext::dataDirectory;

  beginStep(loc::rangeLine);
  consoleLine(runtext::rangeLine);
  beginStep(loc::centreLine);
  consoleLine(runtext::centreLine);
  beginStep(loc::latEntry);
  setup.inputLat = given ? given->inputLat : numberEntry(runtext::latPrompt);
  beginStep(loc::lonEntry);
  setup.inputLon = given ? given->inputLon : numberEntry(runtext::lonPrompt);
  beginStep(loc::cutWindow);
  cutWindow(setup.inputLat, setup.inputLon, setup);
  beginStep(loc::nameEntry);
  setup.outputName = given ? given->outputName : stringEntry(runtext::namePrompt);
  bool loadingBeside = false;
  if (given) {
    // Nobody is there to answer another name: an output that exists stops
    // the run before anything is read or written, and nobody cleans up after
    // it: its outputs are staged, to appear only as a complete set.
    setup.geotiff = given->geotiff;
    setup.overwrite = given->overwrite;
    beginStep(loc::outputCheck);
    refuseUnfitOutputs(setup);
    // A run that shows nothing until it ends need not wait for the library.
    loadingBeside = setup.geotiff && given->quiet;
    if (loadingBeside) {
      prepareGeoTiffBeside();
    } else if (setup.geotiff) {
      prepareGeoTiff();
    }
  }

  const ExtentSummary extent = besideGeoTiffLoad(loadingBeside, [&] {
    if (given) stageOutputs(setup.overwrite);
    return convert(setup, grid.view());
  });
  if (measured) *measured = extent;

  beginStep(loc::emptyLine);
  writeText(runtext::lineEnd);
  beginStep(loc::finalEntry);
  acknowledge(runtext::finalPrompt);
  if (given) {
    // The very last step: nothing after it can end the run but as complete.
    beginStep(loc::placeOutputs);
    hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {}, placeStagedOutputs);
    endRun();
  }
  beginStep(loc::end);
  endRun();
}

}  // namespace

void conversionRun() { run(nullptr, nullptr); }

void givenRun(const GivenAnswers& answers, ExtentSummary* measured) { run(&answers, measured); }

}  // namespace mesh
