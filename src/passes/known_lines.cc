// The lines the extraction wrote, kept and compared.
#include "passes/known_lines.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "textforms/fields.h"

namespace mesh {
namespace {

/// Whether `piece` (a field text with the byte that ends it, a comma or CR
/// LF) is one common number field that the field cutter takes whole.
bool commonField(std::string_view piece) {
  const std::optional<PlainNumber> field = plainNumberAt(piece, 0);
  return field && field->end == piece.size();
}

/// Likewise a coordinate's field text with its comma, of 15 bytes.
bool commonPiece(const FieldText& piece) {
  return piece.length == kCoordinatePieceBytes && piece.bytes[kCoordinatePieceBytes - 1] == ',' &&
         commonField({piece.bytes, kCoordinatePieceBytes});
}

/// Appends `piece` to `table` and gives its place; false when the table is
/// full or memory is short.
template <typename Piece>
bool append(std::vector<Piece>& table, const Piece& piece, uint16_t& place) {
  if (table.size() >= kNoPiece) return false;
  try {
    table.push_back(piece);
  } catch (const std::bad_alloc&) {
    return false;
  }
  place = static_cast<uint16_t>(table.size() - 1);
  return true;
}

/// Keeps `piece` in `table`; false when it is not of the common shape or
/// finds no room.
bool keepPiece(std::vector<CoordinatePiece>& table, const FieldText& piece, uint16_t& place) {
  if (!commonPiece(piece)) return false;
  CoordinatePiece kept;
  std::memcpy(kept.bytes, piece.bytes, sizeof kept.bytes);
  return append(table, kept, place);
}

/// Room for one more line's elevation place, a new block when the last is
/// full, and its run.
uint16_t* nextSlot(KnownLines& known, uint16_t lon, uint16_t lat) {
  if (known.count >= kMostKnownLines) return nullptr;
  try {
    if (known.runs.empty() || known.runs.back().lat != lat || known.runs.back().firstLon + known.runs.back().lines != lon)
      known.runs.push_back({lat, lon, 0});
    const size_t inBlock = known.count % kKnownBlockLines;
    if (inBlock == 0) {
      std::unique_ptr<uint16_t[]> block(new (std::nothrow) uint16_t[kKnownBlockLines]);
      if (!block) return nullptr;
      known.blocks.push_back(std::move(block));
    }
    ++known.runs.back().lines;
    return &known.blocks.back()[inBlock];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

/// Counts the lines kept since the last count (see KnownLines::slot).
void settle(KnownLines& known) {
  const auto fresh = static_cast<size_t>(known.slot - known.settled);
  if (fresh == 0) return;
  known.count += fresh;
  known.runs.back().lines += static_cast<uint32_t>(fresh);
  known.settled = known.slot;
}

/// No further line is kept.
void endRecord(KnownLines& known) {
  settle(known);
  known.ended = true;
  known.slot = known.slotEnd = known.settled = nullptr;
}

/// The number text of a piece that commonField took, as the cutter gives it.
std::string_view numberOfPiece(std::string_view piece) { return plainNumberAt(piece, 0)->text; }

}  // namespace

std::string_view detail::newElevationText(KnownLines& known, int32_t tenths, ElevationText& formed,
                                          uint16_t& place) {
  constexpr size_t kValues = kHighestTenths - kLowestTenths + 1;
  if (!known.elevationPlaces) {
    known.elevationPlaces.reset(new (std::nothrow) uint16_t[kValues]);
    if (known.elevationPlaces) std::fill_n(known.elevationPlaces.get(), kValues, kNoPiece);
  }
  uint16_t* kept = known.elevationPlaces ? &known.elevationPlaces[static_cast<size_t>(tenths - kLowestTenths)] : nullptr;
  if (kept && *kept != kNoPiece) {
    place = *kept;
    return {known.elevationPieces[place].bytes, kElevationPieceBytes};
  }
  place = kNoPiece;
  const std::string_view text = elevationTextOfTenths(tenths, formed);
  if (kept && text.size() == kElevationPieceBytes) {
    // The text as it ends its line.
    char field[kElevationPieceBytes + 2];
    std::memcpy(field, text.data(), kElevationPieceBytes);
    std::memcpy(field + kElevationPieceBytes, "\r\n", 2);
    if (commonField({field, sizeof field})) {
      ElevationPiece piece;
      std::memcpy(piece.bytes, field, sizeof piece.bytes);  // with the CR
      piece.tenths = tenths;
      if (append(known.elevationPieces, piece, place)) *kept = place;
    }
  }
  return text;
}

uint16_t keepColumnPieces(KnownLines& known, const FieldText* pieces, size_t count) {
  if (known.ended) return kNoPiece;
  uint16_t first = kNoPiece;
  for (size_t i = 0; i < count; ++i) {
    uint16_t place = kNoPiece;
    if (!keepPiece(known.lonPieces, pieces[i], place)) {
      endRecord(known);
      return kNoPiece;
    }
    if (i == 0) first = place;
  }
  return first;
}

void detail::keepLineFirst(KnownLines& known, uint16_t lonBase, int column, uint16_t& latPlace,
                           const FieldText& latPiece, uint16_t elevationPlace) {
  if (known.ended) return;
  settle(known);
  uint16_t* slot = nullptr;
  const auto lon = static_cast<uint16_t>(lonBase + column);
  if (lonBase == kNoPiece || elevationPlace == kNoPiece ||
      (latPlace == kNoPiece && !keepPiece(known.latPieces, latPiece, latPlace)) ||
      !(slot = nextSlot(known, lon, latPlace))) {
    endRecord(known);
    return;
  }
  *slot = elevationPlace;
  ++known.count;
  // The room the lines that follow on this run take without the tables: up
  // to the block's end, and no further than the most lines kept.
  known.slot = known.settled = slot + 1;
  const auto blockRoom = static_cast<size_t>(known.blocks.back().get() + kKnownBlockLines - known.slot);
  known.slotEnd = known.slot + std::min(blockRoom, kMostKnownLines - known.count);
  known.runNext = (static_cast<uint32_t>(latPlace) << 16 | lon) + 1;
}

void finishKeeping(KnownLines& known) {
  settle(known);
  known.slot = known.slotEnd = known.settled = nullptr;
  known.elevationPlaces.reset();
  // The tables stay as long as the passes that read the list back: no room
  // beyond their pieces.
  known.lonPieces.shrink_to_fit();
  known.latPieces.shrink_to_fit();
  known.elevationPieces.shrink_to_fit();
  known.runs.shrink_to_fit();
}

KnownReading knownReading(const KnownLines* known) {
  KnownReading reading;
  if (!known || known->count == 0) return reading;
  reading.known = known;
  const KnownRun& run = known->runs.front();
  reading.leftInRun = run.lines;
  reading.lon = run.firstLon;
  reading.lat = run.lat;
  reading.elevation = known->blocks.front().get();
  return reading;
}

void nextKnownRun(KnownReading& reading) {
  const KnownLines& known = *reading.known;
  if (reading.next >= known.count) return;
  if (reading.leftInRun == 0) {
    const KnownRun& run = known.runs[++reading.run];
    reading.leftInRun = run.lines;
    reading.lon = run.firstLon;
    reading.lat = run.lat;
  }
  if (reading.next % kKnownBlockLines == 0) reading.elevation = known.blocks[reading.next / kKnownBlockLines].get();
}

std::string_view lonFieldText(const KnownLines& known, const KnownLine& line) {
  return numberOfPiece(known.lonPieces[line.lon].view());
}

std::string_view latFieldText(const KnownLines& known, const KnownLine& line) {
  return numberOfPiece(known.latPieces[line.lat].view());
}

int32_t knownTenths(const KnownLines& known, const KnownLine& line) {
  return known.elevationPieces[line.elevation].tenths;
}

}  // namespace mesh
