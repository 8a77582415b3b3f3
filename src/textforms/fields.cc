// Field input from reading channels: fields and lines.
//
// Fields and lines are cut from the views that readSpan gives, a chunk at a
// time, and the channel is advanced once per chunk: the point list (three
// number fields a line) and the sheet rows are read this way by the hundred
// thousand.
#include "textforms/fields.h"

#include <array>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"
#include "console/run_end.h"
#include "files/channels.h"
#include "numbers/number_scan.h"

namespace mesh {
namespace {

constexpr size_t kChunk = kReadChunk;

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

/// Bytes that need a look, both as a list (for the wide scan) and as a table.
template <size_t N>
struct LookSet {
  std::array<char, N> bytes;
  std::array<bool, 256> table;
};
template <size_t N>
constexpr LookSet<N> lookSet(const std::array<char, N>& bytes) {
  LookSet<N> looks{bytes, {}};
  for (const char c : bytes) looks.table[static_cast<unsigned char>(c)] = true;
  return looks;
}

/// The bytes the cutting of a field has to look at one by one (0x00, carriage
/// return, blank, comma, colon, double quote, 0x1A); a run of any others is
/// kept as it stands.
constexpr auto kFieldLooks = lookSet<7>({'\0', '\r', ' ', ',', ':', '"', kEndMark});
/// Likewise inside a text field after its first character: blanks and double
/// quotes are kept there like any other byte.
constexpr auto kTextLooks = lookSet<5>({'\0', '\r', ',', ':', kEndMark});
/// Likewise for a line: 0x00, carriage return, 0x1A.
constexpr auto kLineLooks = lookSet<3>({'\0', '\r', kEndMark});

/// The end of the run of bytes from `from` on that need no look. Sixteen
/// bytes at a time while they last (the point list and the sheet rows are
/// scanned this way, some 26 MB a run), then byte by byte.
template <size_t N>
size_t plainRun(std::string_view bytes, size_t from, const LookSet<N>& looks) {
#if defined(__SSE2__)
  while (from + 16 <= bytes.size()) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
    __m128i hits = _mm_setzero_si128();
    for (const char look : looks.bytes) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(look)));
    if (const int mask = _mm_movemask_epi8(hits)) return from + static_cast<size_t>(__builtin_ctz(mask));
    from += 16;
  }
#endif
  while (from < bytes.size() && !looks.table[static_cast<unsigned char>(bytes[from])]) ++from;
  return from;
}

void keep(std::string& text, char byte) {
  if (text.size() >= kFieldLimit) errorStop(ErrorCode::LineTooLong);
  text.push_back(byte);
}

void keepRun(std::string& text, std::string_view run) {
  if (text.size() + run.size() > kFieldLimit) errorStop(ErrorCode::LineTooLong);
  text.append(run);
}

/// What the taking of a chunk's bytes gives the walk.
struct Taken {
  size_t used = 0;     ///< bytes consumed from the front of the chunk
  bool ended = false;  ///< the field or line has ended
};

/// Walks the channel's bytes from the read position a chunk at a time:
/// `take(bytes, reachesEnd)` takes from the front of each chunk, and the
/// channel is advanced by what it used, once per chunk, until the piece has
/// ended or the file has. The channel checks come first (50, 57, 51), then the
/// end of the file (54).
template <typename Take>
void walkChunks(int channel, Take&& take) {
  ReadSpan chunk = readSpan(channel, kChunk);
  if (chunk.position >= chunk.size) errorStop(ErrorCode::ReadPastEnd);
  for (;;) {
    const std::string_view bytes = chunk.bytes;
    if (bytes.empty()) break;  // the file has become shorter: its end
    const Taken taken = take(bytes, chunk.reachesEnd);
    advance(channel, taken.used);
    if (taken.ended || (chunk.reachesEnd && taken.used == bytes.size())) break;
    // One piece can run on for gigabytes (a file of NUL bytes): a signal must
    // not wait for its end.
    takeInPendingSignals();
    chunk = readSpan(channel, kChunk);
    if (chunk.position >= chunk.size) break;
  }
}

