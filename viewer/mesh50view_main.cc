// mesh50view: a picture of a conversion, to see at a glance whether the area
// cut is the one wanted.
//   mesh50view NAME.txt   (or NAME)
// Reads the grid file NAME.txt and, when it stands beside it, the run log
// NAME_log.txt; writes NAME.png, never replacing a file. Exit status 0 when the
// picture is written, 1 when it is not, 2 for a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "picture.h"
#include "png_file.h"

namespace {

using namespace mesh::view;

int usage() {
  std::fprintf(stderr, "usage: mesh50view NAME.txt\n");
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "mesh50view: %s\n", message.c_str());
  return 1;
}

/// The whole file, or nullopt with errno set.
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0' || (argv[1][0] == '-' && argv[1][1] != '\0')) return usage();
  std::string base = argv[1];
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".txt") == 0) base.resize(base.size() - 4);
  const std::string gridPath = base + ".txt", logPath = base + "_log.txt", pngPath = base + ".png";

  errno = 0;
  std::optional<std::string> gridBytes = readWhole(gridPath);
  if (!gridBytes) return fail("cannot read " + gridPath + ": " + std::strerror(errno ? errno : EIO));
  GridRead read = readGrid(*gridBytes);
  if (!read.grid) return fail(gridPath + " is not a grid file: " + read.problem);
  const Grid& grid = *read.grid;

  std::optional<RunLog> log;
  if (std::optional<std::string> logBytes = readWhole(logPath)) {
    LogRead logRead = readRunLog(*logBytes);
    if (!logRead.log) {
      std::fprintf(stderr, "mesh50view: %s is not used: %s; one pixel per cell\n", logPath.c_str(),
                   logRead.problem.c_str());
    } else if (logRead.log->rowCount != grid.rowCount || logRead.log->colCount != grid.colCount) {
      std::fprintf(stderr,
                   "mesh50view: %s is not used: it gives %d lines of %d columns, the grid has %d of %d; "
                   "one pixel per cell\n",
                   logPath.c_str(), logRead.log->rowCount, logRead.log->colCount, grid.rowCount, grid.colCount);
    } else {
      log = logRead.log;
    }
  }

  Picture picture = drawPicture(grid, log ? &*log : nullptr);
  if (std::string problem = writeNewPng(pngPath, picture); !problem.empty()) return fail(problem);

  std::printf("%s: %d x %d pixels for %d columns x %d lines", pngPath.c_str(), picture.width, picture.height,
              grid.colCount, grid.rowCount);
  if (grid.highestText.empty())
    std::printf(", every cell 0");
  else
    std::printf(", heights %s to %s m", grid.lowestText.c_str(), grid.highestText.c_str());
  if (log)
    std::printf(", latitude %.9g to %.9g, longitude %.9g to %.9g", log->latMin, log->latMax, log->lonMin,
                log->lonMax);
  std::printf("\n");
  return 0;
}
