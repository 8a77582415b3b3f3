// Rewrites a C++ source so that a compiler without a Shift_JIS execution
// character set builds it the way GCC does with -fexec-charset=CP932: every
// non-ASCII character inside an ordinary (narrow, unprefixed) string literal
// becomes its CP932 bytes as \x escapes. Everything else is copied unchanged:
// comments, u8/u/U/L literals, ASCII text. The fuzz build (clang, libFuzzer)
// compiles the rewritten tree.
//   cp932_literals <input> <output>
// Fails (exit 1) on what it cannot rewrite soundly: a non-ASCII character
// literal or raw string, text that is not UTF-8 or has no CP932 form.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const std::string& file, size_t offset, const char* what) {
  std::fprintf(stderr, "cp932_literals: %s at byte %zu: %s\n", file.c_str(), offset, what);
  std::exit(1);
}

bool isIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

struct Rewriter {
  std::string file;
  std::string_view in;
  std::string out;
  size_t i = 0;
  iconv_t cd;

  /// The CP932 bytes of a run of non-ASCII UTF-8 text.
  std::string cp932(std::string_view utf8) {
    std::string bytes(utf8.size() * 2 + 4, '\0');
    char* from = const_cast<char*>(utf8.data());
    size_t fromLeft = utf8.size();
    char* to = bytes.data();
    size_t toLeft = bytes.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1))
      fail(file, i, "text without a CP932 form");
    bytes.resize(bytes.size() - toLeft);
    return bytes;
  }

  /// Copies a quoted literal from its opening quote to its closing one;
  /// `convert` rewrites its non-ASCII text.
  void literal(char quote, bool convert) {
    out += in[i++];
    while (i < in.size() && in[i] != quote) {
      if (in[i] == '\n') fail(file, i, "unterminated literal");
      if (in[i] == '\\') {
        out += in[i++];
        if (i < in.size()) out += in[i++];
        continue;
      }
      if (isAscii(in[i]) || !convert) {
        out += in[i++];
        continue;
      }
      if (quote == '\'') fail(file, i, "a non-ASCII character literal");
      size_t end = i;
      while (end < in.size() && !isAscii(in[end])) ++end;
      static const char hex[] = "0123456789abcdef";
      for (unsigned char byte : cp932(in.substr(i, end - i))) {
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 15];
      }
      i = end;
      // A hex digit right after an escape would extend it: close the literal
      // and open the next one, which the compiler joins to it.
      if (i < in.size() && isHexDigit(in[i])) out += "\" \"";
    }
    if (i >= in.size()) fail(file, i, "unterminated literal");
    out += in[i++];
  }

  /// A raw string from its opening quote on, copied unchanged.
  void rawString(bool ordinary) {
    size_t open = in.find('(', i);
    if (open == std::string_view::npos) fail(file, i, "malformed raw string");
    std::string closing(1, ')');
    closing.append(in.substr(i + 1, open - i - 1));
    closing += '"';
    size_t close = in.find(closing, open);
    if (close == std::string_view::npos) fail(file, i, "unterminated raw string");
    size_t end = close + closing.size();
    for (size_t k = i; k < end; ++k)
      if (ordinary && !isAscii(in[k])) fail(file, k, "a non-ASCII raw string");
    out.append(in.substr(i, end - i));
    i = end;
  }

  void run() {
    while (i < in.size()) {
      const char c = in[i];
      if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
        size_t end = in.find('\n', i);
        if (end == std::string_view::npos) end = in.size();
        out.append(in.substr(i, end - i));
        i = end;
      } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
        size_t end = in.find("*/", i + 2);
        if (end == std::string_view::npos) fail(file, i, "unterminated comment");
        out.append(in.substr(i, end + 2 - i));
        i = end + 2;
      } else if (c >= '0' && c <= '9') {
        // A number, with its digit separators (1'000) and exponent signs.
        while (i < in.size()) {
          const char d = in[i];
          if (isIdentifierByte(d) || d == '.') {
            out += in[i++];
          } else if (d == '\'' && i + 1 < in.size() && isIdentifierByte(in[i + 1])) {
            out += in[i++];
          } else if ((d == '+' || d == '-') && (in[i - 1] == 'e' || in[i - 1] == 'E' || in[i - 1] == 'p' ||
                                                 in[i - 1] == 'P')) {
            out += in[i++];
          } else {
            break;
          }
        }
      } else if (isIdentifierByte(c)) {
        size_t end = i;
        while (end < in.size() && isIdentifierByte(in[end])) ++end;
        std::string_view word = in.substr(i, end - i);
        out.append(word);
        i = end;
        if (i < in.size() && (in[i] == '"' || in[i] == '\'')) {
          const bool raw = !word.empty() && word.back() == 'R' && in[i] == '"';
          std::string_view prefix = raw ? word.substr(0, word.size() - 1) : word;
          const bool encoded = prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
          // Another word right before a quote (a macro, say) leaves an ordinary literal.
          if (raw && (prefix.empty() || encoded)) {
            rawString(prefix.empty());
          } else {
            literal(in[i], !encoded);
          }
        }
      } else if (c == '"' || c == '\'') {
        literal(c, true);
      } else {
        out += in[i++];
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cp932_literals <input> <output>\n");
    return 2;
  }
  std::ifstream source(argv[1], std::ios::binary);
  if (!source) {
    std::fprintf(stderr, "cp932_literals: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  Rewriter rewriter;
  rewriter.file = argv[1];
  rewriter.in = text;
  rewriter.cd = iconv_open("CP932", "UTF-8");
  if (rewriter.cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "cp932_literals: no UTF-8 to CP932 converter\n");
    return 1;
  }
  rewriter.run();
  std::ofstream target(argv[2], std::ios::binary | std::ios::trunc);
  target.write(rewriter.out.data(), static_cast<std::streamsize>(rewriter.out.size()));
  target.close();
  if (!target) {
    std::fprintf(stderr, "cp932_literals: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
