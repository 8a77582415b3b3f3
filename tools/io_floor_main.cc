// The unavoidable I/O of one conversion, done with large buffers and nothing
// else: the reference that a run's time is measured against.
//   io_floor <medium dir> <point-list bytes> <grid bytes> <log bytes> <work dir>
// reads zumei.csv and every sheet it lists (the benchmark's medium lists only
// sheets that touch the window, all of which a run reads whole), writes a point
// list of <point-list bytes>, reads it back twice (the extent and the grid
// pass), writes a grid file and a run log of the sizes given and deletes the
// point list: the files and sizes of the run, in its order.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBuffer = 1 << 20;

void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

size_t readWhole(const std::string& path, std::vector<char>& buffer, std::string* keep) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open " + path);
  size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) fail("cannot read " + path);
    if (n == 0) break;
    if (keep) keep->append(buffer.data(), static_cast<size_t>(n));
    total += static_cast<size_t>(n);
  }
  close(fd);
  return total;
}

/// A new file of `bytes` bytes of `pattern` repeated, written a large block at a time.
void writeWhole(const std::string& path, size_t bytes, const std::string& pattern) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) fail("cannot create " + path);
  std::string block;
  while (block.size() + pattern.size() <= kBuffer) block += pattern;
  while (bytes > 0) {
    size_t n = bytes < block.size() ? bytes : block.size();
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) fail("cannot write " + path);
    bytes -= n;
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: io_floor <medium dir> <point-list bytes> <grid bytes> <log bytes> <work dir>\n");
    return 2;
  }
  std::string medium = argv[1];
  size_t listBytes = std::strtoul(argv[2], nullptr, 10);
  size_t gridBytes = std::strtoul(argv[3], nullptr, 10);
  size_t logBytes = std::strtoul(argv[4], nullptr, 10);
  std::string work = argv[5];
  std::vector<char> buffer(kBuffer);

  std::string catalogue;
  readWhole(medium + "/zumei.csv", buffer, &catalogue);
  size_t sheets = 0, sheetBytes = 0;
  for (size_t at = 0; at + 6 <= catalogue.size();) {
    std::string code = catalogue.substr(at, 6);
    sheetBytes += readWhole(medium + "/data/" + code.substr(0, 4) + "/" + code + ".mem", buffer, nullptr);
    ++sheets;
    size_t next = catalogue.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }

  std::string pointList = work + "/floor.tmp";
  writeWhole(pointList, listBytes, " 139.750000000,  35.750000012,  123.4\r\n");
  readWhole(pointList, buffer, nullptr);
  readWhole(pointList, buffer, nullptr);
  writeWhole(work + "/floor.txt", gridBytes, "1234.5 ");
  writeWhole(work + "/floor_log.txt", logBytes, "Latitude : 35.633333342 - 35.866250016 \r\n");
  if (unlink(pointList.c_str()) != 0) fail("cannot delete " + pointList);
  std::printf("sheets %zu (%zu bytes)\n", sheets, sheetBytes);
  return 0;
}
