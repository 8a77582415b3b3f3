// The mosaic of an area. Its cells come from the medium's records through the
// same reading as a window's (passes/sheet_records.h): the sheets that cover
// a row of cells are open together, one record each at a time, so that only
// a strip of one tile's height is held at each level. The tiles of every
// level go, compressed by libtiff, to unnamed scratch TIFFs as the rows come;
// at the end the file is laid out as a cloud-optimized GeoTIFF is: every
// directory first (their tile arrays deferred), then the tiles copied as they
// are, the smallest overview's first and the full resolution's last. Before
// it is kept, the file is read back from the file itself: every level's tags,
// and every tile decoded and held against a digest of the cells it was meant
// to hold, taken as the tile was formed (the cells themselves are gone by
// then). libtiff does not report every failure: a tile row its predictor
// could not get memory for is written raw, and decodes to garbage.
#include "export/mosaic.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "console/console.h"
#include "export/geotiff.h"
#include "export/tiff_common.h"
#include "export/tiff_libraries.h"
#include "files/channels.h"
#include "files/new_files.h"
#include "passes/locations.h"
#include "passes/pass_channels.h"
#include "passes/pass_texts.h"
#include "passes/passes.h"
#include "passes/sheet_records.h"
#include "passes/text_memo.h"
#include "numbers/masks.h"