/// The cutting of one field: its kind, the text kept so far and where it stands.
struct FieldCut {
  bool number = false;
  std::string& text;
  Cut state = Cut::Plain;
  bool hasCharacter = false;  ///< a byte kept other than blanks and the opening quote
};

/// The rules of a field for one byte (`last`: the last byte of the file).
/// Gives whether the byte goes with the field: all do but the one after a
/// carriage return (unless it is a line feed) and the one after a number's
/// blanks that starts the next field.
bool takeFieldByte(FieldCut& cut, char byte, bool last) {
  if (cut.state == Cut::AfterReturn) {
    cut.state = Cut::Done;
    return byte == '\n';
  }
  if (byte == '\0') return true;  // dropped wherever it stands
  if (byte == kEndMark && last) {
    if (!cut.hasCharacter) errorStop(ErrorCode::ReadPastEnd);
    cut.state = Cut::Done;
    return true;
  }
  if (byte == '\r') {  // ends the field, inside quotes too
    cut.state = Cut::AfterReturn;
    return true;
  }
  std::string& text = cut.text;
  switch (cut.state) {
    case Cut::Plain:
      if (byte == ' ') {
        if (text.empty()) {
          // blanks before the first kept byte are skipped
        } else if (cut.number) {
          cut.state = Cut::NumberBlanks;
        } else {
          keep(text, byte);
        }
      } else if (byte == ',' || byte == ':') {
        if (cut.number && text.empty()) errorStop(ErrorCode::BadNumericField);
        cut.state = Cut::Done;
      } else if (byte == '"' && text.empty()) {
        keep(text, byte);
        cut.state = Cut::Quoted;
      } else {
        keep(text, byte);
        cut.hasCharacter = true;
      }
      return true;
    case Cut::Quoted:
      keep(text, byte);
      if (byte != ' ') cut.hasCharacter = true;
      if (byte == '"') cut.state = Cut::AfterClose;
      return true;
    case Cut::AfterClose:
      // Blanks are skipped; anything else ends the field and is consumed,
      // lost unless it is a further quote, which spoils a text field.
      if (byte != ' ') {
        if (byte == '"') keep(text, byte);
        cut.state = Cut::Done;
      }
      return true;
    case Cut::NumberBlanks:
      if (byte == ' ') return true;
      cut.state = Cut::Done;
      return byte == ',' || byte == ':';  // any other byte starts the next field
    case Cut::AfterReturn:
    case Cut::Done:
      break;
  }
  return false;
}

/// The bytes of one chunk by the field's rules, a run of bytes that need no
/// look at once.
Taken takeFieldBytes(FieldCut& cut, std::string_view bytes, bool reachesEnd) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (cut.state == Cut::Plain) {
      // Once a text field has its first character, blanks and quotes are kept
      // as they come too (that character set hasCharacter already).
      const size_t run = !cut.number && !cut.text.empty() ? plainRun(bytes, i, kTextLooks) : plainRun(bytes, i, kFieldLooks);
      if (run > i) {
        keepRun(cut.text, bytes.substr(i, run - i));
        cut.hasCharacter = true;
        i = run;
        if (i == bytes.size()) break;
      }
    }
    if (takeFieldByte(cut, bytes[i], reachesEnd && i + 1 == bytes.size())) ++i;
    if (cut.state == Cut::Done) break;
  }
  return {i, cut.state == Cut::Done};
}

/// Cuts the next field from the channel into `text` (the field text, before
/// conversion) and consumes it with its delimiter.
void cutField(int channel, FieldKind kind, std::string& text) {
  text.clear();
  FieldCut cut{kind == FieldKind::Number, text};
  walkChunks(channel, [&](std::string_view bytes, bool reachesEnd) { return takeFieldBytes(cut, bytes, reachesEnd); });
}

/// The reading of one line: the bytes kept so far and whether its carriage
/// return has been consumed (a line feed right after it goes with it).
struct LineCut {
  std::string& line;
  bool afterReturn = false;
};

