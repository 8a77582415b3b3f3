// The mosaic's command line. Its values are read as the window's command line
// reads them (the medium and the name through its own parser), its run ends
// and reports as a window's run does, and standard error shows the progress
// of the rows of sheets on a terminal.
#include "run/mosaic_command.h"

#include <getopt.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/entries.h"
#include "console/errors.h"
#include "console/run_end.h"
#include "console/standard_device.h"
#include "export/geotiff.h"
#include "export/mosaic.h"
#include "files/new_files.h"
#include "files/staging.h"
#include "passes/locations.h"
#include "passes/pass_texts.h"
#include "platform/encoding.h"
#include "platform/messages.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/command_texts.h"
#include "run/run_texts.h"

namespace mesh {
namespace {

const char* const mosaicHelp =
    "Usage: mesh50txt --mosaic -m MEDIUM -o NAME [--extent WEST,SOUTH,EAST,NORTH] [--overwrite] [-q]\n"
    "\n"
    "Writes NAME.tif only: one tiled GeoTIFF of every sheet of the catalogue, or\n"
    "of the mesh points in a box, each cell what a window's GeoTIFF holds.\n"
    "\n"
    "  -m, --medium MEDIUM     the directory that holds zumei.csv, or r: and the like\n"
    "  -o, --output NAME       the output base name: NAME.tif\n"
    "      --extent W,S,E,N    only the points in this box (decimal degrees on the\n"
    "                          Tokyo datum, edges included)\n"
    "      --overwrite         replace an existing NAME.tif, only by a complete new one\n"
    "  -q, --quiet             neither the progress nor the last line on standard error\n"
    "      --help              this help\n"
    "\n"
    "Exit status: 0 the file is complete, 1 an error, 2 a usage error (a box that\n"
    "holds no point of the medium among them), 128+signal number ended by a signal\n";

/// `english` in the user's language, its %s filled in turn.
std::string saidWith(const char* english, std::initializer_list<std::string_view> args) {
  return fillFormat(said(english), args);
}

struct MosaicLine {
  bool help = false;
  bool quiet = false;
  MosaicSetup setup;
  std::string usageError;  ///< empty: none, or the option parser has said it
  bool usage = false;
  std::string extentText;  ///< as given (Shift_JIS), for the messages
  std::string givenName;   ///< the -o value as given (Shift_JIS): what names the run on standard error
};

MosaicLine usage(MosaicLine line, std::string why) {
  line.usage = true;
  line.usageError = std::move(why);
  return line;
}

/// The four edges of --extent, each read as a number typed at a prompt.
bool readExtent(const char* text, MosaicBox& box, std::string& why) {
  const ConvertedLine converted = fromConsoleCharset(text);
  const std::string_view all = converted.bytes;
  why.clear();
  double* edges[4] = {&box.west, &box.south, &box.east, &box.north};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = all.find(',', start);
    const bool lastOne = i == 3;
    if (converted.refused || (comma == std::string_view::npos) != lastOne) {
      why = saidWith("%s \"%s\": give WEST,SOUTH,EAST,NORTH, parted by three commas", {"--extent", all});
      return false;
    }
    const std::string_view part = all.substr(start, lastOne ? std::string_view::npos : comma - start);
    const NumberAnswer answer = numberAnswer(part);
    if (answer.refusal != Refusal::None || part.empty()) {
      why = saidWith("%s \"%s\": not a number", {"--extent", part});
      return false;
    }
    *edges[i] = answer.value;
    start = comma + 1;
  }
  if (!(box.west <= box.east && box.south <= box.north)) {
    why = saidWith("%s \"%s\": a box whose west lies east of its east, or its south north of its north, "
                   "holds no point",
                   {"--extent", all});
    return false;
  }
  return true;
}

enum LongOnly { kMosaic = 256, kExtent, kOverwrite, kHelp };

MosaicLine parseMosaicLine(int argc, char** argv) {
  static const option longOptions[] = {
      {"mosaic", no_argument, nullptr, kMosaic},
      {"medium", required_argument, nullptr, 'm'},
      {"output", required_argument, nullptr, 'o'},
      {"extent", required_argument, nullptr, kExtent},
      {"quiet", no_argument, nullptr, 'q'},
      {"overwrite", no_argument, nullptr, kOverwrite},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  MosaicLine line;
  const char* medium = nullptr;
  const char* output = nullptr;
  const char* extent = nullptr;
  bool overwrite = false;
  optind = 0;
  opterr = 0;  // its messages would show the arguments raw: they are said here
  for (int option; (option = getopt_long(argc, argv, "m:o:q", longOptions, nullptr)) != -1;) {
    switch (option) {
      case 'm':
      case 'o':
      case kExtent: {
        const char*& value = option == 'm' ? medium : option == 'o' ? output : extent;
        if (value) {
          const char* flag = option == 'm' ? "-m" : option == 'o' ? "-o" : "--extent";
          return usage(std::move(line), saidWith("%s is given twice", {flag}));
        }
        value = optarg;
        break;
      }
      case 'q': line.quiet = true; break;
      case kOverwrite: overwrite = true; break;
      case kHelp: line.help = true; break;
      case kMosaic: break;
      default: return usage(std::move(line), saidWith("invalid option: %s", {fromConsoleCharset(argv[optind - 1]).bytes}));
    }
  }
  if (line.help) return line;
  if (optind < argc) return usage(std::move(line), saidWith("extra argument: %s", {fromConsoleCharset(argv[optind]).bytes}));
  if (!medium) return usage(std::move(line), said("-m MEDIUM is missing"));
  if (!output) return usage(std::move(line), said("-o NAME is missing"));
  // The medium and the name as the window's command line reads them, with
  // the same refusals.
  char program[] = "mesh50txt", m[] = "-m", c[] = "-c", centre[] = "0,0", o[] = "-o";
  char* windowArgs[] = {program, m, const_cast<char*>(medium), c, centre, o, const_cast<char*>(output), nullptr};
  const CommandLine window = parseCommandLine(7, windowArgs);
  if (window.action != CommandLine::Action::Convert) return usage(std::move(line), window.usageError);
  line.setup.medium.mediumRoot = window.answers.mediumRoot;
  line.setup.medium.outputName = window.answers.outputName;
  line.givenName = window.givenName;
  line.setup.medium.overwrite = overwrite;
  line.setup.medium.dataRoot = line.setup.medium.mediumRoot + std::string(runtext::dataDirectory);
  if (extent) {
    line.setup.boxed = true;
    line.extentText = fromConsoleCharset(extent).bytes;
    std::string why;
    if (!readExtent(extent, line.setup.box, why)) return usage(std::move(line), why);
  }
  return line;
}

/// GDAL's progress on standard error: "0...10...20..." up to "100 - done.".
struct ProgressBar {
  int shown = -1;  ///< the last of the 40 steps of 2.5 % shown
  void to(double share) {
    const int step = static_cast<int>(std::floor(std::clamp(share, 0.0, 1.0) * 40));
    std::string out;
    while (shown < step) {
      ++shown;
      out += shown % 4 == 0 ? std::to_string(shown / 4 * 10) : ".";
    }
    if (!out.empty()) writeAll(STDERR_FILENO, out);
  }
};

}  // namespace

bool asksForMosaic(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") return false;
    if (argument == "--mosaic") return true;
  }
  return false;
}

