// The GeoTIFF of a finished grid. libtiff writes the file on a descriptor
// that the files layer created new, so the file is never one that was there
// before, and provisional, so that it exists only once complete; libgeotiff
// writes the keys of the coordinate system. Before the file is kept it is read
// back through libtiff from the file itself: every cell's bits, the tags and
// the keys must be what was meant, since libtiff does not report every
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
    row[column - 1] = cellAssigned(grid, gridRow, column) ? grid.cells[cellIndex(gridRow, column)] : kGeoTiffNoData;
}

/// Whether the tags and keys read back are those `layout` meant.
bool sameTags(TIFF* tiff, const TiffLayout& layout) {
  return sameNumberTags(tiff, layout.numbers) && sameGeoreferencing(tiff, layout.where);
}

/// The strips of the file read back and what they are meant to hold.
struct StripCheck {
  const ExtentSummary& extent;
  ElevationGrid grid;
  uint32_t rowsPerStrip;
  std::vector<float> meant, found;
};

StripCheck stripCheck(const ExtentSummary& extent, ElevationGrid grid) {
  const uint32_t rowsPerStrip = stripRows(extent);
  const size_t cells = rowsPerStrip * static_cast<size_t>(extent.colCount);
  return {extent, grid, rowsPerStrip, std::vector<float>(cells), std::vector<float>(cells)};
}

uint32_t stripCount(const ExtentSummary& extent) {
  const uint32_t rowsPerStrip = stripRows(extent);
  return (static_cast<uint32_t>(extent.rowCount) + rowsPerStrip - 1) / rowsPerStrip;
}

/// Whether strip `strip`, read back, holds its cells bit for bit.
bool stripAsMeant(TIFF* tiff, uint32_t strip, StripCheck& check, const TiffTarget& reading, const ReadBack& file) {
  const auto columns = static_cast<size_t>(check.extent.colCount);
  const auto rows = static_cast<uint32_t>(check.extent.rowCount);
  const uint32_t first = strip * check.rowsPerStrip, count = std::min(check.rowsPerStrip, rows - first);
  for (uint32_t row = 0; row < count; ++row)
    fillRow(check.grid, check.extent, static_cast<int16_t>(check.extent.rowCount - first - row),
            check.meant.data() + row * columns);
  const auto bytes = static_cast<tmsize_t>(count * columns * sizeof(float));
  return libtiff().readEncodedStrip(tiff, strip, check.found.data(), bytes) == bytes &&
         std::memcmp(check.found.data(), check.meant.data(), static_cast<size_t>(bytes)) == 0 &&
         !reading.failure.failed && file.error == 0;
}

/// A TIFF in memory, where the strips are compressed: libtiff's own codec
/// with the file's own tags gives the very bytes it would write in the file.
struct MemoryTiff {
  std::vector<unsigned char> bytes;
  uint64_t offset = 0;
};

tmsize_t memoryWrite(thandle_t handle, void* from, tmsize_t count) {
  auto& file = *static_cast<MemoryTiff*>(handle);
  const auto end = file.offset + static_cast<uint64_t>(count);
  try {
    if (end > file.bytes.size()) file.bytes.resize(end);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(file.bytes.data() + file.offset, from, static_cast<size_t>(count));
  file.offset = end;
  return count;
}
tmsize_t memoryRead(thandle_t handle, void* into, tmsize_t count) {
  auto& file = *static_cast<MemoryTiff*>(handle);
  const uint64_t left = file.offset < file.bytes.size() ? file.bytes.size() - file.offset : 0;
  const auto got = std::min<uint64_t>(left, static_cast<uint64_t>(count));
  std::memcpy(into, file.bytes.data() + file.offset, got);
  file.offset += got;
  return static_cast<tmsize_t>(got);
}
toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
  auto& file = *static_cast<MemoryTiff*>(handle);
  switch (whence) {
    case SEEK_SET: file.offset = offset; break;
    case SEEK_CUR: file.offset += offset; break;
    case SEEK_END: file.offset = file.bytes.size() + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return file.offset;
}
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryTiff*>(handle)->bytes.size(); }
int memoryMap(thandle_t, void**, toff_t*) { return 0; }
void memoryUnmap(thandle_t, void*, toff_t) {}

constexpr uint32_t kNoStrip = std::numeric_limits<uint32_t>::max();

/// Strips shared out among the run's thread and the helper, compressed or
/// read back: each thread claims the next strip nobody has claimed, so that
/// none waits for another that comes late.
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

