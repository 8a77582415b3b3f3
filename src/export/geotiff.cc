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
#include "export/geo_keys.h"
#include "export/tiff_common.h"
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
  return TIFFReadEncodedStrip(tiff, strip, check.found.data(), bytes) == bytes &&
         std::memcmp(check.found.data(), check.meant.data(), static_cast<size_t>(bytes)) == 0 &&
         !reading.failure.failed && file.error == 0;
}

/// The later strips of the file, read back through a TIFF of their own on a
/// thread of its own while the earlier ones are read on the run's.
struct LaterStrips {
  enum class Outcome { AsMeant, Refused, NoOptions, MemoryShort };
  TiffTarget reading;
  ReadBack file;
  Outcome outcome = Outcome::Refused;
  std::thread thread;
  LaterStrips() = default;
  LaterStrips(const LaterStrips&) = delete;
  LaterStrips& operator=(const LaterStrips&) = delete;
  ~LaterStrips() {
    if (thread.joinable()) thread.join();
  }
};

void checkLaterStrips(LaterStrips& later, const ExtentSummary& extent, ElevationGrid grid, uint32_t first) {
  using Outcome = LaterStrips::Outcome;
  try {
    std::optional<TiffOpenOptions> options;
    try {
      options.emplace(tiffOpenOptions(later.reading));
    } catch (const RunError&) {
      later.outcome = Outcome::NoOptions;
      return;
    }
    const ReadBackTiff tiff = openReadBack(later.reading, later.file, *options);
    if (!tiff || later.reading.failure.failed || later.file.error != 0) return;
    StripCheck check = stripCheck(extent, grid);
    for (uint32_t strip = first, end = stripCount(extent); strip < end; ++strip)
      if (!stripAsMeant(tiff.get(), strip, check, later.reading, later.file)) return;
    later.outcome = Outcome::AsMeant;
  } catch (const std::bad_alloc&) {
    later.outcome = Outcome::MemoryShort;
  }
}

/// Reads the file back and holds every strip's cells, bit for bit, and the
/// tags and keys against what was meant; a write fault of the file when
/// anything differs or cannot be read. The later half of the strips is read
/// on a thread of its own; what it finds is told as if read in its turn.
void checkWrittenFile(int fd, const ExtentSummary& extent, ElevationGrid grid, const TiffLayout& layout,
                      TiffTarget& target) {
  beginStep(loc::checkGeoTiff);
  TiffTarget reading{target.name, target.opened, {}};
  const TiffOpenOptions options = tiffOpenOptions(reading);
  ReadBack file{fd};
  const ReadBackTiff tiff = openReadBack(reading, file, options);
  const auto unreadable = [&] { refuseReadBack(reading, file); };
  if (!tiff || !sameTags(tiff.get(), layout) || reading.failure.failed || file.error != 0) unreadable();

  const uint32_t strips = stripCount(extent);
  if (TIFFNumberOfStrips(tiff.get()) != strips) unreadable();
  StripCheck check = stripCheck(extent, grid);
  const uint32_t laterFirst = strips - strips / 2;
  LaterStrips later;
  later.reading = {target.name, target.opened, {}};
  later.file.fd = fd;
  if (laterFirst < strips) {
    try {
      later.thread = startQuietThread([&] { checkLaterStrips(later, extent, grid, laterFirst); });
    } catch (const std::system_error&) {
      checkLaterStrips(later, extent, grid, laterFirst);  // no thread to be had: in its turn
    }
  } else {
    later.outcome = LaterStrips::Outcome::AsMeant;
  }
  for (uint32_t strip = 0; strip < strips; ++strip) {
    beginStep(loc::checkGeoTiff);
    if (strip < laterFirst && !stripAsMeant(tiff.get(), strip, check, reading, file)) unreadable();
  }
  if (later.thread.joinable()) later.thread.join();
  switch (later.outcome) {
    case LaterStrips::Outcome::AsMeant: break;
    case LaterStrips::Outcome::Refused: refuseReadBack(later.reading, later.file);
    case LaterStrips::Outcome::NoOptions: errorStop(ErrorCode::OutOfMemory, target.name);
    case LaterStrips::Outcome::MemoryShort: throw std::bad_alloc();
  }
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

}  // namespace

