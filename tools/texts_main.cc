// Writes the header of the system's texts: each text of the table (UTF-8,
// src/texts/system_texts.txt) as a std::string_view of its Shift_JIS bytes,
// converted by the platform's converter (iconv's CP932), the one the program
// uses for what it shows. The build runs it once; every target then uses the
// texts with the same compiler flags.
//   texts <table> <header>
// The table's form is described at its top. Fails (exit 1, with the table's
// line) on a malformed line, a name given twice in a namespace, text that is
// not UTF-8 or has no CP932 form. The header is left as it is when it would
// not change, so that nothing that includes it is rebuilt for nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"

namespace {

struct Text {
  std::string name;
  std::string spelled;  ///< as the table writes it, escapes and all: the header's comment
  std::string utf8;
  int line = 0;
};

struct Section {
  std::string name;
  std::vector<Text> texts;
};

std::string tableName;

[[noreturn]] void fail(int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", tableName.c_str(), line, what.c_str());
  std::exit(1);
}

bool isIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentifierByte(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool isIdentifier(std::string_view s) {
  if (s.empty() || !isIdentifierStart(s[0])) return false;
  for (char c : s)
    if (!isIdentifierByte(c)) return false;
  return true;
}

/// a::b::c, each part an identifier.
bool isNamespace(std::string_view s) {
  for (size_t at = 0;;) {
    const size_t colons = s.find("::", at);
    if (!isIdentifier(s.substr(at, colons == std::string_view::npos ? colons : colons - at))) return false;
    if (colons == std::string_view::npos) return true;
    at = colons + 2;
  }
}

/// The text of a quoted string that is all of `s`, its escapes undone.
std::string unquoted(std::string_view s, int line) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') fail(line, "a text is one quoted string");
  std::string text;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == '"') fail(line, "a quote inside a text is written \\\"");
    if (s[i] != '\\') {
      text += s[i];
      continue;
    }
    if (i + 2 >= s.size()) fail(line, "a text ends in a lone backslash");
    switch (s[++i]) {
      case 'r': text += '\r'; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      default: fail(line, std::string("unknown escape \\") + s[i]);
    }
  }
  return text;
}

std::vector<Section> readTable(std::string_view table) {
  std::vector<Section> sections;
  Text* last = nullptr;  // the text that a quoted line alone continues
  int line = 0;
  for (size_t at = 0; at < table.size();) {
    size_t end = table.find('\n', at);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view content = trimmed(table.substr(at, end - at));
    at = end + 1;
    ++line;
    if (content.empty() || content.front() == '#') {
      last = nullptr;
      continue;
    }
    if (content.front() == '[') {
      if (content.back() != ']' || !isNamespace(content.substr(1, content.size() - 2)))
        fail(line, "a section is [a::namespace]");
      sections.push_back({std::string(content.substr(1, content.size() - 2)), {}});
      last = nullptr;
      continue;
    }
    if (content.front() == '"') {
      if (last == nullptr) fail(line, "a quoted line continues the text on the line above, and there is none");
      last->utf8 += unquoted(content, line);
      // The header's comment joins the pieces as one string: "a" "b" reads "ab".
      last->spelled.pop_back();
      last->spelled += content.substr(1);
      continue;
    }
    size_t nameEnd = 0;
    while (nameEnd < content.size() && !isBlank(content[nameEnd])) ++nameEnd;
    const std::string_view name = content.substr(0, nameEnd);
    if (!isIdentifier(name)) fail(line, "a text's name is an identifier");
    if (sections.empty()) fail(line, "a text before the first [namespace]");
    for (const Text& other : sections.back().texts)
      if (other.name == name)
        fail(line, "the name " + std::string(name) + " is given twice (line " + std::to_string(other.line) + ")");
    const std::string_view quoted = trimmed(content.substr(nameEnd));
    sections.back().texts.push_back({std::string(name), std::string(quoted), unquoted(quoted, line), line});
    last = &sections.back().texts.back();
  }
  return sections;
}

/// The bytes as the body of a C++ string literal: ASCII as it is (quote and
/// backslash escaped), every other byte as \x escapes, a double-byte
/// character's both bytes so.
std::string literalBody(std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string body;
  bool afterHex = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const size_t count = mesh::isShiftJisLead(byte) && i + 1 < bytes.size() ? 2 : 1;
    if (count == 1 && byte >= 0x20 && byte < 0x7f) {
      // A hex digit right after an escape would extend it: the literal is
      // closed and the next opened, which the compiler joins to it.
      const bool hexDigit = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
      if (afterHex && hexDigit) body += "\" \"";
      if (byte == '"' || byte == '\\') body += '\\';
      body += static_cast<char>(byte);
      afterHex = false;
      continue;
    }
    if (count == 1 && (byte == '\r' || byte == '\n' || byte == '\t')) {
      body += byte == '\r' ? "\\r" : byte == '\n' ? "\\n" : "\\t";
      afterHex = false;
      continue;
    }
    for (size_t k = 0; k < count; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      body += "\\x";
      body += hex[b >> 4];
      body += hex[b & 15];
    }
    i += count - 1;
    afterHex = true;
  }
  return body;
}

std::string header(const std::vector<Section>& sections, const std::string& source) {
  std::string out =
      "// The system's texts in Shift_JIS (CP932), each under its UTF-8 spelling.\n"
      "// Generated from " + source + " by tools/texts_main.cc:\n"
      "// edit the table, not this file.\n"
      "#pragma once\n"
      "#include <string_view>\n";
  for (const Section& section : sections) {
    out += "\nnamespace " + section.name + " {\n\n";
    for (const Text& text : section.texts) {
      const mesh::ConvertedLine sjis = mesh::shiftJisFromUtf8(text.utf8);
      if (sjis.refused) fail(text.line, text.name + ": text that is not UTF-8 or has no CP932 form");
      out += "/// " + text.spelled + "\n";
      out += "inline constexpr std::string_view " + text.name + " = \"" + literalBody(sjis.bytes) + "\";\n";
    }
    out += "\n}  // namespace " + section.name + "\n";
  }
  return out;
}

std::string readAll(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: texts <table> <header>\n");
    return 2;
  }
  tableName = argv[1];
  bool found = false;
  const std::string table = readAll(tableName, found);
  if (!found) {
    std::fprintf(stderr, "texts: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string source = tableName;
  if (const size_t src = source.rfind("/src/"); src != std::string::npos) source.erase(0, src + 1);
  const std::string text = header(readTable(table), source);
  if (readAll(argv[2], found) == text && found) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "texts: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
