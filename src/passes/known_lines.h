#pragma once
// The lines the extraction wrote to the point list, kept so that the two
// passes that read the list back need not parse them again: a pass compares
// the bytes it reads with the line written there, and where they are equal it
// takes what it derives from that line's texts, each derived once, the first
// time a line uses it, by the functions the general reading uses on the same
// bytes. At the first line that differs (or is not in view whole, or once the
// lines kept are used up) the pass reads on by the general rules, as if no
// line had been kept: the file decides, never the record.
//
// Only lines of the common shape are kept: the longitude's and the latitude's
// field texts with their commas (15 bytes each, blanks then a number), the
// elevation text of a plain value text (7 bytes, from its tenths), CR LF. The
// first line of another shape ends the record, and so do a text table that is
// full and an allocation that fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "files/channels.h"
#include "passes/sheet_records.h"
#include "textforms/fields.h"

namespace mesh {

inline constexpr size_t kCoordinatePieceBytes = 15;
inline constexpr size_t kElevationPieceBytes = 7;
/// A kept line with its CR LF.
inline constexpr size_t kKnownLineBytes = 2 * kCoordinatePieceBytes + kElevationPieceBytes + 2;

/// A coordinate's field text with its comma, as written.
struct CoordinatePiece {
  char bytes[kCoordinatePieceBytes];
  std::string_view view() const { return {bytes, sizeof bytes}; }
};

/// An elevation text as written, with the CR of the line end, and the tenths
/// of the plain value text it was formed from.
struct ElevationPiece {
  char bytes[kElevationPieceBytes + 1];
  int32_t tenths = 0;
};

/// One line: its pieces by their places in the tables.
struct KnownLine {
  uint16_t lon = 0;
  uint16_t lat = 0;
  uint16_t elevation = 0;
};

/// Lines one after the other with one latitude text and the longitude texts
/// at consecutive places: a stretch of a sheet's row. A line itself keeps
/// only its elevation's place, two bytes.
struct KnownRun {
  uint16_t lat = 0;
  uint16_t firstLon = 0;
  uint32_t lines = 0;
};

/// A text not yet given a place in its table, or given none.
inline constexpr uint16_t kNoPiece = 0xFFFF;

struct KnownLines {
  std::vector<CoordinatePiece> lonPieces;
  std::vector<CoordinatePiece> latPieces;
  std::vector<ElevationPiece> elevationPieces;
  /// The place of each plain value's elevation text, by its tenths from
  /// kLowestTenths on (kNoPiece until a line first uses it); null until then.
  std::unique_ptr<uint16_t[]> elevationPlaces;
  std::vector<KnownRun> runs;
  /// The lines' elevation places in order, in blocks of kKnownBlockLines.
  std::vector<std::unique_ptr<uint16_t[]>> blocks;
  size_t count = 0;
  /// No further line is kept.
  bool ended = false;
  /// The common line, the next of the last run, is kept in few instructions:
  /// its elevation's place goes to `slot`, up to `slotEnd` (the room of the
  /// last block within the most lines kept; none once the record ends), if
  /// its places (latitude above, longitude below) are `runNext`. Such lines
  /// are counted, in `count` and in their run, when the next line of another
  /// kind comes or the keeping ends: those from `settled` to `slot`.
  uint16_t* slot = nullptr;
  uint16_t* slotEnd = nullptr;
  uint16_t* settled = nullptr;
  uint32_t runNext = 0xFFFFFFFF;
};
inline constexpr size_t kKnownBlockLines = 65536;
/// Two full windows' points: a medium that lists sheets again reads the rest
/// the general way, and the record stays small.
inline constexpr size_t kMostKnownLines = 2 * kGridCells;

/// The elevation text of a plain value text (see plainValueTenths), formed
/// once for each value and kept for the lines: its place in `place`, or
/// kNoPiece (and the text formed in `formed`) when it finds no room.
namespace detail {
std::string_view newElevationText(KnownLines& known, int32_t tenths, ElevationText& formed, uint16_t& place);
}  // namespace detail
inline std::string_view knownElevationText(KnownLines& known, int32_t tenths, ElevationText& formed,
                                           uint16_t& place) {
  if (known.elevationPlaces) [[likely]] {
    if (const uint16_t kept = known.elevationPlaces[static_cast<size_t>(tenths - kLowestTenths)]; kept != kNoPiece) {
      place = kept;
      return {known.elevationPieces[place].bytes, kElevationPieceBytes};
    }
  }
  return detail::newElevationText(known, tenths, formed, place);
}
/// Keeps the texts of a sheet's columns (`count` of them, with their commas),
/// at consecutive places: that of the first, or kNoPiece when one is not of
/// the common shape or they find no room (which ends the record).
uint16_t keepColumnPieces(KnownLines& known, const FieldText* pieces, size_t count);
/// Keeps the line just written of the point of column `column` of the sheet
/// whose columns are kept from `lonBase` on, of the latitude `latPiece` and
/// of the elevation text at `elevationPlace`. kNoPiece for either ends the
/// record. `latPlace` keeps the latitude's place from one line of the row to
/// the next: kNoPiece until a line first uses it.
void keepLine(KnownLines& known, uint16_t lonBase, int column, uint16_t& latPlace, const FieldText& latPiece,
              uint16_t elevationPlace);
namespace detail {
void keepLineFirst(KnownLines& known, uint16_t lonBase, int column, uint16_t& latPlace, const FieldText& latPiece,
                   uint16_t elevationPlace);
}  // namespace detail
inline void keepLine(KnownLines& known, uint16_t lonBase, int column, uint16_t& latPlace, const FieldText& latPiece,
                     uint16_t elevationPlace) {
  // The line that goes on the run of the line before, in the room of its
  // block. (A latitude without a place gives no runNext; columns without
  // places come only once the record has ended, and then there is no room.)
  const uint32_t places = static_cast<uint32_t>(latPlace) << 16 | static_cast<uint16_t>(lonBase + column);
  if (places == known.runNext && elevationPlace != kNoPiece && known.slot != known.slotEnd) [[likely]] {
    *known.slot++ = elevationPlace;
    ++known.runNext;
    return;
  }
  detail::keepLineFirst(known, lonBase, column, latPlace, latPiece, elevationPlace);
}

/// Lets go of what only the keeping needs, once the last line is written.
void finishKeeping(KnownLines& known);

/// Where a pass stands in the kept lines: `known` is null once a line read
/// differs from the one kept (or when the run keeps none).
struct KnownReading {
  const KnownLines* known = nullptr;
  size_t next = 0;          ///< lines known so far
  size_t run = 0;           ///< the run of the next line
  uint32_t leftInRun = 0;   ///< its lines not yet known
  uint16_t lon = 0, lat = 0;  ///< the next line's coordinate places
  const uint16_t* elevation = nullptr;  ///< the next line's elevation place
};
/// The reading of `known` (null or empty: none) from its first line.
KnownReading knownReading(const KnownLines* known);
/// Moves a reading on to the next run and block of lines as needed.
void nextKnownRun(KnownReading& reading);

namespace detail {
inline uint64_t load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
/// Whether 15 bytes are equal, as two words that overlap.
inline bool equal15(const char* a, const char* b) {
  return load8(a) == load8(b) && load8(a + 7) == load8(b + 7);
}
}  // namespace detail

/// Whether `bytes` (the channel's from the read position on) start with
/// exactly the next kept line, given in `line`. The reading stays where it is.
inline bool knownLineAhead(const KnownReading& reading, std::string_view bytes, KnownLine& line) {
  using detail::equal15, detail::load8;
  const KnownLines* known = reading.known;
  if (!known || reading.next >= known->count || bytes.size() < kKnownLineBytes) return false;
  line = {reading.lon, reading.lat, *reading.elevation};
  const char* p = bytes.data();
  return equal15(p, known->lonPieces[line.lon].bytes) &&
         equal15(p + kCoordinatePieceBytes, known->latPieces[line.lat].bytes) &&
         load8(p + 2 * kCoordinatePieceBytes) == load8(known->elevationPieces[line.elevation].bytes) &&
         p[kKnownLineBytes - 1] == '\n';
}

/// Moves the reading past the line that knownLineAhead found.
inline void passKnownLine(KnownReading& reading) {
  ++reading.next;
  ++reading.lon;
  ++reading.elevation;
  if (--reading.leftInRun == 0 || reading.next % kKnownBlockLines == 0) nextKnownRun(reading);
}

/// Whether `bytes` start with exactly the next kept line, given in `line`,
/// and the reading moves past it; else the reading knows no line from then
/// on. (Once a line read back, so in the header.)
inline bool nextKnownLine(KnownReading& reading, std::string_view bytes, KnownLine& line) {
  if (knownLineAhead(reading, bytes, line)) {
    passKnownLine(reading);
    return true;
  }
  reading.known = nullptr;
  return false;
}

/// The kept lines that follow on `channel`, one after the other, as a pass's
/// loop would read them (readSpan of kReadChunk bytes, then the line passed
/// whole), for as long as the channel's block already holds what that read
/// asks and `take(line)` takes the line: a take that refuses must leave
/// everything as it was, and then the loop reads that line its own way. No
/// read is made. The lines taken: the reading and the channel are past them.
template <typename Take>
int takeKnownLines(KnownReading& reading, int channel, Take&& take) {
  ReadSpan span;
  if (!spanInBlock(channel, kReadChunk, span)) return 0;
  const int64_t last = lastPositionInBlock(channel, kReadChunk, kKnownLineBytes);
  // The reading in registers through the stretch.
  KnownReading next = reading;
  const char* bytes = span.bytes.data();
  int lines = 0;
  for (int64_t at = span.position; at <= last; at += kKnownLineBytes, bytes += kKnownLineBytes) {
    KnownLine line;
    if (!knownLineAhead(next, {bytes, kKnownLineBytes}, line) || !take(line)) break;
    passKnownLine(next);
    ++lines;
  }
  reading = next;
  advance(channel, kKnownLineBytes * static_cast<size_t>(lines));
  return lines;
}

/// The number texts of a kept line's fields, as the field cutter gives them
/// (the blanks before them and the commas left out).
std::string_view lonFieldText(const KnownLines& known, const KnownLine& line);
std::string_view latFieldText(const KnownLines& known, const KnownLine& line);
/// The tenths of a kept line's elevation.
int32_t knownTenths(const KnownLines& known, const KnownLine& line);

/// What a pass derives from the texts of the kept lines, by their places in
/// a table, each slot filled the first time a line needs it.
template <typename Value>
class KnownValues {
 public:
  /// A slot for each of `count` places; none (and `ready` false) when memory
  /// is short.
  explicit KnownValues(size_t count) : slots_(new (std::nothrow) Slot[count]()) {}
  bool ready() const { return slots_ != nullptr; }
  const Value* find(uint16_t place) const {
    const Slot& slot = slots_[place];
    return slot.derived ? &slot.value : nullptr;
  }
  const Value& store(uint16_t place, const Value& value) {
    Slot& slot = slots_[place];
    slot.value = value;
    slot.derived = true;
    return slot.value;
  }
  /// The value at `place`, derived by `derive()` the first time.
  template <typename Derive>
  const Value& recall(uint16_t place, Derive&& derive) {
    if (const Value* known = find(place)) return *known;
    return store(place, derive());
  }

 private:
  struct Slot {
    Value value;
    bool derived;
  };
  std::unique_ptr<Slot[]> slots_;
};

/// A pass's reading of the kept lines and what it derives from their
/// longitude and latitude texts. (What an elevation text gives, its tenths
/// give: see cellValueOfTenths.) The reading knows no line when none was kept
/// or memory is short.
template <typename Lon, typename Lat>
struct KnownPass {
  explicit KnownPass(const KnownLines* known)
      : lons(known ? known->lonPieces.size() : 0), lats(known ? known->latPieces.size() : 0) {
    if (known && known->count > 0 && lons.ready() && lats.ready()) reading = knownReading(known);
  }
  KnownReading reading;
  KnownValues<Lon> lons;
  KnownValues<Lat> lats;
};

}  // namespace mesh
