// The GeoTIFF of a finished grid. libtiff writes the file on a descriptor
// that the files layer created new, so the file is never one that was there
// before, and provisional, so that it exists only once complete; the keys of
// the coordinate system are libgeotiff's (geo_keys.h). Every strip is decoded again, as
// it was compressed, to its cells' bits; before the file is kept it is read
// back through libtiff from the file itself: the tags, the keys and every
// strip's bytes must be what was meant, since libtiff does not report every
// failure (a row its predictor could not get memory for is written raw; a
// failed seek can leave the header pointing nowhere).
#include "export/geotiff.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/errors.h"
#include "console/run_end.h"
#include "export/geo_keys.h"
#include "export/tiff_common.h"
#include "export/tiff_libraries.h"
#include "files/new_files.h"
#include "passes/locations.h"
#include "passes/pass_texts.h"
#include "platform/posix_files.h"
#include "platform/quiet_thread.h"

namespace mesh {
namespace {

constexpr uint32_t kStripBytes = 64 * 1024;

/// Rows per strip: strips of about 64 KiB before compression.
uint32_t stripRows(const ExtentSummary& extent) {
  const auto columns = static_cast<uint32_t>(extent.colCount);
  return std::clamp<uint32_t>(kStripBytes / (columns * sizeof(float)), 1, static_cast<uint32_t>(extent.rowCount));
}

/// What the file is to hold besides its cells; written, then held against
/// what the file gives back.
struct TiffLayout {
  std::vector<NumberTag> numbers;
  Georeferencing where;
};

TiffLayout layoutOf(const ExtentSummary& extent) {
  TiffLayout layout{cellFormat(static_cast<uint32_t>(extent.colCount), static_cast<uint32_t>(extent.rowCount)),
                    georeferencingAt(gridCorner(extent))};
  // Strips, set before the compression as ever.
  const auto compression = std::find_if(layout.numbers.begin(), layout.numbers.end(),
                                        [](const NumberTag& number) { return number.tag == TIFFTAG_COMPRESSION; });
  layout.numbers.insert(compression, {TIFFTAG_ROWSPERSTRIP, stripRows(extent), true});
  return layout;
}

void setTags(TIFF* tiff, const TiffLayout& layout, TiffTarget& target) {
  setNumberTags(tiff, layout.numbers, target);
  setGeoreferencing(tiff, layout.where, target);
}

/// One image row from the north (`gridRow` counts from the south, as the grid
/// does), west to east; a cell no point filled holds the nodata value.
void fillRow(ElevationGrid grid, const ExtentSummary& extent, int16_t gridRow, float* row) {
  for (int16_t column = 1; column <= extent.colCount; ++column)
    row[column - 1] = cellAssigned(grid, gridRow, column) ? cellValue(grid, gridRow, column) : kGeoTiffNoData;
}

/// Whether the tags and keys read back are those `layout` meant.
bool sameTags(TIFF* tiff, const TiffLayout& layout) {
  return sameNumberTags(tiff, layout.numbers) && sameGeoreferencing(tiff, layout.where);
}

uint32_t stripCount(const ExtentSummary& extent) {
  const uint32_t rowsPerStrip = stripRows(extent);
  return (static_cast<uint32_t>(extent.rowCount) + rowsPerStrip - 1) / rowsPerStrip;
}

constexpr uint32_t kNoStrip = std::numeric_limits<uint32_t>::max();

/// Strips shared out among the run's thread and the helpers to compress:
/// each thread claims the next strip nobody has claimed, so that none waits
/// for another that comes late.
struct StripClaims {
  uint32_t total = 0;
  std::atomic<uint32_t> next{0};
  /// Set when a thread met a strip it could not take, or the run no longer
  /// wants them: no strip is claimed after it.
  std::atomic<bool> stopped{false};
};

/// Whether a strip is left to claim.
bool stripsLeft(const StripClaims& claims) {
  return !claims.stopped.load(std::memory_order_relaxed) && claims.next.load(std::memory_order_relaxed) < claims.total;
}

/// The next strip that nobody has claimed, into `strip`; false when none is
/// left or the claims have stopped.
bool claimStrip(StripClaims& claims, uint32_t& strip) {
  if (claims.stopped.load(std::memory_order_relaxed)) return false;
  strip = claims.next.fetch_add(1, std::memory_order_relaxed);
  return strip < claims.total;
}

}  // namespace

/// The GeoTIFF's helper threads and what they share with the run's. Started
/// when the grid pass begins, they compress each strip whose cells the pass
/// has all filled (the early strips) while it fills the rest; from the moment
/// the grid is complete they compress the strips still wanted (those not yet
/// taken, and those the pass changed after they were taken), the run's
/// thread joining in when it comes for them. Each thread compresses into a
/// TIFF in memory of its own, and decodes each strip it compressed as the
/// file's reader will. Fields a thread fills are its own until it hands them
/// over under the mutex.
struct CompressedCells {
  enum class Outcome {
    Compressed,
    TiffFailed,   ///< libtiff failed at `failedStrip`, with `failure`
    NoOptions,    ///< libtiff's options could not be allocated
    MemoryShort,  ///< the strip's buffer could not be allocated
  };
  /// What one thread compressed, and how it ended.
  struct Share {
    MemoryTiff file;
    Outcome outcome = Outcome::Compressed;
    uint32_t failedStrip = kNoStrip;
    TiffFailure failure;
  };
  /// Where a strip's bytes are: in the file of share `share`; whether they
  /// decode to the strip's cells; whether the strip was compressed at all.
  struct Place {
    size_t share = 0;
    uint64_t offset = 0, count = 0;
    bool asMeant = false;
    bool made = false;
  };
  ExtentSummary extent;
  ElevationGrid grid;
  std::vector<Place> strips;  ///< each set by the thread that compressed it
  std::vector<Share> shares;  ///< the helpers', then the run's thread's
  /// The grid pass's bands, a strip each: told to offerStrip (run's thread).
  BandWatch watch;
  bool watched = false;         ///< the strips and the watch are set
  bool librariesReady = false;  ///< the run's thread found libtiff bound
  /// The strips still wanted once the grid is complete, in their order, each
  /// claimed by index; stopped when a strip failed or the run no longer wants
  /// them, so every strip before a failed one is compressed.
  std::vector<uint32_t> wanted;
  StripClaims claims;

