/*
 * Turns an in-memory picture into a new PNG file and reports failure as text. The writer creates
 * the file, builds a table of row pointers into the pixels, and hands both to the libpng step. It
 * then flushes and closes, and unlinks the path if any step failed.
 */
#include "png_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mesh::view {
namespace {

/// libpng reports its failures by longjmp; this function holds nothing that
/// needs a destructor, so the jump leaves nothing behind.
bool encode(std::FILE* file, int width, int height, png_bytepp rows, char* reason, size_t reasonSize) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    std::snprintf(reason, reasonSize, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // A libpng error in any later call jumps back here with a nonzero value, so this one branch
  // cleans up for them all.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::snprintf(reason, reasonSize, "cannot write the PNG data");
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string writeNewPng(const std::string& path, const Picture& picture) {
  // O_EXCL tests and creates in one step, so the unlink calls below run only after this call made
  // the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return path + " exists already; it is not replaced";
    return "cannot create " + path + ": " + std::strerror(errno);
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    // Built before close and unlink, which may overwrite errno.
    std::string reason = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return reason;
  }
  // Rows are packed at 3 bytes per pixel: with width 4, row 2 starts at byte 24.
  std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y)
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(picture.rgb.data() + static_cast<size_t>(y) * picture.width * 3);
  char reason[128] = "";
  bool encoded = encode(file, picture.width, picture.height, rows.data(), reason, sizeof reason);
  // The data reaches the disk only at fclose: a full disk shows there.
  int flushed = std::fflush(file) == 0 ? 0 : errno;
  // Keeps the first error; fclose also closes fd.
  if (std::fclose(file) != 0 && flushed == 0) flushed = errno;
  if (encoded && flushed == 0) return {};
  ::unlink(path.c_str());
  if (!encoded) return "cannot write " + path + ": " + reason;
  return "cannot write " + path + ": " + std::strerror(flushed);
}

}  // namespace mesh::view
