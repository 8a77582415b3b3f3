#pragma once
// Small sheets and media of the test's own making, in the layout of the
// sample generator (tools/medium.h): a sheet whose every point is sea but
// those the test gives, and a medium of a catalogue and such sheets.
// Standard library only: the unit tests of src/ include it too.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "medium.h"
#include "test_files.h"

namespace mesh::support {

/// A sheet file of sheet `code`: its header record, then data records 1 to
/// `rows` of 200 values, "-9999" except where `values` (row, column from 1)
/// gives the five bytes.
inline std::string sheetFile(std::string_view code, const std::map<std::pair<int, int>, std::string>& values,
                             int rows = medium::kSheetSide) {
  const std::string sea = medium::valueText(medium::kNoData);
  const std::string header = medium::headerRecord(medium::Plan{}, medium::indexOf(code), "");
  return medium::sheetBytes(header, [&](int row) {
    std::string record = medium::recordStart(code, row);
    for (int column = 1; column <= medium::kSheetSide; ++column) {
      auto at = values.find({row, column});
      record += at == values.end() ? sea : at->second;
    }
    return record;
  }, rows);
}

/// A medium under `root`: the catalogue zumei.csv and the sheet files, by code.
inline void writeMedium(const fs::path& root, std::string_view catalogue,
                        const std::map<std::string, std::string>& sheets) {
  writeFile(root / "zumei.csv", catalogue);
  for (const auto& [code, bytes] : sheets) writeFile(medium::sheetPath(root, code), bytes);
}

/// Takes sheet `code` out of the medium under `root`: its record in the
/// catalogue and its file. False when the catalogue holds no record of it.
inline bool removeSheet(const fs::path& root, std::string_view code) {
  std::string catalogue = readFile(root / "zumei.csv");
  const size_t record = catalogue.find(std::string(code) + ",");
  if (record == std::string::npos) return false;
  catalogue.erase(record, catalogue.find("\r\n", record) + 2 - record);
  fs::remove(medium::sheetPath(root, code));
  return writeFile(root / "zumei.csv", catalogue);
}

}  // namespace mesh::support
