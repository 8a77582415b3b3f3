// Writes a sheet file as an ESRI ASCII grid, for the benchmark's GDAL route:
//   mem_to_asc <sheet.mem> <out.asc>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mem_to_asc <sheet.mem> <out.asc>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.size() < 6) {
    std::fprintf(stderr, "mem_to_asc: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string code = line.substr(0, 6);
  double south = std::stoi(code.substr(0, 2)) * 2.0 / 3.0 + (code[4] - '0') / 12.0;
  double west = std::stoi(code.substr(2, 2)) + 100 + (code[5] - '0') / 8.0;
  FILE* out = std::fopen(argv[2], "wx");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  // The pixels are centred on the points: row 1 lies on the north edge, row 200
  // one step north of the south edge; column 1 on the west edge.
  std::fprintf(out, "ncols 200\nnrows 200\nxllcorner %.9f\nyllcorner %.9f\ndx %.12f\ndy %.12f\nNODATA_value -9999\n",
               west - 1.125 / 3600, south + 0.75 / 3600, 2.25 / 3600, 1.5 / 3600);
  for (int row = 0; row < 200 && std::getline(in, line); ++row) {
    for (int col = 0; col < 200; ++col) {
      size_t at = 9 + static_cast<size_t>(col) * 5;
      int tenths = at + 5 <= line.size() ? std::atoi(line.substr(at, 5).c_str()) : -9999;
      if (tenths == -9999)
        std::fprintf(out, col ? " -9999" : "-9999");
      else
        std::fprintf(out, col ? " %.1f" : "%.1f", tenths / 10.0);
    }
    std::fputc('\n', out);
  }
  std::fclose(out);
  return 0;
}
