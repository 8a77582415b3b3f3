#include "console/error_texts.h"

namespace mesh {
namespace {

struct Description {
  int code;
  std::string_view text;
};

constexpr Description descriptions[] = {
    {5, "不正な操作または引数です"},
    {6, "オーバーフローしました"},
    {7, "メモリが足りません"},
    {9, "添字が範囲外です"},
    {11, "0 で除算しました"},
    {15, "行が長すぎます（32767 バイトを超えています）"},
    {27, "システムのエラーです"},
    {28, "この操作はサポートされていません"},
    {50, "チャネル番号が 1 から 255 の範囲外です"},
    {51, "チャネルのモードに合わない操作です"},
    {52, "チャネルまたはファイルはすでに開いています"},
    {54, "ファイルの終わりを越えて読もうとしました"},
    {55, "ファイル名が正しくありません"},
    {57, "チャネルが開いていません"},
    {58, "ファイルの数値欄が正しくありません"},
    {59, "ドライブがロックされています"},
    {60, "装置のエラーです"},
    {61, "バッファがあふれました"},
    {63, "ファイルまたはパスが見つかりません"},
    {64, "ファイルがすでに存在します"},
    {66, "開いているファイルが多すぎます"},
    {67, "ディスクがいっぱいか、書き込みに失敗しました"},
    {71, "ディスクの形式が正しくありません"},
    {72, "ドライブの準備ができていないか、ドライブが正しくありません"},
    {73, "書き込みが禁止されています"},
    {75, "アクセスが拒否されました"},
};

constexpr std::string_view catalogueName = "\\zumei.csv";

/// The directory a drive prefix of a built name stands for ("r:" and "17:" are
/// /mnt/r), as the channels map it; empty when the name has none.
std::string driveDirectoryOf(std::string_view file) {
  size_t colon = file.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) return {};
  std::string_view prefix = file.substr(0, colon);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  char letter = 0;
  if (prefix.size() == 1 && ((prefix[0] | 0x20) >= 'a' && (prefix[0] | 0x20) <= 'z')) {
    letter = static_cast<char>(prefix[0] | 0x20);
  } else if (isDigit(prefix[0]) && (prefix.size() == 1 || isDigit(prefix[1]))) {
    int number = prefix.size() == 1 ? prefix[0] - '0' : (prefix[0] - '0') * 10 + (prefix[1] - '0');
    if (number > 25) return {};
    letter = static_cast<char>('a' + number);
  } else {
    return {};
  }
  return std::string("/mnt/") + letter;
}

/// One line of what to do, for the errors a user causes most; empty for the others.
std::string whatToDo(int code, std::string_view file) {
  switch (code) {
    case 63:
      // The catalogue: the medium's answer does not lead to it.
      if (!file.ends_with(catalogueName)) return {};
      return "ＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください";
    case 64:
      return "別の保存ファイル名を答えるか、前の出力ファイルを移すか消してください";
    case 72: {
      std::string directory = driveDirectoryOf(file);
      if (directory.empty()) return {};
      return directory + " が見つかりません。媒体をマウントするか、ディレクトリで答えてください";
    }
    default:
      return {};
  }
}

}  // namespace

std::string errorDescription(int code, std::string_view file) {
  for (const auto& d : descriptions) {
    if (d.code != code) continue;
    std::string line(d.text);
    if (!file.empty()) {
      line += "：";
      line += file;
    }
    if (std::string hint = whatToDo(code, file); !hint.empty()) {
      line += "\r\n";
      line += hint;
    }
    return line;
  }
  return {};
}

}  // namespace mesh
