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

}  // namespace

std::string errorDescription(int code, std::string_view file) {
  for (const auto& d : descriptions) {
    if (d.code != code) continue;
    std::string line(d.text);
    if (!file.empty()) {
      line += "：";
      line += file;
    }
    return line;
  }
  return {};
}

}  // namespace mesh