/// The strips of the file read back by the run's thread and the helper, each
/// through a TIFF of its own; a reader that meets a strip not as meant stops
/// the claims.
struct StripReading {
  const ExtentSummary& extent;
  ElevationGrid grid;
  StripClaims claims;
};

/// The helper's part of the reading back; what it met is the run's to tell.
struct HelperReading {
  enum class Outcome { AsMeant, Refused, NoOptions, MemoryShort };
  StripReading& shared;
  TiffTarget reading;
  ReadBack file;
  Outcome outcome = Outcome::AsMeant;
};

void readClaimedStrips(HelperReading& helper) {
  using Outcome = HelperReading::Outcome;
  StripReading& shared = helper.shared;
  const auto stop = [&](Outcome outcome) {
    helper.outcome = outcome;
    shared.claims.stopped = true;
  };
  try {
    std::optional<TiffOpenOptions> options;
    try {
      options.emplace(tiffOpenOptions(helper.reading));
    } catch (const RunError&) {
      return stop(Outcome::NoOptions);
    }
    const ReadBackTiff tiff = openReadBack(helper.reading, helper.file, *options);
    if (!tiff || helper.reading.failure.failed || helper.file.error != 0) return stop(Outcome::Refused);
    StripCheck check = stripCheck(shared.extent, shared.grid);
    uint32_t strip = 0;
    while (claimStrip(shared.claims, strip))
      if (!stripAsMeant(tiff.get(), strip, check, helper.reading, helper.file)) return stop(Outcome::Refused);
  } catch (const std::bad_alloc&) {
    stop(Outcome::MemoryShort);
  }
}

}  // namespace

/// The GeoTIFF's helper threads and what they share with the run's. Started
/// before the grid is complete, so that their start costs the run nothing,
/// they compress strips from the moment the grid is complete, the run's
/// thread joining in when it comes for them; then they read strips of the
/// file back beside the run's thread. Each thread claims the next strip
/// nobody has claimed, into a TIFF in memory of its own. Fields a thread
/// fills are its own until it hands them over under the mutex.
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
  /// Where a strip's bytes are: in the file of share `share`.
  struct Place {
    size_t share;
    uint64_t offset, count;
  };
  ExtentSummary extent;
  ElevationGrid grid;
  std::vector<Place> strips;  ///< each set by the thread that claimed it
  std::vector<Share> shares;  ///< the helpers', then the run's thread's
  /// Stopped when a strip failed or the run no longer wants them, so every
  /// strip before a failed one is compressed.
  StripClaims claims;

  std::mutex mutex;
  std::condition_variable wake, finished;
  bool cellsGiven = false;  ///< the grid is complete: compress
  size_t compressing = 0;   ///< helpers not yet done with the strips
  /// The file is written: one reading for each helper, to read back.
  std::vector<HelperReading>* readings = nullptr;
  size_t reading = 0;     ///< helpers not yet done with the reading
  bool closing = false;   ///< the helpers are no longer wanted
  std::vector<std::thread> threads;
};

namespace {

/// The helper threads. The run's thread joins them when it comes for the
/// strips, so a machine of two processors does no worse than with one
/// helper. Each more helper took some 0.4 MiB (its codec's state) for a few
/// percent of the run's time.
constexpr size_t kGeoTiffHelpers = 1;

/// Strips claimed one by one, through libtiff's codec into the share's TIFF in
/// memory, until none is left, one fails or the run no longer wants them;
/// `between` comes before each claim.
template <typename Between>
void compressStrips(CompressedCells& cells, CompressedCells::Share& share, size_t shareNumber, Between between) {
  using Outcome = CompressedCells::Outcome;
  const ExtentSummary& extent = cells.extent;
  const auto claimable = [&] {
    between();
    return stripsLeft(cells.claims);
  };
  if (!claimable()) return;  // nothing left for this one
  TiffTarget target;  // only its failure serves
  const auto fail = [&](uint32_t strip) {
    share.outcome = Outcome::TiffFailed;
    share.failedStrip = strip;
    share.failure = target.failure;
    cells.claims.stopped = true;
  };
  std::optional<TiffOpenOptions> options;
  try {
    options.emplace(tiffOpenOptions(target));
  } catch (const RunError&) {
    share.outcome = Outcome::NoOptions;
    cells.claims.stopped = true;
    return;
  }
  clearTiffCondition();
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      libtiff().clientOpenExt("cells", "w", &share.file, memoryRead, memoryWrite, memorySeek, memoryClose,
                              memorySize, memoryMap, memoryUnmap, options->get()),
      libtiff().cleanup);
  if (!tiff) return fail(0);
  try {
    setNumberTags(tiff.get(), layoutOf(extent).numbers, target);
  } catch (const RunError&) {
    return fail(0);
  }

