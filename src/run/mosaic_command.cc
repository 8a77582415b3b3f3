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
#include "console/run_end.h"
#include "console/standard_device.h"
#include "export/mosaic.h"
#include "files/channels.h"
#include "files/staging.h"
#include "passes/locations.h"
#include "passes/pass_texts.h"
#include "platform/encoding.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/run_texts.h"

namespace mesh {
namespace {

constexpr std::string_view mosaicUsage =
    "使い方：mesh50txt --mosaic -m 媒体 -o 名前 [--extent 西,南,東,北] [-q] [--overwrite]\n"
    "\n"
    "  -m, --medium 媒体       zumei.csv のあるディレクトリ、または r: など\n"
    "  -o, --output 名前       名前.tif（タイル化 GeoTIFF、内部オーバービュー付き）\n"
    "      --extent 西,南,東,北  この範囲（旧日本測地系の十進数の度、端を含む）の\n"
    "                          メッシュ点だけ。なければ目録の全図葉\n"
    "  -q, --quiet             経過も最後の行も標準エラーに書きません\n"
    "      --overwrite         名前.tif があれば完成したものと置き換えます\n"
    "      --help              この説明\n";

constexpr std::string_view helpHint = "mesh50txt --mosaic --help で使い方を表示します";

/// Shift_JIS text on a standard stream, in the locale's character set.
void tell(int fd, std::string_view sjis) {
  std::string carry, out;
  toConsoleCharset(sjis, carry, out);
  writeAll(fd, out);
}

struct MosaicLine {
  bool help = false;
  bool quiet = false;
  MosaicSetup setup;
  std::string usageError;  ///< empty: none, or the option parser has said it
  bool usage = false;
  std::string extentText;  ///< as given, for the messages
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
  double* edges[4] = {&box.west, &box.south, &box.east, &box.north};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = all.find(',', start);
    const bool lastOne = i == 3;
    if (converted.refused || (comma == std::string_view::npos) != lastOne) {
      why = "--extent「" + std::string(all) + "」：西,南,東,北 のように三つのコンマで区切ってください";
      return false;
    }
    const std::string_view part = all.substr(start, lastOne ? std::string_view::npos : comma - start);
    const NumberAnswer answer = numberAnswer(part);
    if (answer.refusal != Refusal::None || part.empty()) {
      why = "--extent「" + std::string(part) + "」：数ではありません";
      return false;
    }
    *edges[i] = answer.value;
    start = comma + 1;
  }
  if (!(box.west <= box.east && box.south <= box.north)) {
    why = "--extent「" + std::string(all) + "」：西が東より、南が北より大きい範囲にはメッシュ点がありません";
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
  for (int option; (option = getopt_long(argc, argv, "m:o:q", longOptions, nullptr)) != -1;) {
    switch (option) {
      case 'm':
      case 'o':
      case kExtent: {
        const char*& value = option == 'm' ? medium : option == 'o' ? output : extent;
        if (value) {
          const char* flag = option == 'm' ? "-m" : option == 'o' ? "-o" : "--extent";
          return usage(std::move(line), std::string(flag) + " が二度与えられています");
        }
        value = optarg;
        break;
      }
      case 'q': line.quiet = true; break;
      case kOverwrite: overwrite = true; break;
      case kHelp: line.help = true; break;
      case kMosaic: break;
      default: return usage(std::move(line), {});
    }
  }
  if (line.help) return line;
  if (optind < argc) return usage(std::move(line), "余分な引数です：" + fromConsoleCharset(argv[optind]).bytes);
  if (!medium) return usage(std::move(line), "-m 媒体 がありません");
  if (!output) return usage(std::move(line), "-o 名前 がありません");
  // The medium and the name as the window's command line reads them, with
  // the same refusals.
  char program[] = "mesh50txt", m[] = "-m", c[] = "-c", centre[] = "0,0", o[] = "-o";
  char* windowArgs[] = {program, m, const_cast<char*>(medium), c, centre, o, const_cast<char*>(output), nullptr};
  const CommandLine window = parseCommandLine(7, windowArgs);
  if (window.action != CommandLine::Action::Convert) return usage(std::move(line), window.usageError);
  line.setup.medium = window.answers;
  line.setup.medium.overwrite = overwrite;
  line.setup.medium.dataRoot = line.setup.medium.mediumRoot + std::string(runtext::dataDirectory);
  if (extent) {
    line.setup.boxed = true;
    line.extentText = extent;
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
  MosaicLine line = parseMosaicLine(argc, argv);
  if (line.help) {
    tell(STDOUT_FILENO, mosaicUsage);
    return 0;
  }
  if (line.usage) {
    if (!line.usageError.empty()) tell(STDERR_FILENO, "mesh50txt: " + line.usageError + "\n");
    tell(STDERR_FILENO, std::string(helpHint) + "\n");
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
    tell(STDERR_FILENO, complete ? " - done.\n" : "\n");
  }
  if (outcome.kind == RunOutcome::Kind::Complete && result.noPoint) {
    tell(STDERR_FILENO, line.setup.boxed ? "mesh50txt: --extent「" + line.extentText +
                                               "」：この範囲には媒体のメッシュ点がありません（目録のどの図葉とも重なりません）\n"
                                         : std::string("mesh50txt: 媒体の目録に図葉がありません\n"));
    return 2;
  }
  if (std::string end = endLineOf(outcome); !end.empty()) tell(STDERR_FILENO, end + "\n");
  if (outcome.kind == RunOutcome::Kind::Complete && !line.quiet) {
    tell(STDERR_FILENO, "mesh50txt: " + result.fileName + "：" + std::to_string(result.columns) + " x " +
                            std::to_string(result.rows) + " セル、データなし " + std::to_string(result.noDataCells) +
                            " セル、オーバービュー " + std::to_string(result.overviews) + " 段\n");
  }
  return exitStatusOf(outcome);
}

}  // namespace mesh