/// The bytes of one chunk by the rules of a line: a carriage return ends it,
/// a 0x1A that is the file's last byte too; 0x00 is dropped, every other byte
/// kept.
Taken takeLineBytes(LineCut& cut, std::string_view bytes, bool reachesEnd) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (cut.afterReturn) {
      if (bytes[i] == '\n') ++i;
      return {i, true};
    }
    // The bytes up to the next one that needs a look go in at once.
    const size_t run = plainRun(bytes, i, kLineLooks);
    keepRun(cut.line, bytes.substr(i, run - i));
    i = run;
    if (i == bytes.size()) break;
    const char byte = bytes[i++];
    if (byte == '\r') {
      cut.afterReturn = true;
    } else if (byte == kEndMark) {
      if (reachesEnd && i == bytes.size()) return {i, true};
      keep(cut.line, byte);
    }
    // 0x00 is dropped
  }
  return {i, false};
}

/// The field texts are cut into one buffer that keeps its room between fields.
std::string& fieldBuffer() {
  static std::string buffer;
  return buffer;
}

}  // namespace

std::optional<PlainNumber> plainNumberAt(std::string_view bytes, size_t from) {
  size_t i = from;
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  const size_t first = i;
  i = plainRun(bytes, i, kFieldLooks);
  if (i == first || i >= bytes.size()) return std::nullopt;
  const size_t last = i;
  const char delimiter = bytes[i++];
  if (delimiter == '\r') {
    // The line feed that may follow must be in view (else the next bytes decide).
    if (i >= bytes.size()) return std::nullopt;
    if (bytes[i] == '\n') ++i;
  } else if (delimiter != ',' && delimiter != ':') {
    return std::nullopt;
  }
  return PlainNumber{bytes.substr(first, last - first), i};
}

std::string readStringField(int channel) {
  return namingFile(channel, [&] {
    std::string& text = fieldBuffer();
    cutField(channel, FieldKind::Text, text);
    std::optional<std::string> value = convertTextField(text);
    if (!value) errorStop(ErrorCode::BadNumericField);
    return std::move(*value);
  });
}

std::string_view cutFieldByRules(int channel, bool number) {
  cutField(channel, number ? FieldKind::Number : FieldKind::Text, fieldBuffer());
  return fieldBuffer();
}

size_t cutPlainNumberFields(int channel, std::string_view* texts, size_t count) {
  const std::string_view bytes = readSpan(channel, kChunk).bytes;
  size_t cut = 0, end = 0;
  for (; cut < count; ++cut) {
    const std::optional<PlainNumber> plain = plainNumberAt(bytes, end);
    if (!plain) break;
    texts[cut] = plain->text;
    end = plain->end;
  }
  if (end > 0) advance(channel, end);
  return cut;
}

std::string_view cutNumberField(int channel) {
  std::string_view text;
  if (cutPlainNumberFields(channel, &text, 1) == 1) return text;
  return namingFile(channel, [&] {
    cutField(channel, FieldKind::Number, fieldBuffer());
    return std::string_view{fieldBuffer()};
  });
}

double numberFieldValue(std::string_view fieldText) {
  const std::optional<double> value = convertNumberField(fieldText);
  if (!value) errorStop(ErrorCode::BadNumericField);
  return *value;
}

double readNumberField(int channel) {
  const std::string_view text = cutNumberField(channel);
  return namingFile(channel, [&] { return numberFieldValue(text); });
}

void readLineInto(int channel, std::string& line) {
  line.clear();
  LineCut cut{line};
  walkChunks(channel, [&](std::string_view bytes, bool reachesEnd) { return takeLineBytes(cut, bytes, reachesEnd); });
}

std::string_view readLineView(int channel, std::string& room) {
  // The common line, taken where it lies: bytes that need no look, then a
  // carriage return with the byte after it in view. For it readLineInto keeps
  // exactly those bytes and consumes exactly these.
  const ReadSpan chunk = readSpan(channel, kChunk);
  const std::string_view bytes = chunk.bytes;
  const size_t end = plainRun(bytes, 0, kLineLooks);
  if (end + 1 < bytes.size() && bytes[end] == '\r') {
    advance(channel, end + (bytes[end + 1] == '\n' ? 2 : 1));
    return bytes.substr(0, end);
  }
  namingFile(channel, [&] { readLineInto(channel, room); });
  return room;
}

std::string readLine(int channel) {
  std::string line;
  namingFile(channel, [&] { readLineInto(channel, line); });
  return line;
}

}  // namespace mesh
