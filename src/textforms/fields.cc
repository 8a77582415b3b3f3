// Field input from reading channels, text to number, byte slices.
//
// Fields and lines are cut from the views that readAt gives, a chunk at a
// time, and the channel is advanced once per chunk: the point list (three
// number fields a line) and the sheet rows are read this way by the hundred
// thousand.
#include "textforms/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "console/number_scan.h"
#include "console/run_end.h"
#include "files/channels.h"

namespace mesh {
namespace {

/// Detail codes: the operation in the high byte, the place in it in the low byte.
constexpr uint16_t opTextField = 0x2400, opNumberField = 0x2500, opLine = 0x2600,
                   opTextToNumber = 0x2700, opSlice = 0x2800;
constexpr uint16_t atEnd = 1, atEndMark = 2, atDelimiter = 3, atConversion = 4, atLength = 5,
                   atScan = 6, atRange = 7, atCount = 8, atStart = 9;

/// Bytes asked of the channel at once: a sheet row (about 1 015 bytes) or a
/// few point-list lines fit in one chunk.
constexpr size_t kChunk = 4096;

constexpr char kEndMark = 0x1A;

enum class FieldKind { Text, Number };

/// Where the cutting of a field stands.
enum class Cut {
  Plain,         ///< outside quotes, the number (if any) not ended by a blank
  Quoted,        ///< inside double quotes
  AfterClose,    ///< after the closing double quote
  NumberBlanks,  ///< a number field after the blank that ended the number
  AfterReturn,   ///< a carriage return consumed; a line feed right after it goes with it
  Done,
};

/// The file's end as it is now: the size taken at opening, or less where the
/// file has become shorter since.
struct Chunk {
  std::string_view bytes;
  bool reachesEnd = false;  ///< the last byte of `bytes` is the last byte of the file
};

Chunk nextChunk(int channel, int64_t pos, int64_t size) {
  const size_t asked = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunk), size - pos));
  Chunk chunk;
  chunk.bytes = readAt(channel, asked);
  chunk.reachesEnd = chunk.bytes.size() < asked || pos + static_cast<int64_t>(chunk.bytes.size()) >= size;
  return chunk;
}

/// The channel's position and size; the channel checks come first (50, 57, 51),
/// then the end of the file (54).
void startReading(int channel, uint16_t op, int64_t& pos, int64_t& size) {
  size = fileSize(channel);
  pos = position(channel);
  if (pos >= size) errorStop(54, op | atEnd);
}

void keep(std::string& text, char byte, uint16_t op) {
  if (text.size() >= kFieldLimit) errorStop(15, op | atLength);
  text.push_back(byte);
}

/// Cuts the next field from the channel into `text` (the field text, before
/// conversion) and consumes it with its delimiter.
void cutField(int channel, FieldKind kind, std::string& text) {
  const uint16_t op = kind == FieldKind::Text ? opTextField : opNumberField;
  const bool number = kind == FieldKind::Number;
  text.clear();
  int64_t pos = 0, size = 0;
  startReading(channel, op, pos, size);
  Cut state = Cut::Plain;
  bool hasCharacter = false;  // a byte kept other than blanks and the opening quote
  while (state != Cut::Done && pos < size) {
    const Chunk chunk = nextChunk(channel, pos, size);
    const std::string_view bytes = chunk.bytes;
    if (bytes.empty()) break;  // the file has become shorter: its end
    size_t i = 0;
    while (i < bytes.size()) {
      const char byte = bytes[i];
      if (state == Cut::AfterReturn) {
        if (byte == '\n') ++i;
        state = Cut::Done;
        break;
      }
      if (byte == '\0') {  // dropped wherever it stands
        ++i;
        continue;
      }
      const bool finalMark = byte == kEndMark && chunk.reachesEnd && i + 1 == bytes.size();
      if (finalMark) {
        ++i;
        if (!hasCharacter) errorStop(54, op | atEndMark);
        state = Cut::Done;
        break;
      }
      if (byte == '\r') {  // ends the field, inside quotes too
        ++i;
        state = Cut::AfterReturn;
        continue;
      }
      switch (state) {
        case Cut::Plain:
          if (byte == ' ') {
            if (text.empty()) {
              // blanks before the first kept byte are skipped
            } else if (number) {
              state = Cut::NumberBlanks;
            } else {
              keep(text, byte, op);
            }
          } else if (byte == ',' || byte == ':') {
            if (number && text.empty()) errorStop(58, op | atDelimiter);
            state = Cut::Done;
          } else if (byte == '"' && text.empty()) {
            keep(text, byte, op);
            state = Cut::Quoted;
          } else {
            keep(text, byte, op);
            hasCharacter = true;
          }
          ++i;
          break;
        case Cut::Quoted:
          keep(text, byte, op);
          if (byte != ' ') hasCharacter = true;
          if (byte == '"') state = Cut::AfterClose;
          ++i;
          break;
        case Cut::AfterClose:
          // Blanks are skipped; anything else ends the field and is consumed,
          // lost unless it is a further quote, which spoils a text field.
          if (byte != ' ') {
            if (byte == '"') keep(text, byte, op);
            state = Cut::Done;
          }
          ++i;
          break;
        case Cut::NumberBlanks:
          if (byte == ' ') {
            ++i;
          } else {
            if (byte == ',' || byte == ':') ++i;  // any other byte starts the next field
            state = Cut::Done;
          }
          break;
        case Cut::AfterReturn:
        case Cut::Done:
          break;
      }
      if (state == Cut::Done) break;
    }
    advance(channel, i);
    pos += static_cast<int64_t>(i);
    if (chunk.reachesEnd && i == bytes.size()) break;
  }
}

