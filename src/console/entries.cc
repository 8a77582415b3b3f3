#include "console/entries.h"

#include <optional>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/run_end.h"
#include "console/texts.h"
#include "numbers/number_scan.h"
#include "platform/encoding.h"

namespace mesh {
namespace {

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
  TypedLine typed = typeLine(line.bytes);
  if (typed.refused || line.refused) beep();
  // A terminal in its own line mode has shown the line as it was typed.
  void (*const show)(std::string_view) = device.echoesLines ? writeEchoedText : writeText;
  show(typed.entry);
  show("\r\n");
  return std::move(typed.entry);
}

bool isBlank(char c) { return c == ' '; }

size_t skipBlanks(std::string_view text, size_t from = 0) {
  while (from < text.size() && isBlank(text[from])) ++from;
  return from;
}

bool holdsDelimiter(std::string_view text) { return text.find_first_of(",:") != std::string_view::npos; }

void showPrompt(std::string_view prompt, bool mark) {
  writeText(prompt);
  if (mark) writeText(text::promptMark);
}

}  // namespace

TypedLine typeLine(std::string_view line) {
  TypedLine typed;
  for (size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const size_t width = isShiftJisLead(byte) && i + 1 < line.size() ? 2 : 1;
    const bool control = width == 1 && (byte < 0x20 || byte == 0x7F);
    if (control) {
      typed.ignored = true;
    } else if (typed.entry.size() + width <= static_cast<size_t>(kEntryLimit)) {
      typed.entry.append(line.substr(i, width));
    } else {
      typed.refused = true;
    }
    i += width;
  }
  return typed;
}

NumberAnswer numberAnswer(std::string_view entry) {
  // Every entry fills exactly one value: a field delimiter anywhere refuses it.
  if (holdsDelimiter(entry)) return {0, Refusal::Delimiter};
  // A blank after the first character ends the number; only blanks may follow.
  size_t start = skipBlanks(entry);
  size_t end = start < entry.size() ? entry.find(' ', start + 1) : std::string_view::npos;
  if (end != std::string_view::npos) {
    if (skipBlanks(entry, end) != entry.size()) return {0, Refusal::BlankInNumber};
    entry = entry.substr(0, end);
  }
  std::optional<double> value = convertNumberField(entry);
  if (!value) return {0, Refusal::NoNumber};
  return {*value, Refusal::None};
}

StringAnswer stringAnswer(std::string_view entry) {
  // A comma or colon outside the double quotes would start a second field.
  size_t start = skipBlanks(entry);
  std::string_view open = entry.substr(start);
  if (!open.empty() && open.front() == '"') {
    size_t close = open.find('"', 1);
    open = close == std::string_view::npos ? std::string_view{} : open.substr(close + 1);
  }
  if (holdsDelimiter(open)) return {{}, Refusal::Delimiter};
  std::optional<std::string> value = convertTextField(entry);
  if (!value) return {{}, Refusal::TextAfterQuote};
  return {std::move(*value), Refusal::None};
}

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
    NumberAnswer answer = numberAnswer(typeEntry());
    if (answer.refusal == Refusal::None) return answer.value;
    writeText(text::reEntryMessage);
  }
}

std::string stringEntry(std::string_view prompt) {
  for (;;) {
    showPrompt(prompt, true);
    StringAnswer answer = stringAnswer(typeEntry());
    if (answer.refusal == Refusal::None) return std::move(answer.value);
    writeText(text::reEntryMessage);
  }
}

void acknowledge(std::string_view prompt) {
  if (consoleDevice().unattended) {
    writeText(prompt);
    writeText("\r\n");
    return;
  }
  stringEntry(prompt);
}

}  // namespace mesh
