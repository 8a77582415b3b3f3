#include "run/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string_view>
#include <tuple>

#include "console/console.h"
#include "console/entries.h"
#include "console/standard_device.h"
#include "console/texts.h"
#include "passes/pass_texts.h"
#include "platform/encoding.h"
#include "platform/terminal.h"
#include "run/mosaic_command.h"
#include "run/run.h"

#ifndef MESH50TXT_VERSION
#error "the build gives the version (MESH50TXT_VERSION)"
#endif

namespace mesh {
namespace {

constexpr std::string_view usageText =
    "使い方：mesh50txt -m 媒体 -c 緯度,経度 -o 保存ファイル名 [--geotiff] [-q]\n"
    "        mesh50txt（引数なし：対話で答えます）\n"
    "        mesh50txt --mosaic -m 媒体 -o 名前 [--extent 西,南,東,北]（媒体全体や範囲を一つの GeoTIFF に。--mosaic --help）\n"
    "\n"
    "  -m, --medium 媒体       zumei.csv のあるディレクトリ、または r: など\n"
    "  -c, --centre 緯度,経度  中心点（十進数の度）。--center も同じ\n"
    "  -o, --output 名前       保存ファイル名：名前.txt、名前_log.txt\n"
    "      --geotiff           名前.tif（GeoTIFF）も書きます\n"
    "  -q, --quiet             経過を標準出力に書きません\n"
    "      --help              この説明\n"
    "      --version           版\n"
    "\n"
    "値は対話で同じ答えを打ったときと同じに読みます。出力ファイルが一つでも\n"
    "あれば、何も読み書きせずに終わります。何かを待つことはありません。\n"
    "\n"
    "終了状態：0 変換の完了、1 エラーまたは処理範囲が大きすぎて停止、\n"
    "2 使い方の誤り、128+シグナル番号 SIGINT（中断）・SIGTERM・SIGHUP で終了\n";

constexpr std::string_view helpHint = "mesh50txt --help で使い方を表示します";
/// How standard error is told of a run that ended without a complete conversion.
constexpr std::string_view endLineFormat = "%s [%u行]:%s";

/// Shift_JIS text on a standard stream, in the locale's character set.
void tell(int fd, std::string_view sjis) {
  std::string carry, out;
  toConsoleCharset(sjis, carry, out);
  writeAll(fd, out);
}

std::string quoted(std::string_view what, std::string_view value) {
  std::string out(what);
  out += "「";
  out += value;
  out += "」";
  return out;
}

/// Why a prompt asks again, said of the answer given as `what`.
std::string refusalText(std::string_view what, std::string_view value, Refusal refusal, bool number) {
  std::string out = quoted(what, value);
  switch (refusal) {
    case Refusal::Delimiter:
      out += number ? "：数の答えにコンマもコロンも入れられません"
                    : "：コンマとコロンは二重引用符の中にだけ入れられます";
      break;
    case Refusal::BlankInNumber:
      out += "：数の中に空白があります";
      break;
    case Refusal::NoNumber:
      out += "：数ではありません";
      break;
    case Refusal::TextAfterQuote:
      out += "：閉じる二重引用符の後に文字があります";
      break;
    case Refusal::None:
      break;
  }
  return out;
}

/// An option's value as an entry holds it once typed, in Shift_JIS; nullopt
/// (and `why`) when typing it would lose a character.
std::optional<std::string> typedValue(std::string_view option, std::string_view value, std::string& why) {
  ConvertedLine converted = fromConsoleCharset(value);
  if (converted.refused) {
    why = std::string(option) + " の値に Shift_JIS で表せない文字があります";
    return std::nullopt;
  }
  TypedLine typed = typeLine(converted.bytes);
  if (typed.ignored) {
    why = std::string(option) + " の値に制御文字があります";
    return std::nullopt;
  }
  if (typed.refused) {
    why = std::string(option) + " の値が 255 バイト（Shift_JIS）を超えています";
    return std::nullopt;
  }
  return std::move(typed.entry);
}

/// The values of -m, -c and -o as their prompts take them.
bool readValues(const char* medium, const char* centre, const char* output, RunSetup& answers, std::string& why) {
  std::optional<std::string> root = typedValue("-m", medium, why);
  if (!root) return false;
  answers.mediumRoot = std::move(*root);  // a line entry takes everything

  std::optional<std::string> both = typedValue("-c", centre, why);
  if (!both) return false;
  // A number answer holds no comma: the one comma parts the two.
  const size_t comma = both->find(',');
  if (comma == std::string::npos || both->find(',', comma + 1) != std::string::npos) {
    why = quoted("-c", *both) + "：緯度,経度 のように一つのコンマで区切ってください";
    return false;
  }
  const std::string_view lat = std::string_view(*both).substr(0, comma);
  const std::string_view lon = std::string_view(*both).substr(comma + 1);
  for (auto [what, text, into] : {std::tuple{"-c の緯度", lat, &answers.inputLat},
                                  std::tuple{"-c の経度", lon, &answers.inputLon}}) {
    NumberAnswer answer = numberAnswer(text);
    if (answer.refusal != Refusal::None) {
      why = refusalText(what, text, answer.refusal, true);
      return false;
    }
    *into = answer.value;
  }

  std::optional<std::string> name = typedValue("-o", output, why);
  if (!name) return false;
  StringAnswer answer = stringAnswer(*name);
  if (answer.refusal != Refusal::None) {
    why = refusalText("-o", *name, answer.refusal, false);
    return false;
  }
  answers.outputName = std::move(answer.value);
  return true;
}

/// The long options that have no short form.
enum LongOnly { kGeotiff = 256, kHelp, kVersion, kOverwrite };

CommandLine usage(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Usage;
  line.usageError = std::move(why);
  return line;
}

std::string_view signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "シグナル";
  }
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  static const option longOptions[] = {
      {"medium", required_argument, nullptr, 'm'},
      {"centre", required_argument, nullptr, 'c'},
      {"center", required_argument, nullptr, 'c'},
      {"output", required_argument, nullptr, 'o'},
      {"quiet", no_argument, nullptr, 'q'},
      {"geotiff", no_argument, nullptr, kGeotiff},
      {"overwrite", no_argument, nullptr, kOverwrite},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  CommandLine line;
  const char* values[3] = {nullptr, nullptr, nullptr};  // -m, -c, -o
  bool help = false, version = false;
  optind = 0;  // a fresh scan, also for a second call
  for (int option; (option = getopt_long(argc, argv, "m:c:o:q", longOptions, nullptr)) != -1;) {
    switch (option) {
      case 'm':
      case 'c':
      case 'o': {
        const char* flag = option == 'm' ? "-m" : option == 'c' ? "-c" : "-o";
        const char*& value = values[option == 'm' ? 0 : option == 'c' ? 1 : 2];
        if (value) return usage(std::string(flag) + " が二度与えられています");
        value = optarg;
        break;
      }
      case 'q':
        line.quiet = true;
        break;
      case kGeotiff:
        line.answers.geotiff = true;
        break;
      case kOverwrite:
        line.answers.overwrite = true;
        break;
      case kHelp:
        help = true;
        break;
      case kVersion:
        version = true;
        break;
      default:
        return usage({});  // getopt_long has said what is wrong
    }
  }
  if (help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  if (optind < argc) {
    std::string why("余分な引数です：");
    why += fromConsoleCharset(argv[optind]).bytes;
    return usage(std::move(why));
  }
  const char* names[3] = {"-m 媒体", "-c 緯度,経度", "-o 保存ファイル名"};
  for (int i = 0; i < 3; ++i)
    if (!values[i]) return usage(std::string(names[i]) + " がありません");
  std::string why;
  if (!readValues(values[0], values[1], values[2], line.answers, why)) return usage(std::move(why));
  return line;
}

int exitStatusOf(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::Complete:
      return 0;
    case RunOutcome::Kind::Interrupted:
    case RunOutcome::Kind::Closed:
      if (outcome.signal != 0) return 128 + outcome.signal;
      return 1;
    case RunOutcome::Kind::Stopped:
    case RunOutcome::Kind::Error:
      return 1;
  }
  return 1;
}

std::string endLineOf(const RunOutcome& outcome) {
  const std::string location = std::to_string(outcome.location);
  auto ended = [&](std::string_view why) { return fillFormat(endLineFormat, {text::moduleName, location, why}); };
  switch (outcome.kind) {
    case RunOutcome::Kind::Complete:
      return {};
    case RunOutcome::Kind::Error: {
      // The error report's own first line, without the line end before it.
      std::string line = fillFormat(text::errorReportFormat.substr(2),
                                    {text::moduleName, location, std::to_string(errorNumber(outcome.error.code))});
      if (std::string description = errorLine(outcome.error); !description.empty()) {
        line += ' ';
        line += description;
      }
      return line;
    }
    case RunOutcome::Kind::Stopped:
      return ended(passtext::tooLargePrompt);
    case RunOutcome::Kind::Interrupted:
      return ended(text::interruptionText.substr(2));
    case RunOutcome::Kind::Closed:
      if (outcome.signal != 0) return ended(std::string(signalName(outcome.signal)) + " で終わりました");
      return ended("コンソール（標準出力）がなくなりました");
  }
  return {};
}

int commandLineMain(int argc, char** argv) {
  if (asksForMosaic(argc, argv)) return mosaicMain(argc, argv);
  const CommandLine line = parseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::Usage:
      if (!line.usageError.empty()) tell(STDERR_FILENO, "mesh50txt: " + line.usageError + "\n");
      tell(STDERR_FILENO, std::string(helpHint) + "\n");
      return 2;
    case CommandLine::Action::Help:
      tell(STDOUT_FILENO, usageText);
      return 0;
    case CommandLine::Action::Version:
      tell(STDOUT_FILENO, "mesh50txt " MESH50TXT_VERSION "\n");
      return 0;
    case CommandLine::Action::Convert:
      break;
  }
  openConsole(unattendedDevice(line.quiet));
  const RunOutcome outcome = runToOutcome([&] { givenRun(line.answers); });
  if (std::string end = endLineOf(outcome); !end.empty()) tell(STDERR_FILENO, end + "\n");
  return exitStatusOf(outcome);
}

}  // namespace mesh
