#include "console/entries.h"

#include <optional>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/number_scan.h"
#include "console/run_end.h"
#include "console/texts.h"
#include "platform/encoding.h"

namespace mesh {
namespace {

/// Types the characters of a whole line into an entry, as keys would be:
/// control characters are ignored, and a character that would take the entry
/// past its limit is refused while the ones after it are still typed. False
/// when a character was refused.
bool typeCharacters(std::string_view line, std::string& entry) {
  bool allTaken = true;
  entry.clear();
  for (size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const size_t width = isShiftJisLead(byte) && i + 1 < line.size() ? 2 : 1;
    const bool control = width == 1 && (byte < 0x20 || byte == 0x7F);
    if (!control) {
      if (entry.size() + width <= static_cast<size_t>(kEntryLimit)) {
        entry.append(line.substr(i, width));
      } else {
        allTaken = false;
      }
    }
    i += width;
  }
  return allTaken;
}

/// A whole line from a console that is not typed on key by key, shown as if typed.
std::string readWholeLine(ConsoleDevice& device) {
  InputLine line = device.readLine ? device.readLine() : InputLine{};
  switch (line.status) {
    case InputLine::Status::Closed:
      closeRun();
    case InputLine::Status::Interrupted:
      interruptRun();
    case InputLine::Status::Line:
      break;
  }
  std::string entry;
  if (!typeCharacters(line.bytes, entry) || line.refused) beep();
  // A terminal in its own line mode has shown the line as it was typed.
  void (*const show)(std::string_view) = device.echoesLines ? writeEchoedText : writeText;
  show(entry);
  show("\r\n");
  return entry;
}

bool isBlank(char c) { return c == ' '; }

size_t skipBlanks(std::string_view text, size_t from = 0) {
  while (from < text.size() && isBlank(text[from])) ++from;
  return from;
}

bool holdsDelimiter(std::string_view text) { return text.find_first_of(",:") != std::string_view::npos; }

/// One number from a typed line, or nullopt when the entry is refused.
std::optional<double> numberValue(std::string_view entry) {
  // Every entry fills exactly one value: a field delimiter anywhere refuses it.
  if (holdsDelimiter(entry)) return std::nullopt;
  // A blank after the first character ends the number; only blanks may follow.
  size_t start = skipBlanks(entry);
  size_t end = start < entry.size() ? entry.find(' ', start + 1) : std::string_view::npos;
  if (end != std::string_view::npos) {
    if (skipBlanks(entry, end) != entry.size()) return std::nullopt;
    entry = entry.substr(0, end);
  }
  return convertNumberField(entry);
}

/// One text field from a typed line, or nullopt when the entry is refused.
std::optional<std::string> stringValue(std::string_view entry) {
  // A comma or colon outside the double quotes would start a second field.
  size_t start = skipBlanks(entry);
  std::string_view open = entry.substr(start);
  if (!open.empty() && open.front() == '"') {
    size_t close = open.find('"', 1);
    open = close == std::string_view::npos ? std::string_view{} : open.substr(close + 1);
  }
  if (holdsDelimiter(open)) return std::nullopt;
  return convertTextField(entry);
}

void showPrompt(std::string_view prompt, bool mark) {
  writeText(prompt);
  if (mark) writeText(text::promptMark);
}

}  // namespace

std::string typeEntry() {
  // The files are complete while the user may look at them.
  performWaitActions();
  ConsoleDevice& device = consoleDevice();
  Awaiting awaiting(device);
  if (device.keyByKey) return editLine();
  return readWholeLine(device);
}

std::string lineEntry(std::string_view prompt) {
  showPrompt(prompt, false);
  return typeEntry();
}

double numberEntry(std::string_view prompt) {
  for (;;) {
    showPrompt(prompt, true);
    if (std::optional<double> value = numberValue(typeEntry())) return *value;
    writeText(text::reEntryMessage);
  }
}

std::string stringEntry(std::string_view prompt) {
  for (;;) {
    showPrompt(prompt, true);
    if (std::optional<std::string> value = stringValue(typeEntry())) return std::move(*value);
    writeText(text::reEntryMessage);
  }
}

}  // namespace mesh
