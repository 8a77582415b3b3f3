#pragma once
// Print items: text and number items, each followed by a separator, written to
// the console or to a writing channel with the 14-column print zones.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "numbers/number_text.h"

namespace mesh {

enum class Separator { LineEnd, Join, Zone };
/// What the LineEnd separator writes.
inline constexpr std::string_view kLineEnd = "\r\n";

/// The console, or a text channel open for writing.
struct OutputTarget {
  int channel = 0;  ///< 0: the console
};
inline constexpr OutputTarget kConsoleTarget{0};
inline constexpr OutputTarget channelTarget(int channel) { return OutputTarget{channel}; }

namespace detail {
template <typename Word>
Word loadBytes(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
}  // namespace detail

/// Copies `bytes` to `to` and gives the end: the parts of the hot items are a
/// few bytes to a few dozen, for which a call of memcpy costs more than the copy.
inline char* copyShort(char* to, std::string_view bytes) {
  const size_t n = bytes.size();
  const char* from = bytes.data();
  if (n >= 8 && n <= 16) {
    const uint64_t head = detail::loadBytes<uint64_t>(from), tail = detail::loadBytes<uint64_t>(from + n - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    const uint32_t head = detail::loadBytes<uint32_t>(from), tail = detail::loadBytes<uint32_t>(from + n - 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n != 0 && n < 4) {  // the first, the middle and the last byte
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n != 0) {
    std::memcpy(to, from, n);
  }
  return to + n;
}

void printText(OutputTarget target, std::string_view text, Separator separator);
/// The number item: general form (or single-precision text form) and one blank.
void printNumber(OutputTarget target, long double value, NumberKind kind, Separator separator);
/// The masked text of `value` (numbers/masks.h); join and zone separator write nothing.
void printMasked(OutputTarget target, std::string_view mask, double value, Separator separator);
/// Writes an item's bytes and its separator with the target's column rules;
/// `mayMove` is false for masked numbers, which the console never moves to a new line.
void printBytes(OutputTarget target, std::string_view bytes, Separator separator, bool mayMove);

/// One item of a group: its bytes (a text item, a number's text or a masked
/// text) and its separator. A masked item follows the mask rules: its zone
/// separator writes nothing, and the console never moves it to a new line.
struct PrintPiece {
  std::string_view bytes;
  Separator separator = Separator::Join;
  bool masked = false;
};
/// The items one after another, exactly as printBytes would write them one by
/// one (each with the column rules); on a channel they go as one write.
void printPieces(OutputTarget target, std::initializer_list<PrintPiece> pieces);

/// A text item that this run formed itself from number texts, masked texts
/// and blanks (digits, signs, points, blanks, "%", "D", "E": never a control
/// byte), given in parts, and its separator: exactly what printText writes of
/// the parts joined. On a channel, with a join or a line end, the parts are
/// copied straight into the channel's gathered bytes with one check of the
/// channel and no look at the bytes: every byte counts one column.
void printFormed(OutputTarget target, std::initializer_list<std::string_view> parts, Separator separator);
/// The bytes printFormed writes on a channel for `parts` with a join or a
/// line end: their length, and the bytes put at `at` (the end given back)
/// with the channel's `column` after them. For a writer that fills a
/// channel's room itself (roomInBlock) as printFormed calls would.
inline size_t formedLength(std::span<const std::string_view> parts, Separator separator) {
  size_t length = separator == Separator::LineEnd ? kLineEnd.size() : 0;
  for (std::string_view part : parts) length += part.size();
  return length;
}
inline char* putFormed(char* at, std::span<const std::string_view> parts, Separator separator, int& column) {
  const char* const start = at;
  for (std::string_view part : parts) at = copyShort(at, part);
  if (separator == Separator::LineEnd) {
    column = 0;
    return copyShort(at, kLineEnd);
  }
  column += static_cast<int>(at - start);
  return at;
}

}  // namespace mesh
