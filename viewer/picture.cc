/*
 * Turns the bytes of a grid file, and optionally of a run log, into an RGB picture in memory.
 * readGrid and readRunLog check the text and hand back either a value or the reason there is none.
 * drawPicture colours each cell once by height and slope, samples those colours at the size
 * pictureSize gives, and lays the legend on top last. The colours depend on the lowest and highest
 * non-zero heights that readGrid gathers. legendBox and drawLegend share the layout constants and
 * barWidth, so a change to the layout must reach both.
 */
#include "picture.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "texts/system_texts.h"

namespace mesh::view {
namespace {

// ---- reading ---------------------------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// The lines of a text up to its end-of-file mark, without their CR LF or LF.
std::vector<std::string_view> textLines(std::string_view bytes) {
  // The cut comes before the split, so whatever follows the mark cannot add lines or cells.
  size_t mark = bytes.find('\x1A');
  if (mark != std::string_view::npos) bytes = bytes.substr(0, mark);
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

/// A number at `pos` after blanks, as the converter writes it (".5", "-2.3",
/// "1.23457E+06", "1D+015"); `pos` moves past it.
bool numberAt(std::string_view line, size_t& pos, double& value) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  size_t end = pos;
  while (end < line.size() && !isBlank(line[end]) && end - pos < 40) ++end;
  // A run of more than 40 characters is cut to fit this buffer. The caller then finds pos inside
  // the run, which readGrid refuses as not a number.
  std::array<char, 41> text{};
  size_t length = end - pos;
  for (size_t i = 0; i < length; ++i) {
    char c = line[pos + i];
    text[i] = (c == 'D' || c == 'd') ? 'E' : c;  // the double exponent letter
  }
  // from_chars ignores the locale and stops at the first character that does not fit: "2a" gives 2
  // with pos left on the "a", so the caller must check what follows.
  auto [stop, error] = std::from_chars(text.data(), text.data() + length, value);
  if (error != std::errc() || stop == text.data()) return false;
  // The exponent letter was replaced one for one, so an offset in the copy is also an offset in
  // the line.
  pos += static_cast<size_t>(stop - text.data());
  // from_chars also accepts "inf" and "nan", which are no heights or lengths.
  return std::isfinite(value);
}

bool startsWith(std::string_view line, std::string_view label) { return line.substr(0, label.size()) == label; }

// ---- colours ---------------------------------------------------------------

// The slopes are drawn this many times as steep as they are: at 50 m a cell,
// hills of a few hundred metres would hardly show otherwise.
constexpr double kRelief = 3;

// One fixed point of the colour scale. The table must rise strictly in t from 0 to 1, because
// scaleColour searches it in order and divides by the distance between neighbours.
struct Stop {
  double t;
  Colour colour;
};
// Hypsometric tints whose luminance grows with height.
constexpr Stop kScale[] = {
    {0.00, {30, 100, 45}},  {0.25, {110, 165, 65}},  {0.50, {205, 200, 115}},
    {0.75, {222, 200, 165}}, {1.00, {250, 250, 250}},
};

uint8_t channel(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

// A factor above 1 brightens, and channel stops at full: 250 x 1.2 = 300 becomes 255.
Colour shaded(Colour c, double factor) {
  return {channel(c.r * factor), channel(c.g * factor), channel(c.b * factor)};
}

// ---- the legend's digits ------------------------------------------------------

struct Glyph {
  char c;
  int width;
  std::array<uint8_t, 5> rows;  ///< top to bottom; bit (width - 1) is the leftmost pixel
};
// The rows are octal, so one digit is three pixels: 05 is 101. The five-pixel "m" needs two
// digits: 036 is 11110 and 025 is 10101.
constexpr Glyph kGlyphs[] = {
    {'0', 3, {07, 05, 05, 05, 07}}, {'1', 3, {02, 06, 02, 02, 07}}, {'2', 3, {07, 01, 07, 04, 07}},
    {'3', 3, {07, 01, 07, 01, 07}}, {'4', 3, {05, 05, 07, 01, 01}}, {'5', 3, {07, 04, 07, 01, 07}},
    {'6', 3, {07, 04, 07, 05, 07}}, {'7', 3, {07, 01, 01, 02, 02}}, {'8', 3, {07, 05, 07, 05, 07}},
    {'9', 3, {07, 05, 07, 01, 07}}, {'.', 3, {0, 0, 0, 0, 02}},     {'-', 3, {0, 0, 07, 0, 0}},
    {'+', 3, {0, 02, 07, 02, 0}},   {'E', 3, {07, 04, 06, 04, 07}}, {'m', 5, {0, 0, 036, 025, 025}},
    {' ', 2, {0, 0, 0, 0, 0}},
};
constexpr int kFontScale = 2;  // each font pixel is 2 x 2 picture pixels
constexpr int kGlyphGap = 2;
constexpr int kTextHeight = 5 * kFontScale;

// Gives null for a character without a glyph. textWidth and Canvas::text both skip such
// characters, so the measured and the drawn widths agree.
const Glyph* glyphOf(char c) {
  for (const auto& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

// The gap after the last glyph does not count: "100" is 3 x (6 + 2) - 2 = 22 pixels.
int textWidth(std::string_view text) {
  int width = 0;
  for (char c : text)
    if (const Glyph* g = glyphOf(c)) width += g->width * kFontScale + kGlyphGap;
  return width > 0 ? width - kGlyphGap : 0;
}

// Legend layout, in pixels.
constexpr int kMargin = 4;       // between the picture's edge and the box
constexpr int kPad = 4;          // inside the box
constexpr int kSwatch = 10;      // the no-data square
constexpr int kSwatchGap = 16;
constexpr int kBarHeight = 10;
constexpr int kMinBarWidth = 120;
constexpr int kLabelGap = 3;
constexpr Colour kBoxColour{255, 255, 255};
constexpr Colour kInkColour{20, 20, 20};

std::string highestLabel(const Grid& grid) { return grid.highestText + " m"; }

// Wide enough for both labels with 12 pixels between them, and 0 when there is no height to show.
// For "100" and "500 m" the labels need 22 + 40 + 12 = 74, so the minimum of 120 holds.
int barWidth(const Grid& grid) {
  if (grid.highestText.empty()) return 0;
  return std::max(kMinBarWidth, textWidth(grid.lowestText) + textWidth(highestLabel(grid)) + 12);
}

// Draws into a picture it does not own; the picture must outlive it and its rgb must already have
// its full size.
struct Canvas {
  Picture& picture;
  void set(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    size_t i = (static_cast<size_t>(y) * picture.width + x) * 3;
    picture.rgb[i] = c.r;
    picture.rgb[i + 1] = c.g;
    picture.rgb[i + 2] = c.b;
  }
  void fill(int x, int y, int w, int h, Colour c) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) set(x + i, y + j, c);
  }
  void text(int x, int y, std::string_view s, Colour c) {
    for (char ch : s) {
      const Glyph* g = glyphOf(ch);
      if (!g) continue;
      // The leftmost column is the highest bit, so for a glyph 3 wide the shifts run 2, 1, 0.
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < g->width; ++col)
          if (g->rows[static_cast<size_t>(row)] >> (g->width - 1 - col) & 1)
            fill(x + col * kFontScale, y + row * kFontScale, kFontScale, kFontScale, c);
      x += g->width * kFontScale + kGlyphGap;
    }
  }
};

void drawLegend(const Grid& grid, LegendBox box, Picture& picture) {
  Canvas canvas{picture};
  canvas.fill(box.x, box.y, box.width, box.height, kInkColour);  // a one-pixel frame
  canvas.fill(box.x + 1, box.y + 1, box.width - 2, box.height - 2, kBoxColour);
  int x = box.x + kPad;
  int top = box.y + kPad;
  int labels = top + kBarHeight + kLabelGap;
  canvas.fill(x, top, kSwatch, kSwatch, kNoDataColour);
  canvas.text(x + (kSwatch - textWidth("0")) / 2, labels, "0", kInkColour);
  int bar = barWidth(grid);
  if (bar == 0) return;
  x += kSwatch + kSwatchGap;
  for (int i = 0; i < bar; ++i) {
    // Dividing by bar - 1 brings the last column to exactly 1. With a single height the whole bar
    // takes t = 0, the same colour drawPicture gives those cells.
    double t = grid.highest > grid.lowest ? static_cast<double>(i) / (bar - 1) : 0.0;
    canvas.fill(x + i, top, 1, kBarHeight, scaleColour(t));
  }
  canvas.text(x, labels, grid.lowestText, kInkColour);
  if (grid.highest > grid.lowest) {
    std::string high = highestLabel(grid);
    canvas.text(x + bar - textWidth(high), labels, high, kInkColour);
  }
}

}  // namespace

GridRead readGrid(std::string_view bytes) {
  Grid grid;
  std::vector<std::string_view> lines = textLines(bytes);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Empty lines at the end have been dropped; one between the rows still fails below, as it holds
  // 0 cells.
  if (lines.empty()) return {std::nullopt, "it holds no line"};
  bool anyHeight = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    size_t pos = 0;
    int cells = 0;
    for (;;) {
      while (pos < line.size() && isBlank(line[pos])) ++pos;
      if (pos == line.size()) break;
      size_t start = pos;
      double value = 0;
      // The number must end at a blank or at the line's end; otherwise "2a" would pass as 2.
      if (!numberAt(line, pos, value) || (pos < line.size() && !isBlank(line[pos])))
        return {std::nullopt, "line " + std::to_string(n + 1) + ", cell " + std::to_string(cells + 1) +
                                  " is not a number"};
      auto height = static_cast<float>(value);
      grid.cells.push_back(height);
      ++cells;
      if (height != 0) {
        std::string text(line.substr(start, pos - start));
        // Both limits start at 0, so without anyHeight a grid of only positive heights would keep
        // 0 as its lowest.
        if (!anyHeight || height < grid.lowest) grid.lowest = height, grid.lowestText = text;
        if (!anyHeight || height > grid.highest) grid.highest = height, grid.highestText = text;
        anyHeight = true;
      }
    }
    if (n == 0) grid.colCount = cells;
    if (cells == 0 || cells != grid.colCount)
      return {std::nullopt, "line " + std::to_string(n + 1) + " holds " + std::to_string(cells) +
                                " cells, line 1 holds " + std::to_string(grid.colCount)};
  }
  grid.rowCount = static_cast<int>(lines.size());
  return {std::move(grid), {}};
}