  const auto columns = static_cast<size_t>(extent.colCount);
  const uint32_t rowsPerStrip = stripRows(extent);
  const auto rows = static_cast<uint32_t>(extent.rowCount);
  std::vector<float> strip;
  try {
    strip.resize(rowsPerStrip * columns);
    share.file.bytes.reserve(rows * columns * sizeof(float) / 2);
  } catch (const std::bad_alloc&) {
    share.outcome = Outcome::MemoryShort;
    cells.claims.stopped = true;
    return;
  }
  uint32_t number = 0;
  while (claimable() && claimStrip(cells.claims, number)) {
    const uint32_t first = number * rowsPerStrip, stripRowCount = std::min(rowsPerStrip, rows - first);
    for (uint32_t row = 0; row < stripRowCount; ++row)
      fillRow(cells.grid, extent, static_cast<int16_t>(extent.rowCount - first - row), strip.data() + row * columns);
    clearTiffCondition();
    const auto bytes = static_cast<tmsize_t>(stripRowCount * columns * sizeof(float));
    if (libtiff().writeEncodedStrip(tiff.get(), number, strip.data(), bytes) != bytes || target.failure.failed)
      return fail(number);
    cells.strips[number] = {shareNumber, libtiff().getStrileOffset(tiff.get(), number),
                            libtiff().getStrileByteCount(tiff.get(), number)};
  }
}

template <typename Between>
void compressShare(CompressedCells& cells, size_t shareNumber, Between between) {
  CompressedCells::Share& share = cells.shares[shareNumber];
  try {
    compressStrips(cells, share, shareNumber, between);
  } catch (const std::bad_alloc&) {
    share.outcome = CompressedCells::Outcome::MemoryShort;
    cells.claims.stopped = true;
  }
}

/// Helper `helper`'s work, each part once the run's thread hands it over.
void helperWork(CompressedCells& cells, size_t helper) {
  std::unique_lock<std::mutex> lock(cells.mutex);
  cells.wake.wait(lock, [&] { return cells.cellsGiven || cells.closing; });
  if (!cells.closing) {
    lock.unlock();
    compressShare(cells, helper, [] {});
    lock.lock();
  }
  if (--cells.compressing == 0) cells.finished.notify_all();
  cells.wake.wait(lock, [&] { return cells.readings || cells.closing; });
  if (!cells.closing) {
    lock.unlock();
    readClaimedStrips((*cells.readings)[helper]);
    lock.lock();
    if (--cells.reading == 0) cells.finished.notify_all();
  }
}

/// Sets `cells`' grid, for the helper (if any) to begin once told.
void giveCells(CompressedCells& cells, const ExtentSummary& extent, ElevationGrid grid) {
  cells.strips.resize(stripCount(extent));
  cells.extent = extent;
  cells.grid = grid;
  cells.claims.total = stripCount(extent);
}

/// Stops the helper, however far it is, and frees the strips.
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
  compressShare(compressed, compressed.shares.size() - 1, [] { takeInPendingSignals(); });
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

/// The compressed strips' memory given back once they are in the file.
void freeStrips(CompressedCells& cells) {
  for (CompressedCells::Share& share : cells.shares) std::vector<unsigned char>().swap(share.file.bytes);
  std::vector<CompressedCells::Place>().swap(cells.strips);
}

/// The helpers' reading back, handed to them and awaited however the run's
/// own reading ends; without helpers the run's thread reads every strip.
struct LentReadings {
  CompressedCells& cells;
  std::vector<HelperReading> readings;
  LentReadings(CompressedCells& helped, StripReading& shared, const TiffTarget& target, int fd) : cells(helped) {
    readings.reserve(cells.threads.size());
    for (size_t helper = 0; helper < cells.threads.size(); ++helper)
      readings.push_back({shared, {target.name, target.opened, {}}, {fd}, HelperReading::Outcome::AsMeant});
    {
      const std::lock_guard<std::mutex> lock(cells.mutex);
      cells.reading = readings.size();
      cells.readings = &readings;
    }
    cells.wake.notify_all();
  }
  LentReadings(const LentReadings&) = delete;
  LentReadings& operator=(const LentReadings&) = delete;
  void await() {
    std::unique_lock<std::mutex> lock(cells.mutex);
    cells.finished.wait(lock, [&] { return cells.reading == 0; });
  }
  ~LentReadings() {
    if (!readings.empty()) readings.front().shared.claims.stopped = true;
    await();
  }
};

