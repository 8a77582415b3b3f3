// Print items on the console and on writing channels: the item, then its
// separator, written to the target in one piece.
#include "textforms/print_items.h"

#include <cassert>
#include <string>

#include "console/console.h"
#include "files/channels.h"

namespace mesh {
namespace {

constexpr int kZoneWidth = 14;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlanks = "              ";  // one whole zone
static_assert(kBlanks.size() == kZoneWidth);

/// One buffer for every item: it keeps its capacity, so items allocate nothing
/// once it has grown to the longest one.
std::string& pieceBuffer() {
  static std::string buffer;
  return buffer;
}

bool hasControlBytes(std::string_view bytes) {
  // Shift_JIS second bytes are 0x40 or above, so a low byte is always a control byte.
  for (unsigned char c : bytes) {
    if (c < 0x20) return true;
  }
  return false;
}

/// The column after `bytes` on a channel: every byte counts one, a carriage
/// return goes back to 0, a line feed keeps the column, a tab goes on to the
/// next multiple of 8.
int columnAfter(int column, std::string_view bytes) {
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

/// Appends the separator for an item that ended at `column` on a line of width
/// `width` (0: no width) and gives the column after it.
int appendSeparator(std::string& piece, Separator separator, int column, int width) {
  switch (separator) {
    case Separator::LineEnd:
      piece += kLineEnd;
      return 0;
    case Separator::Join:
      return column;
    case Separator::Zone: {
      const int blanks = kZoneWidth - column % kZoneWidth;
      const int next = column + blanks;
      if (width != 0 && (next > width || width - next < kZoneWidth)) {
        piece += kLineEnd;
        return 0;
      }
      piece += kBlanks.substr(0, static_cast<size_t>(blanks));
      return next;
    }
  }
  return column;
}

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

void printOnChannel(int channel, std::string_view bytes, Separator separator) {
  // A channel has no line width: its lines are never broken.
  std::string& piece = pieceBuffer();
  piece.assign(bytes);
  const int after = appendSeparator(piece, separator, columnAfter(channelColumn(channel), bytes), 0);
  writeBytes(channel, piece);
  channelColumn(channel) = after;
}

}  // namespace

void printBytes(OutputTarget target, std::string_view bytes, Separator separator, bool mayMove) {
  if (target.channel == 0) {
    printOnConsole(bytes, separator, mayMove);
  } else {
    printOnChannel(target.channel, bytes, separator);
  }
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

}  // namespace mesh
