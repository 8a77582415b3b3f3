// Random lines at the prompts of the piped dialogue: random bytes, long lines,
// invalid UTF-8, control characters, Japanese text, numbers of every form.
// The dialogue only ever asks again or accepts, exactly where the entry rules
// say; it never crashes, and nothing typed reaches the output as a control byte.
#include <iconv.h>
#include <signal.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "entry_rules.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace {

using namespace mesh::support;
namespace rules = mesh::rules;

constexpr int kSessions = 300;
constexpr int kRandomLines = 120;  ///< per session, before the lines that surely end the dialogue

/// What the program makes of a typed UTF-8 line: each character in CP932, a
/// character that is not valid UTF-8 or has no CP932 form left out.
std::string cp932(std::string_view utf8) {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The well-formed sequences of UTF-8: the second byte's range depends on the first.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    bool valid = length > 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto byte = static_cast<unsigned char>(utf8[i + k]);
      valid = k == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
    }
    if (!valid) {
      ++i;
      continue;
    }
    char buffer[8];
    char* from = const_cast<char*>(utf8.data() + i);
    size_t fromLeft = length, toLeft = sizeof buffer;
    char* to = buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<size_t>(-1)) out.append(buffer, sizeof buffer - toLeft);
    i += length;
  }
  return out;
}

/// Random typed lines of several kinds; none holds a line feed.
class LineMaker {
 public:
  explicit LineMaker(uint32_t seed) : random_(seed) {}

