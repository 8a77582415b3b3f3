// The extent pass: the rectangle the points cover, its centre, the metric
// length of one mesh step there, and the grid size. Only the running extremes
// are kept.
#include <cmath>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/entries.h"
#include "console/run_end.h"
#include "files/channels.h"
#include "numbers/number_text.h"
#include "passes/known_lines.h"
#include "passes/locations.h"
#include "passes/pass_channels.h"
#include "passes/pass_texts.h"
#include "passes/passes.h"
#include "passes/text_memo.h"
#include "textforms/fields.h"
#include "textforms/print_items.h"

namespace mesh {
namespace {

using Ext = long double;

/// Pi to ten digits, not the full pi: the lengths are defined with it.
constexpr double piTenDigits = 3.141592654;
/// Metres per second of arc along the equator (6 377 397 m x piTenDigits / 648 000).
constexpr double equatorSecondMetres = 30.91849315870623;
/// Metres per second of arc of latitude at the equator.
constexpr double meridianSecondMetres = 30.711509439886605;
constexpr float ellipsoidE2 = 0.00669447f;
constexpr float lonStepSeconds = 2.25f;
constexpr float latStepSeconds = 1.5f;

/// x^y as 2^(y log2|x|), a base of 0 giving 0: the square of a negative sine is
/// that of its magnitude.
Ext power(Ext x, Ext y) {
  if (x == 0) return 0;
  return std::exp2(y * std::log2(std::fabs(x)));
}

/// The centre latitude in radians, stored; sine and cosine take the stored value.
double centreRadians(double centreLat) { return static_cast<double>(Ext{centreLat} / 180 * piTenDigits); }

Ext sineSquared(double centreLatRad) { return power(std::sin(Ext{centreLatRad}), 2); }

/// The radius of the parallel circle per second of arc, then per step.
double lonStepLength(double centreLatRad) {
  double metres = static_cast<double>(Ext{equatorSecondMetres} * std::cos(Ext{centreLatRad}) /
                                      std::sqrt(1 - Ext{ellipsoidE2} * sineSquared(centreLatRad)));
  metres = static_cast<double>(Ext{metres} * lonStepSeconds);
  return metres;
}

/// The meridian radius of curvature per second of arc, then per step.
double latStepLength(double centreLatRad) {
  double metres = static_cast<double>(Ext{meridianSecondMetres} /
                                      power(1 - Ext{ellipsoidE2} * sineSquared(centreLatRad), 1.5L));
  metres = static_cast<double>(Ext{metres} * latStepSeconds);
  return metres;
}

/// The values of the point list's field texts met before (see text_memo.h);
/// room for the 28 000 or so elevation texts of a whole window, which are
/// short (a longer one is converted each time).
struct FieldMemos {
  TextMemo<double, 2048> longitudes;
  TextMemo<double, 1024> latitudes;
  TextMemo<double, 32768, 7> elevations;
};

/// The value of a number field's text, a refused one naming the point list.
double fieldValue(std::string_view fieldText) {
  return namingFile(inputChannel, [&] { return numberFieldValue(fieldText); });
}

/// fieldValue, taken from `memo` for a text met before.
template <typename Memo>
double fieldValue(std::string_view text, Memo& memo) {
  return memo.recall(text, [](std::string_view fieldText) { return fieldValue(fieldText); });
}

/// The values of the kept lines' coordinate texts (see known_lines.h).
using KnownFields = KnownPass<double, double>;

/// A typed number as a report shows it: its general form without the sign's blank.
std::string numberShown(double value) {
  std::string text = formatGeneral(value, NumberKind::Double);
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

StepLengths stepLengths(double centreLat) {
  const double centreLatRad = centreRadians(centreLat);
  StepLengths lengths;
  lengths.lonStepMetres = lonStepLength(centreLatRad);
  lengths.latStepMetres = latStepLength(centreLatRad);
  return lengths;
}

ExtentSummary measureExtent(const RunSetup& setup, const KnownLines* known) {
  beginStep(loc::extentTitle);
  printText(kConsoleTarget, {}, Separator::LineEnd);
  printText(kConsoleTarget, passtext::extentTitle, Separator::LineEnd);
  beginStep(loc::openExtent);
  openForReading(inputChannel, setup.outputName + std::string(passtext::pointListSuffix));
  ReservedMemos<FieldMemos> memos;
  KnownFields knownFields(known);
  beginStep(loc::startExtremes);
  // The running extremes are kept apart from the summary, so that they stay
  // in registers through the loop.
  double lonMin = 1000, latMin = 1000, lonMax = -1000, latMax = -1000;
  {
    HeldSteps held;
    for (;;) {
      if (knownFields.reading.known && stepsMaySkip()) {
        // The kept lines whose coordinates' values are known: the same
        // extremes, and the same steps begun at once (extentEnd, readPoint,
        // extremes a line).
        constexpr int kStepsOfKnownPoint = 3;
        const int lines = takeKnownLines(knownFields.reading, inputChannel, [&](const KnownLine& line) {
          const double* lon = knownFields.lons.find(line.lon);
          const double* lat = knownFields.lats.find(line.lat);
          if (!lon || !lat) return false;
          if (lonMin > *lon) lonMin = *lon;
          if (latMin > *lat) latMin = *lat;
          if (lonMax < *lon) lonMax = *lon;
          if (latMax < *lat) latMax = *lat;
          return true;
        });
        if (lines > 0) skipSteps(held, kStepsOfKnownPoint * lines, loc::extremes);
      }
      beginStep(held, loc::extentEnd);
      if (atEndOfFile(inputChannel)) break;
      beginStep(held, loc::readPoint);
      double lon = 0, lat = 0;
      KnownReading& reading = knownFields.reading;
      KnownLine line;
      if (reading.known && nextKnownLine(reading, readSpan(inputChannel, kReadChunk).bytes, line)) {
        // The line written there: the cutter would take its three fields and
        // consume it whole. Its elevation text, that of a plain value, is
        // always a number.
        advance(inputChannel, kKnownLineBytes);
        lon = knownFields.lons.recall(line.lon, [&] { return fieldValue(lonFieldText(*known, line)); });
        lat = knownFields.lats.recall(line.lat, [&] { return fieldValue(latFieldText(*known, line)); });
      } else {
        // The three fields of a line, cut together where they lie in view; the
        // elevation is read (and must be a number) but not used.
        std::string_view texts[3];
        const size_t cut = cutPlainNumberFields(inputChannel, texts, 3);
        FieldMemos& fieldMemos = memosOf(memos);
        lon = fieldValue(cut > 0 ? texts[0] : cutNumberField(inputChannel), fieldMemos.longitudes);
        lat = fieldValue(cut > 1 ? texts[1] : cutNumberField(inputChannel), fieldMemos.latitudes);
        fieldValue(cut > 2 ? texts[2] : cutNumberField(inputChannel), fieldMemos.elevations);
      }
      beginStep(held, loc::extremes);
      if (lonMin > lon) lonMin = lon;
      if (latMin > lat) latMin = lat;
      if (lonMax < lon) lonMax = lon;
      if (latMax < lat) latMax = lat;
    }
  }
  ExtentSummary extent;
  extent.extLonMin = lonMin;
  extent.extLatMin = latMin;
  extent.extLonMax = lonMax;
  extent.extLatMax = latMax;
  beginStep(loc::closeExtent);
  closeChannels({inputChannel});

  beginStep(loc::centre);
  extent.centreLon = static_cast<double>((Ext{extent.extLonMin} + extent.extLonMax) / 2);
  extent.centreLat = static_cast<double>((Ext{extent.extLatMin} + extent.extLatMax) / 2);
  beginStep(loc::showCentre);
  printText(kConsoleTarget, passtext::centreLabel, Separator::Join);
  printNumber(kConsoleTarget, extent.centreLon, NumberKind::Double, Separator::Zone);
  printNumber(kConsoleTarget, extent.centreLat, NumberKind::Double, Separator::LineEnd);
  beginStep(loc::centreRadians);
  const double centreLatRad = centreRadians(extent.centreLat);
  beginStep(loc::lonLength);
  extent.lonStepMetres = lonStepLength(centreLatRad);
  beginStep(loc::latLength);
  extent.latStepMetres = latStepLength(centreLatRad);
  beginStep(loc::showLengths);
  printText(kConsoleTarget, passtext::lengthsLabel, Separator::Join);
  printNumber(kConsoleTarget, extent.latStepMetres, NumberKind::Double, Separator::Zone);
  printNumber(kConsoleTarget, extent.lonStepMetres, NumberKind::Double, Separator::LineEnd);

  beginStep(loc::counts);
  auto counts = [&] {
    extent.rowCount = stepIndex(extent.extLatMax, extent.extLatMin, latStep);
    extent.colCount = stepIndex(extent.extLonMax, extent.extLonMin, lonStep);
  };
  if (extent.extLatMax < extent.extLatMin) {
    // No point was read: the extremes are still their opposite starts, and
    // the counts cannot be integers. The centre lies off the medium.
    hinting(ErrorCode::Overflow, Hint::CentreOffMedium,
            {numberShown(setup.inputLat), numberShown(setup.inputLon)}, counts);
  } else {
    counts();
  }
  beginStep(loc::sizeTest);
  if (extent.rowCount > maxGridSide || extent.colCount > maxGridSide) {
    beginStep(loc::tooLargeEntry);
    acknowledge(passtext::tooLargePrompt);
    beginStep(loc::tooLargeEnd);
    stopRun();
  }
  return extent;
}

}  // namespace mesh
