#include "files/channels.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "files/file_conditions.h"
#include "files/file_names.h"
#include "files/medium_lookup.h"
#include "files/new_files.h"
#include "files/provisional.h"
#include "files/staging.h"
#include "platform/posix_files.h"

namespace mesh {

detail::LastRead detail::lastRead;

namespace {

constexpr size_t kReadBlock = 64 * 1024;
constexpr char kEndMark = 0x1A;

enum class ChannelMode { Closed, Reading, Writing };

struct TextChannel {
  ChannelMode mode = ChannelMode::Closed;
  int fd = -1;
  std::string name;      ///< as built, for the reports
  std::string opened;    ///< the path looked up (Shift_JIS), for the reports
  std::string fullPath;  ///< to refuse deleting an open file
  int column = 0;        ///< writing: kept by the print items
  /// Reading: the position, the length at opening and the block's place;
  /// the block's room, whose bytes are the file's from place.blockStart on;
  /// blockReachesEnd when the file ended within them.
  detail::ReadPlace place;
  std::vector<char> block;
  bool blockReachesEnd = false;
  /// Writing: bytes not yet in the file, with room for kWriteBlock of them and
  /// the end-of-file mark. A plain buffer, so that an item is copied straight in.
  std::unique_ptr<char[]> pending;
  size_t pendingLength = 0;
  /// Writing: the file exists only once its channel is closed with every byte written.
  bool provisional = false;
  ProvisionalFile held;
};

struct ChannelTable {
  std::array<TextChannel, kChannelCount> slots;
};

/// Constant-initialised, so that reaching a slot needs no guard. (Not written
/// constinit: clang with libstdc++ 12, the fuzz build, cannot evaluate that.)
ChannelTable table;

ChannelTable& channelTable() { return table; }

TextChannel& numberedChannel(int channel) {
  if (channel < 1 || channel > kChannelCount) errorStop(ErrorCode::ChannelNumber);
  return channelTable().slots[static_cast<size_t>(channel - 1)];
}

/// The failure of openChannel's checks, out of the way of the checks that pass.
[[noreturn]] __attribute__((noinline, cold)) void refuseChannel(int channel, ChannelMode mode) {
  TextChannel& ch = numberedChannel(channel);
  if (ch.mode == ChannelMode::Closed) errorStop(ErrorCode::ChannelNotOpen);
  if (ch.mode != mode) errorStop(ErrorCode::ChannelMode, ch.name);
  errorStop(ErrorCode::SystemFailure);  // not reached: refused only when a check fails
}

/// The channel, open in `mode`: errors 50, 57 and 51 in this order. Every item
/// and field goes through here, so the checks that pass cost two compares.
inline TextChannel& openChannel(int channel, ChannelMode mode) {
  const unsigned index = static_cast<unsigned>(channel) - 1;
  if (index < kChannelCount) [[likely]] {
    TextChannel& ch = table.slots[index];
    if (ch.mode == mode) [[likely]] return ch;
  }
  refuseChannel(channel, mode);
}

/// openChannel of a reading channel, which becomes the one checked last.
TextChannel& readingChannel(int channel) {
  TextChannel& ch = openChannel(channel, ChannelMode::Reading);
  detail::lastRead = {channel, &ch.place};
  return ch;
}

/// Puts the gathered bytes into the file; a failure drops them (nothing is
/// retried) and gives its errno, the file holding every byte before it.
int flushPending(TextChannel& ch) {
  if (ch.pendingLength == 0) return 0;
  size_t written = 0;
  int error = writeFile(ch.fd, std::string_view(ch.pending.get(), ch.pendingLength), written);
  ch.pendingLength = 0;
  return error;
}

[[noreturn]] void raiseWriteError(int error, const TextChannel& ch) {
  raiseFileCondition(error, FileAction::Writing, ch.name, ch.opened);
}

/// Closes the file of an open channel and frees its slot; the errno of a
/// failed close.
int freeSlot(TextChannel& ch) {
  const int error = closeFile(ch.fd);
  if (detail::lastRead.place == &ch.place) detail::lastRead = {};
  ch.mode = ChannelMode::Closed;
  ch.provisional = false;
  ch.fd = -1;
  ch.fullPath.clear();
  ch.place = {};
  ch.column = 0;
  ch.blockReachesEnd = false;
  return error;
}

/// Closes an open channel and frees its slot. A writing channel gets its
/// end-of-file mark; the errno of a failure to write its gathered bytes, or
/// of the close, is given back (the mark's own failure is ignored): a file
/// system may report a write fault only at the close. A provisional file is
/// kept when every byte before the mark reached it and the close succeeded,
/// removed otherwise. A reading channel's close cannot lose anything: its
/// failure is ignored.
int closeOne(TextChannel& ch) {
  // A signal that came while a provisional file was written ends the run
  // before the file is kept.
  if (ch.provisional) takeInEventsNow();
  int error = 0;
  if (ch.mode == ChannelMode::Writing) {
    const size_t dataLength = ch.pendingLength;
    ch.pending[dataLength] = kEndMark;  // one write for the last bytes and the mark
    size_t written = 0;
    int failure = writeFile(ch.fd, std::string_view(ch.pending.get(), dataLength + 1), written);
    ch.pendingLength = 0;
    if (failure != 0 && written < dataLength) {
      error = failure;
      size_t ignored = 0;
      writeFile(ch.fd, std::string_view(&kEndMark, 1), ignored);
    }
  }
  const bool writing = ch.mode == ChannelMode::Writing, provisional = ch.provisional;
  const ProvisionalFile held = ch.held;
  const int closeError = freeSlot(ch);
  if (!writing) return 0;
  if (error == 0) error = closeError;
  if (provisional) {
    if (error == 0) keepProvisional(held);
    else discardProvisional(held);
  }
  return error;
}

/// Closes every open channel; the first write failure is raised once all are
/// closed. At the end of the run (`ending`) a provisional file still open
/// never became complete: it is removed instead.
void closeAll(bool ending) {
  forgetMediumListings();
  int error = 0;
  std::string failedName, failedOpened;
  for (TextChannel& ch : channelTable().slots) {
    if (ch.mode == ChannelMode::Closed) continue;
    if (ending && ch.provisional) {
      discardProvisional(ch.held);
      freeSlot(ch);
      continue;
    }
    std::string name = ch.name, opened = ch.opened;
    int failure = closeOne(ch);
    if (failure != 0 && error == 0) {
      error = failure;
      failedName = std::move(name);
      failedOpened = std::move(opened);
    }
  }
  if (error != 0) raiseFileCondition(error, FileAction::Writing, failedName, failedOpened);
}

/// Every wait for the user and every end of the run must find the files complete.
void registerRunActions() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  addWaitAction(flushChannels);
  addEndAction([] { closeAll(true); });
}

void openChannelFile(int channel, std::string_view name, ChannelMode mode, bool provisional = false) {
  FileAction action = mode == ChannelMode::Reading ? FileAction::Reading : FileAction::Writing;
  checkNameLength(name);
  if (channel < 1 || channel > kChannelCount) errorStop(ErrorCode::ChannelNumber, name);
  TextChannel& ch = channelTable().slots[static_cast<size_t>(channel - 1)];
  if (ch.mode != ChannelMode::Closed) errorStop(ErrorCode::AlreadyOpen, name);
  MappedName mapped = mapReachableName(name);
  // A staged output is read where the run wrote it, under no other spelling.
  const std::string* staged = mode == ChannelMode::Reading ? stagedFileOf(mapped.path) : nullptr;
  if (mode == ChannelMode::Reading && !staged) {
    registerRunActions();  // the end of the run forgets the listings
    findOnMedium(name, mapped);
  }

  std::string fullPath;
  if (int error = fullPathOf(mapped.path, fullPath)) raiseFileCondition(error, action, name, mapped.shown);
  try {
    ch.name.assign(name);
    ch.opened = mapped.shown;
    if (mode == ChannelMode::Reading) {
      if (ch.block.size() < kReadBlock) ch.block.resize(kReadBlock);
    } else if (!ch.pending) {
      ch.pending.reset(new char[kWriteBlock + 1]);  // room for the end-of-file mark too
    }
  } catch (const std::bad_alloc&) {
    errorStop(ErrorCode::OutOfMemory, name);
  }
  registerRunActions();

  int fd = -1;
  int64_t size = 0;
  std::string created;
  int error = mode == ChannelMode::Reading ? openExistingFile(staged ? *staged : mapped.path, fd, size)
                                           : createOutputFile(name, mapped, fullPath, fd, created);
  if (error != 0) raiseFileCondition(error, action, name, mapped.shown);
  if (provisional) holdCreated(created, fd, ch.held, name, mapped.shown);
  ch.provisional = provisional;
  ch.mode = mode;
  ch.fd = fd;
  ch.fullPath = std::move(fullPath);
  ch.place = {0, size, ch.block.data(), 0, 0};
  ch.column = 0;
  ch.blockReachesEnd = false;
  ch.pendingLength = 0;
}

}  // namespace