  std::string line() {
    switch (pick(0, 99) / 14) {
      case 0: return randomBytes(pick(0, 40));
      case 1: return printable(pick(256, 6000));
      case 2: return brokenUtf8();
      case 3: return withControls();
      case 4: return japanese();
      case 5: return numberish();
      default: return pick(0, 99) < 4 ? plainNumber() : printable(pick(0, 30));
    }
  }
  std::string plainNumber() {
    static const char* numbers[] = {"35.75", " -1.5e3 ", "&H1F", "+.25", "12abc", "0.0120", "1D2", "."};
    return numbers[pick(0, 7)];
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  char byte(int low, int high) { return static_cast<char>(pick(low, high)); }

  std::string randomBytes(int length) {
    std::string text;
    while (static_cast<int>(text.size()) < length) {
      const char c = byte(1, 255);
      if (c != '\n') text += c;
    }
    return text;
  }
  std::string printable(int length) {
    static const std::string alphabet = "0123456789 .,:+-eEdD&Hh\"abcxyz";
    std::string text;
    for (int i = 0; i < length; ++i) text += pick(0, 3) == 0 ? byte(0x20, 0x7E) : alphabet[pick(0, alphabet.size() - 1)];
    return text;
  }
  std::string brokenUtf8() {
    static const std::string pieces[] = {"\xC3",         "\xE3\x81",     "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                         "\xC0\xAF",     "\xE0\x80\xAF", "\x80",         "\xBF\xBF",
                                         "\xF0\x9F\x98\x80", "\xC3\xA9", "\xFF\xFE",     "12"};
    std::string text;
    for (int i = pick(1, 12); i > 0; --i) text += pieces[pick(0, 11)] + printable(pick(0, 3));
    return text;
  }
  std::string withControls() {
    static const std::string pieces[] = {"\x1B[2J", "\x1B]0;title\x07", "\t", "\b\b", "\x7F", "\r", "\x03",
                                         "\x18", "\x1A", "\x01", "\x05", "\x1B"};
    std::string text;
    for (int i = pick(1, 8); i > 0; --i) text += pieces[pick(0, 11)] + printable(pick(0, 6));
    return text;
  }
  std::string japanese() {
    // UTF-8 as typed: CP932 text, full-width digits, and characters CP932 has not.
    static const std::u8string_view pieces[] = {u8"山", u8"川", u8"緯度", u8"経度", u8"１２", u8"．５", u8"　",
                                                u8"，", u8"：", u8"ソ", u8"表", u8"能", u8"①", u8"髙", u8"é",
                                                u8"€", u8"😀", u8"\"", u8"ｱｲｳ", u8"35"};
    std::string text;
    for (int i = pick(0, 20); i > 0; --i) text += utf8(pieces[pick(0, 19)]);
    return text;
  }
  std::string numberish() {
    static const std::string pieces[] = {"0", "1", "9", ".", "-", "+", "e", "E", "D", "d", "&", "H", "o", " ", "5"};
    std::string text;
    for (int i = pick(1, 12); i > 0; --i) text += pieces[pick(0, 14)];
    return text;
  }

  std::mt19937 random_;
};

/// What the dialogue does with the lines, by the entry rules.
struct Prediction {
  bool sure = true;    ///< no number near the largest double, where only the exact conversion tells
  size_t taken = 0;    ///< lines taken by the entries (the medium's included)
  int latPrompts = 0, lonPrompts = 0, namePrompts = 0, refusals = 0;
};

Prediction predict(const std::vector<std::string>& lines) {
  Prediction p;
  size_t i = 0;
  p.taken = 1;  // the medium: a line entry takes anything
  for (int* prompts : {&p.latPrompts, &p.lonPrompts}) {
    for (;;) {
      ++*prompts;
      const rules::Verdict verdict = rules::numberVerdict(rules::typedEntry(cp932(lines.at(++i))));
      ++p.taken;
      if (verdict == rules::Verdict::Unsure) p.sure = false;
      if (verdict == rules::Verdict::Accept) break;
      ++p.refusals;
    }
  }
  for (;;) {
    ++p.namePrompts;
    ++p.taken;
    if (rules::stringValue(rules::typedEntry(cp932(lines.at(++i))))) break;
    ++p.refusals;
  }
  return p;
}

size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(Prompts, RandomLinesOnlyEverAskAgainOrAccept) {
  signal(SIGPIPE, SIG_IGN);
  ScratchDir scratch("prompts");
  size_t linesTaken = 0, refusals = 0, unsure = 0;
  for (int session = 0; session < kSessions; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    LineMaker maker(1000 + session);
    std::vector<std::string> lines;
    for (int i = 0; i < kRandomLines; ++i) lines.push_back(maker.line());
    // Then lines every entry takes, and one more whose first byte is the key
    // for the error report: the medium is no medium.
    for (const char* last : {"35.75", "139.625", "area", "k"}) lines.push_back(last);
    const Prediction expected = predict(lines);

    const fs::path dir = scratch / ("session" + std::to_string(session));
    fs::create_directories(dir);
    std::string typed;
    for (const std::string& line : lines) typed += line + "\n";
    PipedProgram program(dir);
    // The program reads as it answers: the lines go in from a thread of their own.
    std::thread typist([&] { program.type(typed); });
    ASSERT_TRUE(program.readToEnd());
    typist.join();
    EXPECT_EQ(program.wait(), 0);
    const std::string& console = program.output;

    EXPECT_TRUE(fs::is_empty(dir)) << "no file is made: the catalogue cannot be opened";
    EXPECT_NE(console.find(utf8(u8"]:エラー[")), std::string::npos) << console;
    EXPECT_TRUE(console.ends_with(utf8(u8"\r\n任意のキーを押してください\r\n")));
    for (char c : console) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 || c == '\r' || c == '\n' || c == '\a') << "control byte " << int(byte) << " shown";
    }
    if (expected.sure) {
      EXPECT_EQ(occurrences(console, utf8(u8"y（緯度，十進数で）? ")), size_t(expected.latPrompts));
      EXPECT_EQ(occurrences(console, utf8(u8"x（経度，十進数で）? ")), size_t(expected.lonPrompts));
      EXPECT_EQ(occurrences(console, utf8(u8"保存ファイル名? ")), size_t(expected.namePrompts));
      EXPECT_EQ(occurrences(console, utf8(u8"もう一度入力してください\r\n")), size_t(expected.refusals));
    } else {
      ++unsure;
    }
    linesTaken += expected.taken;
    refusals += expected.refusals;
  }
  std::printf("prompts: %zu random lines taken by the entries in %d sessions, %zu refused and asked again, %zu "
              "sessions not predicted\n",
              linesTaken, kSessions, refusals, unsure);
}

}  // namespace