namespace mesh {
namespace {

constexpr uint32_t kTile = kMosaicTile;
/// An edge of the box within this share of a cell of a point counts as on
/// it, so that an edge typed as the point's decimal degrees includes it.
constexpr long double kEdgeTolerance = 1e-6L;
/// A classic TIFF addresses 4 GiB; beyond what the uncompressed levels could
/// take, BigTIFF.
constexpr uint64_t kClassicLimit = uint64_t{4000} << 20;

/// Cells are counted from 0 degrees: X eastward in 2.25" steps, Y northward
/// in 1.5" steps; a point stands at the upper-left corner of its cell.
struct CellRange {
  int64_t west = 0;
  int64_t east = -1;  ///< inclusive
  int64_t south = 0;
  int64_t north = -1;  ///< inclusive
  bool empty() const { return west > east || south > north; }
  int64_t columns() const { return east - west + 1; }
  int64_t rows() const { return north - south + 1; }
};
CellRange intersection(const CellRange& a, const CellRange& b) {
  return {std::max(a.west, b.west), std::min(a.east, b.east), std::max(a.south, b.south),
          std::min(a.north, b.north)};
}

/// A sheet the catalogue lists, where its points lie.
struct ListedSheet {
  std::string path;
  SheetBounds bounds;
  CellRange cells;
  size_t order = 0;  ///< in the catalogue: a later record's point overwrites an earlier one's, as in a window
};

/// The cell of a position: its points lie within about 1e-8 degrees of the
/// mesh, far less than half a cell.
int64_t cellOf(double degrees, int perDegree) {
  return static_cast<int64_t>(std::nearbyint(static_cast<long double>(degrees) * perDegree));
}

std::vector<ListedSheet> readCatalogue(const RunSetup& setup) {
  beginStep(loc::mosaicCatalogue);
  openCatalogue(mosaicCatalogueChannel, setup);
  std::vector<ListedSheet> sheets;
  for (;;) {
    beginStep(loc::mosaicRecord);
    if (atEndOfFile(mosaicCatalogueChannel)) break;
    const CatalogueRecord record = readCatalogueRecord(mosaicCatalogueChannel);
    ListedSheet sheet;
    sheet.bounds = sheetBounds(record.meshCode);
    sheet.cells.west = cellOf(sheet.bounds.sheetLonWest, 1600);
    sheet.cells.east = sheet.cells.west + kSheetSide - 1;
    sheet.cells.north = cellOf(sheet.bounds.sheetLatNorth, 2400);
    sheet.cells.south = sheet.cells.north - kSheetSide + 1;
    sheet.path = sheetPathOf(setup, record.meshCode);
    sheet.order = sheets.size();
    sheets.push_back(std::move(sheet));
  }
  closeChannels({mosaicCatalogueChannel});
  return sheets;
}

/// The cells the mosaic covers: every listed sheet's, cut by the box.
CellRange areaOf(const std::vector<ListedSheet>& sheets, const MosaicSetup& setup) {
  CellRange medium{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
  for (const ListedSheet& sheet : sheets) {
    medium.west = std::min(medium.west, sheet.cells.west);
    medium.east = std::max(medium.east, sheet.cells.east);
    medium.south = std::min(medium.south, sheet.cells.south);
    medium.north = std::max(medium.north, sheet.cells.north);
  }
  if (sheets.empty() || !setup.boxed) return medium;
  const MosaicBox& box = setup.box;
  auto from = [](double degrees, int perDegree) {
    return static_cast<int64_t>(std::ceil(static_cast<long double>(degrees) * perDegree - kEdgeTolerance));
  };
  auto to = [](double degrees, int perDegree) {
    return static_cast<int64_t>(std::floor(static_cast<long double>(degrees) * perDegree + kEdgeTolerance));
  };
  const CellRange boxed{from(box.west, 1600), to(box.east, 1600), from(box.south, 2400), to(box.north, 2400)};
  return intersection(medium, boxed);
}

/// A digest of a tile's cells over their exact bits, for the reading back:
/// xxHash64's rounds on four lanes of 64-bit words, then its avalanche. Two
/// tiles that differ anywhere get the same digest only by a chance of about
/// 2^-64; it takes far less time than compressing the tile.
uint64_t digestOf(const std::vector<float>& cells) {
  constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  constexpr size_t kLanes = 4;
  static_assert(kTile * kTile * sizeof(float) % (kLanes * sizeof(uint64_t)) == 0);
  uint64_t lanes[kLanes] = {k1 + k2, k2, 0, 0 - k1};
  const auto* bytes = reinterpret_cast<const unsigned char*>(cells.data());
  const size_t words = cells.size() * sizeof(float) / sizeof(uint64_t);
  for (size_t at = 0; at < words; at += kLanes) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      uint64_t word;
      std::memcpy(&word, bytes + (at + lane) * sizeof word, sizeof word);
      lanes[lane] = std::rotl(lanes[lane] + word * k2, 31) * k1;
    }
  }
  uint64_t digest = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
  digest ^= digest >> 33;
  digest *= k2;
  digest ^= digest >> 29;
  digest *= k3;
  return digest ^ (digest >> 32);
}

/// One resolution of the file: the full one, then each overview half the
/// size of the one before, down to one tile. Its rows come from the north
/// into a strip of one tile's height; each full strip goes out as tiles.
struct Level {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t tilesAcross = 0;
  uint32_t tilesDown = 0;
  std::vector<float> strip;
  uint32_t rowsDone = 0;
  TiffFile scratch;
  std::vector<uint64_t> meant;  ///< each tile's digest (digestOf), in the order of the tiles
  float* row(uint32_t index) { return strip.data() + size_t{index % kTile} * width; }
};

/// The levels, their scratch files and the tile being formed.
struct Pyramid {
  std::vector<std::unique_ptr<Level>> levels;
  std::vector<float> tile;
  TiffTarget* target = nullptr;
  bool bigTiff = false;
};

/// The format of a level's cells and tiles.
std::vector<NumberTag> levelFormat(const Level& level) {
  std::vector<NumberTag> numbers = cellFormat(level.width, level.height);
  numbers.push_back({TIFFTAG_TILEWIDTH, kTile, true});
  numbers.push_back({TIFFTAG_TILELENGTH, kTile, true});
  return numbers;
}

Pyramid buildPyramid(const MosaicSetup& setup, uint32_t columns, uint32_t rows, TiffTarget& target) {
  Pyramid pyramid;
  pyramid.target = &target;
  uint64_t cells = 0;
  for (uint32_t width = columns, height = rows;; width = (width + 1) / 2, height = (height + 1) / 2) {
    auto level = std::make_unique<Level>();
    level->width = width;
    level->height = height;
    level->tilesAcross = (width + kTile - 1) / kTile;
    level->tilesDown = (height + kTile - 1) / kTile;
    level->strip.assign(size_t{kTile} * width, kGeoTiffNoData);
    level->meant.reserve(size_t{level->tilesAcross} * level->tilesDown);
    cells += uint64_t{level->tilesAcross} * level->tilesDown * kTile * kTile;
    pyramid.levels.push_back(std::move(level));
    if (width <= kTile && height <= kTile) break;
  }
  pyramid.bigTiff = cells * sizeof(float) > kClassicLimit;
  const char* mode = pyramid.bigTiff ? "w8" : "w";
  for (auto& level : pyramid.levels) {
    level->scratch.fd = createScratchBeside(setup.medium.outputName + std::string(passtext::geoTiffSuffix));
    level->scratch.tiff = openTiff(level->scratch.fd, mode, target);
    setNumberTags(level->scratch.tiff, levelFormat(*level), target);
  }
  pyramid.tile.resize(size_t{kTile} * kTile);
  return pyramid;
}

/// The strip's `filled` rows of tile row `tileRow` out as tiles, padded with
/// no data beyond the level's edges.
void writeTileRow(Pyramid& pyramid, Level& level, uint32_t tileRow, uint32_t filled) {
  float* tile = pyramid.tile.data();
  for (uint32_t across = 0; across < level.tilesAcross; ++across) {
    beginStep(loc::mosaicTiles);
    const uint32_t x0 = across * kTile;
    const uint32_t width = std::min(kTile, level.width - x0);
    for (uint32_t y = 0; y < kTile; ++y) {
      float* out = tile + size_t{y} * kTile;
      if (y < filled) {
        const float* in = level.strip.data() + size_t{y} * level.width + x0;
        std::copy(in, in + width, out);
        std::fill(out + width, out + kTile, kGeoTiffNoData);
      } else {
        std::fill(out, out + kTile, kGeoTiffNoData);
      }
    }
    level.meant.push_back(digestOf(pyramid.tile));
    clearTiffCondition();
    const auto bytes = static_cast<tmsize_t>(pyramid.tile.size() * sizeof(float));
    const tmsize_t written =
        libtiff().writeEncodedTile(level.scratch.tiff, tileRow * level.tilesAcross + across, tile, bytes);
    checkTiff(written == bytes, *pyramid.target);
  }
}

/// The mean of the cells that hold data, or no data where none does.
float meanOf(const float* values, int count) {
  double sum = 0;
  int held = 0;
  for (int i = 0; i < count; ++i) {
    if (values[i] != kGeoTiffNoData) {
      sum += values[i];
      ++held;
    }
  }
  return held == 0 ? kGeoTiffNoData : static_cast<float>(sum / held);
}

/// Row `rowsDone` of level `index` is complete: it goes on to the next level
/// (each cell there the mean of a 2 x 2 block) and, with its strip full, out.
void rowComplete(Pyramid& pyramid, size_t index) {
  Level& level = *pyramid.levels[index];
  const uint32_t done = level.rowsDone++;
  const bool last = done + 1 == level.height;
  if (index + 1 < pyramid.levels.size() && (done % 2 == 1 || last)) {
    const float* upper = level.row(done - done % 2);
    const float* lower = done % 2 == 1 ? level.row(done) : nullptr;
    Level& next = *pyramid.levels[index + 1];
    float* out = next.row(next.rowsDone);
    for (uint32_t x = 0; x < next.width; ++x) {
      const uint32_t x0 = 2 * x;
      const bool pair = x0 + 1 < level.width;
      float block[4];
      int count = 0;
      block[count++] = upper[x0];
      if (pair) block[count++] = upper[x0 + 1];
      if (lower) {
        block[count++] = lower[x0];
        if (pair) block[count++] = lower[x0 + 1];
      }
      out[x] = meanOf(block, count);
    }
    rowComplete(pyramid, index + 1);
  }
  if (done % kTile == kTile - 1 || last) writeTileRow(pyramid, level, done / kTile, done % kTile + 1);
}

/// A sheet being read: its channel and the records read so far.
struct OpenSheet {
  const ListedSheet* sheet = nullptr;
  int channel = 0;
  int rowsRead = 0;
};

/// The cell values of value texts met before (5 bytes: see text_memo.h).
using CellValues = TextMemo<float, 32768, 5>;

/// The cell a point's value text gives, as a window's grid holds it.
float cellValue(std::string_view valueText, const OpenSheet& open, CellValues& known) {
  if (const float* value = known.find(valueText)) return *value;
  ElevationText formed;
  const std::string_view elevation = formElevationText(valueText, formed);
  // A value beyond the mask: its overflow form is no number, and a window
  // stops with error 58 when it reads the point list's field back.
  if (elevation.front() == kOverflowMark) errorStop(ErrorCode::BadNumericField, open.sheet->path);
  FieldText latText;
  if (elevation.size() >= static_cast<size_t>(kCellTextBytes)) {
    // The elevation text alone fills the bytes the grid pass reads of the line.
    const float value = cellValueOfPoint(latText, elevation);
    known.store(valueText, value);
    return value;
  }
  formFieldText(latText, pointLatitude(open.sheet->bounds, open.rowsRead));
  return cellValueOfPoint(latText, elevation);
}

/// Reads the next record of an open sheet.
std::string nextRecord(OpenSheet& open) {
  beginStep(loc::mosaicSheetRow);
  ++open.rowsRead;
  return readSheetRow(open.channel);
}

/// The cells of the area from the north row down, each row given to level 0;
/// gives the count of cells with no data.
uint64_t readArea(const std::vector<ListedSheet>& listed, const CellRange& area, Pyramid& pyramid,
                  const MosaicSetup& setup) {
  std::vector<const ListedSheet*> needed;
  for (const ListedSheet& sheet : listed)
    if (!intersection(sheet.cells, area).empty()) needed.push_back(&sheet);
  // In the order they are first needed, and in the catalogue's order within a row.
  std::stable_sort(needed.begin(), needed.end(), [&](const ListedSheet* a, const ListedSheet* b) {
    return std::min(a->cells.north, area.north) > std::min(b->cells.north, area.north);
  });
  // Taken from the back: the lowest first, and a channel given back before any other.
  std::vector<int> freeChannels;
  for (int channel = lastMosaicSheetChannel; channel >= firstMosaicSheetChannel; --channel)
    freeChannels.push_back(channel);
  std::vector<OpenSheet> open;
  auto next = needed.begin();
  auto values = std::make_unique<CellValues>();
  Level& full = *pyramid.levels.front();
  uint64_t noData = 0;
  for (int64_t y = area.north; y >= area.south; --y) {
    for (; next != needed.end() && std::min((*next)->cells.north, area.north) == y; ++next) {
      beginStep(loc::openMosaicSheet);
      if (freeChannels.empty()) errorStop(ErrorCode::TooManyFiles, (*next)->path);
      OpenSheet sheet{*next, freeChannels.back(), 0};
      freeChannels.pop_back();
      openForReading(sheet.channel, sheet.sheet->path);
      readSheetHeader(sheet.channel);
      open.push_back(sheet);
      // The records north of the area are read as a window reads them.
      while (sheet.sheet->cells.north - open.back().rowsRead > y) nextRecord(open.back());
    }
    std::sort(open.begin(), open.end(),
              [](const OpenSheet& a, const OpenSheet& b) { return a.sheet->order < b.sheet->order; });
    float* row = full.row(full.rowsDone);
    std::fill(row, row + full.width, kGeoTiffNoData);
    for (OpenSheet& sheet : open) {
      const std::string record = nextRecord(sheet);
      beginStep(loc::mosaicCells);
      const CellRange& cells = sheet.sheet->cells;
      const int64_t first = std::max(cells.west, area.west), last = std::min(cells.east, area.east);
      float* out = row + (first - area.west);
      for (int64_t x = first; x <= last; ++x, ++out) {
        const std::string_view valueText = valueTextOf(record, static_cast<int>(x - cells.west));
        if (isNoData(valueText)) continue;
        *out = cellValue(valueText, sheet, *values);
      }
    }
    noData += static_cast<uint64_t>(std::count(row, row + full.width, kGeoTiffNoData));
    // A sheet whose last row in the area this was: the rest of its records as
    // a window reads them, then it is closed.
    bool closed = false;
    for (auto it = open.begin(); it != open.end();) {
      if (std::max(it->sheet->cells.south, area.south) != y) {
        ++it;
        continue;
      }
      while (it->rowsRead < kSheetSide) nextRecord(*it);
      beginStep(loc::openMosaicSheet);
      closeChannels({it->channel});
      freeChannels.push_back(it->channel);
      it = open.erase(it);
      closed = true;
    }
    rowComplete(pyramid, 0);
    if (closed && setup.progress) setup.progress(static_cast<double>(area.north - y + 1) / area.rows());
  }
  return noData;
}

/// The file itself: every level's directory first, the tile arrays after
/// them, then the tiles from the smallest overview to the full resolution.
void layOut(Pyramid& pyramid, const CellRange& area, TiffFile& file, TiffTarget& target) {
  beginStep(loc::mosaicLayout);
  file.tiff = openTiff(file.fd, pyramid.bigTiff ? "w8" : "w", target);
  TIFF* tiff = file.tiff;
  const size_t count = pyramid.levels.size();
  for (size_t index = 0; index < count; ++index) {
    const Level& level = *pyramid.levels[index];
    if (index > 0) checkTiff(libtiff().setField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE), target);
    setNumberTags(tiff, levelFormat(level), target);
    if (index == 0) {
      setGeoreferencing(tiff, georeferencingAt(cornerOfCells(area.west, area.north)), target);
    } else {
      setNoData(tiff, target);
    }
    clearTiffCondition();
    checkTiff(libtiff().deferStrileArrayWriting(tiff), target);
    checkTiff(libtiff().writeCheck(tiff, 1, "mosaic"), target);
    checkTiff(libtiff().writeDirectory(tiff), target);
  }
  for (size_t index = 0; index < count; ++index) {
    clearTiffCondition();
    checkTiff(libtiff().setDirectory(tiff, static_cast<tdir_t>(index)), target);
    checkTiff(libtiff().forceStrileArrayWriting(tiff), target);
  }
  std::vector<char> bytes;
  for (size_t index = count; index-- > 0;) {
    Level& level = *pyramid.levels[index];
    clearTiffCondition();
    checkTiff(libtiff().setDirectory(tiff, static_cast<tdir_t>(index)), target);
    const uint32_t tiles = level.tilesAcross * level.tilesDown;
    for (uint32_t tile = 0; tile < tiles; ++tile) {
      beginStep(loc::mosaicCopy);
      const uint64_t size = libtiff().getStrileByteCount(level.scratch.tiff, tile);
      bytes.resize(std::max<size_t>(bytes.size(), size));
      clearTiffCondition();
      const auto length = static_cast<tmsize_t>(size);
      checkTiff(size > 0 && libtiff().readRawTile(level.scratch.tiff, tile, bytes.data(), length) == length, target);
      checkTiff(libtiff().writeRawTile(tiff, tile, bytes.data(), length) == length, target);
    }
    clearTiffCondition();
    checkTiff(libtiff().flush(tiff), target);
    // The scratch file has given its tiles: unnamed, it goes with its descriptor.
    level.scratch.close(target);
  }
  file.release();
}

