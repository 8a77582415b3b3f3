// The lines kept of the point list: a pass that reads the list back with them
// ends exactly as it ends without them, whatever happened to the file between
// the passes, with the same steps begun in the same order.
#include "passes/known_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "file_size_limit.h"
#include "passes/locations.h"
#include "passes/passes.h"
#include "pass_runs.h"
#include "test_files.h"

namespace mesh {
namespace {

using support::filesOf;
using testing::readFile;
using testing::ScratchDir;
using testing::sheetFile;
using testing::writeFile;
using support::shiftJis;

/// Rows 1 to 3 and columns 1 to 4 of sheet 533946, each a point but one.
RunSetup writeMedium() {
  writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n"));
  writeFile("m/data/5339/533946.mem",
            sheetFile("533946", {{{1, 1}, " 1234"}, {{1, 2}, "  -12"}, {{1, 3}, "    0"}, {{1, 4}, "99999"},
                                 {{2, 1}, "  101"}, {{2, 2}, "  101"}, {{2, 4}, "   -5"},
                                 {{3, 1}, "12345"}, {{3, 2}, "    7"}, {{3, 3}, "   70"}, {{3, 4}, "  700"}}));
  return testing::setupForWindow(35.749, 35.7501, 139.7499, 139.752);
}

constexpr size_t kLine = kKnownLineBytes;

/// When the point list is altered: after the extraction, or after the extent
/// pass (which then read it as written).
enum class When { BeforeExtent, BeforeGrid };

/// How a run of the three passes ended, with the point list altered.
struct Outcome {
  RunOutcome::Kind kind = RunOutcome::Kind::Complete;
  ErrorCode error = ErrorCode::None;
  unsigned location = 0;
  std::string console;
  std::map<std::string, std::string> files;
  /// The location at each take-in of the console's events (every 11th step).
  std::vector<unsigned> takeIns;
  /// The steps' count where the run left it.
  int countdown = 0;
};

/// How a conversion is made beyond its alteration: `stretches`, on a device
/// whose take-ins may wait (those of the program's consoles), so that the
/// passes take their stretches; the medium; a limit on the files' size (0:
/// none).
struct Conditions {
  bool stretches = false;
  std::function<RunSetup()> medium = writeMedium;
  rlim_t sizeLimit = 0;
};

/// `phase` steps begun before the extraction move the take-ins by as many
/// steps: over the eleven phases every step is seen once.
Outcome convertAltered(const std::function<void(std::string&)>& alter, When when, bool keep, int phase,
                       const Conditions& conditions = {}) {
  ScratchDir dir;
  const RunSetup setup = conditions.medium();
  const ReservedGrid grid = reserveGrid();
  MemoryConsole console;
  console.keys.push_back(Key{KeyKind::Enter, {}});
  ConsoleDevice device = memoryDevice(console);
  Outcome outcome;
  device.takeEvents = [inner = device.takeEvents, &outcome] {
    outcome.takeIns.push_back(currentLocation());
    return inner();
  };
  device.takeInsMayWait = conditions.stretches;
  openConsole(device);
  std::optional<support::FileSizeLimit> limit;
  if (conditions.sizeLimit != 0) limit.emplace(conditions.sizeLimit);
  KnownLines known;
  KnownLines* kept = keep ? &known : nullptr;
  const RunOutcome ended = runToOutcome([&] {
    for (int i = 0; i < phase; ++i) beginStep(loc::extraction);
    const auto alterList = [&] {
      std::string list = readFile("out.tmp");
      alter(list);
      writeFile("out.tmp", list);
    };
    extractPoints(setup, kept);
    if (alter && when == When::BeforeExtent) alterList();
    const ExtentSummary extent = measureExtent(setup, kept);
    if (alter && when == When::BeforeGrid) alterList();
    assembleGrid(setup.outputName, extent, grid.view(), {}, kept);
    writeRunLog(setup.outputName, extent);
  });
  outcome.kind = ended.kind;
  outcome.error = ended.error.code;
  outcome.location = ended.location;
  outcome.countdown = detail::steps.countdown;
  outcome.console = console.output;
  outcome.files = filesOf(".");
  return outcome;
}

/// A point-list line's byte `at` (from 0) of line `line` (from 0) set to `byte`.
std::function<void(std::string&)> setByte(size_t line, size_t at, char byte) {
  return [=](std::string& list) { list[line * kLine + at] = byte; };
}

TEST(KnownLines, KeepsEveryLineWrittenAndKnowsThemBack) {
  ScratchDir dir;
  const RunSetup setup = writeMedium();
  KnownLines known;
  testing::PassRun run = testing::runPasses([&] { extractPoints(setup, &known); });
  ASSERT_EQ(run.error, ErrorCode::None);
  const std::string list = readFile("out.tmp");
  ASSERT_EQ(list.size(), 11 * kLine + 1);
  EXPECT_EQ(known.count, 11u);
  EXPECT_FALSE(known.ended);
  KnownReading reading = knownReading(&known);
  KnownLine line;
  for (size_t at = 0; at < 11; ++at) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(nextKnownLine(reading, std::string_view(list).substr(at * kLine), line));
  }
  // Past the last line kept the reading knows no more.
  EXPECT_FALSE(nextKnownLine(reading, std::string_view(list).substr(2 * kLine), line));
  EXPECT_EQ(reading.known, nullptr);
}

TEST(KnownLines, LinesThatAreNotOfTheCommonShapeEndTheRecord) {
  // A value text that is not plain: its line and all after it are read the general way.
  ScratchDir dir;
  RunSetup setup = writeMedium();
  writeFile("m/data/5339/533946.mem", sheetFile("533946", {{{1, 1}, "  101"}, {{1, 2}, " 1E2 "}, {{1, 3}, "  103"}}));
  KnownLines known;
  testing::PassRun run = testing::runPasses([&] { extractPoints(setup, &known); });
  ASSERT_EQ(run.error, ErrorCode::None);
  EXPECT_EQ(known.count, 1u);
  EXPECT_TRUE(known.ended);
}

struct Alteration {
  const char* what;
  std::function<void(std::string&)> alter;
};

/// Point lists altered in every way a line can differ from the one kept.
const std::vector<Alteration>& alterations() {
  static const std::vector<Alteration> cases = {
      {"as written", [](std::string&) {}},
      {"a longitude digit", setByte(1, 10, '7')},
      {"the first longitude byte", setByte(0, 0, '1')},
      {"a latitude digit", setByte(1, 25, '3')},
      {"the latitude moved far north: too large, or a row beyond the grid", setByte(4, 18, '6')},
      {"the latitude moved a step south: row 0", setByte(8, 27, '0')},
      {"the longitude moved far east: too large, or beyond 16 bits", setByte(4, 2, '9')},
      {"an elevation digit", setByte(1, 34, '9')},
      {"the last elevation digit of the last line", setByte(10, 36, '1')},
      {"a blank inside a latitude", setByte(2, 20, ' ')},
      {"a byte that ends a longitude's number", setByte(3, 3, 'x')},
      {"a byte that ends an elevation's number", setByte(3, 33, '*')},
      {"a quoted longitude: error 58", setByte(6, 0, '"')},
      {"a quoted elevation: error 58", setByte(6, 31, '"')},
      {"a NUL byte in a line", setByte(2, 35, '\0')},
      {"an end mark inside a line", setByte(5, 5, '\x1A')},
      {"a line removed", [](std::string& list) { list.erase(2 * kLine, kLine); }},
      {"a line added", [](std::string& list) { list.insert(kLine, list.substr(6 * kLine, kLine)); }},
      {"a line doubled at the end", [](std::string& list) { list.insert(10 * kLine, list.substr(10 * kLine, kLine)); }},
      {"cut in the middle of a line", [](std::string& list) { list.resize(4 * kLine + 20); }},
      {"cut after a line end, no end mark", [](std::string& list) { list.resize(4 * kLine); }},
      {"cut before the last LF", [](std::string& list) { list.resize(11 * kLine - 1); }},
      {"empty but for the end mark", [](std::string& list) { list = "\x1A"; }},
      {"a CR removed", [](std::string& list) { list.erase(kLine - 2, 1); }},
      {"an LF removed", [](std::string& list) { list.erase(3 * kLine - 1, 1); }},
      {"a longer elevation", [](std::string& list) { list.insert(2 * kLine + 31, "1"); }},
      {"bytes after the end mark", [](std::string& list) { list += " 139.750000000,  35.750000012,    1.0\r\n"; }},
  };
  return cases;
}

/// `check(alteration, when, phase)` for every alteration, before either pass
/// that reads the list back, in each of the eleven phases; up to the first
/// failure.
void forEachAlteredRun(const std::function<void(const Alteration&, When, int)>& check) {
  for (const Alteration& c : alterations()) {
    SCOPED_TRACE(c.what);
    for (int run = 0; run < 22; ++run) {
      const When when = run < 11 ? When::BeforeExtent : When::BeforeGrid;
      const int phase = run % 11;
      SCOPED_TRACE(when == When::BeforeExtent ? "before the extent pass" : "before the grid pass");
      SCOPED_TRACE(phase);
      check(c, when, phase);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

/// Two runs that end alike: how, where, on the console and in the files.
void expectEndedAlike(const Outcome& one, const Outcome& other) {
  EXPECT_EQ(one.kind, other.kind);
  EXPECT_EQ(one.error, other.error);
  EXPECT_EQ(one.location, other.location);
  EXPECT_EQ(one.console, other.console);
  EXPECT_EQ(one.files, other.files);
}

TEST(KnownLines, AlteredPointListEndsAsWithoutTheRecord) {
  forEachAlteredRun([](const Alteration& c, When when, int phase) {
    const Outcome general = convertAltered(c.alter, when, false, phase);
    const Outcome known = convertAltered(c.alter, when, true, phase);
    expectEndedAlike(known, general);
    EXPECT_EQ(known.takeIns, general.takeIns);
  });
}

/// A run on a console whose take-ins may wait against the same run on one
/// whose take-ins follow the steps: the first takes the stretches of steps
/// that can neither fail nor make a system call at once, the other takes
/// every step on its own, and both end alike, with the steps' count where
/// they left it.
void expectStretchesAsStepByStep(const Outcome& stretches, const Outcome& stepByStep) {
  expectEndedAlike(stretches, stepByStep);
  EXPECT_EQ(stretches.countdown, stepByStep.countdown);
}

TEST(KnownLines, StretchesReadTheAlteredListBackAsStepByStep) {
  forEachAlteredRun([](const Alteration& c, When when, int phase) {
    expectStretchesAsStepByStep(convertAltered(c.alter, when, true, phase, {.stretches = true}),
                                convertAltered(c.alter, when, true, phase));
  });
}

/// Sheet 533946 whole in the window, with `valueAt` (row, column from 1) for
/// each point: what an empty text gives stays sea.
RunSetup writeWholeSheet(const std::function<std::string(int, int)>& valueAt) {
  std::map<std::pair<int, int>, std::string> values;
  for (int row = 1; row <= kSheetSide; ++row) {
    for (int column = 1; column <= kSheetSide; ++column) {
      std::string value = valueAt(row, column);
      if (!value.empty()) values[{row, column}] = std::move(value);
    }
  }
  writeFile("m/zumei.csv", shiftJis(u8"533946,谷川町\r\n"));
  writeFile("m/data/5339/533946.mem", sheetFile("533946", values));
  return testing::setupForWindow(35.66, 35.76, 139.74, 139.88);
}

/// Every kind of value a row holds: sea, blanks, negative and plain values of
/// one to five digits, and late in the sheet (so that most lines are kept) a
/// value that is no plain text.
std::string mixedValue(int row, int column) {
  const int kind = (row * 7 + column * 13) % 50;
  if (kind == 0) return {};
  if (kind == 1) return "     ";
  if (kind == 2) return "  -12";
  if (row == 199 && column == 100) return " 1E2 ";
  std::string digits = std::to_string((row * 31 + column * 17) % (kind < 25 ? 40000 : 100));
  return std::string(5 - digits.size(), ' ') + digits;
}

TEST(KnownLines, StretchesWriteAndReadAWholeSheetAsStepByStep) {
  // The lines of the point list and the cells of the grid file fill many of
  // the channels' blocks, and the stretches stop at every block's end. Files
  // limited in size make a write fail in the point list (at its second
  // block, and near its end) and, for a sheet of few points and a grid of
  // many cells, in the grid file.
  const auto mixed = [] { return writeWholeSheet(mixedValue); };
  const auto edges = [] {
    return writeWholeSheet([](int row, int column) {
      const bool edge = row == 1 || column == 1 || row == kSheetSide || column == kSheetSide;
      return edge ? std::string("  321") : std::string();
    });
  };
  struct Case {
    const char* what;
    std::function<RunSetup()> medium;
    rlim_t sizeLimit;
  };
  const Case cases[] = {
      {"a whole sheet", mixed, 0},
      {"a point list that cannot grow past its first block", mixed, 70000},
      {"a point list cut near its end", mixed, 1500000},
      {"a grid file cut in its first block", edges, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int phase = 0; phase < 11; ++phase) {
      SCOPED_TRACE(phase);
      const Outcome stepByStep =
          convertAltered({}, When::BeforeGrid, true, phase, {.medium = c.medium, .sizeLimit = c.sizeLimit});
      const Outcome stretches = convertAltered({}, When::BeforeGrid, true, phase,
                                               {.stretches = true, .medium = c.medium, .sizeLimit = c.sizeLimit});
      expectStretchesAsStepByStep(stretches, stepByStep);
      if (c.sizeLimit != 0) {
        EXPECT_EQ(stepByStep.error, ErrorCode::WriteFault);
      } else {
        EXPECT_EQ(stepByStep.kind, RunOutcome::Kind::Complete);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace mesh
