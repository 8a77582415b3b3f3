// The medium's records as every pass reads them.
#include "passes/sheet_records.h"

#include <cstring>

#include "console/console.h"
#include "files/channels.h"
#include "passes/pass_texts.h"
#include "textforms/fields.h"
#include "textforms/slices.h"

namespace mesh {
namespace {

/// Whether `answer` ends in the catalogue's name, ASCII case ignored.
bool namesCatalogue(std::string_view answer) {
  const std::string_view name = passtext::catalogueName;
  if (answer.size() < name.size()) return false;
  const std::string_view tail = answer.substr(answer.size() - name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(tail[i]);
    if ((byte >= 'A' && byte <= 'Z' ? byte | 0x20 : byte) != static_cast<unsigned char>(name[i])) return false;
  }
  return true;
}

}  // namespace

void openCatalogue(int channel, const RunSetup& setup) {
  // The answer may name the catalogue itself rather than the medium, in any
  // spelling the lookup of the medium's names would take for it.
  const bool catalogueAnswered = namesCatalogue(setup.mediumRoot);
  hinting(catalogueAnswered ? ErrorCode::BadFileName : ErrorCode::NotFound,
          catalogueAnswered ? Hint::CatalogueAnswered : Hint::MediumDirectory, {}, [&] {
            openForReading(channel, setup.mediumRoot + std::string(passtext::catalogueFile));
          });
}

CatalogueRecord readCatalogueRecord(int channel) {
  CatalogueRecord record;
  record.meshCode = readStringField(channel);
  record.sheetName = readStringField(channel);
  return record;
}

std::string sheetPathOf(const RunSetup& setup, std::string_view meshCode) {
  std::string path = setup.dataRoot;
  path += leftBytes(meshCode, 4);
  path += passtext::pathSeparator;
  path += meshCode;
  path += passtext::sheetSuffix;
  return path;
}

void readSheetHeader(int channel) { readStringField(channel); }

std::string readSheetRow(int channel) { return readStringField(channel); }

std::string_view detail::shortValueText(std::string_view rowText, int index) {
  return midBytes(rowText, index * 5 + 10, 5);
}

void formFieldText(FieldText& text, double value) {
  text.length = static_cast<uint8_t>(writeMasked(text.bytes, value, passtext::coordinateMask));
  text.bytes[text.length++] = passtext::fieldComma.front();
}

std::string_view formElevationText(std::string_view valueText, ElevationText& formed) {
  const double pointElevation = static_cast<double>(textToNumber(valueText) / 10);
  formed.length = static_cast<uint8_t>(writeMasked(formed.bytes, pointElevation, passtext::elevationMask));
  return formed.view();
}

bool plainValueTenths(std::string_view valueText, int32_t& tenths) {
  if (valueText.size() > 5) return false;
  size_t i = 0;
  while (i < valueText.size() && valueText[i] == ' ') ++i;
  const bool negative = i < valueText.size() && valueText[i] == '-';
  if (negative) ++i;
  int32_t magnitude = 0;
  for (; i < valueText.size(); ++i) {
    const char byte = valueText[i];
    if (byte < '0' || byte > '9') return false;
    magnitude = magnitude * 10 + (byte - '0');
  }
  tenths = negative ? -magnitude : magnitude;
  return true;
}

std::string_view elevationTextOfTenths(int32_t tenths, ElevationText& formed) {
  // Right-justified in the mask's seven bytes; a zero shows no sign.
  constexpr int kWidth = 7;
  char* p = formed.bytes + kWidth;
  uint32_t magnitude = static_cast<uint32_t>(tenths < 0 ? -tenths : tenths);
  *--p = static_cast<char>('0' + magnitude % 10);
  *--p = '.';
  magnitude /= 10;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (tenths < 0) *--p = '-';
  while (p > formed.bytes) *--p = ' ';
  formed.length = kWidth;
  return formed.view();
}

float cellValueOfTenths(int32_t tenths) {
  // Both exact in single precision; the quotient rounded once.
  return static_cast<float>(tenths) / 10.0f;
}

std::string_view elevationTextOf(std::string_view valueText, ElevationTexts& kept, ElevationText& formed) {
  if (const KeptElevation* known = kept.find(valueText)) return known->view();
  const std::string_view elevation = formElevationText(valueText, formed);
  if (elevation.size() <= sizeof KeptElevation::bytes) {
    KeptElevation keep;
    std::memcpy(keep.bytes, elevation.data(), elevation.size());
    keep.length = formed.length;
    kept.store(valueText, keep);
  }
  return elevation;
}

float cellValueOfPoint(const FieldText& latText, std::string_view elevationText) {
  // The line ends with the latitude's field text and the elevation text; the
  // grid pass reads its last bytes, which an elevation text of the mask's
  // width holds alone.
  char tail[sizeof FieldText::bytes + kMaskedCapacity];
  std::memcpy(tail, latText.bytes, latText.length);
  std::memcpy(tail + latText.length, elevationText.data(), elevationText.size());
  return cellValueOfText(cellTextOfLine({tail, latText.length + elevationText.size()}));
}

}  // namespace mesh
