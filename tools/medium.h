#pragma once
// A sample medium in the layout of the real 50 m mesh discs: the catalogue
// zumei.csv and one sheet file data/XXXX/XXXXYY.mem per 2nd-order mesh sheet,
// for a block of neighbouring sheets. Everything follows from the plan and its
// seed, so a test can make the same medium again and read it back.
//
// Header-only, on the standard library and the system's texts (the sheet
// names' characters): the generator tool and the end-to-end tests include it.
#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "texts/system_texts.h"

namespace mesh::medium {

inline constexpr int kSheetSide = 200;     ///< points per row and rows per sheet
inline constexpr int kRecordBytes = 1009;  ///< header and data records, before CR LF
inline constexpr int kNoData = -9999;

/// How the medium spells its names: as the program builds them, or as copies
/// of a disc show them.
enum class Spelling {
  Lower,      ///< zumei.csv, data/5339/533946.mem
  Upper,      ///< ZUMEI.CSV, DATA/5339/533946.MEM: copied by tools that keep the disc's names
  Iso9660,    ///< ZUMEI.CSV;1, DATA/5339/533946.MEM;1: a CD mounted without name mapping
  UpperData,  ///< zumei.csv, DATA/5339/533946.mem
};

/// The option values of the spellings, in the order of the enum.
inline constexpr std::string_view kSpellingNames[] = {"lower", "upper", "iso", "upper-data"};

/// The names of the medium in a spelling: the catalogue, the data directory and
/// what follows a sheet's code.
struct MediumNames {
  std::string_view catalogue;
  std::string_view data;
  std::string_view sheetSuffix;
};
inline MediumNames namesOf(Spelling spelling) {
  switch (spelling) {
    case Spelling::Upper: return {"ZUMEI.CSV", "DATA", ".MEM"};
    case Spelling::Iso9660: return {"ZUMEI.CSV;1", "DATA", ".MEM;1"};
    case Spelling::UpperData: return {"zumei.csv", "DATA", ".mem"};
    case Spelling::Lower: break;
  }
  return {"zumei.csv", "data", ".mem"};
}

/// A block of nx x ny sheets whose south-west sheet is `firstCode`.
struct Plan {
  std::string firstCode = "533946";
  int nx = 2;
  int ny = 2;
  uint64_t seed = 1;
  int extraRecords = 0;     ///< catalogue records far from the block, with no sheet file
  double seaFraction = 0.3; ///< about this share of the block is sea (no data)
  Spelling spelling = Spelling::Lower;
};

/// A 2nd-order sheet by its global indices: lat8 = first 2 digits x 8 + 5th digit,
/// lon8 = digits 3-4 x 8 + 6th digit. Neighbours differ by one.
struct SheetIndex {
  int lat8 = 0;
  int lon8 = 0;
  friend bool operator<(const SheetIndex& a, const SheetIndex& b) {
    return a.lat8 != b.lat8 ? a.lat8 < b.lat8 : a.lon8 < b.lon8;
  }
};

inline std::string codeOf(SheetIndex s) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d%02d%d%d", s.lat8 / 8, s.lon8 / 8, s.lat8 % 8, s.lon8 % 8);
  return text;
}