/// Reads the file back from the file itself and holds every level's tags and
/// every tile against what was meant: each tile decoding whole to the cells
/// of its digest; a write fault of the file when anything differs or cannot
/// be read.
void checkWrittenFile(const Pyramid& pyramid, const CellRange& area, int fd, TiffTarget& target) {
  beginStep(loc::checkMosaic);
  TiffTarget reading{target.name, target.opened, {}};
  const TiffOpenOptions options = tiffOpenOptions(reading);
  ReadBack file{fd};
  const ReadBackTiff tiff = openReadBack(reading, file, options);
  const auto unreadable = [&] { refuseReadBack(reading, file); };
  if (!tiff) unreadable();
  std::vector<float> cells(size_t{kTile} * kTile);
  const auto bytes = static_cast<tmsize_t>(cells.size() * sizeof(float));
  const auto count = static_cast<tdir_t>(pyramid.levels.size());
  if (libtiff().numberOfDirectories(tiff.get()) != count) unreadable();
  for (tdir_t index = 0; index < count; ++index) {
    const Level& level = *pyramid.levels[index];
    if (libtiff().setDirectory(tiff.get(), index) != 1 || !sameNumberTags(tiff.get(), levelFormat(level)) ||
        (index == 0 ? !sameGeoreferencing(tiff.get(), georeferencingAt(cornerOfCells(area.west, area.north)))
                    : !sameNoData(tiff.get())))
      unreadable();
    uint32_t kind = 0;
    libtiff().getField(tiff.get(), TIFFTAG_SUBFILETYPE, &kind);
    const uint32_t tiles = level.tilesAcross * level.tilesDown;
    if (kind != (index == 0 ? 0u : uint32_t{FILETYPE_REDUCEDIMAGE}) || libtiff().numberOfTiles(tiff.get()) != tiles ||
        level.meant.size() != tiles)
      unreadable();
    for (uint32_t tile = 0; tile < tiles; ++tile) {
      beginStep(loc::checkMosaic);
      if (libtiff().readEncodedTile(tiff.get(), tile, cells.data(), bytes) != bytes || reading.failure.failed ||
          file.error != 0 || digestOf(cells) != level.meant[tile])
        unreadable();
    }
  }
}

}  // namespace

