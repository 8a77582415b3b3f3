#pragma once
// What the tests of the passes and the layers above them share: a scratch
// directory that is the current directory while a test runs, a console on
// memory, a pass run to its end, and small sheet files (those of the end-to-end
// tests too).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/run_end.h"
#include "passes/passes.h"
#include "passes/run_setup.h"
#include "memory_device.h"
#include "scratch_dir.h"
#include "sheet_writer.h"
#include "test_errors.h"
#include "test_files.h"

namespace mesh::testing {

using support::readFile;
using support::sheetFile;
using support::shiftJis;
using support::writeFile;

/// An extent with what the grid pass reads of it, and the north edge that the
/// GeoTIFF's corner is taken from.
inline ExtentSummary extentOf(double latMin, double lonMin, int16_t rows, int16_t columns, double latMax = 0) {
  ExtentSummary extent;
  extent.extLatMin = latMin;
  extent.extLatMax = latMax;
  extent.extLonMin = lonMin;
  extent.rowCount = rows;
  extent.colCount = columns;
  return extent;
}

/// A run's setup that names only its output.
inline RunSetup setupNamed(std::string name) {
  RunSetup setup;
  setup.outputName = std::move(name);
  return setup;
}

/// A run's setup for the medium "m" in the current directory, as typed at the
/// prompt, the output "out" and the window given.
inline RunSetup setupForWindow(double latMin, double latMax, double lonMin, double lonMax) {
  RunSetup setup;
  setup.mediumRoot = "m";
  setup.dataRoot = "m\\data\\";
  setup.outputName = "out";
  setup.winLatMin = latMin;
  setup.winLatMax = latMax;
  setup.winLonMin = lonMin;
  setup.winLonMax = lonMax;
  return setup;
}

/// A fresh directory, made the current one; the old one comes back and the
/// directory goes away at the end.
using ScratchDir = support::CurrentScratchDir;

inline bool fileExists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

/// The run log of the three-point list (139.000000000/35.500000000,
/// 139.000625000/35.500416667, 139.001250000/35.499583333) under the output
/// name "test".
inline const std::string threePointLog =
    shiftJis("file_name:test\r\n"
             "Center   : 139.000625 , 35.5 \r\n"
             "Line     : 3 \r\n"
             "Colum    : 3 \r\n"
             "Latitude : 35.499583333 - 35.500416667 \r\n"
             "longitude: 139 - 139.00125 \r\n"
             u8"緯度，経度方向メッシュ長(m)： 46.223699536869            56.6992914092569 \r\n"
             "\x1A");

/// What a run of some passes left: the console bytes and the error it stopped with.
struct PassRun {
  std::string console;
  ErrorCode error = ErrorCode::None;  ///< the run-time error code
  bool ended = false;  ///< the body ended the run (endRun) instead of returning
};

/// Runs `body` as a whole run on a console in memory: entries are answered with
/// `answers` in turn, a key wait with Enter. Every way out ends through runToEnd,
/// so every open channel is closed as at the end of a real run.
inline PassRun runPasses(const std::function<void()>& body, std::initializer_list<std::string_view> answers = {}) {
  MemoryConsole console;
  for (std::string_view answer : answers) console.lines.push_back(typedLine(answer));
  console.keys.push_back(Key{KeyKind::Enter, {}});
  openConsole(memoryDevice(console));
  PassRun result;
  bool returned = false;
  runToEnd([&] {
    try {
      body();
      returned = true;
    } catch (const RunError& error) {
      result.error = error.code;
      throw;
    }
  });
  result.ended = !returned && result.error == ErrorCode::None;
  result.console = console.output;
  return result;
}

}  // namespace mesh::testing