/// The indices of a 6-digit code; throws for anything else.
inline SheetIndex indexOf(std::string_view code) {
  if (code.size() != 6 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw std::invalid_argument("a mesh code has 6 digits: " + std::string(code));
  auto digit = [&](size_t i) { return code[i] - '0'; };
  if (digit(4) > 7 || digit(5) > 7) throw std::invalid_argument("the last two digits are 0 to 7: " + std::string(code));
  return {(digit(0) * 10 + digit(1)) * 8 + digit(4), (digit(2) * 10 + digit(3)) * 8 + digit(5)};
}

/// Seconds of arc of the sheet's south and west edges.
inline int southSeconds(SheetIndex s) { return s.lat8 * 300; }
inline int westSeconds(SheetIndex s) { return 100 * 3600 + s.lon8 * 450; }

namespace detail {

inline uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline uint64_t hash3(uint64_t seed, int64_t a, int64_t b) {
  return mix(mix(mix(seed) ^ static_cast<uint64_t>(a)) ^ static_cast<uint64_t>(b));
}

/// Value noise in [0, 1) on a lattice of `spacing` points, smoothly interpolated.
inline double valueNoise(uint64_t seed, int64_t x, int64_t y, int64_t spacing) {
  auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  int64_t gx = floorDiv(x, spacing), gy = floorDiv(y, spacing);
  double fx = static_cast<double>(x - gx * spacing) / static_cast<double>(spacing);
  double fy = static_cast<double>(y - gy * spacing) / static_cast<double>(spacing);
  auto at = [&](int64_t i, int64_t j) {
    return static_cast<double>(hash3(seed, i, j) >> 11) / 9007199254740992.0;
  };
  auto smooth = [](double t) { return t * t * (3 - 2 * t); };
  double sx = smooth(fx), sy = smooth(fy);
  double south = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * sx;
  double north = at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * sx;
  return south + (north - south) * sy;
}

/// Four octaves from 320 points down to 40, in [0, 1).
inline double fractal(uint64_t seed, int64_t x, int64_t y) {
  double sum = 0, weight = 0, amplitude = 1;
  for (int64_t spacing = 320; spacing >= 40; spacing /= 2) {
    sum += amplitude * valueNoise(seed + static_cast<uint64_t>(spacing), x, y, spacing);
    weight += amplitude;
    amplitude /= 2;
  }
  return sum / weight;
}

}  // namespace detail

/// The elevation in tenths of a metre at global point (x, y) of the plan's block,
/// or kNoData for the sea. x counts points eastward from 100 degrees east
/// (lon8 x 200 + column - 1), y northward from the equator (lat8 x 200 + 201 -
/// row, since row 1 lies on the sheet's north edge). A coast runs across the block from
/// north-west to south-east with the sea on the south-west side; a thin strip
/// behind it lies a few metres below sea level; inland the relief rises to peaks
/// of about 3500 m.
inline int elevationTenths(const Plan& plan, int64_t x, int64_t y) {
  SheetIndex first = indexOf(plan.firstCode);
  double width = static_cast<double>(plan.nx) * kSheetSide;
  double height = static_cast<double>(plan.ny) * kSheetSide;
  double across = (static_cast<double>(x - first.lon8 * int64_t{kSheetSide}) / width +
                   static_cast<double>(y - first.lat8 * int64_t{kSheetSide}) / height) / 2;
  double shore = across + 0.25 * (detail::valueNoise(plan.seed ^ 0xC0A57ull, x, y, 150) - 0.5);
  if (plan.seaFraction > 0 && shore < plan.seaFraction) return kNoData;
  double inland = std::clamp((shore - plan.seaFraction) / 0.25, 0.0, 1.0);
  double ridge = std::clamp((detail::fractal(plan.seed, x, y) - 0.3) / 0.45, 0.0, 1.0);
  double fine = detail::valueNoise(plan.seed ^ 0xF1AEull, x, y, 8);
  double metres = inland * (40 + 3400 * ridge * ridge) + 15 * inland * fine - 3 * (1 - std::min(1.0, inland * 60));
  long tenths = std::lround(metres * 10);
  return static_cast<int>(std::clamp(tenths, -999L, 99999L));
}

/// A Japanese name for a sheet, in Shift_JIS: two or three characters and a suffix.
inline std::string sheetName(uint64_t seed, std::string_view code) {
  // Characters of two bytes each, some ending in 0x5C (the table says which).
  uint64_t h = seed;
  for (char c : code) h = detail::mix(h ^ static_cast<unsigned char>(c));
  size_t parts = sheetNameParts.size() / 2, count = 2 + h % 2;
  std::string name;
  for (size_t i = 0; i < count; ++i) {
    h = detail::mix(h);
    name += sheetNameParts.substr(h % parts * 2, 2);
  }
  h = detail::mix(h);
  name += sheetNameSuffixes.substr(h % (sheetNameSuffixes.size() / 2) * 2, 2);
  return name;
}

/// DDDMMSS of a number of seconds of arc.
inline int dms(int seconds) { return seconds / 3600 * 10000 + seconds % 3600 / 60 * 100 + seconds % 60; }

/// The header record of a sheet file, without its line end.
inline std::string headerRecord(const Plan& plan, SheetIndex s, std::string_view name) {
  uint64_t h = detail::hash3(plan.seed, s.lat8, s.lon8);
  int survey = 1970 + static_cast<int>(h % 25), revision = survey + 3 + static_cast<int>(h / 25 % 10);
  int digitised = std::max(revision, 1990) + static_cast<int>(h / 250 % 8);
  char text[160];
  std::snprintf(text, sizeof text, "%6s%5d%4d%4d%4d%3d%3d%7d%7d%7d%7d", codeOf(s).c_str(), 25000, survey,
                revision, digitised, kSheetSide, kSheetSide, dms(southSeconds(s)), dms(westSeconds(s)),
                dms(southSeconds(s) + 300), dms(westSeconds(s) + 450));
  std::string record = text;
  record += name;
  record.resize(kRecordBytes, ' ');
  return record;
}

/// The first bytes of data record `row` (1 on the north edge) of sheet
/// `code`: the code and the row number. The 200 values follow.
inline std::string recordStart(std::string_view code, int row) {
  char text[64];
  std::snprintf(text, sizeof text, "%6s%03d", std::string(code).c_str(), row);
  std::string record = text;
  record.reserve(kRecordBytes);
  return record;
}

/// The five bytes of a value in tenths of a metre (kNoData for the sea).
inline std::string valueText(int tenths) {
  char text[16];
  std::snprintf(text, sizeof text, "%5d", tenths);
  return text;
}

/// Data record `row` of a sheet, without its line end.
inline std::string dataRecord(const Plan& plan, SheetIndex s, int row) {
  std::string record = recordStart(codeOf(s), row);
  int64_t y = int64_t{s.lat8} * kSheetSide + kSheetSide + 1 - row;
  for (int col = 1; col <= kSheetSide; ++col)
    record += valueText(elevationTenths(plan, int64_t{s.lon8} * kSheetSide + col - 1, y));
  return record;
}

/// A sheet file's bytes: the header record, then data records 1 to `rows`
/// from `dataRecordOf(row)`, each record with CR LF.
template <class DataRecord>
std::string sheetBytes(std::string_view header, const DataRecord& dataRecordOf, int rows = kSheetSide) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(rows + 1) * (kRecordBytes + 2));
  bytes.append(header).append("\r\n");
  for (int row = 1; row <= rows; ++row) bytes.append(dataRecordOf(row)).append("\r\n");
  return bytes;
}

