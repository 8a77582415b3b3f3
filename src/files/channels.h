#pragma once
// Numbered text file channels 1 to 255: each one file open for reading or for
// writing, with its buffer. Failures are run-time errors. How a name becomes
// a Linux path is file_names.h's; how a file to read is found on the medium,
// medium_lookup.h's; how a new file is created, new_files.h's; which error a
// condition of the system gives, file_conditions.h's.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/errors.h"

namespace mesh {

inline constexpr int kChannelCount = 255;

void openForReading(int channel, std::string_view name);
/// Creates a new file; an existing one is never replaced (error 64).
void openForWriting(int channel, std::string_view name);
/// Creates a new file as openForWriting does, one that exists only once it is
/// complete: closing the channel with every byte written keeps it; a close
/// that fails, or an end of the run while the channel is open, removes it
/// (the file created here only, never one that has taken its name since).
void openProvisional(int channel, std::string_view name);

/// Up to `count` bytes from the channel's position on (fewer only at the end of
/// the file, none at the end). The view lives until the next read (readAt,
/// readSpan) or close of the channel; advance and the other calls leave it.
std::string_view readAt(int channel, size_t count);
/// What a reader of fields and lines needs of a channel, with one check of it
/// (50, 57, 51): the position, the size taken at opening, and up to `count`
/// bytes from the position on as readAt gives them, but none past that size.
/// `reachesEnd`: the bytes end where the file ends (at that size, or earlier
/// where the file has become shorter); at or past the size no byte is read.
struct ReadSpan {
  int64_t position = 0;
  int64_t size = 0;
  std::string_view bytes;
  bool reachesEnd = false;
};
int64_t fileSize(int channel);

namespace detail {
/// Where a reading channel stands: the bytes consumed, the size taken at
/// opening, and the bytes of the file its block holds (blockLength of them
/// from blockStart on).
struct ReadPlace {
  int64_t position = 0;
  int64_t size = 0;
  const char* block = nullptr;
  int64_t blockStart = 0;
  size_t blockLength = 0;
};
/// The reading channel that passed the checks last (kNoChannel: none, a
/// value no channel number is) and where it stands; it stops being this one
/// when it closes. The point list is read
/// back line by line, some 630 000 reads a run, each of a few bytes that its
/// block already holds: those reads of it are made inline below, with no call
/// and no check but this one. Every other read (another channel, a block to
/// fill, the last byte of the file) is the full one, so errors, faults and
/// the reads of the file stay exactly as they are.
inline constexpr int64_t kNoChannel = INT64_MIN;
struct LastRead {
  int64_t channel = kNoChannel;
  ReadPlace* place = nullptr;
};
extern LastRead lastRead;

/// The full reads, out of the line of the common ones.
[[gnu::noinline]] bool fullAtEndOfFile(int channel);
[[gnu::noinline]] ReadSpan fullReadSpan(int channel, size_t count);
[[gnu::noinline]] void fullAdvance(int channel, size_t count);
[[gnu::noinline]] int64_t fullPosition(int channel);
}  // namespace detail

/// Whether atEndOfFile(channel) is false without a read: two bytes or more
/// left on the channel read last.
inline bool wellBeforeEnd(int channel) {
  const detail::LastRead last = detail::lastRead;
  return channel == last.channel && last.place->size - last.place->position >= 2;
}

inline bool atEndOfFile(int channel) {
  // Two bytes or more left: not the end, whatever the last one is.
  if (wellBeforeEnd(channel)) [[likely]] return false;
  return detail::fullAtEndOfFile(channel);
}

/// What readSpan(channel, count) gives, when the channel's block already
/// holds it and the channel is the one read last: the same span, with no
/// read and no check. False when readSpan would read (or check) first.
inline bool spanInBlock(int channel, size_t count, ReadSpan& span) {
  const detail::LastRead last = detail::lastRead;
  if (channel != last.channel) [[unlikely]] return false;
  const detail::ReadPlace& place = *last.place;
  const int64_t left = place.size - place.position;
  // Negative (before the block) wraps to a value past any block.
  const uint64_t offset = static_cast<uint64_t>(place.position - place.blockStart);
  if (left <= 0 || count == 0) [[unlikely]] return false;
  const size_t asked = static_cast<uint64_t>(left) < count ? static_cast<size_t>(left) : count;
  if (offset > place.blockLength || asked > place.blockLength - offset) return false;
  span = {place.position, place.size, {place.block + offset, asked}, asked == static_cast<uint64_t>(left)};
  return true;
}

/// How far a reader may move on through the channel's block with no read:
/// at every position from the present one up to the one given, wellBeforeEnd
/// holds and spanInBlock(channel, count, ...) gives `least` bytes or more
/// (2 <= least <= count). Below the position when there is none.
inline int64_t lastPositionInBlock(int channel, size_t count, size_t least) {
  const detail::LastRead last = detail::lastRead;
  if (channel != last.channel) [[unlikely]] return INT64_MIN;
  const detail::ReadPlace& place = *last.place;
  const int64_t blockEnd = place.blockStart + static_cast<int64_t>(place.blockLength);
  if (place.position < place.blockStart || place.position > blockEnd) return place.position - 1;
  // A block that reaches the size serves every read from it; else a read of
  // `count` must end within it, and then `least` bytes are left, as the size
  // lies beyond.
  return place.size <= blockEnd ? place.size - static_cast<int64_t>(least) : blockEnd - static_cast<int64_t>(count);
}

inline ReadSpan readSpan(int channel, size_t count) {
  ReadSpan span;
  if (spanInBlock(channel, count, span)) [[likely]] return span;
  return detail::fullReadSpan(channel, count);
}

/// Consumes `count` bytes: the logical position moves on.
inline void advance(int channel, size_t count) {
  const detail::LastRead last = detail::lastRead;
  if (channel == last.channel) [[likely]] {
    last.place->position += static_cast<int64_t>(count);
    return;
  }
  detail::fullAdvance(channel, count);
}

/// The logical position (bytes consumed); fileSize, the size taken at opening.
inline int64_t position(int channel) {
  const detail::LastRead last = detail::lastRead;
  if (channel == last.channel) [[likely]] return last.place->position;
  return detail::fullPosition(channel);
}

/// Appends bytes to a writing channel.
void writeBytes(int channel, std::string_view bytes);
/// The column of a writing channel, kept by the print items.
int& channelColumn(int channel);
/// A writing channel gathers its writes up to this many bytes between the
/// moments the files must be complete (a wait for the user, the end of the
/// run); the gathered bytes go to the file when the next write would not fit.
inline constexpr size_t kWriteBlock = 64 * 1024;
/// Room for an item of `length` bytes (less than kWriteBlock) that the caller
/// fills at once, with one check of the channel: the same write as writeBytes
/// of those bytes. Also the channel's column. Both live until the next call
/// on the channel.
struct WriteRoom {
  char* bytes;
  int* column;
};
WriteRoom writeRoom(int channel, size_t length);
/// Where the channel's next writeRoom bytes lie, and how many writeRoom calls
/// may take before one of them must write the gathered block to the file: a
/// writer may fill up to `length` of them first, then take what it filled
/// with one writeRoom(channel, filled), which gives back `bytes` and writes
/// nothing, the same as items of those bytes one after the other.
struct BlockRoom {
  char* bytes;
  size_t length;
};
BlockRoom roomInBlock(int channel);

/// Closes the channels in list order; an empty list closes all. A writing
/// channel gets its end-of-file mark 0x1A first.
void closeChannels(std::initializer_list<int> channels);
/// The name of the file open on `channel`, as the caller built it; empty when
/// the channel is not open. For the reports.
std::string_view channelName(int channel);
/// Deletes a file that is not open on a channel.
void deleteFile(std::string_view name);
/// Makes every file being written hold everything written so far.
void flushChannels();

}  // namespace mesh
