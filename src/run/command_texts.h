#pragma once
// The command line's words: its own messages in English, given in the
// user's language through the message catalogue, and the English for the
// system's texts that its standard error repeats from the console's reports.
// The console and the files keep the system's Japanese texts.
#include <string>
#include <string_view>
#include <vector>

namespace mesh {

/// The command line's help.
extern const char* const helpText;

/// `english` (ASCII; %s where a value goes) in the user's language, CP932.
std::string said(const char* english);

/// A system text of a report in the user's language (a Wording): the
/// description of an error, a piece of the report, a hint, the report line,
/// the interruption, the too-large stop. A text without English stays as it is.
std::string commandLineWording(std::string_view systemText);

/// A system text and its English, as commandLineWording knows them.
struct SystemWords {
  std::string_view system;
  const char* english;
};
std::vector<SystemWords> systemWords();

}  // namespace mesh
