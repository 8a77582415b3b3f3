// Print items on the console and on writing channels: the item, then its
// separator, written to the target in one piece.
#include "textforms/print_items.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "files/channels.h"
#include "numbers/masks.h"

namespace mesh {
namespace {

constexpr int kZoneWidth = 14;
constexpr std::string_view kBlanks = "              ";  // one whole zone
static_assert(kBlanks.size() == kZoneWidth);

/// One buffer for every item: it keeps its capacity, so items allocate nothing
/// once it has grown to the longest one.
std::string& pieceBuffer() {
  static std::string buffer;
  return buffer;
}

/// Whether any of the bytes of `word` is below 0x20.
template <typename Word>
bool hasByteBelowBlank(Word word) {
  constexpr Word ones = static_cast<Word>(0x0101010101010101u), highs = static_cast<Word>(0x8080808080808080u);
  return static_cast<Word>((word - ones * 0x20) & ~word & highs) != 0;
}

bool hasControlBytes(std::string_view bytes) {
  // Shift_JIS second bytes are 0x40 or above, so a low byte is always a control byte.
  // Eight or four bytes at a time, the last ones overlapping those before where
  // the length is not a multiple: the items of the hot paths are short.
  const size_t n = bytes.size();
  const char* p = bytes.data();
  if (n < 4) {
    bool control = false;
    for (size_t i = 0; i < n; ++i) control |= static_cast<unsigned char>(p[i]) < 0x20;
    return control;
  }
  using detail::loadBytes;
  if (n < 8) return hasByteBelowBlank(loadBytes<uint32_t>(p)) || hasByteBelowBlank(loadBytes<uint32_t>(p + n - 4));
  for (size_t i = 0; i + 8 < n; i += 8)
    if (hasByteBelowBlank(loadBytes<uint64_t>(p + i))) return true;
  return hasByteBelowBlank(loadBytes<uint64_t>(p + n - 8));
}

/// The column after `bytes` on a channel: every byte counts one, a carriage
/// return goes back to 0, a line feed keeps the column, a tab goes on to the
/// next multiple of 8.
int columnAfter(int column, std::string_view bytes) {
  if (!hasControlBytes(bytes)) return column + static_cast<int>(bytes.size());
  for (unsigned char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
    } else if (c == '\t') {
      column = (column / 8 + 1) * 8;
    } else {
      ++column;
    }
  }
  return column;
}

/// The separator for an item that ended at `column` on a line of width `width`
/// (0: no width): its bytes, and the column after it.
struct SeparatorBytes {
  std::string_view bytes;
  int column = 0;
};
SeparatorBytes separatorFor(Separator separator, int column, int width) {
  switch (separator) {
    case Separator::LineEnd:
      return {kLineEnd, 0};
    case Separator::Join:
      return {{}, column};
    case Separator::Zone: {
      const int blanks = kZoneWidth - column % kZoneWidth;
      const int next = column + blanks;
      if (width != 0 && (next > width || width - next < kZoneWidth)) return {kLineEnd, 0};
      return {kBlanks.substr(0, static_cast<size_t>(blanks)), next};
    }
  }
  return {{}, column};
}

/// Appends the separator for an item that ended at `column` and gives the column after it.
int appendSeparator(std::string& piece, Separator separator, int column, int width) {
  const SeparatorBytes after = separatorFor(separator, column, width);
  piece += after.bytes;
  return after.column;
}

/// Room on the stack for an item and its separator: the masked numbers, commas
/// and cell texts of the passes fit, so they are put together without the heap.
constexpr size_t kSmallPiece = 64;

void printOnConsole(std::string_view bytes, Separator separator, bool mayMove) {
  int c = column();
  const int width = lineWidth();
  const int length = static_cast<int>(bytes.size());
  std::string& piece = pieceBuffer();
  piece.clear();
  if (mayMove && width != 0 && c != 0 && c + length > width) {
    piece += kLineEnd;
    c = 0;
  }
  piece += bytes;
  // Where the item stays on its line and holds only printing bytes, its end
  // column is plain arithmetic; otherwise (control bytes, a wrap) only the
  // console knows it, and the zone separator follows once the item is written.
  const bool endKnown = (width == 0 || c + length <= width) && !hasControlBytes(bytes);
  if (separator != Separator::Zone || endKnown) {
    appendSeparator(piece, separator, c + length, width);
    writeText(piece);
    return;
  }
  writeText(piece);
  piece.clear();
  appendSeparator(piece, separator, column(), width);
  if (!piece.empty()) writeText(piece);
}

/// The bytes of one or more items and their separators, put together on the
/// stack while they fit, else in the piece buffer.
class Piece {
 public:
  void append(std::string_view bytes) {
    if (bytes.empty()) return;  // (an empty view may have no data pointer, which memcpy must not see)
    if (!spilled_ && length_ + bytes.size() <= sizeof small_) {
      std::memcpy(small_ + length_, bytes.data(), bytes.size());
      length_ += bytes.size();
      return;
    }
    std::string& buffer = pieceBuffer();
    if (!spilled_) buffer.assign(small_, length_);
    spilled_ = true;
    buffer += bytes;
  }
  std::string_view bytes() const {
    return spilled_ ? std::string_view(pieceBuffer()) : std::string_view(small_, length_);
  }