void openForReading(int channel, std::string_view name) {
  openChannelFile(channel, name, ChannelMode::Reading);
}

void openForWriting(int channel, std::string_view name) {
  openChannelFile(channel, name, ChannelMode::Writing);
}

void openProvisional(int channel, std::string_view name) {
  openChannelFile(channel, name, ChannelMode::Writing, true);
}

bool detail::fullAtEndOfFile(int channel) {
  TextChannel& ch = readingChannel(channel);
  const detail::ReadPlace& place = ch.place;
  if (place.position >= place.size) return true;
  if (place.size - place.position >= 2) return false;
  // The last byte is read from the file itself, so that a file that has
  // become shorter since it was opened counts as ended.
  char last = 0;
  size_t got = 0;
  if (int error = readFileAt(ch.fd, place.position, &last, 1, got))
    raiseFileCondition(error, FileAction::Reading, ch.name, ch.opened);
  return got == 0 || last == kEndMark;
}

namespace {

/// Up to `count` bytes of the file from the position on, from the block where
/// it holds them, else read into it.
std::string_view blockBytes(TextChannel& ch, size_t count) {
  if (count == 0) return {};
  detail::ReadPlace& place = ch.place;
  const int64_t position = place.position;
  const int64_t blockEnd = place.blockStart + static_cast<int64_t>(place.blockLength);
  size_t keep = 0;
  if (position >= place.blockStart && position <= blockEnd) {
    size_t offset = static_cast<size_t>(position - place.blockStart);
    size_t available = place.blockLength - offset;
    if (available >= count || ch.blockReachesEnd)
      return {ch.block.data() + offset, std::min(count, available)};
    // Keep what is already here and read the rest after it.
    std::memmove(ch.block.data(), ch.block.data() + offset, available);
    keep = available;
  }
  try {
    if (ch.block.size() < count) ch.block.resize(std::max(count, kReadBlock));
  } catch (const std::bad_alloc&) {
    errorStop(ErrorCode::OutOfMemory, ch.name);
  }
  place.block = ch.block.data();
  place.blockStart = position;
  place.blockLength = keep;
  ch.blockReachesEnd = false;
  size_t wanted = ch.block.size() - keep;
  size_t got = 0;
  int error = readFileAt(ch.fd, position + static_cast<int64_t>(keep), ch.block.data() + keep,
                         wanted, got);
  if (error != 0) {
    place.blockLength = 0;
    raiseFileCondition(error, FileAction::Reading, ch.name, ch.opened);
  }
  place.blockLength = keep + got;
  ch.blockReachesEnd = got < wanted;
  return {ch.block.data(), std::min(count, place.blockLength)};
}

}  // namespace

