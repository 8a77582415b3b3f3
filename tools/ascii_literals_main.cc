// The build's check that the system's texts stay in their table: no C++
// source holds a non-ASCII character outside a comment, except in a UTF-8
// literal (u8"...", u"...", U"...") of a test. An ordinary literal's bytes
// depend on the compiler's execution character set, so a Japanese text
// written in one would reach the program as UTF-8 where Shift_JIS is meant;
// the texts are written once in src/texts/system_texts.txt and converted by
// the build (tools/texts_main.cc). A test compares the program's bytes with
// UTF-8 literals converted at run time, or with escaped bytes ("\x82\xa0").
// Comments may say anything in any language.
//   ascii_literals <root> <directory>...
// Reads the .cc and .h files under each directory (relative to root); a file
// is a test's when its path there holds "test". Lists each fault as
// file:line and fails (exit 1) when there is one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool isIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

struct Scan {
  std::string_view in;
  bool test = false;
  size_t i = 0;
  std::vector<std::pair<size_t, const char*>> faults;  ///< offset, what

  void fault(size_t at, const char* what) { faults.push_back({at, what}); }

  /// Checks the literal from `start` to `end` (its prefix included).
  void literal(size_t start, size_t end, bool utf) {
    for (size_t k = start; k < end; ++k) {
      if (isAscii(in[k])) continue;
      if (!test) return fault(start, "a non-ASCII literal: put the text in src/texts/system_texts.txt");
      if (!utf)
        return fault(start, "a non-ASCII character in an ordinary literal: write u8\"...\" and convert it, or escape the bytes");
    }
  }

  /// The end of a quoted literal whose opening quote is at i.
  size_t quotedEnd() {
    const char quote = in[i];
    size_t k = i + 1;
    while (k < in.size() && in[k] != quote && in[k] != '\n') k += in[k] == '\\' ? 2 : 1;
    return std::min(k + 1, in.size());
  }

  /// The end of a raw string whose opening quote is at i.
  size_t rawEnd() {
    const size_t open = in.find('(', i);
    if (open == std::string_view::npos) return in.size();
    std::string closing(1, ')');
    closing.append(in.substr(i + 1, open - i - 1));
    closing += '"';
    const size_t close = in.find(closing, open);
    return close == std::string_view::npos ? in.size() : close + closing.size();
  }

  void run() {
    while (i < in.size()) {
      const char c = in[i];
      if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
        i = std::min(in.find('\n', i), in.size());
      } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
        i = std::min(in.find("*/", i + 2), in.size() - 2) + 2;
      } else if (c >= '0' && c <= '9') {
        // A number, with its digit separators (1'000) and exponent signs.
        for (++i; i < in.size(); ++i) {
          const char d = in[i];
          const bool separator = d == '\'' && i + 1 < in.size() && isIdentifierByte(in[i + 1]);
          const bool sign = (d == '+' || d == '-') && (in[i - 1] == 'e' || in[i - 1] == 'E' || in[i - 1] == 'p' ||
                                                       in[i - 1] == 'P');
          if (!isIdentifierByte(d) && d != '.' && !separator && !sign) break;
        }
      } else if (isIdentifierByte(c)) {
        const size_t start = i;
        while (i < in.size() && isIdentifierByte(in[i])) ++i;
        if (i >= in.size() || (in[i] != '"' && in[i] != '\'')) continue;
        std::string_view prefix = in.substr(start, i - start);
        const bool raw = prefix.back() == 'R' && in[i] == '"';
        if (raw) prefix.remove_suffix(1);
        const bool utf = prefix == "u8" || prefix == "u" || prefix == "U";
        // Another word right before a quote (a macro, say) leaves an ordinary literal.
        const size_t end = raw && (utf || prefix.empty() || prefix == "L") ? rawEnd() : quotedEnd();
        literal(start, end, utf);
        i = end;
      } else if (c == '"' || c == '\'') {
        const size_t end = quotedEnd();
        literal(i, end, false);
        i = end;
      } else if (!isAscii(c)) {
        fault(i, "a non-ASCII character outside a comment or literal");
        while (i < in.size() && !isAscii(in[i])) ++i;
      } else {
        ++i;
      }
    }
  }
};

size_t lineOf(std::string_view text, size_t offset) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ascii_literals <root> <directory>...\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (int a = 2; a < argc; ++a) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root / argv[a], error), end; !error && it != end; it.increment(error)) {
      const std::string extension = it->path().extension().string();
      if (it->is_regular_file() && (extension == ".cc" || extension == ".h")) files.push_back(it->path());
    }
    if (error) {
      std::fprintf(stderr, "ascii_literals: cannot read %s: %s\n", (root / argv[a]).c_str(), error.message().c_str());
      return 1;
    }
  }
  std::sort(files.begin(), files.end());
  size_t faults = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string name = file.lexically_relative(root).string();
    Scan scan;
    scan.in = text;
    scan.test = name.find("test") != std::string::npos;
    scan.run();
    for (const auto& [offset, what] : scan.faults)
      std::fprintf(stderr, "%s:%zu: %s\n", name.c_str(), lineOf(text, offset), what);
    faults += scan.faults.size();
  }
  if (faults != 0) {
    std::fprintf(stderr, "ascii_literals: %zu non-ASCII text%s outside src/texts/system_texts.txt\n", faults,
                 faults == 1 ? "" : "s");
    return 1;
  }
  return 0;
}