 private:
  char small_[2 * kSmallPiece];
  size_t length_ = 0;
  bool spilled_ = false;
};

/// A masked number's separator: the zone separator writes nothing, like the join.
Separator pieceSeparator(const PrintPiece& piece) {
  return piece.masked && piece.separator == Separator::Zone ? Separator::Join : piece.separator;
}

void printOnChannel(int channel, std::string_view bytes, Separator separator) {
  // A channel has no line width: its lines are never broken.
  int& column = channelColumn(channel);
  const SeparatorBytes after = separatorFor(separator, columnAfter(column, bytes), 0);
  if (after.bytes.empty()) {  // the item alone (a join): it goes as it is, uncopied
    writeBytes(channel, bytes);
    column = after.column;
    return;
  }
  Piece piece;
  piece.append(bytes);
  piece.append(after.bytes);
  writeBytes(channel, piece.bytes());
  column = after.column;
}

}  // namespace

void printBytes(OutputTarget target, std::string_view bytes, Separator separator, bool mayMove) {
  if (target.channel == 0) {
    printOnConsole(bytes, separator, mayMove);
  } else {
    printOnChannel(target.channel, bytes, separator);
  }
}

void printPieces(OutputTarget target, std::initializer_list<PrintPiece> pieces) {
  if (target.channel == 0) {
    for (const PrintPiece& piece : pieces) printBytes(target, piece.bytes, pieceSeparator(piece), !piece.masked);
    return;
  }
  // Each item's column starts where the one before it ended, as item by item.
  int& column = channelColumn(target.channel);
  int at = column;
  Piece all;
  for (const PrintPiece& piece : pieces) {
    // A masked text is blanks, digits, signs, a point, "%" and "D" (writeMasked):
    // never a control byte, so every byte counts one column.
    const int end = piece.masked ? at + static_cast<int>(piece.bytes.size()) : columnAfter(at, piece.bytes);
    const SeparatorBytes after = separatorFor(pieceSeparator(piece), end, 0);
    all.append(piece.bytes);
    all.append(after.bytes);
    at = after.column;
  }
  writeBytes(target.channel, all.bytes());
  column = at;
}

void printFormed(OutputTarget target, std::initializer_list<std::string_view> parts, Separator separator) {
  const std::span<const std::string_view> all(parts.begin(), parts.size());
  const size_t length = formedLength(all, separator);
  if (target.channel == 0 || separator == Separator::Zone || length >= kWriteBlock) [[unlikely]] {
    std::string joined;
    for (std::string_view part : parts) joined += part;
    printText(target, joined, separator);
    return;
  }
  const WriteRoom room = writeRoom(target.channel, length);
  putFormed(room.bytes, all, separator, *room.column);
}

void printText(OutputTarget target, std::string_view text, Separator separator) {
  printBytes(target, text, separator, true);
}

void printNumber(OutputTarget target, long double value, NumberKind kind, Separator separator) {
  char buffer[kGeneralCapacity + 1];
  int length = writeGeneral(buffer, value, kind);
  buffer[length++] = ' ';
  printBytes(target, std::string_view(buffer, static_cast<size_t>(length)), separator, true);
}

void printMasked(OutputTarget target, std::string_view mask, double value, Separator separator) {
  char buffer[kMaskedCapacity];
  const int length = writeMasked(buffer, value, mask);
  // No zone blanks after a masked number: the zone separator writes nothing, like the join.
  printPieces(target, {{std::string_view(buffer, static_cast<size_t>(length)), separator, true}});
}

}  // namespace mesh