LogRead readRunLog(std::string_view bytes) {
  RunLog log;
  // One bit for each required line: 1, 2, 4, 8 and 16, together 31. Lines may come in any order,
  // and a repeated one overwrites the earlier values.
  unsigned found = 0;
  for (std::string_view line : textLines(bytes)) {
    // The first four labels are each 10 bytes long, so their values start here.
    size_t pos = 10;
    double a = 0, b = 0;
    auto range = [&] {
      if (!numberAt(line, pos, a)) return false;
      while (pos < line.size() && isBlank(line[pos])) ++pos;
      // This dash is the separator and is consumed before the second number is read, so in "-35.5
      // --35.4" the next dash remains as the sign.
      if (pos >= line.size() || line[pos] != '-') return false;
      ++pos;
      return numberAt(line, pos, b);
    };
    if (startsWith(line, "Line     :") && numberAt(line, pos, a)) {
      log.rowCount = static_cast<int>(a);
      found |= 1;
    } else if (startsWith(line, "Colum    :") && numberAt(line, pos, a)) {
      log.colCount = static_cast<int>(a);
      found |= 2;
    } else if (startsWith(line, "Latitude :") && range()) {
      log.latMin = a, log.latMax = b;
      found |= 4;
    } else if (startsWith(line, "longitude:") && range()) {
      log.lonMin = a, log.lonMax = b;
      found |= 8;
    } else if (startsWith(line, passtext::lengthsLabel)) {
      pos = passtext::lengthsLabel.size();  // 29 bytes, as the converter writes it
      if (numberAt(line, pos, a) && numberAt(line, pos, b)) {
        log.latStepMetres = a, log.lonStepMetres = b;
        found |= 16;
      }
    }
  }
  if (found != 31) return {std::nullopt, "it lacks the grid size, the extent or the step lengths"};
  // pictureSize and drawPicture divide by these lengths, so zero must not get through.
  if (log.rowCount < 1 || log.colCount < 1 || !(log.latStepMetres > 0) || !(log.lonStepMetres > 0))
    return {std::nullopt, "its grid size or step lengths are not positive"};
  return {log, {}};
}

