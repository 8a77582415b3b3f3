// The real mesh50view on grid files of its own and on a whole conversion of a
// sample medium; the pictures are read back with libpng.
#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "shell_words.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

using mesh::support::readFile;
using mesh::support::shellWord;

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, Rgb c) { return out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
double luminance(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

/// A PNG decoded by libpng into 8-bit RGB.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Decoded decodePng(const fs::path& path) {
  Decoded out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return out;
  out.ok = true;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

class Mesh50view : public ::testing::Test {
 protected:
  /// Runs a command in dir_; gives its exit status, with stdout and stderr in `output`.
  int run(const std::string& command) {
    std::string line = "cd " + shellWord(dir_) + " && " + command + " > output.txt 2>&1";
    int status = std::system(line.c_str());
    output = readFile(dir_ / "output.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int view(const std::string& name) { return run(shellWord(MESH50VIEW_BIN) + " " + name); }

  mesh::support::ScratchDir scratch_{"mesh50view"};
  const fs::path dir_ = scratch_.path();
  std::string output;
};

// Nine columns of three plateaus, 100, 250 and 400 m, and sea under the first.
const char* const kTinyGrid =
    "100 100 100 250 250 250 400 400 400\r\n"
    "100 100 100 250 250 250 400 400 400\r\n"
    "0 0 0 250 250 250 400 400 400\r\n\x1A";

TEST_F(Mesh50view, TinyGridOnePixelPerCell) {
  std::ofstream(dir_ / "tiny.txt", std::ios::binary) << kTinyGrid;
  ASSERT_EQ(view("tiny.txt"), 0) << output;
  EXPECT_NE(output.find("tiny.png: 9 x 3 pixels"), std::string::npos) << output;
  Decoded png = decodePng(dir_ / "tiny.png");
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 9);
  ASSERT_EQ(png.height, 3);
  // Cells of 0 have the no-data colour; a level cell has the colour of its
  // height: the lowest dark green, the middle pale yellow, the highest near white.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(png.at(x, 2), (Rgb{40, 80, 150})) << x;
  const Rgb low = png.at(0, 0), middle = png.at(4, 1), high = png.at(7, 1);
  EXPECT_EQ(low, (Rgb{30, 100, 45}));
  EXPECT_EQ(middle, (Rgb{205, 200, 115}));
  EXPECT_EQ(high, (Rgb{250, 250, 250}));
  EXPECT_LT(luminance(low), luminance(middle));
  EXPECT_LT(luminance(middle), luminance(high));
  // No legend on so small a picture: the bottom row is the grid's.
  EXPECT_EQ(png.at(8, 2), high);
}

TEST_F(Mesh50view, NeverReplacesAPicture) {
  std::ofstream(dir_ / "tiny.txt", std::ios::binary) << kTinyGrid;
  ASSERT_EQ(view("tiny"), 0) << output;  // the name without ".txt" serves as well
  const std::string first = readFile(dir_ / "tiny.png");
  std::ofstream(dir_ / "tiny.txt", std::ios::binary) << "5 5\r\n\x1A";
  EXPECT_EQ(view("tiny.txt"), 1);
  EXPECT_EQ(output, "mesh50view: tiny.png exists already; it is not replaced\n");
  EXPECT_EQ(readFile(dir_ / "tiny.png"), first);
}

TEST_F(Mesh50view, RefusesWhatIsNoGridFile) {
  EXPECT_EQ(view("missing.txt"), 1);
  EXPECT_EQ(output, "mesh50view: cannot read missing.txt: No such file or directory\n");
  std::ofstream(dir_ / "ragged.txt", std::ios::binary) << "1 2\r\n3\r\n\x1A";
  EXPECT_EQ(view("ragged.txt"), 1);
  EXPECT_EQ(output, "mesh50view: ragged.txt is not a grid file: line 2 holds 1 cells, line 1 holds 2\n");
  EXPECT_FALSE(fs::exists(dir_ / "ragged.png"));
  EXPECT_EQ(view(""), 2);
}

TEST_F(Mesh50view, PictureOfTheDemoConversion) {
  // The demo's medium and answers: 3 x 3 sheets with their coast, the window across all nine.
  ASSERT_EQ(run(shellWord(TOOLS_DIR "/make_medium") + " medium 533935 3 3 50"), 0) << output;
  std::ofstream(dir_ / "answers.txt") << "medium\n35.7083\n139.8125\nmesh\n\n";
  ASSERT_EQ(run("LC_ALL=C.UTF-8 " + shellWord(MESH50TXT_BIN) + " < answers.txt"), 0);
  ASSERT_TRUE(fs::exists(dir_ / "mesh_log.txt")) << output;
  ASSERT_EQ(view("mesh.txt"), 0) << output;

  // The size from the log: the grid's lines and columns, and the step lengths
  // after the 29-byte label of line 7 (latitude first).
  std::istringstream log(readFile(dir_ / "mesh_log.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 7u);
  const int rows = std::stoi(lines[2].substr(10)), cols = std::stoi(lines[3].substr(10));
  std::istringstream steps(lines[6].substr(29));
  double latMetres = 0, lonMetres = 0;
  steps >> latMetres >> lonMetres;
  ASSERT_GT(lonMetres, latMetres);  // at 35.7 degrees north a cell is wider than high
  const int width = static_cast<int>(cols * lonMetres / latMetres + 0.5);

  Decoded png = decodePng(dir_ / "mesh.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, width);
  EXPECT_EQ(png.height, rows);
  // Both sea and land are in the picture.
  long sea = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) sea += png.at(x, y) == Rgb{40, 80, 150};
  const double share = static_cast<double>(sea) / (png.width * png.height);
  EXPECT_GT(share, 0.05);
  EXPECT_LT(share, 0.6);
}

}  // namespace
