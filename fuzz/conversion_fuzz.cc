// A whole conversion, in process, on a small medium from the sample generator
// (a catalogue and two sheets) that the input mutates: bytes overwritten,
// inserted, erased, files cut short or missing, the catalogue replaced. The
// run ends normally or with a numbered run-time error, and every file it
// wrote ends with one 0x1A; no other file appears.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/texts.h"
#include "fuzz_support.h"
#include "medium.h"
#include "passes/run_setup.h"
#include "run/run.h"
#include "run/run_texts.h"

namespace {

using namespace mesh;
using namespace mesh::fuzz;

/// Sheets 533946 and 533947: 35.6667 to 35.75 north, 139.75 to 140 east.
struct Medium {
  std::vector<std::string> codes;
  std::vector<std::string> files;  ///< the catalogue, then the sheets
};

const Medium& generated() {
  static const Medium medium = [] {
    medium::Plan plan;
    plan.firstCode = "533946";
    plan.nx = 2;
    plan.ny = 1;
    plan.seed = 5;
    Medium m;
    std::string catalogue;
    for (medium::SheetIndex s : medium::blockSheets(plan)) {
      const std::string code = medium::codeOf(s);
      const std::string name = medium::sheetName(plan.seed, code);
      catalogue += code + "," + name + "\r\n";
      m.codes.push_back(code);
      m.files.push_back(medium::sheetFile(plan, s));
    }
    m.files.insert(m.files.begin(), catalogue);
    return m;
  }();
  return medium;
}

/// The centre typed for each choice of window.
std::string centre(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10f", degrees);
  return text;
}
struct Window {
  double lat, lon;
};
Window window(uint8_t choice) {
  const double north = 35.75, middleLat = 35.70833333, west = 139.75, middleLon = 139.875;
  switch (choice % 8) {
    case 4: return {north + 277 * latStep, 140.0 + 277 * lonStep};    // the north-east corner: a few points
    case 5: return {20.0, 120.0};                                       // no sheet: an empty point list
    case 6: return {middleLat, west - 277 * lonStep};                   // three columns of the west sheet
    case 7: return {north + 280 * latStep, middleLon + 281 * lonStep};  // window edges on the sheets' edges
    default: return {north + 277 * latStep, middleLon};                 // three rows of both sheets
  }
}

enum Edit { Overwrite, Insert, Erase, Truncate, Remove };

/// Applies the input's edits to the generated files; a removed file is nullopt.
std::vector<std::optional<std::string>> mutated(InputReader& input) {
  std::vector<std::optional<std::string>> files(generated().files.begin(), generated().files.end());
  for (int edits = 0; edits < 64 && !input.empty(); ++edits) {
    const uint8_t what = input.byte();
    const auto edit = static_cast<Edit>(what % 5);
    std::optional<std::string>& file = files[(what >> 4) % files.size()];
    if (!file) continue;
    const size_t at = input.number(3) % (file->size() + 1);
    switch (edit) {
      case Overwrite: {
        const std::string_view bytes = input.take(1 + input.byte() % 8);
        file->replace(at, std::min(bytes.size(), file->size() - at), bytes);
        break;
      }
      case Insert: file->insert(at, input.take(1 + input.byte() % 8)); break;
      case Erase: file->erase(at, input.number(2) % 2048); break;
      case Truncate: file->resize(at); break;
      case Remove:
        if (&file == &files.front()) {
          file = std::string(input.rest());  // the catalogue: the rest of the input, as it is
        } else {
          file.reset();
        }
        break;
    }
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input{data, size};
  const Window at = window(input.byte());
  const std::vector<std::optional<std::string>> files = mutated(input);

  const fs::path root = scratch() / "medium";
  const fs::path out = scratch() / "run";
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::remove_all(out, ignored);
  fs::create_directories(out);
  if (files[0]) writeFile(root / "zumei.csv", *files[0]);
  for (size_t i = 1; i < files.size(); ++i) {
    const std::string& code = generated().codes[i - 1];
    if (files[i]) writeFile(root / "data" / code.substr(0, 4) / (code + ".mem"), *files[i]);
  }

  MemoryConsole console;
  for (const std::string& answer :
       {root.string(), centre(at.lat), centre(at.lon), (out / "area").string(), std::string()})
    console.lines.push_back(typedLine(answer));
  console.keys.push_back(Key{KeyKind::Enter, {}});
  const Outcome outcome = runOnConsole(console, conversionRun);

  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    require(name == "area.tmp" || name == "area.txt" || name == "area_log.txt", "the run writes only its three files");
    requireOneEndMark(readFile(entry.path()), "a file the run wrote ends with one 0x1A");
  }
  const bool finished = outcome.error == ErrorCode::None &&
                        console.output.find(std::string(runtext::finalPrompt) + std::string(text::promptMark)) !=
                            std::string::npos;
  if (finished) {
    require(!fs::exists(out / "area.tmp"), "a finished run has deleted its point list");
    require(fs::exists(out / "area.txt") && fs::exists(out / "area_log.txt"), "a finished run wrote both files");
    const std::string grid = readFile(out / "area.txt");
    require(grid.find("  ") == std::string::npos && grid.find(" \r") == std::string::npos &&
                grid.find("\n ") == std::string::npos && grid.front() != ' ',
            "grid values stand between single blanks");
  }
  return 0;
}
