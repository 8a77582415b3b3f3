// The run log: seven lines of print items for the person who imports the grid.
// It exists only once complete (a provisional file): a script tells a
// complete conversion by it.
#include <string>

#include "console/console.h"
#include "files/channels.h"
#include "passes/locations.h"
#include "passes/pass_channels.h"
#include "passes/pass_texts.h"
#include "passes/passes.h"
#include "textforms/print_items.h"

namespace mesh {

void writeRunLog(std::string_view outputName, const ExtentSummary& extent) {
  const OutputTarget log = channelTarget(outputChannel);
  // Prints one line "label low-high". A number item brings its own sign place and trailing blank,
  // so -2 and 3 come out as "-2 - 3 ", and -1.5 and -0.5 as "-1.5 --.5 ".
  auto range = [&](std::string_view label, double low, double high) {
    printText(log, label, Separator::Join);
    printNumber(log, low, NumberKind::Double, Separator::Join);
    printText(log, passtext::rangeDash, Separator::Join);
    printNumber(log, high, NumberKind::Double, Separator::LineEnd);
  };
  beginStep(loc::createLog);
  const std::string gridFile = std::string(outputName) + std::string(passtext::gridSuffix);
  // Only the opening is wrapped, so the advice about an old log goes with an AlreadyExists from
  // here and not from a later step.
  hinting(ErrorCode::AlreadyExists, Hint::OldRunLog, {gridFile}, [&] {
    openProvisional(outputChannel, std::string(outputName) + std::string(passtext::logSuffix));
  });
  beginStep(loc::writeLog);
  printText(log, passtext::nameLabel, Separator::Join);
  printText(log, outputName, Separator::LineEnd);
  printText(log, passtext::centreLogLabel, Separator::Join);
  // The centre is longitude first, whereas the two ranges below give latitude first.
  printNumber(log, extent.centreLon, NumberKind::Double, Separator::Join);
  printText(log, passtext::fieldComma, Separator::Join);
  printNumber(log, extent.centreLat, NumberKind::Double, Separator::LineEnd);
  printText(log, passtext::rowsLabel, Separator::Join);
  printNumber(log, extent.rowCount, NumberKind::Int16, Separator::LineEnd);
  printText(log, passtext::columnsLabel, Separator::Join);
  printNumber(log, extent.colCount, NumberKind::Int16, Separator::LineEnd);
  range(passtext::latitudeLabel, extent.extLatMin, extent.extLatMax);
  range(passtext::longitudeLabel, extent.extLonMin, extent.extLonMax);
  printText(log, passtext::lengthsLabel, Separator::Join);
  // Zone pads to the next multiple of 14 columns: the label takes 29 bytes and " 46.223699536869 "
  // 17, which makes 46, so the second number starts at column 56 with its sign place.
  printNumber(log, extent.latStepMetres, NumberKind::Double, Separator::Zone);
  printNumber(log, extent.lonStepMetres, NumberKind::Double, Separator::LineEnd);
  beginStep(loc::closeLog);
  // The close comes after the last line because it is what completes the provisional file.
  closeChannels({outputChannel});
}

}  // namespace mesh