Colour scaleColour(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Finds the stop at or above t, going no further than the last. For t = 0.6 that is 0.75, so f =
  // 0.1 / 0.25 = 0.4 and red is 205 + 0.4 x 17 = 211.8, rounded to 212.
  size_t i = 1;
  while (i + 1 < std::size(kScale) && t > kScale[i].t) ++i;
  const Stop& a = kScale[i - 1];
  const Stop& b = kScale[i];
  double f = (t - a.t) / (b.t - a.t);
  return {channel(a.colour.r + f * (b.colour.r - a.colour.r)), channel(a.colour.g + f * (b.colour.g - a.colour.g)),
          channel(a.colour.b + f * (b.colour.b - a.colour.b))};
}

// Only enlarges, so each cell keeps at least one pixel in both directions.
PictureSize pictureSize(const Grid& grid, const RunLog* log) {
  if (!log) return {grid.colCount, grid.rowCount};
  double aspect = log->lonStepMetres / log->latStepMetres;  // a cell's width over its height
  if (aspect >= 1) return {static_cast<int>(std::floor(grid.colCount * aspect + 0.5)), grid.rowCount};
  return {grid.colCount, static_cast<int>(std::floor(grid.rowCount / aspect + 0.5))};
}

LegendBox legendBox(const Grid& grid, PictureSize size) {
  int bar = barWidth(grid);
  LegendBox box;
  // These sums follow drawLegend's steps. With the minimum bar the box is 154 x 31, so the picture
  // must be at least 162 x 93.
  box.width = kPad + kSwatch + (bar > 0 ? kSwatchGap + bar : 0) + kPad;
  box.height = kPad + kBarHeight + kLabelGap + kTextHeight + kPad;
  if (box.width + 2 * kMargin > size.width || box.height * 3 > size.height) return {};
  box.x = kMargin;
  box.y = size.height - kMargin - box.height;
  return box;
}