/// What the compressing thread hands over: everything but `done` and
/// `abandoned` is its own until `done` is set, under the mutex.
struct CompressedCells {
  enum class Outcome {
    Compressed,
    TiffFailed,   ///< libtiff failed at `failedStrip`, with `failure`
    NoOptions,    ///< libtiff's options could not be allocated
    MemoryShort,  ///< the strip's buffer could not be allocated
  };
  ExtentSummary extent;
  ElevationGrid grid;
  MemoryTiff file;
  struct Place {
    uint64_t offset, count;
  };
  std::vector<Place> strips;
  Outcome outcome = Outcome::Compressed;
  uint32_t failedStrip = kNoStrip;
  TiffFailure failure;

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> abandoned{false};
  std::thread thread;
};

namespace {

/// Every strip of the cells, through libtiff's codec into the TIFF in memory,
/// until one fails or the run no longer wants them.
void compressStrips(CompressedCells& cells) {
  using Outcome = CompressedCells::Outcome;
  const ExtentSummary& extent = cells.extent;
  TiffTarget target;  // only its failure serves
  const auto fail = [&](uint32_t strip) {
    cells.outcome = Outcome::TiffFailed;
    cells.failedStrip = strip;
    cells.failure = target.failure;
  };
  std::optional<TiffOpenOptions> options;
  try {
    options.emplace(tiffOpenOptions(target));
  } catch (const RunError&) {
    cells.outcome = Outcome::NoOptions;
    return;
  }
  clearTiffCondition();
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpenExt("cells", "w", &cells.file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
                        memoryMap, memoryUnmap, options->get()),
      TIFFCleanup);
  if (!tiff) return fail(0);
  try {
    setNumberTags(tiff.get(), layoutOf(extent).numbers, target);
  } catch (const RunError&) {
    return fail(0);
  }

  const auto columns = static_cast<size_t>(extent.colCount);
  const uint32_t rowsPerStrip = stripRows(extent);
  const auto rows = static_cast<uint32_t>(extent.rowCount);
  const uint32_t count = (rows + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<float> strip;
  try {
    strip.resize(rowsPerStrip * columns);
    cells.strips.reserve(count);
    cells.file.bytes.reserve(rows * columns * sizeof(float) / 2);
  } catch (const std::bad_alloc&) {
    cells.outcome = Outcome::MemoryShort;
    return;
  }
  for (uint32_t number = 0; number < count; ++number) {
    if (cells.abandoned.load(std::memory_order_relaxed)) return;
    const uint32_t first = number * rowsPerStrip, stripRowCount = std::min(rowsPerStrip, rows - first);
    for (uint32_t row = 0; row < stripRowCount; ++row)
      fillRow(cells.grid, extent, static_cast<int16_t>(extent.rowCount - first - row), strip.data() + row * columns);
    clearTiffCondition();
    const auto bytes = static_cast<tmsize_t>(stripRowCount * columns * sizeof(float));
    if (TIFFWriteEncodedStrip(tiff.get(), number, strip.data(), bytes) != bytes || target.failure.failed)
      return fail(number);
    cells.strips.push_back({TIFFGetStrileOffset(tiff.get(), number), TIFFGetStrileByteCount(tiff.get(), number)});
  }
}

std::unique_ptr<CompressedCells> newCompressedCells(const ExtentSummary& extent, ElevationGrid grid) {
  auto cells = std::make_unique<CompressedCells>();
  cells->extent = extent;
  cells->grid = grid;
  return cells;
}

void compressAndHandOver(CompressedCells& cells) {
  try {
    compressStrips(cells);
  } catch (const std::bad_alloc&) {
    cells.outcome = CompressedCells::Outcome::MemoryShort;
  }
  const std::lock_guard<std::mutex> lock(cells.mutex);
  cells.done = true;
  cells.finished.notify_all();
}

/// Stops the compression, when it still runs, and frees the strips.
void dropCells(GeoTiffCells& cells) {
  if (cells.compressed && cells.compressed->thread.joinable()) {
    cells.compressed->abandoned = true;
    cells.compressed->thread.join();
  }
  cells.compressed.reset();
}

/// The strips once compressed; compressed here when no thread was started. A
/// signal that comes meanwhile ends the run as at any step.
CompressedCells& awaitCells(GeoTiffCells& cells, const ExtentSummary& extent, ElevationGrid grid) {
  if (!cells.compressed) {
    cells.compressed = newCompressedCells(extent, grid);
    compressAndHandOver(*cells.compressed);
  }
  CompressedCells& compressed = *cells.compressed;
  std::unique_lock<std::mutex> lock(compressed.mutex);
  while (!compressed.finished.wait_for(lock, std::chrono::milliseconds(5), [&] { return compressed.done; })) {
    lock.unlock();
    takeInPendingSignals();
    lock.lock();
  }
  return compressed;
}

}  // namespace