int mosaicMain(int argc, char** argv) {
  openMessageCatalogue("mesh50txt", MESH50TXT_LOCALEDIR);
  MosaicLine line = parseMosaicLine(argc, argv);
  if (line.help) return tellOnStandardOutput(said(mosaicHelp));
  if (line.usage) {
    if (!line.usageError.empty()) tellLines("mesh50txt: ", line.usageError);
    tellLines("", said("Try 'mesh50txt --mosaic --help' for more information."));
    return 2;
  }
  ProgressBar bar;
  const bool showProgress = !line.quiet && standardErrorIsTerminal();
  if (showProgress) line.setup.progress = [&](double share) { bar.to(share); };
  openConsole(unattendedDevice(line.quiet));
  MosaicResult result;
  const RunOutcome outcome = runToOutcome([&] {
    const RunSetup& medium = line.setup.medium;
    const std::string name = medium.outputName + std::string(passtext::geoTiffSuffix);
    // As for a window: the name is checked and an output that exists stops
    // the run before anything is read (unless it is to be replaced), and the
    // file is staged, to appear only once complete.
    beginStep(loc::outputCheck);
    refuseUnfitName(name);
    if (!medium.overwrite)
      hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {name}, [&] { refuseExistingFile(name); });
    prepareGeoTiff();
    stageOutputs(medium.overwrite);
    if (showProgress) bar.to(0);
    result = writeMosaic(line.setup);
    if (result.noPoint) return;
    beginStep(loc::placeOutputs);
    hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {}, placeStagedOutputs);
  });
  const bool complete = outcome.kind == RunOutcome::Kind::Complete && !result.noPoint;
  if (showProgress && bar.shown >= 0) {
    if (complete) bar.to(1);
    writeAll(STDERR_FILENO, complete ? " - done.\n" : "\n");
  }
  if (outcome.kind == RunOutcome::Kind::Complete && result.noPoint) {
    tellLines("mesh50txt: ", line.setup.boxed
                                 ? saidWith("%s \"%s\": the box holds no point of the medium (it meets none of "
                                            "the catalogue's sheets)",
                                            {"--extent", line.extentText})
                                 : said("the medium's catalogue lists no sheet"));
    return 2;
  }
  const std::string prefix = "mesh50txt: " + line.givenName + ": ";
  tellLines(prefix, endLinesOf(outcome));
  if (complete && !line.quiet) {
    tellLines(prefix, saidWith("%s: %s x %s cells, %s of them nodata, %s overviews",
                               {result.fileName, std::to_string(result.columns), std::to_string(result.rows),
                                std::to_string(result.noDataCells), std::to_string(result.overviews)}));
  }
  return exitStatusOf(outcome);
}

}  // namespace mesh
