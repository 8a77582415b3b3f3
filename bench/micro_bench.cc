// The hot conversions of a run against the C library, in one binary:
//   formatMasked (coordinates, elevations)  vs snprintf("%.9f"), snprintf("%.1f")
//   the single-precision text form           vs snprintf("%g")
//   textToNumber, readNumberField            vs strtod
// Each benchmark walks the same table of values or texts that a full run
// meets, so the figures are per conversion of the run's own numbers.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/channels.h"
#include "numbers/masks.h"
#include "numbers/number_text.h"
#include "textforms/fields.h"
#include "textforms/slices.h"

namespace {

constexpr int kValues = 4096;
constexpr double kLonStep = 0.0006250000442378223;
constexpr double kLatStep = 0.00041666667675599456;

/// Point coordinates as the extraction computes them: a sheet's west edge or
/// north edge plus whole steps, in extended precision, stored as doubles.
std::vector<double> longitudes() {
  std::vector<double> values;
  for (int i = 0; i < kValues; ++i)
    values.push_back(static_cast<double>((i % 200) * static_cast<long double>(kLonStep) + (139.5 + (i / 200) % 4 * 0.125)));
  return values;
}
std::vector<double> latitudes() {
  std::vector<double> values;
  for (int i = 0; i < kValues; ++i)
    values.push_back(static_cast<double>(35.75000001241764L - (i % 200) * static_cast<long double>(kLatStep)));
  return values;
}
/// Elevations in tenths of a metre divided by ten, as the sheets give them.
std::vector<double> elevations() {
  std::vector<double> values;
  unsigned state = 12345;
  for (int i = 0; i < kValues; ++i) {
    state = state * 1103515245u + 12345u;
    const int tenths = static_cast<int>(state >> 8) % 40000 - 1000;
    values.push_back(static_cast<double>(static_cast<long double>(tenths) / 10));
  }
  return values;
}
std::vector<float> cells() {
  std::vector<float> values;
  for (double v : elevations()) values.push_back(static_cast<float>(v));
  return values;
}

/// The point-list texts of the coordinates.
std::vector<std::string> coordinateTexts() {
  std::vector<std::string> texts;
  for (double v : longitudes()) texts.push_back(mesh::formatMasked(v, "####.#########"));
  return texts;
}

void BM_FormatMasked_Coordinate(benchmark::State& state) {
  const std::vector<double> values = longitudes();
  char out[mesh::kMaskedCapacity];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mesh::writeMasked(out, values[i++ % kValues], "####.#########"));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatMasked_Coordinate);

void BM_Snprintf_Coordinate(benchmark::State& state) {
  const std::vector<double> values = longitudes();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%14.9f", values[i++ % kValues]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf_Coordinate);

void BM_FormatMasked_Elevation(benchmark::State& state) {
  const std::vector<double> values = elevations();
  char out[mesh::kMaskedCapacity];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mesh::writeMasked(out, values[i++ % kValues], "#####.#"));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatMasked_Elevation);

void BM_Snprintf_Elevation(benchmark::State& state) {
  const std::vector<double> values = elevations();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%7.1f", values[i++ % kValues]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf_Elevation);

void BM_SingleText(benchmark::State& state) {
  const std::vector<float> values = cells();
  char out[mesh::kGeneralCapacity];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mesh::writeGeneral(out, values[i++ % kValues], mesh::NumberKind::Single));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SingleText);

void BM_Snprintf_Single(benchmark::State& state) {
  const std::vector<float> values = cells();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%g", static_cast<double>(values[i++ % kValues])));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf_Single);

void BM_TextToNumber_Coordinate(benchmark::State& state) {
  const std::vector<std::string> texts = coordinateTexts();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(mesh::textToNumber(texts[i++ % kValues]));
}
BENCHMARK(BM_TextToNumber_Coordinate);

void BM_Strtod_Coordinate(benchmark::State& state) {
  const std::vector<std::string> texts = coordinateTexts();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(texts[i++ % kValues].c_str(), nullptr));
}
BENCHMARK(BM_Strtod_Coordinate);

/// A point list of kValues lines in a temporary file, read back field by
/// field on a channel; reopened when it is used up (not timed).
class PointListFile {
 public:
  PointListFile() {
    char pattern[] = "/tmp/micro-bench-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/points.tmp";
    const std::vector<double> lon = longitudes(), lat = latitudes(), z = elevations();
    for (int i = 0; i < kValues; ++i) {
      text_ += mesh::formatMasked(lon[i], "####.#########") + "," + mesh::formatMasked(lat[i], "####.#########") +
               "," + mesh::formatMasked(z[i], "#####.#") + "\r\n";
    }
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    std::fwrite(text_.data(), 1, text_.size(), file);
    std::fputc(0x1A, file);
    std::fclose(file);
  }
  ~PointListFile() {
    mesh::closeChannels({kChannel});
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  void reopen() {
    mesh::closeChannels({kChannel});
    mesh::openForReading(kChannel, path_);
  }
  const std::string& text() const { return text_; }
  static constexpr int kChannel = 1;

 private:
  std::string directory_, path_, text_;
};

void BM_ReadNumberField(benchmark::State& state) {
  PointListFile file;
  file.reopen();
  for (auto _ : state) {
    if (mesh::atEndOfFile(PointListFile::kChannel)) {
      state.PauseTiming();
      file.reopen();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(mesh::readNumberField(PointListFile::kChannel));
  }
}
BENCHMARK(BM_ReadNumberField);

/// strtod over the same text, the comma skipped: the C library's share of one field.
void BM_Strtod_Field(benchmark::State& state) {
  PointListFile file;
  const char* begin = file.text().c_str();
  const char* end = begin + file.text().size();
  const char* p = begin;
  for (auto _ : state) {
    char* next = nullptr;
    benchmark::DoNotOptimize(std::strtod(p, &next));
    p = next + 1;  // the comma, or the carriage return (the line feed is a blank to strtod)
    if (p >= end) p = begin;
  }
}
BENCHMARK(BM_Strtod_Field);

}  // namespace

BENCHMARK_MAIN();
