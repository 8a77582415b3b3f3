#pragma once
// Field input from reading channels: fields cut by their rules, and lines.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/run_end.h"
#include "files/channels.h"

namespace mesh {

inline constexpr size_t kFieldLimit = 32767;
/// Bytes the readers of fields and lines ask of a channel at once (readSpan):
/// a sheet row (about 1 015 bytes) or a few point-list lines fit in one chunk.
inline constexpr size_t kReadChunk = 4096;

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
/// The common number field, cut without copying: blanks, then bytes that need
/// no look, then a comma, a colon or a carriage return (with the line feed
/// after it), all within `bytes` from `from` on. Gives the field text and where
/// the field ends, or nullopt for every other shape, which is cutField's. For
/// this shape cutField keeps exactly the run and consumes exactly these bytes.
struct PlainNumber {
  std::string_view text;
  size_t end = 0;
};
std::optional<PlainNumber> plainNumberAt(std::string_view bytes, size_t from);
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

}  // namespace mesh