MosaicResult writeMosaic(const MosaicSetup& setup) {
  MosaicResult result;
  result.fileName = setup.medium.outputName + std::string(passtext::geoTiffSuffix);
  const std::vector<ListedSheet> listed = readCatalogue(setup.medium);
  beginStep(loc::mosaicArea);
  const CellRange area = areaOf(listed, setup);
  const bool anySheet = std::any_of(listed.begin(), listed.end(), [&](const ListedSheet& sheet) {
    return !intersection(sheet.cells, area).empty();
  });
  if (area.empty() || !anySheet) {
    result.noPoint = true;
    return result;
  }
  if (area.columns() > UINT32_MAX / 2 || area.rows() > UINT32_MAX / 2) errorStop(ErrorCode::Overflow);
  result.columns = static_cast<uint32_t>(area.columns());
  result.rows = static_cast<uint32_t>(area.rows());

  beginStep(loc::createMosaic);
  TiffTarget target;
  target.name = result.fileName;
  TiffFile file;
  // Provisional: every way out before it is complete removes it. The file
  // reads as well as it writes: libtiff reads back the directories it has
  // written to fill them in.
  ProvisionalFile held;
  file.fd = hinting(ErrorCode::AlreadyExists, Hint::OutputExists, {},
                    [&] { return createProvisionalFile(target.name, target.opened, held); });
  Pyramid pyramid = buildPyramid(setup, result.columns, result.rows, target);
  result.overviews = static_cast<int>(pyramid.levels.size()) - 1;
  result.noDataCells = readArea(listed, area, pyramid, setup);
  layOut(pyramid, area, file, target);
  checkWrittenFile(pyramid, area, file.fd, target);

  beginStep(loc::closeMosaic);
  file.close(target);
  // A signal that came while it was written ends the run before it is kept.
  takeInEventsNow();
  keepProvisional(held);
  return result;
}

}  // namespace mesh