Picture drawPicture(const Grid& grid, const RunLog* log) {
  // Without a log the steps are taken as the mesh's nominal 50 m both ways.
  const double dx = log ? log->lonStepMetres : 50.0;
  const double dy = log ? log->latStepMetres : 50.0;
  const int rows = grid.rowCount, cols = grid.colCount;
  // Outside the grid the nearest edge cell is repeated, so a level border shows no slope.
  auto z = [&](int r, int c) {
    return static_cast<double>(grid.at(std::clamp(r, 0, rows - 1), std::clamp(c, 0, cols - 1)));
  };
  // Light from the north-west, 45 degrees high; x east, y north, z up.
  const double lx = -0.5, ly = 0.5, lz = std::sqrt(0.5);
  std::vector<Colour> cellColour(static_cast<size_t>(rows) * cols);
  const double range = grid.highest - grid.lowest;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      double height = grid.at(r, c);
      Colour& out = cellColour[static_cast<size_t>(r) * cols + c];
      if (height == 0) {
        out = kNoDataColour;
        continue;
      }
      // The slope from the eight neighbours (row r - 1 is to the north).
      double east = z(r - 1, c + 1) + 2 * z(r, c + 1) + z(r + 1, c + 1);
      double west = z(r - 1, c - 1) + 2 * z(r, c - 1) + z(r + 1, c - 1);
      double north = z(r - 1, c - 1) + 2 * z(r - 1, c) + z(r - 1, c + 1);
      double south = z(r + 1, c - 1) + 2 * z(r + 1, c) + z(r + 1, c + 1);
      // The weights add up to 4 and the two sides lie two cells apart, hence 8. A rise of 10 m per
      // 50 m cell gives 80 / 400 = 0.2, drawn as 0.6.
      double gx = kRelief * (east - west) / (8 * dx), gy = kRelief * (north - south) / (8 * dy);
      // The surface normal is (-gx, -gy, 1) over its length; ground turned away from the light is
      // held at 0 and keeps the factor 0.35.
      double lit = std::max(0.0, (-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1));
      double factor = 0.35 + 0.65 * lit / lz;  // exactly 1 where the ground is level
      Colour base = scaleColour(range > 0 ? (height - grid.lowest) / range : 0.0);
      out = shaded(base, factor);
    }
  }

  PictureSize size = pictureSize(grid, log);
  Picture picture{size.width, size.height, std::vector<uint8_t>(static_cast<size_t>(size.width) * size.height * 3)};
  Canvas canvas{picture};
  for (int y = 0; y < size.height; ++y) {
    // The pixel's centre, (y + 0.5) x rows / height, in whole numbers; 64 bits keep the product
    // from overflowing, and the result stays below rows. Three cells over four pixels give cells
    // 0, 1, 1, 2.
    int r = static_cast<int>((2 * int64_t{y} + 1) * rows / (2 * int64_t{size.height}));
    for (int x = 0; x < size.width; ++x) {
      int c = static_cast<int>((2 * int64_t{x} + 1) * cols / (2 * int64_t{size.width}));
      canvas.set(x, y, cellColour[static_cast<size_t>(r) * cols + c]);
    }
  }
  LegendBox box = legendBox(grid, size);
  if (box.width > 0) drawLegend(grid, box, picture);
  return picture;
}

}  // namespace mesh::view
