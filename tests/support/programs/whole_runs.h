#pragma once
// What the tests of whole runs share: a medium from the sample generator, the
// answers of a run, and what they read off its console.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell_words.h"
#include "test_files.h"

namespace mesh::support {

/// make_medium into `dir` with its `arguments` (the first code, nx, ny, the
/// seed, options: words that the shell splits); true when it worked.
inline bool makeMedium(const fs::path& dir, const std::string& arguments) {
  const std::string command =
      shellWord(TOOLS_DIR "/make_medium") + " " + shellWord(dir) + " " + arguments + " > /dev/null";
  return std::system(command.c_str()) == 0;
}

/// The answers of a whole run: the medium, the centre, the output name, Enter at the end (or as the key).
inline std::string answers(const std::string& medium, double lat, double lon, const std::string& name) {
  char centre[96];
  std::snprintf(centre, sizeof centre, "%.10f\n%.10f\n", lat, lon);
  return medium + "\n" + centre + name + "\n\n";
}

/// The code of the error report on the console ("mesh50txt [n行]:エラー[code]"), 0 when none.
inline int errorCode(std::string_view console) {
  const std::string mark = utf8(u8"行]:エラー[");
  size_t at = console.find(mark);
  if (at == std::string_view::npos) return 0;
  return std::atoi(std::string(console.substr(at + mark.size(), 4)).c_str());
}

/// Sheet names that would take a terminal over if their bytes reached it: the
/// alternate screen, a window title, clearing, a hidden cursor with mouse
/// reporting, a bell, a delete. Each sheet of the medium's catalogue gets one.
inline void giveSheetsHostileNames(const fs::path& medium) {
  static const char* const names[] = {"\x1b[?1049h", "\x1b]0;owned\x07", "\x1b[2J\x1b[H",
                                      "\x1b[?25l\x1b[?1000h\x7f"};
  const std::string catalogue = readFile(medium / "zumei.csv");
  std::string renamed;
  size_t record = 0;
  for (size_t at = 0, end; (end = catalogue.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string code = catalogue.substr(at, catalogue.find(',', at) - at);
    renamed += code + "," + names[record++ % std::size(names)] + "\r\n";
  }
  writeFile(medium / "zumei.csv", renamed);
}

/// The console's lines joined: a long line wraps at 80 columns.
inline std::string unwrapped(std::string_view console) {
  std::string joined;
  for (size_t at = 0; at < console.size();) {
    size_t end = console.find("\r\n", at);
    if (end == std::string_view::npos) end = console.size();
    joined.append(console.substr(at, end - at));
    at = end + 2;
  }
  return joined;
}

}  // namespace mesh::support