std::string_view channelName(int channel) {
  if (channel < 1 || channel > kChannelCount) return {};
  const TextChannel& ch = channelTable().slots[static_cast<size_t>(channel - 1)];
  return ch.mode == ChannelMode::Closed ? std::string_view{} : std::string_view{ch.name};
}

std::string_view readAt(int channel, size_t count) {
  return blockBytes(readingChannel(channel), count);
}

ReadSpan detail::fullReadSpan(int channel, size_t count) {
  TextChannel& ch = readingChannel(channel);
  ReadSpan span;
  span.position = ch.place.position;
  span.size = ch.place.size;
  const int64_t left = span.size - span.position;
  if (left <= 0) {
    span.reachesEnd = true;
    return span;
  }
  const size_t asked = left < static_cast<int64_t>(count) ? static_cast<size_t>(left) : count;
  span.bytes = blockBytes(ch, asked);
  span.reachesEnd = span.bytes.size() < asked || span.bytes.size() == static_cast<size_t>(left);
  return span;
}

void detail::fullAdvance(int channel, size_t count) {
  readingChannel(channel).place.position += static_cast<int64_t>(count);
}

int64_t detail::fullPosition(int channel) { return readingChannel(channel).place.position; }

int64_t fileSize(int channel) { return readingChannel(channel).place.size; }

