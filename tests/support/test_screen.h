#pragma once
// For tests: a terminal screen fed with the bytes a terminal gets, as far as
// the console uses it: printable bytes (each Shift_JIS byte one cell), CR, LF,
// BEL, CUU/CUD/CUF/CUB, and OSC strings (skipped). Like xterm, a write to the
// last column leaves the cursor there until the next printable byte wraps it;
// every motion clears that pending wrap. A line feed on the last line scrolls.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace mesh::testing {

struct TestScreen {
  explicit TestScreen(int width = 80, int height = 24)
      : width(width), height(height), rows(height, std::string(width, ' ')) {}

  void feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == ']') {
        while (i < bytes.size() && bytes[i] != '\a') ++i;  // OSC ... BEL
      } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t at = i + 2;
        int count = 0;
        bool given = false;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
          count = count * 10 + (bytes[at++] - '0');
          given = true;
        }
        if (!given || count == 0) count = 1;
        if (at < bytes.size()) motion(bytes[at], count);
        i = at;
      } else if (c == '\r') {
        column = 0;
        wrapPending = false;
      } else if (c == '\n') {
        lineFeed();
      } else if (c == '\a') {
        ++bells;
      } else {
        put(c);
      }
    }
  }

  std::string row(int line) const { return rows[line]; }

  int width;
  int height;
  std::vector<std::string> rows;
  int line = 0;
  int column = 0;
  bool wrapPending = false;
  int bells = 0;
  int scrolls = 0;
  int unknown = 0;  ///< sequences this screen does not know (the console should send none)

 private:
  void motion(char final, int count) {
    wrapPending = false;
    switch (final) {
      case 'A': line = std::max(0, line - count); break;
      case 'B': line = std::min(height - 1, line + count); break;
      case 'C': column = std::min(width - 1, column + count); break;
      case 'D': column = std::max(0, column - count); break;
      default: ++unknown; break;
    }
  }
  void lineFeed() {
    wrapPending = false;
    if (line + 1 < height) {
      ++line;
      return;
    }
    ++scrolls;
    rows.erase(rows.begin());
    rows.emplace_back(width, ' ');
  }
  void put(char c) {
    if (wrapPending) {
      column = 0;
      lineFeed();
    }
    rows[line][column] = c;
    if (column + 1 < width) ++column;
    else wrapPending = true;
  }
};

}  // namespace mesh::testing
