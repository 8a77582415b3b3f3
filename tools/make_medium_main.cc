// Writes a sample medium: zumei.csv and the sheet files of a block of
// neighbouring 2nd-order sheets, in the layout of the real discs.
//   make_medium <dir> <first code> <nx> <ny> <seed> [--extra N] [--sea F] [--names S]
// <first code> is the south-west sheet; the block runs nx sheets east and ny
// north. --extra adds N catalogue records far from the block (no sheet files);
// --sea sets the share of the block that is sea (default 0.3); --names spells
// the names: lower (zumei.csv, data/5339/533946.mem, the default), upper
// (ZUMEI.CSV, DATA/5339/533946.MEM), iso (ZUMEI.CSV;1, DATA/5339/533946.MEM;1,
// a CD mounted without name mapping) or upper-data (only DATA in upper case).
// A directory that holds a medium already is refused (exit status 1).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>

#include "medium.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make_medium <dir> <first code> <nx> <ny> <seed> [--extra N] [--sea F]\n"
               "       [--names lower|upper|iso|upper-data]\n");
  return 2;
}

bool parseLong(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *text && !*end;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return usage();
  mesh::medium::Plan plan;
  plan.firstCode = argv[2];
  long nx = 0, ny = 0, seed = 0;
  if (!parseLong(argv[3], nx) || !parseLong(argv[4], ny) || !parseLong(argv[5], seed) || nx < 1 || ny < 1 ||
      nx > 64 || ny > 64)
    return usage();
  plan.nx = static_cast<int>(nx);
  plan.ny = static_cast<int>(ny);
  plan.seed = static_cast<uint64_t>(seed);
  for (int i = 6; i < argc; i += 2) {
    std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    if (option == "--extra") {
      long extra = 0;
      if (!parseLong(argv[i + 1], extra) || extra < 0) return usage();
      plan.extraRecords = static_cast<int>(extra);
    } else if (option == "--sea") {
      char* end = nullptr;
      plan.seaFraction = std::strtod(argv[i + 1], &end);
      if (*end || plan.seaFraction < 0 || plan.seaFraction > 1) return usage();
    } else if (option == "--names") {
      const auto& names = mesh::medium::kSpellingNames;
      const auto* named = std::find(std::begin(names), std::end(names), argv[i + 1]);
      if (named == std::end(names)) return usage();
      plan.spelling = static_cast<mesh::medium::Spelling>(named - std::begin(names));
    } else {
      return usage();
    }
  }
  try {
    mesh::medium::writeMedium(plan, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_medium: %s\n", e.what());
    return 1;
  }
  auto first = mesh::medium::indexOf(plan.firstCode);
  double south = mesh::medium::southSeconds(first) / 3600.0, west = mesh::medium::westSeconds(first) / 3600.0;
  std::printf("%s: %d sheets from %s, latitude %.6f to %.6f, longitude %.6f to %.6f\n", argv[1],
              plan.nx * plan.ny, plan.firstCode.c_str(), south, south + plan.ny / 12.0, west, west + plan.nx / 8.0);
  return 0;
}