  std::mutex mutex;
  std::condition_variable wake, finished;
  std::vector<uint32_t> early;  ///< strips offered while the grid is filled
  size_t earlyTaken = 0;        ///< how many of them a helper took
  /// By strip, once the grid is complete: an early compression of it no
  /// longer counts (the strip is among the wanted).
  std::vector<uint8_t> overtaken;
  bool cellsGiven = false;  ///< the grid is complete: compress the wanted
  size_t compressing = 0;   ///< helpers not yet done with the strips
  bool closing = false;     ///< the helpers are no longer wanted
  std::vector<std::thread> threads;
};

namespace {

/// The helper threads. The run's thread joins them when it comes for the
/// strips, so a machine of two processors does no worse than with one
/// helper. Each helper takes some 0.5 MiB (its codec's state); a third was no
/// faster than two.
constexpr size_t kGeoTiffHelpers = 2;

/// One thread's way into libtiff's codec: a TIFF in memory with the file's
/// tags, opened for the first strip that the thread compresses; and a TIFF
/// of one strip, in memory too, where each strip is decoded again.
struct StripCodec {
  TiffTarget target;  // only its failure serves
  std::optional<TiffOpenOptions> options;
  TiffHandle tiff{nullptr, nullptr};
  std::vector<float> strip, decoded;
  TiffTarget singleTarget;  // the same, for the TIFF of one strip
  std::optional<TiffOpenOptions> singleOptions;
  MemoryTiff single;
};

/// Whether `bytes`, as the single strip of a TIFF of `rows` rows with the
/// file's tags, decode through libtiff to `cells` bit for bit: what reading
/// the file finds once the file holds the same bytes. A row that the codec's
/// predictor wrote raw, short of memory, is found here.
bool decodesTo(const ExtentSummary& extent, uint32_t rows, const unsigned char* bytes, uint64_t count,
               const float* cells, StripCodec& codec) {
  ExtentSummary one = extent;
  one.rowCount = static_cast<int16_t>(rows);
  const auto size = static_cast<tmsize_t>(rows * static_cast<size_t>(extent.colCount) * sizeof(float));
  codec.decoded.resize(static_cast<size_t>(size) / sizeof(float));
  codec.single.bytes.clear();
  codec.singleTarget.failure = {};
  {
    const TiffHandle written = openMemoryTiff(codec.single, "w", *codec.singleOptions);
    if (!written) return false;
    try {
      setNumberTags(written.get(), layoutOf(one).numbers, codec.singleTarget);
    } catch (const RunError&) {
      return false;
    }
    clearTiffCondition();
    if (libtiff().writeRawStrip(written.get(), 0, const_cast<unsigned char*>(bytes), static_cast<tmsize_t>(count)) !=
            static_cast<tmsize_t>(count) ||
        libtiff().writeDirectory(written.get()) != 1)
      return false;
  }
  const TiffHandle read = openMemoryTiff(codec.single, "rm", *codec.singleOptions);
  return read && libtiff().readEncodedStrip(read.get(), 0, codec.decoded.data(), size) == size &&
         std::memcmp(codec.decoded.data(), cells, static_cast<size_t>(size)) == 0 && !codec.singleTarget.failure.failed;
}

/// Strip `number` through the codec into `share`'s TIFF in memory, into
/// `place`; false when it failed or the codec could not be opened (the
/// share tells how, and no strip is claimed any more).
bool compressStrip(CompressedCells& cells, size_t shareNumber, StripCodec& codec, uint32_t number,
                   CompressedCells::Place& place) {
  using Outcome = CompressedCells::Outcome;
  CompressedCells::Share& share = cells.shares[shareNumber];
  const ExtentSummary& extent = cells.extent;
  const auto fail = [&](uint32_t strip) {
    share.outcome = Outcome::TiffFailed;
    share.failedStrip = strip;
    share.failure = codec.target.failure;
    cells.claims.stopped = true;
    return false;
  };
  const auto columns = static_cast<size_t>(extent.colCount);
  const uint32_t rowsPerStrip = stripRows(extent);
  const auto rows = static_cast<uint32_t>(extent.rowCount);
  if (!codec.tiff) {
    try {
      codec.options.emplace(tiffOpenOptions(codec.target));
      codec.singleOptions.emplace(tiffOpenOptions(codec.singleTarget));
    } catch (const RunError&) {
      share.outcome = Outcome::NoOptions;
      cells.claims.stopped = true;
      return false;
    }
    codec.tiff = openMemoryTiff(share.file, "w", *codec.options);
    if (!codec.tiff) return fail(0);
    try {
      setNumberTags(codec.tiff.get(), layoutOf(extent).numbers, codec.target);
    } catch (const RunError&) {
      return fail(0);
    }
    // A lack of memory here is the share's, as anywhere in its work (withShare).
    codec.strip.resize(rowsPerStrip * columns);
    share.file.bytes.reserve(rows * columns * sizeof(float) / 2);
  }
  const uint32_t first = number * rowsPerStrip, stripRowCount = std::min(rowsPerStrip, rows - first);
  for (uint32_t row = 0; row < stripRowCount; ++row)
    fillRow(cells.grid, extent, static_cast<int16_t>(extent.rowCount - first - row), codec.strip.data() + row * columns);
  clearTiffCondition();
  const auto bytes = static_cast<tmsize_t>(stripRowCount * columns * sizeof(float));
  if (libtiff().writeEncodedStrip(codec.tiff.get(), number, codec.strip.data(), bytes) != bytes ||
      codec.target.failure.failed)
    return fail(number);
  const uint64_t offset = libtiff().getStrileOffset(codec.tiff.get(), number);
  const uint64_t count = libtiff().getStrileByteCount(codec.tiff.get(), number);
  const bool asMeant = offset + count <= share.file.bytes.size() &&
                       decodesTo(extent, stripRowCount, share.file.bytes.data() + offset, count, codec.strip.data(), codec);
  place = {shareNumber, offset, count, asMeant, true};
  return true;
}

/// The wanted strips claimed one by one until none is left, one fails or the
/// run no longer wants them; `between` comes before each claim.
template <typename Between>
void compressStrips(CompressedCells& cells, size_t shareNumber, StripCodec& codec, Between between) {
  const auto claimable = [&] {
    between();
    return stripsLeft(cells.claims);
  };
  uint32_t claimed = 0;
  while (claimable() && claimStrip(cells.claims, claimed)) {
    const uint32_t number = cells.wanted[claimed];
    if (!compressStrip(cells, shareNumber, codec, number, cells.strips[number])) return;
  }
}

/// `work` with the codec, a lack of memory told as the share's.
template <typename Work>
void withShare(CompressedCells& cells, size_t shareNumber, Work work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    cells.shares[shareNumber].outcome = CompressedCells::Outcome::MemoryShort;
    cells.claims.stopped = true;
  }
}

/// An early strip: kept unless the grid pass changed it after it was taken.
void compressEarly(CompressedCells& cells, size_t shareNumber, StripCodec& codec, uint32_t number) {
  withShare(cells, shareNumber, [&] {
    CompressedCells::Place place;
    if (cells.claims.stopped || !compressStrip(cells, shareNumber, codec, number, place)) return;
    const std::lock_guard<std::mutex> lock(cells.mutex);
    if (!cells.cellsGiven || !cells.overtaken[number]) cells.strips[number] = place;
  });
}

/// Helper `helper`'s work, each part once the run's thread hands it over.
void helperWork(CompressedCells& cells, size_t helper) {
  std::unique_lock<std::mutex> lock(cells.mutex);
  {
    StripCodec codec;
    for (;;) {
      cells.wake.wait(lock, [&] { return cells.cellsGiven || cells.closing || cells.earlyTaken < cells.early.size(); });
      if (cells.cellsGiven || cells.closing) break;
      const uint32_t number = cells.early[cells.earlyTaken++];
      lock.unlock();
      compressEarly(cells, helper, codec, number);
      lock.lock();
    }
    if (!cells.closing) {
      lock.unlock();
      withShare(cells, helper, [&] { compressStrips(cells, helper, codec, [] {}); });
      lock.lock();
    }
  }
  if (--cells.compressing == 0) cells.finished.notify_all();
}

/// The grid pass's band `band` is whole: strip `band`, for a helper to take
/// while the pass goes on, once libtiff is bound (it is never waited for here).
void offerStrip(void* context, uint32_t band) {
  auto& cells = *static_cast<CompressedCells*>(context);
  if (cells.threads.empty() || cells.early.size() == cells.early.capacity()) return;
  if (!cells.librariesReady && !(cells.librariesReady = libtiffReady())) return;
  {
    const std::lock_guard<std::mutex> lock(cells.mutex);
    cells.early.push_back(band);  // within the room reserved for every strip
  }
  cells.wake.notify_one();
}

/// Sets `cells`' grid and the strips a thread may take early.
void watchCells(CompressedCells& cells, const ExtentSummary& extent, ElevationGrid grid) {
  const uint32_t strips = stripCount(extent);
  const std::lock_guard<std::mutex> lock(cells.mutex);  // the helpers look at `early` when they wake
  cells.strips.resize(strips);
  cells.overtaken.resize(strips);
  cells.early.reserve(strips);
  cells.wanted.reserve(strips);
  cells.extent = extent;
  cells.grid = grid;
  cells.watch = watchBands(extent, stripRows(extent));
  cells.watch.toldWhole = offerStrip;
  cells.watch.context = &cells;
  cells.watched = true;
}

/// The grid is complete: the strips still wanted are those not taken early
/// and those changed since, for every thread to claim; the others' early
/// compressions stand.
void giveCells(CompressedCells& cells) {
  constexpr uint8_t kTaken = 2;
  const uint32_t strips = stripCount(cells.extent);
  const std::lock_guard<std::mutex> lock(cells.mutex);
  for (size_t i = 0; i < cells.earlyTaken; ++i) cells.overtaken[cells.early[i]] = kTaken;
  for (uint32_t strip = 0; strip < strips; ++strip) {
    const bool stands = cells.overtaken[strip] == kTaken && !cells.watch.changed[strip];
    cells.overtaken[strip] = !stands;
    if (!stands) cells.wanted.push_back(strip);  // within the room reserved
  }
  cells.claims.total = static_cast<uint32_t>(cells.wanted.size());
  cells.cellsGiven = true;
}

/// Stops the helpers, however far they are, and frees the strips.
void dropCells(GeoTiffCells& cells) {
  if (!cells.compressed) return;
  CompressedCells& compressed = *cells.compressed;
  compressed.claims.stopped = true;
  {
    const std::lock_guard<std::mutex> lock(compressed.mutex);
    compressed.closing = true;
  }
  compressed.wake.notify_all();
  for (std::thread& thread : compressed.threads) thread.join();
  cells.compressed.reset();
}

/// The strips once compressed, the run's thread compressing those still
/// unclaimed (all of them when there is no helper). A signal that comes
/// meanwhile ends the run as at any step.
CompressedCells& awaitCells(GeoTiffCells& cells, const ExtentSummary& extent, ElevationGrid grid) {
  if (!cells.compressed || !cells.compressed->cellsGiven) compressGeoTiffCells(extent, grid, cells);
  CompressedCells& compressed = *cells.compressed;
  {
    const size_t own = compressed.shares.size() - 1;
    StripCodec codec;
    withShare(compressed, own, [&] { compressStrips(compressed, own, codec, [] { takeInPendingSignals(); }); });
  }
  std::unique_lock<std::mutex> lock(compressed.mutex);
  while (!compressed.finished.wait_for(lock, std::chrono::milliseconds(5),
                                       [&] { return compressed.compressing == 0; })) {
    lock.unlock();
    takeInPendingSignals();
    lock.lock();
  }
  return compressed;
}

/// The first strip that a thread could not compress, and how: as the strips
/// compressed one after another would have met it.
const CompressedCells::Share* firstFailure(const CompressedCells& cells) {
  using Outcome = CompressedCells::Outcome;
  const CompressedCells::Share* first = nullptr;
  for (const CompressedCells::Share& share : cells.shares) {
    if (share.outcome == Outcome::Compressed) continue;
    if (share.outcome != Outcome::TiffFailed) return &share;
    if (!first || share.failedStrip < first->failedStrip) first = &share;
  }
  return first;
}

/// Reads the file back and holds the tags and keys against what was meant,
/// and every strip's bytes against those that were decoded to its cells, bit
/// for bit, when they were compressed; a write fault of the file when
/// anything differs or cannot be read.
void checkWrittenFile(int fd, const ExtentSummary& extent, const TiffLayout& layout, const TiffTarget& target,
                      const CompressedCells& cells) {
  beginStep(loc::checkGeoTiff);
  TiffTarget reading{target.name, target.opened, {}};
  const TiffOpenOptions options = tiffOpenOptions(reading);
  ReadBack file{fd};
  const ReadBackTiff tiff = openReadBack(reading, file, options);
  const auto unreadable = [&] { refuseReadBack(reading, file); };
  if (!tiff || !sameTags(tiff.get(), layout) || reading.failure.failed || file.error != 0) unreadable();

  const uint32_t strips = stripCount(extent);
  if (libtiff().numberOfStrips(tiff.get()) != strips) unreadable();
  std::vector<unsigned char> found;
  for (uint32_t strip = 0; strip < strips; ++strip) {
    beginStep(loc::checkGeoTiff);
    const CompressedCells::Place& place = cells.strips[strip];
    const unsigned char* meant = cells.shares[place.share].file.bytes.data() + place.offset;
    const auto count = static_cast<tmsize_t>(place.count);
    if (found.size() < place.count) found.resize(place.count);
    if (!place.asMeant || libtiff().getStrileByteCount(tiff.get(), strip) != place.count ||
        libtiff().readRawStrip(tiff.get(), strip, found.data(), count) != count ||
        std::memcmp(found.data(), meant, place.count) != 0 || reading.failure.failed || file.error != 0)
      unreadable();
  }
}

}  // namespace

