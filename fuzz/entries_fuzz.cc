// The three prompted entries over arbitrary typed lines (or keys, on a console
// typed key by key): an entry only ever asks again or accepts, as the entry
// rules say, and never stops the run with an error; when the lines run out the
// console is closed and the run ends quietly.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/entries.h"
#include "console/texts.h"
#include "entry_rules.h"
#include "fuzz_support.h"
#include "platform/encoding.h"

namespace {

using namespace mesh;
using namespace mesh::fuzz;

enum class Kind { Line, Number, String };

/// A prompt no entry can show: an entry holds a carriage return only as the
/// trail byte of a double-byte character, so never two of them in a row (its
/// other control bytes reach the device as "?").
constexpr std::string_view kPrompt = "\r\rP";

size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

/// Typed lines: the input cut at line feeds, each checked as Shift_JIS the way
/// a console device hands it over (a lead byte without its trail byte left
/// out and reported); a line that starts with 0xFF reports a refusal as well.
void typedLines(std::string_view text, MemoryConsole& console, std::vector<std::string>& entries) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    const bool flagged = !raw.empty() && static_cast<unsigned char>(raw[0]) == 0xFF;
    if (flagged) raw.remove_prefix(1);
    const ConvertedLine line = checkedShiftJis(raw);
    console.lines.push_back(typedLine(line.bytes, flagged || line.refused));
    entries.push_back(rules::typedEntry(line.bytes));
    start = end + 1;
  }
}

bool isTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

/// Keys: a few bytes stand for the editing keys; a lead byte and a trail byte
/// for a double-byte character; a printable byte for itself. Keys come from a
/// device, so a character is always a whole one.
void typedKeys(std::string_view text, MemoryConsole& console) {
  static constexpr KeyKind kinds[] = {KeyKind::Enter, KeyKind::Backspace, KeyKind::Delete, KeyKind::ClearToEnd,
                                      KeyKind::ClearAll, KeyKind::Left, KeyKind::Right, KeyKind::Home,
                                      KeyKind::End, KeyKind::Insert, KeyKind::Refused, KeyKind::Ignored};
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < std::size(kinds)) {
      console.keys.push_back(Key{kinds[byte], {}});
    } else if (rules::isLeadByte(byte)) {
      if (i + 1 < text.size() && isTrailByte(static_cast<unsigned char>(text[i + 1]))) {
        console.keys.push_back(characterKey(text.substr(i, 2)));
        ++i;
      }
    } else if ((byte >= 0x20 && byte < 0x7F) || (byte >= 0xA1 && byte <= 0xDF)) {
      console.keys.push_back(characterKey(text.substr(i, 1)));
    }
  }
}

void checkEntryBytes(std::string_view entry) {
  require(entry.size() <= rules::kEntryBytes, "an entry holds at most 255 bytes");
  for (size_t i = 0; i < entry.size(); ++i) {
    const auto byte = static_cast<unsigned char>(entry[i]);
    require(byte >= 0x20 && byte != 0x7F, "an entry holds no control character");
    if (rules::isLeadByte(byte)) ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input{data, size};
  const uint8_t mode = input.byte();
  const Kind kind = static_cast<Kind>(mode % 3);
  const bool keyByKey = (mode & 0x80) != 0;
  const std::string_view text = input.rest();

  MemoryConsole console;
  std::vector<std::string> entries;  // what each typed line leaves, by the rules
  if (keyByKey) {
    typedKeys(text, console);
  } else {
    typedLines(text, console, entries);
  }
  const size_t offered = console.lines.size();

  std::optional<std::string> line, string;
  std::optional<double> number;
  const Outcome outcome = runOnConsole(
      console,
      [&] {
        switch (kind) {
          case Kind::Line: line = lineEntry(kPrompt); break;
          case Kind::Number: number = numberEntry(kPrompt); break;
          case Kind::String: string = stringEntry(kPrompt); break;
        }
      },
      keyByKey);
  require(outcome.error == ErrorCode::None, "an entry never stops the run with an error");
  if (line) checkEntryBytes(*line);
  if (string) checkEntryBytes(*string);
  if (number) require(std::isfinite(*number), "a number entry gives a finite number");
  if (keyByKey) return 0;

  // Piped lines: each line taken was asked for by one prompt, and every line
  // but an accepted last one is refused with the re-entry message.
  const size_t taken = offered - console.lines.size();
  const bool accepted = outcome.returned;
  // A run that found the console closed showed one prompt more.
  require(occurrences(console.output, kPrompt) == (accepted ? taken : taken + 1), "one prompt for each line taken");
  const std::string again = std::string(text::reEntryMessage) + std::string(kPrompt);
  require(occurrences(console.output, again) == (accepted ? taken - 1 : taken), "a re-entry message for each refusal");
  require(!accepted || taken >= 1, "an accepted entry was typed");
  for (size_t i = 0; i < taken; ++i) {
    const bool last = i + 1 == taken && accepted;
    const std::string& entry = entries[i];
    if (kind == Kind::Line) {
      require(taken == 1 && (!accepted || *line == entry), "a line entry takes the line as typed");
    } else if (kind == Kind::String) {
      const std::optional<std::string> expected = rules::stringValue(entry);
      require(expected.has_value() == last, "a string entry asks again exactly when the rules refuse");
      if (last) require(*string == *expected, "a string entry gives the field's text");
    } else {
      const rules::Verdict verdict = rules::numberVerdict(entry);
      if (verdict != rules::Verdict::Unsure)
        require((verdict == rules::Verdict::Accept) == last, "a number entry asks again exactly when the rules refuse");
    }
  }
  return 0;
}
