#pragma once
// Files and texts as the tests handle them: whole files in and out, the files
// a run left, and the UTF-8 or Shift_JIS bytes of a literal. The standard
// library and the platform's converter only: the unit tests of src/ include
// it too.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace mesh::support {

namespace fs = std::filesystem;

/// Calls `each` with every line of `text`, without its LF.
template <typename Each>
void forEachLine(std::string_view text, Each&& each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    each(text.substr(start, end - start));
    start = end + 1;
  }
}

/// UTF-8 bytes of a u8 literal.
inline std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

/// Shift_JIS bytes of a u8 literal, converted when the test runs by the
/// platform's converter (iconv's CP932), as the build converts the system's
/// texts: a test writes what it expects in Japanese, the program's bytes are
/// Shift_JIS.
inline std::string shiftJis(std::u8string_view text) {
  const ConvertedLine sjis = shiftJisFromUtf8(utf8(text));
  if (sjis.refused) throw std::invalid_argument("no Shift_JIS form: " + utf8(text));
  return sjis.bytes;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Writes `bytes` as the whole of `path`, making the directories it lies in;
/// whether every byte was written and the file closed.
inline bool writeFile(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

/// Everything a directory holds, by name: a file's bytes, "(not a file)" for anything else.
inline std::map<std::string, std::string> entriesOf(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir))
    entries[entry.path().filename().string()] = entry.is_regular_file() ? readFile(entry.path()) : "(not a file)";
  return entries;
}

/// The files a directory holds, by name (what else it holds is left out).
inline std::map<std::string, std::string> filesOf(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path());
  return files;
}

}  // namespace mesh::support
