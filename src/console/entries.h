#pragma once
// The prompted entries: the prompt, typing the entry, refusal and asking again.
#include <string>
#include <string_view>

namespace mesh {

inline constexpr int kEntryLimit = 255;

/// Shows `prompt` alone and gives the typed text byte for byte.
std::string lineEntry(std::string_view prompt);
/// Shows `prompt` and "? " and gives one number; asks again until one is given.
double numberEntry(std::string_view prompt);
/// Shows `prompt` and "? " and gives one text field; asks again until one is given.
std::string stringEntry(std::string_view prompt);
/// Where the run only waits for the user: a string entry whose answer is
/// discarded. Unattended, the prompt is shown as a line of its own and nothing is awaited.
void acknowledge(std::string_view prompt);

/// Types one entry on the console after a prompt already shown (the line editor
/// on a terminal, a whole line otherwise); the entry ends with CR LF on the console.
std::string typeEntry();

/// A whole line typed into an entry, as its keys would be: control characters
/// are ignored, and a character that would take the entry past its limit is
/// refused while the ones after it are still typed.
struct TypedLine {
  std::string entry;
  bool ignored = false;  ///< a control character was left out
  bool refused = false;  ///< a character was refused at the limit
};
TypedLine typeLine(std::string_view line);

/// Why a number or string entry refuses a typed answer and asks again.
enum class Refusal {
  None,
  Delimiter,       ///< a comma or colon (outside double quotes) would start a second field
  BlankInNumber,   ///< text after a blank that ended the number
  NoNumber,        ///< empty, a double quote, no number at the start, or beyond a double
  TextAfterQuote,  ///< text after the closing double quote
};
/// What a number entry makes of a typed answer.
struct NumberAnswer {
  double value = 0;
  Refusal refusal = Refusal::None;
};
NumberAnswer numberAnswer(std::string_view entry);
/// What a string entry makes of a typed answer.
struct StringAnswer {
  std::string value;
  Refusal refusal = Refusal::None;
};
StringAnswer stringAnswer(std::string_view entry);

}  // namespace mesh
