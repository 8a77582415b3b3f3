#include "console/errors.h"

#include <utility>

#include "console/texts.h"  // its check that the texts below are compiled to Shift_JIS

namespace mesh {
namespace {

struct CodeEntry {
  ErrorCode code;
  std::string_view description;
};

constexpr CodeEntry codes[] = {
    {ErrorCode::InvalidArgument, "不正な操作または引数です"},
    {ErrorCode::Overflow, "オーバーフローしました"},
    {ErrorCode::OutOfMemory, "メモリが足りません"},
    {ErrorCode::SubscriptRange, "添字が範囲外です"},
    {ErrorCode::DivisionByZero, "0 で除算しました"},
    {ErrorCode::LineTooLong, "行が長すぎます（32767 バイトを超えています）"},
    {ErrorCode::SystemFailure, "システムのエラーです"},
    {ErrorCode::NotSupported, "この操作はサポートされていません"},
    {ErrorCode::ChannelNumber, "チャネル番号が 1 から 255 の範囲外です"},
    {ErrorCode::ChannelMode, "チャネルのモードに合わない操作です"},
    {ErrorCode::AlreadyOpen, "チャネルまたはファイルはすでに開いています"},
    {ErrorCode::ReadPastEnd, "ファイルの終わりを越えて読もうとしました"},
    {ErrorCode::BadFileName, "ファイル名が正しくありません"},
    {ErrorCode::ChannelNotOpen, "チャネルが開いていません"},
    {ErrorCode::BadNumericField, "ファイルの数値欄が正しくありません"},
    {ErrorCode::DriveLocked, "ドライブがロックされています"},
    {ErrorCode::DeviceFault, "装置のエラーです"},
    {ErrorCode::BufferOverflow, "バッファがあふれました"},
    {ErrorCode::NotFound, "ファイルまたはパスが見つかりません"},
    {ErrorCode::AlreadyExists, "ファイルがすでに存在します"},
    {ErrorCode::TooManyFiles, "開いているファイルが多すぎます"},
    {ErrorCode::WriteFault, "ディスクがいっぱいか、書き込みに失敗しました"},
    {ErrorCode::BadDiskFormat, "ディスクの形式が正しくありません"},
    {ErrorCode::DriveNotReady, "ドライブの準備ができていないか、ドライブが正しくありません"},
    {ErrorCode::WriteProtected, "書き込みが禁止されています"},
    {ErrorCode::AccessDenied, "アクセスが拒否されました"},
};

struct CauseEntry {
  Cause cause;
  std::string_view description;
};

constexpr CauseEntry causes[] = {
    {Cause::NotRegularFile, "通常のファイルではありません"},
    {Cause::ReadFault, "装置からの読み込みに失敗しました（読み込みエラー）"},
    {Cause::LibraryNotLoaded, "GeoTIFF を書くためのライブラリを読み込めません"},
};

struct HintEntry {
  Hint hint;
  std::string_view text;  ///< lines joined by CR LF; %s for each subject
};

constexpr HintEntry hints[] = {
    {Hint::MediumDirectory,
     "ＣＤドライブには zumei.csv のあるディレクトリ（または r: など）を答えてください"},
    {Hint::CatalogueAnswered,
     "ＣＤドライブには zumei.csv ではなく、それのあるディレクトリを答えてください"},
    {Hint::DriveNotMounted, "%s が見つかりません。媒体をマウントするか、ディレクトリで答えてください"},
    {Hint::CentreOffMedium,
     "中心（緯度 %s，経度 %s）は媒体の範囲外です\r\n"
     "媒体のある範囲の緯度と経度（十進数の度）を答えてください"},
    {Hint::OutputExists, "別の保存ファイル名を答えるか、前の出力ファイルを移すか消してください"},
    {Hint::PointListLeftOver,
     "この名前の前の実行が途中で終わっています\r\n"
     "%s を消すか、別の保存ファイル名を答えてください"},
    {Hint::OldRunLog,
     "この名前の前の実行の記録が残っています\r\n"
     "新しい %s は古い記録と並んでいます\r\n"
     "記録を移すか消してから、もう一度実行してください"},
    {Hint::SpellingsDiffer,
     "大文字と小文字（または末尾の ;1 など）だけが違う名前がいくつもあります：\r\n"
     "%s\r\n"
     "どれを読むか決められません。読まない名前を変えるか消してください"},
};

}  // namespace

bool isErrorNumber(int number) {
  for (const CodeEntry& entry : codes)
    if (errorNumber(entry.code) == number) return true;
  return false;
}

std::string_view descriptionOf(ErrorCode code) {
  for (const CodeEntry& entry : codes)
    if (entry.code == code) return entry.description;
  return {};
}

std::string_view causeDescription(Cause cause) {
  for (const CauseEntry& entry : causes)
    if (entry.cause == cause) return entry.description;
  return {};
}

std::string fillFormat(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() &&
        (format[i + 1] == 's' || format[i + 1] == 'u' || format[i + 1] == 'd') &&
        next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string_view reportPiece(ReportPiece piece) {
  switch (piece) {
    case ReportPiece::FileAfterDescription: return "：%s";
    case ReportPiece::LinuxPath: return "Linux のパス：%s";
  }
  return {};
}

std::string_view hintText(Hint hint) {
  for (const HintEntry& entry : hints)
    if (entry.hint == hint) return entry.text;
  return {};
}

std::string errorDescription(const RunError& error, Wording wording) {
  auto said = [wording](std::string_view text) { return wording ? wording(text) : std::string(text); };
  std::string_view description = error.description.empty() ? descriptionOf(error.code) : error.description;
  if (description.empty()) return {};
  std::string out = said(description);
  if (!error.file.empty()) out += fillFormat(said(reportPiece(ReportPiece::FileAfterDescription)), {error.file});
  if (!error.opened.empty() && error.opened != error.file) {
    out += "\r\n";
    out += fillFormat(said(reportPiece(ReportPiece::LinuxPath)), {error.opened});
  }
  if (std::string_view hint = hintText(error.hint); !hint.empty()) {
    const auto& s = error.hintSubjects;
    std::string_view first = s.size() > 0 ? std::string_view(s[0]) : std::string_view();
    std::string_view second = s.size() > 1 ? std::string_view(s[1]) : std::string_view();
    out += "\r\n";
    out += fillFormat(said(hint), {first, second});
  }
  return out;
}

void raiseError(RunError error) { throw std::move(error); }

void errorStop(ErrorCode code, std::string_view file) {
  RunError error;
  error.code = code;
  error.file = file;
  throw error;
}

}  // namespace mesh