namespace {

/// makeRoom where the bytes do not fit: out of the line of the items that do.
[[gnu::noinline]] bool flushForRoom(TextChannel& ch, size_t length) {
  if (int error = flushPending(ch)) raiseWriteError(error, ch);
  return length < kWriteBlock;
}

/// Makes room for `length` bytes at the end of the gathered ones: the gathered
/// bytes go to the file first where these would not fit. False where `length`
/// is a whole block or more, which goes to the file as it is.
inline bool makeRoom(TextChannel& ch, size_t length) {
  if (ch.pendingLength + length <= kWriteBlock) [[likely]] return true;
  return flushForRoom(ch, length);
}

}  // namespace

void writeBytes(int channel, std::string_view bytes) {
  TextChannel& ch = openChannel(channel, ChannelMode::Writing);
  if (makeRoom(ch, bytes.size())) [[likely]] {
    if (!bytes.empty()) std::memcpy(ch.pending.get() + ch.pendingLength, bytes.data(), bytes.size());
    ch.pendingLength += bytes.size();
    return;
  }
  size_t written = 0;
  if (int error = writeFile(ch.fd, bytes, written))
    raiseWriteError(error, ch);
}

namespace {

/// writeRoom where the item does not fit: out of the line of the items that do.
[[gnu::noinline]] WriteRoom roomAfterFlush(TextChannel& ch, size_t length) {
  if (!flushForRoom(ch, length)) errorStop(ErrorCode::SystemFailure);  // a caller's mistake: see the header
  ch.pendingLength = length;
  return {ch.pending.get(), &ch.column};
}

}  // namespace

WriteRoom writeRoom(int channel, size_t length) {
  TextChannel& ch = openChannel(channel, ChannelMode::Writing);
  const size_t at = ch.pendingLength;
  if (at + length > kWriteBlock) [[unlikely]] return roomAfterFlush(ch, length);
  ch.pendingLength = at + length;
  return {ch.pending.get() + at, &ch.column};
}

BlockRoom roomInBlock(int channel) {
  TextChannel& ch = openChannel(channel, ChannelMode::Writing);
  return {ch.pending.get() + ch.pendingLength, kWriteBlock - ch.pendingLength};
}

int& channelColumn(int channel) {
  return openChannel(channel, ChannelMode::Writing).column;
}

void closeChannels(std::initializer_list<int> channels) {
  if (channels.size() == 0) {
    closeAll(false);
    return;
  }
  for (int channel : channels) {
    TextChannel& ch = numberedChannel(channel);
    if (ch.mode == ChannelMode::Closed) continue;
    std::string name = ch.name, opened = ch.opened;
    // The slot is free before the failure is raised: the end of the run must
    // not write this file again.
    if (int error = closeOne(ch)) raiseFileCondition(error, FileAction::Writing, name, opened);
  }
}

void deleteFile(std::string_view name) {
  checkNameLength(name);
  // Resolved exactly as opening does, so a name that created a file deletes it.
  MappedName mapped = mapName(name);
  const std::string* staged = stagedFileOf(mapped.path);
  std::string fullPath;
  bool reachable = (mapped.driveDirectory.empty() || !driveMissing(mapped.driveDirectory)) &&
                   unlessSignalled(pathStatus(staged ? *staged : mapped.path)) == 0 &&
                   unlessSignalled(fullPathOf(mapped.path, fullPath)) == 0;
  if (!reachable) raiseFileCondition(ENOENT, FileAction::Writing, name, mapped.shown);
  for (const TextChannel& ch : channelTable().slots) {
    if (ch.mode != ChannelMode::Closed && ch.fullPath == fullPath)
      errorStop(ErrorCode::AlreadyOpen, name);
  }
  if (int error = staged ? deleteStagedFile(mapped.path) : removeFile(mapped.path))
    raiseFileCondition(error, FileAction::Writing, name, mapped.shown);
}

void flushChannels() {
  int error = 0;
  const TextChannel* failed = nullptr;
  for (TextChannel& ch : channelTable().slots) {
    if (ch.mode != ChannelMode::Writing) continue;
    int failure = flushPending(ch);
    if (failure != 0 && error == 0) {
      error = failure;
      failed = &ch;
    }
  }
  if (error != 0) raiseWriteError(error, *failed);
}

}  // namespace mesh