/// Reads the file back and holds every strip's cells, bit for bit, and the
/// tags and keys against what was meant; a write fault of the file when
/// anything differs or cannot be read. The helper reads strips beside the
/// run's thread; what it met is told once the run's thread has read its own.
void checkWrittenFile(int fd, const ExtentSummary& extent, ElevationGrid grid, const TiffLayout& layout,
                      TiffTarget& target, CompressedCells& cells) {
  beginStep(loc::checkGeoTiff);
  TiffTarget reading{target.name, target.opened, {}};
  const TiffOpenOptions options = tiffOpenOptions(reading);
  ReadBack file{fd};
  const ReadBackTiff tiff = openReadBack(reading, file, options);
  const auto unreadable = [&] { refuseReadBack(reading, file); };
  if (!tiff || !sameTags(tiff.get(), layout) || reading.failure.failed || file.error != 0) unreadable();

  const uint32_t strips = stripCount(extent);
  if (libtiff().numberOfStrips(tiff.get()) != strips) unreadable();
  StripCheck check = stripCheck(extent, grid);
  StripReading shared{extent, grid, {strips}};
  LentReadings lent(cells, shared, target, fd);
  // A step for each strip, whoever reads it; every strip is claimed by then.
  for (uint32_t step = 0; step < strips; ++step) {
    beginStep(loc::checkGeoTiff);
    uint32_t strip = 0;
    if (claimStrip(shared.claims, strip) && !stripAsMeant(tiff.get(), strip, check, reading, file)) unreadable();
  }
  lent.await();
  for (HelperReading& helper : lent.readings) {
    switch (helper.outcome) {
      case HelperReading::Outcome::AsMeant: break;
      case HelperReading::Outcome::Refused: refuseReadBack(helper.reading, helper.file);
      case HelperReading::Outcome::NoOptions: errorStop(ErrorCode::OutOfMemory, target.name);
      case HelperReading::Outcome::MemoryShort: throw std::bad_alloc();
    }
  }
}

}  // namespace

GeoTiffCells::GeoTiffCells() = default;

GeoTiffCells::~GeoTiffCells() { dropCells(*this); }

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

void compressGeoTiffCells(const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells) {
  // Bound here, on the run's thread, before the helpers use them: a library
  // still loading beside the run is waited for, and one that cannot be
  // loaded is told as the check of the outputs tells it.
  tiffLibraries();
  startGeoTiffHelper(cells);
  if (cells.startShort) throw std::bad_alloc();
  CompressedCells& compressed = *cells.compressed;
  try {
    giveCells(compressed, extent, grid);
  } catch (const std::bad_alloc&) {
    // Told with the tags, as the strips' own memory is.
    compressed.shares.back().outcome = CompressedCells::Outcome::MemoryShort;
    compressed.claims.stopped = true;
  }
  {
    const std::lock_guard<std::mutex> lock(compressed.mutex);
    compressed.cellsGiven = true;
  }
  compressed.wake.notify_all();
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
  // The file's own libtiff calls wait for the compression to end: the
  // GeoTIFF tags are made known to libtiff while no other TIFF is open.
  CompressedCells& compressed = awaitCells(cells, extent, grid);
  file.tiff = openTiff(file.fd, "w", target);
  const TiffLayout layout = layoutOf(extent);
  setTags(file.tiff, layout, target);
  const CompressedCells::Share* failed = firstFailure(compressed);
  if (failed && failed->outcome == Outcome::NoOptions) errorStop(ErrorCode::OutOfMemory, target.name);
  if (failed && failed->outcome == Outcome::MemoryShort) throw std::bad_alloc();

  // The strips as the codec made them, each at the row that completes it.
  const uint32_t rowsPerStrip = stripRows(extent);
  uint32_t stripRow = 0, stripNumber = 0;
  for (int16_t gridRow = extent.rowCount; gridRow >= 1; --gridRow) {
    beginStep(loc::writeGeoTiffRow);
    if (++stripRow == rowsPerStrip || gridRow == 1) {
      if (failed && stripNumber == failed->failedStrip) {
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
  freeStrips(compressed);  // in the file now: their memory serves the reading back

  beginStep(loc::closeGeoTiff);
  clearTiffCondition();
  checkTiff(libtiff().writeDirectory(file.tiff), target);
  file.release();
  checkWrittenFile(file.fd, extent, grid, layout, target, compressed);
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

void prepareGeoTiff() { tiffLibraries(); }

void prepareGeoTiffBeside() { preloadGeoKeys(); }

}  // namespace mesh
