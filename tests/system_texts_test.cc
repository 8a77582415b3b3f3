// The build's tools of the system's texts: the converter of the table into
// Shift_JIS constants (texts) and the check that no other source holds a
// non-ASCII literal (ascii_literals), each run on small files of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runs.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace {

using namespace mesh::support;

Ran runTool(const std::string& tool, const ScratchDir& scratch, const std::vector<std::string>& arguments) {
  const std::string program = std::string(TOOLS_DIR) + "/" + tool;
  Limits limits;
  limits.program = program.c_str();
  return runWith(scratch.path(), scratch.path(), arguments, {}, limits);
}

TEST(TextsTable, EachTextBecomesItsShiftJisBytes) {
  ScratchDir scratch("texts");
  writeFile(scratch / "table.txt", utf8(u8R"(# A comment.
[mesh::one]
first    "あ1\r\n"
second   "十\\"
         "\"x\t"

[two]
third    "ab"
)"));
  const Ran ran = runTool("texts", scratch, {"table.txt", "texts.h"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string header = readFile(scratch / "texts.h");
  // あ is 82 A0; a hex digit after an escape opens a literal of its own. 十 is
  // 8F 5C: its trail byte is escaped too, never a backslash. A quoted line
  // alone continues the text above.
  for (const std::string& part : {
           std::string("namespace mesh::one {\n"),
           utf8(u8R"(/// "あ1\r\n")") + "\n" + R"(inline constexpr std::string_view first = "\x82\xa0" "1\r\n";)",
           utf8(u8R"(/// "十\\\"x\t")") + "\n" + R"(inline constexpr std::string_view second = "\x8f\x5c\\\"x\t";)",
           std::string("}  // namespace mesh::one\n"),
           std::string(R"(inline constexpr std::string_view third = "ab";)"),
       }) {
    EXPECT_NE(header.find(part), std::string::npos) << part << "\nin:\n" << header;
  }
  EXPECT_LT(header.find("namespace mesh::one {"), header.find("namespace two {"));
}

TEST(TextsTable, AMalformedTableFailsAtItsLine) {
  struct Case {
    const char* what;
    std::string table;
    const char* message;
  };
  const Case cases[] = {
      {"an unknown escape", "[a]\nx \"a\\q\"\n", "table.txt:2: unknown escape \\q"},
      {"a name given twice", "[a]\nx \"1\"\nx \"2\"\n", "table.txt:3: the name x is given twice (line 2)"},
      {"a character without a CP932 form", "[a]\nx \"" + utf8(u8"café") + "\"\n",
       "table.txt:2: x: text that is not UTF-8 or has no CP932 form"},
      {"bytes that are not UTF-8", "[a]\nx \"\x82\xa0\"\n", "table.txt:2: x: text that is not UTF-8"},
      {"a text before any namespace", "x \"1\"\n", "table.txt:1: a text before the first [namespace]"},
      {"a continuation without a text", "[a]\n# note\n  \"1\"\n", "table.txt:3: a quoted line continues"},
      {"a malformed namespace", "[a::]\n", "table.txt:1: a section is [a::namespace]"},
      {"a name that is no identifier", "[a]\n1x \"1\"\n", "table.txt:2: a text's name is an identifier"},
      {"something after the text", "[a]\nx \"1\" y\n", "table.txt:2: a text is one quoted string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch("texts");
    writeFile(scratch / "table.txt", c.table);
    const Ran ran = runTool("texts", scratch, {"table.txt", "texts.h"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(scratch / "texts.h"));
  }
}

TEST(AsciiLiterals, NonAsciiTextOnlyInCommentsAndTestsUtf8Literals) {
  ScratchDir scratch("ascii_literals");
  // Comments say anything; an ordinary literal's bytes would depend on the
  // compiler's execution character set, so it stays ASCII everywhere; a UTF-8
  // literal is for tests only. Lexing: quotes and slashes inside literals,
  // digit separators, raw strings.
  writeFile(scratch / "src" / "a.cc", utf8(u8R"(// 日本語の説明
/* 説明
   "まだ説明" */
const char* ok = "a//b";   // 説明
const char* bad = "あ";
const char8_t* utf = u8"い";
int n = 1'000; const char* after = "う";
const char* quoted = "\"x" "え";
const char* raw = R"x(お)x";
char c = 'か';
int 名 = 0;
)"));
  writeFile(scratch / "tests" / "b_test.cc", utf8(u8R"(const char8_t* fine = u8"あ";
const char* bad = "い";
)"));
  writeFile(scratch / "src" / "notes.txt", utf8(u8"ほかのファイル"));
  const Ran ran = runTool("ascii_literals", scratch, {scratch.path().string(), "src", "tests"});
  EXPECT_EQ(ran.status, 1);
  const std::string ordinary = ": a non-ASCII literal: put the text in src/texts/system_texts.txt\n";
  EXPECT_EQ(ran.err, "src/a.cc:5" + ordinary + "src/a.cc:6" + ordinary + "src/a.cc:7" + ordinary +
                         "src/a.cc:8" + ordinary + "src/a.cc:9" + ordinary + "src/a.cc:10" + ordinary +
                         "src/a.cc:11: a non-ASCII character outside a comment or literal\n"
                         "tests/b_test.cc:2: a non-ASCII character in an ordinary literal: write u8\"...\" and "
                         "convert it, or escape the bytes\n"
                         "ascii_literals: 8 non-ASCII texts outside src/texts/system_texts.txt\n");

  fs::remove(scratch / "src" / "a.cc");
  fs::remove(scratch / "tests" / "b_test.cc");
  writeFile(scratch / "src" / "c.cc", utf8(u8"// 説明\nconst char* sjis = \"\\x82\\xa0\";\n"));
  const Ran clean = runTool("ascii_literals", scratch, {scratch.path().string(), "src", "tests"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
}

}  // namespace
