/*
 * Checks the numbers, the report text and the advice of run-time errors. errorAbout builds most
 * errors directly, and errorDescription turns them into text that is compared byte for byte in
 * Shift_JIS, with no wording given. Only the hinting test throws; the last test measures the
 * advice lines instead of comparing their words.
 */
#include "console/errors.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace mesh {
namespace {

using support::shiftJis;

// The defaults mean no looked-up path and no advice. The description stays empty, which makes
// errorDescription fall back on the code's own text.
RunError errorAbout(ErrorCode code, std::string file, std::string opened = {}, Hint hint = Hint::None,
                    std::vector<std::string> subjects = {}) {
  RunError error;
  error.code = code;
  error.file = std::move(file);
  error.opened = std::move(opened);
  error.hint = hint;
  error.hintSubjects = std::move(subjects);
  return error;
}

TEST(Errors, CodesCarryTheNumbersTheReportShows) {
  EXPECT_EQ(errorNumber(ErrorCode::NotFound), 63);
  EXPECT_EQ(errorNumber(ErrorCode::AlreadyExists), 64);
  EXPECT_EQ(errorNumber(ErrorCode::AccessDenied), 75);
  EXPECT_EQ(errorNumber(ErrorCode::ReadFault), 54);  // the number of a read past the end
  EXPECT_TRUE(isErrorNumber(58));
  EXPECT_FALSE(isErrorNumber(3));
  // Zero is ErrorCode::None, an enumerator without a row in the table of codes.
  EXPECT_FALSE(isErrorNumber(0));
}

TEST(Errors, DescriptionsNameTheFileThePathAndWhatToDo) {
  struct Case {
    RunError error;
    std::string description;
  };
  // Expected texts follow the order of errorDescription: description and file on one line, then
  // the path, then the hint. Empty parts drop out, so in the Overflow case the hint comes straight
  // after the description, with "10.5" and "120" filling its two %s in that order.
  const Case cases[] = {
      // The name as built and the path looked up on Linux, where they differ.
      {errorAbout(ErrorCode::NotFound, "/nonexistent/cd\\zumei.csv", "/nonexistent/cd/zumei.csv",
                  Hint::MediumDirectory),
       shiftJis(u8"ファイルまたはパスが見つかりません：/nonexistent/cd\\zumei.csv\r\n"
                u8"Linux のパス：/nonexistent/cd/zumei.csv\r\n"
                u8"ＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください")},
      // A missing sheet is the medium's fault: no advice.
      {errorAbout(ErrorCode::NotFound, "r:\\data\\5339\\533946.mem", "/mnt/r/data/5339/533946.mem"),
       shiftJis(u8"ファイルまたはパスが見つかりません：r:\\data\\5339\\533946.mem\r\n"
                u8"Linux のパス：/mnt/r/data/5339/533946.mem")},
      // The same path twice is shown once.
      {errorAbout(ErrorCode::AlreadyExists, "mesh.txt", "mesh.txt", Hint::OutputExists),
       shiftJis(u8"ファイルがすでに存在します：mesh.txt\r\n"
                u8"別の保存ファイル名を答えるか、前の出力ファイルを移すか消してください")},
      {errorAbout(ErrorCode::DriveNotReady, "17:\\zumei.csv", "/mnt/r/zumei.csv", Hint::DriveNotMounted,
                  {"/mnt/r"}),
       shiftJis(u8"ドライブの準備ができていないか、ドライブが正しくありません：17:\\zumei.csv\r\n"
                u8"Linux のパス：/mnt/r/zumei.csv\r\n"
                u8"/mnt/r が見つかりません。媒体をマウントするか、ディレクトリで答えてください")},
      {errorAbout(ErrorCode::BadFileName, "r:\\zumei.csv", "/mnt/r/zumei.csv", Hint::SpellingsDiffer,
                  {shiftJis(u8"ZUMEI.CSV、Zumei.csv")}),
       shiftJis(u8"ファイル名が正しくありません：r:\\zumei.csv\r\n"
                u8"Linux のパス：/mnt/r/zumei.csv\r\n"
                u8"大文字と小文字（または末尾の ;1 など）だけが違う名前がいくつもあります：\r\n"
                u8"ZUMEI.CSV、Zumei.csv\r\n"
                u8"どれを読むか決められません。読まない名前を変えるか消してください")},
      {errorAbout(ErrorCode::Overflow, "", "", Hint::CentreOffMedium, {"10.5", "120"}),
       shiftJis(u8"オーバーフローしました\r\n"
                u8"中心（緯度 10.5，経度 120）は媒体の範囲外です\r\n"
                u8"媒体のある範囲の緯度と経度（十進数の度）を答えてください")},
      {errorAbout(ErrorCode::AlreadyExists, "mesh.tmp", "", Hint::PointListLeftOver, {"mesh.tmp"}),
       shiftJis(u8"ファイルがすでに存在します：mesh.tmp\r\n"
                u8"この名前の前の実行が途中で終わっています\r\n"
                u8"mesh.tmp を消すか、別の保存ファイル名を答えてください")},
      {errorAbout(ErrorCode::WriteFault, "mesh.tmp"), shiftJis(u8"ディスクがいっぱいか、書き込みに失敗しました：mesh.tmp")},
      {errorAbout(ErrorCode::OutOfMemory, ""), shiftJis(u8"メモリが足りません")},
      // A number outside the catalogue has no description at all.
      {errorAbout(static_cast<ErrorCode>(3), "mesh.txt"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.file);
    EXPECT_EQ(errorDescription(c.error), c.description) << errorNumber(c.error.code);
  }
}

TEST(Errors, ARaiserMayReplaceTheDescription) {
  // With no path and no hint the result is a single line: the replacement takes the place of the
  // code's own text, and the file is still appended.
  RunError error = errorAbout(ErrorCode::AccessDenied, "r:\\zumei.csv");
  error.description = shiftJis(u8"通常のファイルではありません");
  EXPECT_EQ(errorDescription(error), shiftJis(u8"通常のファイルではありません：r:\\zumei.csv"));
}

TEST(Errors, HintingAddsAdviceToItsCodeOnly) {
  // Returns the error as it looks after passing through hinting, which changes the exception
  // object by reference and rethrows it with a bare throw, so this outer handler sees the added
  // hint and subjects. The last return is reached only if nothing was thrown.
  auto raised = [](ErrorCode code, Hint already) {
    try {
      hinting(ErrorCode::AlreadyExists, Hint::OldRunLog, {"mesh.txt"}, [&] {
        RunError error;
        error.code = code;
        error.hint = already;
        raiseError(error);
      });
    } catch (const RunError& error) {
      return error;
    }
    return RunError{};
  };
  RunError exists = raised(ErrorCode::AlreadyExists, Hint::None);
  EXPECT_EQ(exists.hint, Hint::OldRunLog);
  EXPECT_EQ(exists.hintSubjects, std::vector<std::string>{"mesh.txt"});
  // This code differs from the one given to hinting, so no advice is added.
  EXPECT_EQ(raised(ErrorCode::WriteFault, Hint::None).hint, Hint::None);
  // Advice the lower raiser chose stays.
  EXPECT_EQ(raised(ErrorCode::AlreadyExists, Hint::OutputExists).hint, Hint::OutputExists);
}

TEST(Errors, AdviceLinesFitTheConsoleLine) {
  // 80 columns: each line of advice is one console line, without a wrap.
  for (Hint hint : {Hint::MediumDirectory, Hint::CatalogueAnswered, Hint::DriveNotMounted,
                    Hint::CentreOffMedium, Hint::OutputExists, Hint::PointListLeftOver, Hint::OldRunLog}) {
    // Two subjects are given whatever the hint, as fillFormat ignores arguments without a %s. With
    // file and path empty, the first CR LF is the one that starts the advice.
    std::string description =
        errorDescription(errorAbout(ErrorCode::AlreadyExists, "", "", hint, {"mesh_12.txt", "139.5"}));
    size_t line = description.find("\r\n");
    ASSERT_NE(line, std::string::npos);
    while (line != std::string::npos) {
      // Here line is the position of a CR LF, so the text after it is end - line - 2 bytes long:
      // with breaks at 20 and 62, 40 bytes. Bytes can stand for columns because a double-byte
      // character takes two of each.
      size_t next = description.find("\r\n", line + 2);
      size_t end = next == std::string::npos ? description.size() : next;
      EXPECT_LE(end - line - 2, 80u) << static_cast<int>(hint);
      line = next;
    }
  }
}

}  // namespace
}  // namespace mesh
