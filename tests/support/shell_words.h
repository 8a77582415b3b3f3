#pragma once
// Words of a shell command line that a test builds for std::system or popen:
// a path (a checkout may lie under a name with blanks or quotes) is given to
// the shell as one word, taken as it is. Standard library only.
#include <filesystem>
#include <string>
#include <string_view>

namespace mesh::support {

/// `word` in single quotes, each quote in it closed, escaped and reopened.
inline std::string shellWord(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}
inline std::string shellWord(const std::filesystem::path& path) { return shellWord(std::string_view(path.native())); }
inline std::string shellWord(const char* word) { return shellWord(std::string_view(word)); }
inline std::string shellWord(const std::string& word) { return shellWord(std::string_view(word)); }

}  // namespace mesh::support