GeoTiffCells::GeoTiffCells() = default;

GeoTiffCells::~GeoTiffCells() { dropCells(*this); }

void compressGeoTiffCells(const ExtentSummary& extent, ElevationGrid grid, GeoTiffCells& cells) {
  cells.compressed = newCompressedCells(extent, grid);
  CompressedCells& compressed = *cells.compressed;
  try {
    compressed.thread = startQuietThread([&compressed] { compressAndHandOver(compressed); });
  } catch (const std::system_error&) {
    // No thread to be had: the strips are compressed in their place.
    compressAndHandOver(compressed);
  }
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
  // libtiff is used by one thread at a time: the file's own calls wait for
  // the compression to end.
  const CompressedCells& compressed = awaitCells(cells, extent, grid);
  file.tiff = openTiff(file.fd, "w", target);
  const TiffLayout layout = layoutOf(extent);
  setTags(file.tiff, layout, target);
  if (compressed.outcome == Outcome::NoOptions) errorStop(ErrorCode::OutOfMemory, target.name);
  if (compressed.outcome == Outcome::MemoryShort) throw std::bad_alloc();

  // The strips as the codec made them, each at the row that completes it.
  const uint32_t rowsPerStrip = stripRows(extent);
  uint32_t stripRow = 0, stripNumber = 0;
  for (int16_t gridRow = extent.rowCount; gridRow >= 1; --gridRow) {
    beginStep(loc::writeGeoTiffRow);
    if (++stripRow == rowsPerStrip || gridRow == 1) {
      if (stripNumber == compressed.failedStrip) {
        target.failure = compressed.failure;
        raiseTiffError(target);
      }
      clearTiffCondition();
      const CompressedCells::Place& place = compressed.strips[stripNumber];
      const auto bytes = static_cast<tmsize_t>(place.count);
      checkTiff(TIFFWriteRawStrip(file.tiff, stripNumber++,
                                  const_cast<unsigned char*>(compressed.file.bytes.data() + place.offset), bytes) == bytes,
                target);
      stripRow = 0;
    }
  }
  dropCells(cells);  // in the file now: their memory serves the reading back

  beginStep(loc::closeGeoTiff);
  clearTiffCondition();
  checkTiff(TIFFWriteDirectory(file.tiff), target);
  file.release();
  checkWrittenFile(file.fd, extent, grid, layout, target);
  file.close(target);
  // A signal that came while it was written ends the run before it is kept.
  takeInEventsNow();
  keepProvisional(held);
}

void writeGeoTiff(std::string_view outputName, const ExtentSummary& extent, ElevationGrid grid) {
  GeoTiffCells cells;
  writeGeoTiff(outputName, extent, grid, cells);
}

void prepareGeoTiff() { geoKeyCalls(); }

void prepareGeoTiffBeside() { preloadGeoKeys(); }

}  // namespace mesh
