#include "run/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>

#include "console/console.h"
#include "console/entries.h"
#include "console/standard_device.h"
#include "console/texts.h"
#include "passes/pass_texts.h"
#include "platform/encoding.h"
#include "platform/messages.h"
#include "platform/terminal.h"
#include "run/command_texts.h"
#include "run/mosaic_command.h"
#include "run/run.h"

#ifndef MESH50TXT_VERSION
#error "the build gives the version (MESH50TXT_VERSION)"
#endif
#ifndef MESH50TXT_LOCALEDIR
#error "the build gives the way from the installed program to its message catalogues (MESH50TXT_LOCALEDIR)"
#endif

namespace mesh {
namespace {

/// Shift_JIS text on a standard stream, in the locale's character set; false
/// when it could not all be written.
bool tell(int fd, std::string_view sjis) {
  std::string carry, out;
  toConsoleCharset(sjis, carry, out);
  return writeAll(fd, out);
}

/// Lines for standard error, each line of `sjis` (LF ends) after `prefix`,
/// in the locale's character set. What the run was given (a name on the
/// medium, an argument) reaches the terminal only as the console shows it:
/// no control byte but the line ends.
std::string standardErrorLines(std::string_view prefix, std::string_view sjis) {
  std::string lines;
  for (size_t start = 0; start < sjis.size();) {
    size_t end = sjis.find('\n', start);
    if (end == std::string_view::npos) end = sjis.size();
    lines += prefix;
    lines += sjis.substr(start, end - start);
    lines += '\n';
    start = end + 1;
  }
  for (char& c : lines) c = shownByte(c, false);
  std::string carry, out;
  toConsoleCharset(lines, carry, out);
  return out;
}

}  // namespace

void tellLines(std::string_view prefix, std::string_view sjis) {
  writeAll(STDERR_FILENO, standardErrorLines(prefix, sjis));
}

namespace {

std::string fill(const char* english, std::initializer_list<std::string_view> args) {
  return fillFormat(said(english), args);
}

/// Why a prompt asks again, said of the answer `value` given as `what`.
std::string refusalText(std::string_view what, std::string_view value, Refusal refusal, bool number) {
  switch (refusal) {
    case Refusal::Delimiter:
      return number ? fill("%s \"%s\": a number answer holds neither a comma nor a colon", {what, value})
                    : fill("%s \"%s\": a comma or a colon only inside double quotes", {what, value});
    case Refusal::BlankInNumber:
      return fill("%s \"%s\": a blank inside the number", {what, value});
    case Refusal::NoNumber:
      return fill("%s \"%s\": not a number", {what, value});
    case Refusal::TextAfterQuote:
      return fill("%s \"%s\": characters after the closing double quote", {what, value});
    case Refusal::None:
      break;
  }
  return {};
}

/// An option's value as an entry holds it once typed, in Shift_JIS; nullopt
/// (and `why`) when typing it would lose a character.
std::optional<std::string> typedValue(std::string_view option, std::string_view value, std::string& why) {
  ConvertedLine converted = fromConsoleCharset(value);
  if (converted.refused) {
    why = fill("the value of %s holds a character that Shift_JIS cannot hold", {option});
    return std::nullopt;
  }
  TypedLine typed = typeLine(converted.bytes);
  if (typed.ignored) {
    why = fill("the value of %s holds a control character", {option});
    return std::nullopt;
  }
  if (typed.refused) {
    why = fill("the value of %s is longer than 255 bytes (Shift_JIS)", {option});
    return std::nullopt;
  }
  return std::move(typed.entry);
}

/// The values of -m, -c and -o as their prompts take them.
bool readValues(const char* medium, const char* centre, const char* output, CommandLine& line, std::string& why) {
  GivenAnswers& answers = line.answers;
  std::optional<std::string> root = typedValue("-m", medium, why);
  if (!root) return false;
  answers.mediumRoot = std::move(*root);  // a line entry takes everything

  std::optional<std::string> both = typedValue("-c", centre, why);
  if (!both) return false;
  // A number answer holds no comma: the one comma parts the two.
  const size_t comma = both->find(',');
  if (comma == std::string::npos || both->find(',', comma + 1) != std::string::npos) {
    why = fill("%s \"%s\": give LAT,LON, parted by one comma", {"-c", *both});
    return false;
  }
  const std::string_view lat = std::string_view(*both).substr(0, comma);
  const std::string_view lon = std::string_view(*both).substr(comma + 1);
  for (auto [what, text, into] : {std::tuple{said("the latitude of -c"), lat, &answers.inputLat},
                                  std::tuple{said("the longitude of -c"), lon, &answers.inputLon}}) {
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
  line.givenName = std::move(*name);
  return true;
}

/// The long options that have no short form.
enum LongOnly { kGeotiff = 256, kHelp, kVersion, kOverwrite };

const option longOptions[] = {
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

CommandLine usage(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Usage;
  line.usageError = std::move(why);
  return line;
}

/// An argument named in a message, in Shift_JIS.
std::string argumentText(std::string_view argument) { return fromConsoleCharset(argument).bytes; }

/// The short options; the leading ":" has a missing value told apart.
constexpr std::string_view shortOptions = ":m:c:o:q";

/// What the option parser found wrong (`found`: ':' for a missing value, '?'
/// otherwise), said as GNU tools say it. `argument`: the one read last, which
/// is the option itself for a long one and for a missing value (that ends the
/// arguments).
std::string optionError(int found, const char* argument) {
  const std::string_view given = argument;
  const bool longForm = given.starts_with("--");
  const std::string name = argumentText(given.substr(0, longForm ? given.find('=') : given.size()));
  const std::string shortName = argumentText(std::string(1, static_cast<char>(optopt)));
  if (found == ':') {
    return longForm ? fill("option '%s' requires an argument", {name})
                    : fill("option requires an argument -- '%s'", {shortName});
  }
  // A known option fails here only in its long form, given a value (--quiet=x).
  const bool known = optopt >= kGeotiff || (optopt > 0 && optopt != ':' &&
                                            shortOptions.find(static_cast<char>(optopt)) != std::string_view::npos);
  if (optopt != 0 && !known) return fill("invalid option -- '%s'", {shortName});
  if (optopt != 0) return fill("option '%s' doesn't allow an argument", {name});
  // Unknown, or the start of options that differ.
  int matches = 0, value = 0;
  for (const option* o = longOptions; o->name; ++o) {
    if (std::string_view(o->name).starts_with(std::string_view(name).substr(2)) && o->val != value) {
      ++matches;
      value = o->val;
    }
  }
  return matches > 1 ? fill("option '%s' is ambiguous", {name}) : fill("unrecognized option '%s'", {name});
}

std::string_view signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return {};
  }
}

/// The command line's own form of an end: the module, the location number, what ended it.
std::string endLine(unsigned location, std::string_view why) {
  return fill("%s [line %u]: %s", {text::moduleName, std::to_string(location), why});
}

/// The whole of an error report, a line each: what the console shows of it,
/// without the key request.
std::string errorLines(const RunOutcome& outcome) {
  std::string lines = fillFormat(commandLineWording(text::errorReportFormat.substr(2)),
                                 {text::moduleName, std::to_string(outcome.location),
                                  std::to_string(errorNumber(outcome.error.code))});
  if (std::string description = errorDescription(outcome.error, commandLineWording); !description.empty()) {
    lines += '\n';
    lines += description;
  }
  for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
  return lines;
}

}  // namespace

int tellOnStandardOutput(std::string_view sjis) {
  if (tell(STDOUT_FILENO, sjis)) return 0;
  const ConvertedLine why = fromConsoleCharset(lastSystemError());
  tellLines("mesh50txt: ", why.bytes.empty() ? said("write error") : fill("write error: %s", {why.bytes}));
  return 1;
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  const char* values[3] = {nullptr, nullptr, nullptr};  // -m, -c, -o
  bool help = false, version = false;
  optind = 0;  // a fresh scan, also for a second call
  opterr = 0;  // its messages would show the arguments raw: they are said here
  for (int option; (option = getopt_long(argc, argv, shortOptions.data(), longOptions, nullptr)) != -1;) {
    switch (option) {
      case 'm':
      case 'c':
      case 'o': {
        const char* flag = option == 'm' ? "-m" : option == 'c' ? "-c" : "-o";
        const char*& value = values[option == 'm' ? 0 : option == 'c' ? 1 : 2];
        if (value) return usage(fill("%s is given twice", {flag}));
        value = optarg;
        break;
      }
      case 'q':
        line.quiet = line.answers.quiet = true;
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
        return usage(optionError(option, argv[optind - 1]));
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
  if (optind < argc) return usage(fill("extra argument: %s", {argumentText(argv[optind])}));
  const char* missing[3] = {"-m MEDIUM is missing", "-c LAT,LON is missing", "-o NAME is missing"};
  for (int i = 0; i < 3; ++i)
    if (!values[i]) return usage(said(missing[i]));
  std::string why;
  if (!readValues(values[0], values[1], values[2], line, why)) return usage(std::move(why));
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

std::string endLinesOf(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::Complete:
      return {};
    case RunOutcome::Kind::Error:
      return errorLines(outcome);
    case RunOutcome::Kind::Stopped:
      return endLine(outcome.location, commandLineWording(passtext::tooLargePrompt));
    case RunOutcome::Kind::Interrupted:
      return endLine(outcome.location, commandLineWording(text::interruptionText.substr(2)));
    case RunOutcome::Kind::Closed:
      if (outcome.signal == 0) return endLine(outcome.location, said("the console (standard output) has gone away"));
      if (std::string_view name = signalName(outcome.signal); !name.empty())
        return endLine(outcome.location, fill("ended by %s", {name}));
      return endLine(outcome.location, fill("ended by signal %s", {std::to_string(outcome.signal)}));
  }
  return {};
}

std::string cutWindowWarning(const ExtentSummary& measured, const GridSides& full) {
  if (measured.rowCount >= full.rows && measured.colCount >= full.columns) return {};
  return fill("warning: the window is cut by the edge of the medium: the grid has %s rows x %s columns "
              "of the full window's %s x %s",
              {std::to_string(measured.rowCount), std::to_string(measured.colCount), std::to_string(full.rows),
               std::to_string(full.columns)});
}

namespace {

/// What standard error says when memory runs out outside the run (an
/// argument too long for what is left), made ready beforehand: saying it
/// takes no memory.
std::string_view memoryMessage = "mesh50txt: memory exhausted\n";

void tellMemoryExhausted() { writeAll(STDERR_FILENO, memoryMessage); }

/// Ends the program when memory runs out before the run: nothing is written
/// yet, and unwinding could itself need memory that is not there.
void memoryRanOut() {
  tellMemoryExhausted();
  std::_Exit(1);
}

/// What comes before the run: the command line read, and a usage error, the
/// help or the version said; nullopt when the run is to start.
std::optional<int> beforeTheRun(int argc, char** argv, CommandLine& line) {
  openMessageCatalogue("mesh50txt", MESH50TXT_LOCALEDIR);
  static const std::string translatedMemoryMessage = standardErrorLines("mesh50txt: ", said("memory exhausted"));
  memoryMessage = translatedMemoryMessage;
  line = parseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::Usage:
      tellLines("mesh50txt: ", line.usageError);
      tellLines("", said("Try 'mesh50txt --help' for more information."));
      return 2;
    case CommandLine::Action::Help:
      return tellOnStandardOutput(said(helpText));
    case CommandLine::Action::Version:
      return tellOnStandardOutput("mesh50txt " MESH50TXT_VERSION "\n");
    case CommandLine::Action::Convert:
      break;
  }
  return std::nullopt;
}

}  // namespace

int commandLineMain(int argc, char** argv) {
  if (asksForMosaic(argc, argv)) return mosaicMain(argc, argv);
  CommandLine line;
  std::set_new_handler(memoryRanOut);
  if (std::optional<int> status = beforeTheRun(argc, argv, line)) return *status;
  // Within the run, memory that runs out is error 7, with its report.
  std::set_new_handler(nullptr);
  openConsole(unattendedDevice(line.quiet));
  ExtentSummary measured;
  const RunOutcome outcome = runToOutcome([&] { givenRun(line.answers, &measured); });
  try {
    const std::string prefix = "mesh50txt: " + line.givenName + ": ";
    if (outcome.kind == RunOutcome::Kind::Complete) {
      RunSetup window;
      cutWindow(line.answers.inputLat, line.answers.inputLon, window);
      tellLines(prefix, cutWindowWarning(measured, fullWindowSides(window)));
    }
    tellLines(prefix, endLinesOf(outcome));
  } catch (const std::bad_alloc&) {
    tellMemoryExhausted();
  }
  return exitStatusOf(outcome);
}

}  // namespace mesh