/// The file of a sheet of the plan's block.
inline std::string sheetFile(const Plan& plan, SheetIndex s) {
  return sheetBytes(headerRecord(plan, s, sheetName(plan.seed, codeOf(s))),
                    [&](int row) { return dataRecord(plan, s, row); });
}

/// Where sheet `code`'s file lies under a medium's root: data/XXXX/XXXXYY.mem
/// as the spelling has it.
inline std::filesystem::path sheetPath(const std::filesystem::path& root, std::string_view code,
                                       Spelling spelling = Spelling::Lower) {
  const MediumNames names = namesOf(spelling);
  return root / names.data / std::string(code.substr(0, 4)) / (std::string(code) + std::string(names.sheetSuffix));
}

/// The sheets of the block, south-west first, row by row.
inline std::vector<SheetIndex> blockSheets(const Plan& plan) {
  SheetIndex first = indexOf(plan.firstCode);
  std::vector<SheetIndex> sheets;
  for (int dy = 0; dy < plan.ny; ++dy)
    for (int dx = 0; dx < plan.nx; ++dx) sheets.push_back({first.lat8 + dy, first.lon8 + dx});
  return sheets;
}

/// Every catalogue record's sheet in code order: the block and the extra
/// records. The extra sheets lie at least one whole 1st-order mesh away from the
/// block in latitude or in longitude, so no window around a point of the block
/// touches them.
inline std::vector<SheetIndex> catalogueSheets(const Plan& plan) {
  std::vector<SheetIndex> block = blockSheets(plan);
  std::set<SheetIndex> all(block.begin(), block.end());
  int latLo = block.front().lat8 / 8 - 1, latHi = block.back().lat8 / 8 + 1;
  int lonLo = block.front().lon8 / 8 - 1, lonHi = block.back().lon8 / 8 + 1;
  // 1st-order meshes of the Japanese area: latitude codes 30-68, longitude codes 22-53.
  size_t wanted = all.size() + static_cast<size_t>(std::max(0, plan.extraRecords));
  size_t room = 39u * 32u * 64u;
  if (wanted > room) throw std::invalid_argument("too many extra records");
  uint64_t h = plan.seed ^ 0xE87A5ull;
  while (all.size() < wanted) {
    h = detail::mix(h);
    int lat1 = 30 + static_cast<int>(h % 39), lon1 = 22 + static_cast<int>(h / 39 % 32);
    bool far = lat1 < latLo || lat1 > latHi || lon1 < lonLo || lon1 > lonHi;
    if (!far) continue;
    all.insert({lat1 * 8 + static_cast<int>(h >> 40 & 7), lon1 * 8 + static_cast<int>(h >> 44 & 7)});
  }
  std::vector<SheetIndex> sheets(all.begin(), all.end());
  std::sort(sheets.begin(), sheets.end(),
            [](const SheetIndex& a, const SheetIndex& b) { return codeOf(a) < codeOf(b); });
  return sheets;
}

/// Writes the catalogue and the block's sheet files under `root`, a new or
/// empty directory; throws std::runtime_error when `root` holds a medium
/// already (a catalogue or a data directory: the sheets of two media would
/// mix under one catalogue) or a file cannot be written.
inline void writeMedium(const Plan& plan, const std::filesystem::path& root) {
  if (plan.nx < 1 || plan.ny < 1) throw std::invalid_argument("the block needs at least one sheet");
  // Any spelling counts (ZUMEI.CSV;1, DATA): the program finds them all.
  auto holdsMedium = [&] {
    std::error_code unknown;
    for (const auto& entry : std::filesystem::directory_iterator(root, unknown)) {
      std::string name = entry.path().filename().string();
      name = name.substr(0, name.find(';'));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "zumei.csv" || name == "data") return true;
    }
    // A directory that cannot be looked at counts as holding one.
    return unknown && unknown != std::errc::no_such_file_or_directory;
  };
  if (holdsMedium())
    throw std::runtime_error(root.string() + " holds a medium already; give a new or empty directory");
  auto writeFile = [](const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
  };
  std::filesystem::create_directories(root);
  std::string catalogue;
  for (SheetIndex s : catalogueSheets(plan)) {
    std::string code = codeOf(s);
    catalogue += code + "," + sheetName(plan.seed, code) + "\r\n";
  }
  writeFile(root / namesOf(plan.spelling).catalogue, catalogue);
  for (SheetIndex s : blockSheets(plan)) {
    const std::filesystem::path path = sheetPath(root, codeOf(s), plan.spelling);
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, sheetFile(plan, s));
  }
}

}  // namespace mesh::medium
