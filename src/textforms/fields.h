#pragma once
// Field input from reading channels, text to number, byte slices.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/run_end.h"
#include "files/channels.h"

namespace mesh {

inline constexpr size_t kFieldLimit = 32767;

/// Runs a read of `channel` (or the conversion of what was read from it),
/// naming the channel's file in a run-time error it raises, so that the report
/// says which file.
template <typename Read>
auto namingFile(int channel, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (RunError& error) {
    if (error.file.empty()) error.file = std::string(channelName(channel));
    throw;
  }
}

std::string readStringField(int channel);
double readNumberField(int channel);
/// readNumberField in its two steps: the field text as it is cut (the view
/// lives until the next read on the channel), then its value (error 58 when
/// the text is refused).
std::string_view cutNumberField(int channel);
/// Cuts up to `count` consecutive number fields of the common shape (blanks, a
/// number, then a comma, colon or line end) that lie in the bytes the channel
/// holds now, with one look at the channel: exactly as cutNumberField would cut
/// each. Gives how many it cut (the fields after them are cutNumberField's);
/// the views live until the next read on the channel.
size_t cutPlainNumberFields(int channel, std::string_view* texts, size_t count);
/// The field cutter that follows every rule byte by byte (readStringField uses
/// it, cutNumberField where the shape is not the common one): what the faster
/// cuts must agree with. The view lives until the next field is cut.
std::string_view cutFieldByRules(int channel, bool number);
double numberFieldValue(std::string_view fieldText);
/// The bytes up to the next line end (not included).
std::string readLine(int channel);
/// readLine into `line`, whose room is kept from one line to the next.
void readLineInto(int channel, std::string& line);
/// readLine as a view: of the channel's bytes where the line lies whole in
/// them (the view lives until the next read on the channel), else of `room`.
std::string_view readLineView(int channel, std::string& room);

/// The number at the start of `text` in its precision class (16-bit integer,
/// 32-bit integer, single or double), 0 when the text does not start with one.
long double textToNumber(std::string_view text);

/// Slices count bytes from 1; counts and starts from arithmetic are rounded half
/// away from zero.
std::string_view leftBytes(std::string_view text, long double count);
std::string_view rightBytes(std::string_view text, long double count);
std::string_view midBytes(std::string_view text, long double start, long double count);
size_t byteLength(std::string_view text);
/// The slices with whole-number arguments, as the passes mostly compute them:
/// the same results and errors as with the same numbers above (a whole number
/// rounds to itself), without the extended-precision arguments.
std::string_view leftBytesWhole(std::string_view text, int64_t count);
std::string_view rightBytesWhole(std::string_view text, int64_t count);
std::string_view midBytesWhole(std::string_view text, int64_t start, int64_t count);
template <std::integral Count>
std::string_view leftBytes(std::string_view text, Count count) {
  return leftBytesWhole(text, static_cast<int64_t>(count));
}
template <std::integral Count>
std::string_view rightBytes(std::string_view text, Count count) {
  return rightBytesWhole(text, static_cast<int64_t>(count));
}
template <std::integral Start, std::integral Count>
std::string_view midBytes(std::string_view text, Start start, Count count) {
  return midBytesWhole(text, static_cast<int64_t>(start), static_cast<int64_t>(count));
}

/// A slice argument: the nearest whole number, a half away from zero, at most
/// `limit`; run-time error 5 below `lowest`.
size_t sliceArgument(long double value, size_t lowest, size_t limit);
bool textEquals(std::string_view a, std::string_view b);

}  // namespace mesh
