#include "console/error_texts.h"

#include <gtest/gtest.h>

namespace mesh {
namespace {

struct DescriptionCase {
  int code;
  const char* file;
  const char* description;
};

TEST(ErrorTexts, NameTheFileAndSayWhatToDo) {
  const DescriptionCase cases[] = {
      // The catalogue not found: where the medium's answer must lead.
      {63, "r:\\zumei.csv",
       "ファイルまたはパスが見つかりません：r:\\zumei.csv\r\n"
       "ＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください"},
      // A missing sheet is the medium's fault: no advice.
      {63, "r:\\data\\5339\\533946.mem", "ファイルまたはパスが見つかりません：r:\\data\\5339\\533946.mem"},
      {64, "mesh.txt",
       "ファイルがすでに存在します：mesh.txt\r\n"
       "別の保存ファイル名を答えるか、前の出力ファイルを移すか消してください"},
      // A drive letter or number and the directory it stands for.
      {72, "r:\\zumei.csv",
       "ドライブの準備ができていないか、ドライブが正しくありません：r:\\zumei.csv\r\n"
       "/mnt/r が見つかりません。媒体をマウントするか、ディレクトリで答えてください"},
      {72, "Q:\\zumei.csv",
       "ドライブの準備ができていないか、ドライブが正しくありません：Q:\\zumei.csv\r\n"
       "/mnt/q が見つかりません。媒体をマウントするか、ディレクトリで答えてください"},
      {72, "17:\\zumei.csv",
       "ドライブの準備ができていないか、ドライブが正しくありません：17:\\zumei.csv\r\n"
       "/mnt/r が見つかりません。媒体をマウントするか、ディレクトリで答えてください"},
      {67, "mesh.tmp", "ディスクがいっぱいか、書き込みに失敗しました：mesh.tmp"},
      {7, "", "メモリが足りません"},
      {3, "mesh.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(errorDescription(c.code, c.file), c.description) << c.code;
  }
}

TEST(ErrorTexts, AdviceLinesFitTheConsoleLine) {
  // 80 columns: the advice is one console line, without a wrap.
  for (int code : {63, 64, 72}) {
    std::string description = errorDescription(code, "r:\\zumei.csv");
    size_t advice = description.find("\r\n");
    ASSERT_NE(advice, std::string::npos) << code;
    EXPECT_LE(description.size() - advice - 2, 80u) << code;
  }
}

}  // namespace
}  // namespace mesh