GeoTiffCells::GeoTiffCells() = default;

GeoTiffCells::~GeoTiffCells() { dropCells(*this); }

namespace {

/// Starts the helpers, which wait for the grid.
void startGeoTiffHelper(GeoTiffCells& cells) {
  if (cells.compressed) return;
  try {
    cells.compressed = std::make_unique<CompressedCells>();
    CompressedCells& compressed = *cells.compressed;
    compressed.shares.resize(kGeoTiffHelpers + 1);
    compressed.threads.reserve(kGeoTiffHelpers);
    for (size_t helper = 0; helper < kGeoTiffHelpers; ++helper) {
      {
        const std::lock_guard<std::mutex> lock(compressed.mutex);
        ++compressed.compressing;
      }
      try {
        compressed.threads.push_back(startQuietThread([&compressed, helper] { helperWork(compressed, helper); }));
      } catch (const std::system_error&) {
        // No thread to be had: the run's thread does the rest in its turn.
        const std::lock_guard<std::mutex> lock(compressed.mutex);
        --compressed.compressing;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // Told where the compression begins, where starting it met it before.
    cells.startShort = true;
  }
}

}  // namespace

void compressGeoTiffCells(const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells) {
  // Bound here, on the run's thread, before the helpers use them: a library
  // still loading beside the run is waited for, and one that cannot be
  // loaded is told as the check of the outputs tells it.
  libtiff();
  startGeoTiffHelper(cells);
  if (cells.startShort) throw std::bad_alloc();
  CompressedCells& compressed = *cells.compressed;
  try {
    if (!compressed.watched) watchCells(compressed, extent, grid);
  } catch (const std::bad_alloc&) {
    // Told with the tags, as the strips' own memory is.
    compressed.shares.back().outcome = CompressedCells::Outcome::MemoryShort;
    compressed.claims.stopped = true;
  }
  if (compressed.watched) {
    giveCells(compressed);
  } else {
    const std::lock_guard<std::mutex> lock(compressed.mutex);
    compressed.cellsGiven = true;
  }
  compressed.wake.notify_all();
}

BandWatch* watchGeoTiffStrips(const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells) {
  // A grid the pass will refuse has no strips to watch: the pass tells it.
  if (extent.rowCount < 1 || extent.colCount < 1 || extent.rowCount > maxGridSide || extent.colCount > maxGridSide)
    return nullptr;
  startGeoTiffHelper(cells);
  if (cells.startShort || cells.compressed->threads.empty()) return nullptr;
  try {
    watchCells(*cells.compressed, extent, grid);
  } catch (const std::bad_alloc&) {
    return nullptr;  // set again, and judged, once the grid is complete
  }
  return &cells.compressed->watch;
}

GridCorner gridCorner(const ExtentSummary& extent) {
  // The extents come back from the point list's 9-decimal texts of the
  // passes' own coordinates, within about 2e-8 degrees of the mesh: far less
  // than half a cell, so the nearest whole number of cells is the mesh's own.
  // The quotients are the doubles nearest the exact ones.
  const long double westCells = std::nearbyint(static_cast<long double>(extent.extLonMin) * 1600);
  const long double northCells = std::nearbyint(static_cast<long double>(extent.extLatMax) * 2400);
  return cornerOfCells(static_cast<int64_t>(westCells), static_cast<int64_t>(northCells));
}

GridCorner cornerOfCells(int64_t westCells, int64_t northCells) {
  return {static_cast<double>(westCells) / 1600, static_cast<double>(northCells) / 2400};
}

void writeGeoTiff(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells) {
  using Outcome = CompressedCells::Outcome;
  TiffTarget target;
  target.name = std::string(outputName) + std::string(passtext::geoTiffSuffix);
  beginStep(loc::createGeoTiff);
  TiffFile file;
  // Provisional: every way out before it is complete removes it, so that no
  // half file is left for a GIS tool to open.
  ProvisionalFile held;
  file.fd = hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {},
                    [&] { return createProvisionalFile(target.name, target.opened, held); });

  beginStep(loc::geoTiffTags);
  // The file's own libtiff calls wait for the compression to end: keys made
  // here make the GeoTIFF tags known to libtiff while no other TIFF is open.
  CompressedCells& compressed = awaitCells(cells, extent, grid);
  geoKeyTags(target);
  file.tiff = openTiff(file.fd, "w", target);
  const TiffLayout layout = layoutOf(extent);
  setTags(file.tiff, layout, target);
  const CompressedCells::Share* failed = firstFailure(compressed);
  if (failed && failed->outcome == Outcome::NoOptions) errorStop(ErrorCode::OutOfMemory, target.name);
  if (failed && failed->outcome == Outcome::MemoryShort) throw std::bad_alloc();

  // The strips as the codec made them, each at the row that completes it. A
  // strip compressed early can fail before those in front of it are made:
  // the failure is told at the first strip that is not there.
  const uint32_t rowsPerStrip = stripRows(extent);
  uint32_t stripRow = 0, stripNumber = 0;
  for (int16_t gridRow = extent.rowCount; gridRow >= 1; --gridRow) {
    beginStep(loc::writeGeoTiffRow);
    if (++stripRow == rowsPerStrip || gridRow == 1) {
      if (failed && (stripNumber == failed->failedStrip || !compressed.strips[stripNumber].made)) {
        target.failure = failed->failure;
        raiseTiffError(target);
      }
      clearTiffCondition();
      const CompressedCells::Place& place = compressed.strips[stripNumber];
      const auto bytes = static_cast<tmsize_t>(place.count);
      const unsigned char* from = compressed.shares[place.share].file.bytes.data() + place.offset;
      checkTiff(libtiff().writeRawStrip(file.tiff, stripNumber++, const_cast<unsigned char*>(from), bytes) == bytes,
                target);
      stripRow = 0;
    }
  }

  beginStep(loc::closeGeoTiff);
  clearTiffCondition();
  checkTiff(libtiff().writeDirectory(file.tiff), target);
  file.release();
  checkWrittenFile(file.fd, extent, layout, target, compressed);
  dropCells(cells);
  file.close(target);
  // A signal that came while it was written ends the run before it is kept.
  takeInEventsNow();
  keepProvisional(held);
}

void writeGeoTiff(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid) {
  GeoTiffCells cells;
  writeGeoTiff(outputName, extent, grid, cells);
}

void prepareGeoTiff() {
  libtiff();
  TiffTarget keys;
  geoKeyTags(keys);
}

void prepareGeoTiffBeside() {
  static bool stopsHelper = false;
  if (!stopsHelper) addEndAction(stopGeoKeyHelper);
  stopsHelper = true;
  // The helper's start waits for its program to be loaded: not on the run's thread.
  preloadTiffLibraries([] {
    startGeoKeyHelper();
    return !geoKeyHelperStarted();
  });
}

}  // namespace mesh