/// The field texts are cut into one buffer that keeps its room between fields.
std::string& fieldBuffer() {
  static std::string buffer;
  return buffer;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// A count or start of a slice: the nearest integer, a half away from zero.
/// Error 5 below `lowest` (NaN included).
long double sliceArgument(long double value, long double lowest, uint16_t place) {
  const long double rounded = std::round(value);
  if (!(rounded >= lowest)) errorStop(5, opSlice | place);
  return rounded;
}

}  // namespace

std::string readStringField(int channel) {
  std::string& text = fieldBuffer();
  cutField(channel, FieldKind::Text, text);
  std::optional<std::string> value = convertTextField(text);
  if (!value) errorStop(58, opTextField | atConversion);
  return std::move(*value);
}

double readNumberField(int channel) {
  std::string& text = fieldBuffer();
  cutField(channel, FieldKind::Number, text);
  const std::optional<double> value = convertNumberField(text);
  if (!value) errorStop(58, opNumberField | atConversion);
  return *value;
}

std::string readLine(int channel) {
  std::string line;
  int64_t pos = 0, size = 0;
  startReading(channel, opLine, pos, size);
  bool afterReturn = false;
  bool done = false;
  while (!done && pos < size) {
    const Chunk chunk = nextChunk(channel, pos, size);
    const std::string_view bytes = chunk.bytes;
    if (bytes.empty()) break;
    size_t i = 0;
    while (i < bytes.size()) {
      if (afterReturn) {
        if (bytes[i] == '\n') ++i;
        done = true;
        break;
      }
      // The bytes up to the next one that needs a look go in at once.
      size_t run = i;
      while (run < bytes.size() && bytes[run] != '\r' && bytes[run] != '\0' && bytes[run] != kEndMark) ++run;
      if (line.size() + (run - i) > kFieldLimit) errorStop(15, opLine | atLength);
      line.append(bytes.data() + i, run - i);
      i = run;
      if (i == bytes.size()) break;
      const char byte = bytes[i++];
      if (byte == '\r') {
        afterReturn = true;
      } else if (byte == kEndMark) {
        if (chunk.reachesEnd && i == bytes.size()) {
          done = true;
          break;
        }
        if (line.size() >= kFieldLimit) errorStop(15, opLine | atLength);
        line.push_back(byte);
      }
      // 0x00 is dropped
    }
    advance(channel, i);
    pos += static_cast<int64_t>(i);
    if (chunk.reachesEnd && i == bytes.size()) break;
  }
  return line;
}

long double textToNumber(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  if (start >= text.size()) return 0;
  const char first = text[start];
  const char second = start + 1 < text.size() ? text[start + 1] : '\0';
  if (first == '&') {
    const bool radix = second == 'H' || second == 'h' || second == 'O' || second == 'o';
    if (!radix || start + 2 >= text.size()) return 0;
    const std::optional<double> value = convertNumberField(text.substr(start));
    if (!value) errorStop(6, opTextToNumber | atRange);
    return *value;
  }
  if (first == '+' || first == '-') {
    if (!(isDigit(second) || second == '.')) return 0;
  } else if (first == '.') {
    if (!isDigit(second)) return 0;
  } else if (!isDigit(first)) {
    return 0;
  }

  std::string_view number = text.substr(start);
  number = number.substr(0, number.find(' '));
  const ScannedNumber scanned = scanNumber(number);
  if (!scanned.ok) errorStop(6, opTextToNumber | atScan);
  const long double value = scanned.value;

  // The precision class, in this order: "E", "D", 16-bit, 32-bit, short, long.
  const auto single = [](long double v) -> std::optional<long double> {
    const float stored = static_cast<float>(v);
    if (std::isinf(stored)) return std::nullopt;
    return stored;
  };
  const auto dual = [](long double v) -> long double {
    const double stored = static_cast<double>(v);
    if (std::isinf(stored)) errorStop(6, opTextToNumber | atRange);
    return stored;
  };
  if (scanned.exponentLetter == 'E') {
    const std::optional<long double> stored = single(value);
    if (!stored) errorStop(6, opTextToNumber | atRange);
    return *stored;
  }
  if (scanned.exponentLetter == 'D') return dual(value);
  const bool whole = std::floor(value) == value;
  if (whole && value >= -2147483648.0L && value <= 2147483647.0L) {
    return value == 0 ? 0.0L : value;  // an integer has no negative zero
  }
  if (scanned.significantDigits < 8) {
    if (const std::optional<long double> stored = single(value)) return *stored;
  }
  return dual(value);
}

std::string_view leftBytes(std::string_view text, long double count) {
  const long double n = sliceArgument(count, 0, atCount);
  if (n >= static_cast<long double>(text.size())) return text;
  return text.substr(0, static_cast<size_t>(n));
}

std::string_view rightBytes(std::string_view text, long double count) {
  const long double n = sliceArgument(count, 0, atCount);
  if (n >= static_cast<long double>(text.size())) return text;
  return text.substr(text.size() - static_cast<size_t>(n));
}

std::string_view midBytes(std::string_view text, long double start, long double count) {
  const long double s = sliceArgument(start, 1, atStart);
  const long double n = sliceArgument(count, 0, atCount);
  if (s > static_cast<long double>(text.size())) return {};
  const size_t from = static_cast<size_t>(s) - 1;
  const size_t available = text.size() - from;
  const size_t length = n >= static_cast<long double>(available) ? available : static_cast<size_t>(n);
  return text.substr(from, length);
}

size_t byteLength(std::string_view text) { return text.size(); }

bool textEquals(std::string_view a, std::string_view b) { return a == b; }

}  // namespace mesh
