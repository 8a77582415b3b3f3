#include "files/channels.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "console/texts.h"  // its check that the texts here are compiled to Shift_JIS
#include "files/provisional.h"
#include "files/staging.h"
#include "platform/encoding.h"
#include "platform/name_lookup.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr size_t kNameLimit = 260;
constexpr size_t kReadBlock = 64 * 1024;
/// A writing channel gathers its writes up to this many bytes between the
/// moments the files must be complete (a wait for the user, the end of the run).
constexpr size_t kWriteBlock = 64 * 1024;
constexpr char kEndMark = 0x1A;

enum class ChannelMode { Closed, Reading, Writing };

struct TextChannel {
  ChannelMode mode = ChannelMode::Closed;
  int fd = -1;
  std::string name;      ///< as built, for the reports
  std::string opened;    ///< the path looked up (Shift_JIS), for the reports
  std::string fullPath;  ///< to refuse deleting an open file
  int64_t size = 0;      ///< reading: the length at opening
  int64_t position = 0;  ///< reading: bytes consumed
  int column = 0;        ///< writing: kept by the print items
  /// Reading: bytes of the file from blockStart on; blockReachesEnd when the
  /// file ended within them.
  std::vector<char> block;
  int64_t blockStart = 0;
  size_t blockLength = 0;
  bool blockReachesEnd = false;
  /// Writing: bytes not yet in the file.
  std::string pending;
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

/// A file name mapped onto Linux; `driveDirectory` is /mnt/<letter> when it had a drive.
struct MappedName {
  std::string path;
  std::string driveDirectory;
  std::string shown;  ///< `path` before the file system's encoding (Shift_JIS), for the reports
};

bool isAsciiLetter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

/// The checks of a name after its length and the mapping onto Linux.
MappedName mapName(std::string_view name) {
  if (name.empty()) errorStop(ErrorCode::BadFileName, name);
  char drive = 0;
  size_t rest = 0;
  size_t colon = name.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    std::string_view prefix = name.substr(0, colon);
    auto first = static_cast<unsigned char>(prefix[0]);
    bool allDigits = std::all_of(prefix.begin(), prefix.end(),
                                 [](char c) { return isDigit(static_cast<unsigned char>(c)); });
    if (prefix.size() == 1 && isAsciiLetter(first)) {
      drive = prefix[0];
    } else if (allDigits) {
      unsigned value = 0;
      for (char c : prefix) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 25) break;
      }
      if (value > 25) errorStop(ErrorCode::InvalidArgument, name);
      drive = static_cast<char>('A' + value);
    } else if (isAsciiLetter(first)) {
      errorStop(ErrorCode::InvalidArgument, name);
    }
    // Anything else before the colon (a digit and a non-digit, say) is part of the name.
    if (drive != 0) rest = colon + 1;
  }
  if (name.find_first_of("?*") != std::string_view::npos) errorStop(ErrorCode::BadFileName, name);

  MappedName mapped;
  std::string local;
  if (drive != 0) {
    mapped.driveDirectory = "/mnt/";
    mapped.driveDirectory += static_cast<char>(drive | 0x20);
    local = mapped.driveDirectory;
    if (rest < name.size() && name[rest] != '\\' && name[rest] != '/') local += '/';
  }
  for (size_t i = rest; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (byte == 0) errorStop(ErrorCode::BadFileName, name);
    if (isShiftJisLead(byte) && i + 1 < name.size()) {
      // The trail byte may be 0x5C ("ソ" is 83 5C): it belongs to the character.
      local += name[i];
      local += name[++i];
    } else {
      local += byte == '\\' ? '/' : name[i];
    }
  }
  std::optional<std::string> converted = fileSystemName(local);
  if (!converted) errorStop(ErrorCode::BadFileName, name);
  mapped.path = std::move(*converted);
  mapped.shown = std::move(local);
  return mapped;
}

/// `error` as it is, unless a console signal cut the call short: then the run ends.
int signalled(int error) {
  if (error == EINTR) stopForSignal();
  return error;
}

/// Whether the directory a drive letter stands for is missing.
bool driveMissing(const std::string& directory) { return signalled(directoryStatus(directory)) != 0; }

void checkNameLength(std::string_view name) {
  if (name.size() > kNameLimit) errorStop(ErrorCode::BadFileName, name);
}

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

/// Puts the gathered bytes into the file; a failure drops them (nothing is
/// retried) and gives its errno, the file holding every byte before it.
int flushPending(TextChannel& ch) {
  if (ch.pending.empty()) return 0;
  size_t written = 0;
  int error = writeFile(ch.fd, ch.pending, written);
  ch.pending.clear();
  return error;
}

/// The failure of a platform call on `name` (as built; `opened`: where it was
/// looked up). A call cut short by a console signal ends the run as the signal
/// says: it is no failure of the file.
[[noreturn]] void conditionError(int error, FileAction action, std::string_view name,
                                 std::string_view opened) {
  if (error == EINTR) stopForSignal();
  RunError raised;
  raised.file = name;
  raised.opened = opened;
  if (error == kNotRegularFile) {
    raised.code = ErrorCode::AccessDenied;
    raised.description = causeDescription(Cause::NotRegularFile);
  } else {
    raised.code = codeOfCondition(error, action);
    if (error == EIO && action == FileAction::Reading) raised.description = causeDescription(Cause::ReadFault);
  }
  raiseError(std::move(raised));
}

[[noreturn]] void raiseWriteError(int error, const TextChannel& ch) {
  conditionError(error, FileAction::Writing, ch.name, ch.opened);
}

/// Closes the file of an open channel and frees its slot; the errno of a
/// failed close.
int freeSlot(TextChannel& ch) {
  const int error = closeFile(ch.fd);
  ch.mode = ChannelMode::Closed;
  ch.provisional = false;
  ch.fd = -1;
  ch.fullPath.clear();
  ch.size = ch.position = 0;
  ch.column = 0;
  ch.blockStart = 0;
  ch.blockLength = 0;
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
    size_t dataLength = ch.pending.size();
    ch.pending += kEndMark;  // one write for the last bytes and the mark
    size_t written = 0;
    int failure = writeFile(ch.fd, ch.pending, written);
    ch.pending.clear();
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

/// The listings of the medium's directories that names were looked up in;
/// kept until the end of the run.
DirectoryListings& mediumListings() {
  static DirectoryListings listings;
  return listings;
}

/// Closes every open channel; the first write failure is raised once all are
/// closed. At the end of the run (`ending`) a provisional file still open
/// never became complete: it is removed instead.
void closeAll(bool ending) {
  mediumListings().entries.clear();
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
  if (error != 0) conditionError(error, FileAction::Writing, failedName, failedOpened);
}

/// Every wait for the user and every end of the run must find the files complete.
void registerRunActions() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  addWaitAction(flushChannels);
  addEndAction([] { closeAll(true); });
}

/// The discs' own file system ignored the case of names, and a CD mounted as
/// it is shows them with a version (";1"): a file to read that is not there as
/// spelled is looked up that way, and `mapped` becomes what was found. Never
/// a guess: several other spellings and none exact is error 55.
void findOnMedium(std::string_view name, MappedName& mapped) {
  registerRunActions();  // the end of the run forgets the listings
  FoundPath found = findIgnoringCase(mapped.path, mediumListings());
  // Back from the file system's encoding (that of the console) for the reports.
  auto shown = [](const std::string& path) { return fromConsoleCharset(path).bytes; };
  if (found.path != mapped.path) {
    mapped.shown = shown(found.path);
    mapped.path = std::move(found.path);
  }
  if (found.error == ENOTUNIQ) {
    std::string names;
    for (const std::string& candidate : found.candidates) {
      if (!names.empty()) names += "、";
      names += shown(candidate);
    }
    RunError ambiguous;
    ambiguous.code = ErrorCode::BadFileName;
    ambiguous.file = name;
    ambiguous.opened = mapped.shown;
    ambiguous.hint = Hint::SpellingsDiffer;
    ambiguous.hintSubjects = {std::move(names)};
    raiseError(std::move(ambiguous));
  }
  if (found.error != 0) conditionError(found.error, FileAction::Reading, name, mapped.shown);
}

/// Holds the file just created at `fullPath` (its staged file's, when staged)
/// as provisional; a file that cannot be held is removed again, and that is the error.
void holdCreated(const std::string& fullPath, int fd, ProvisionalFile& held, std::string_view name,
                 std::string_view shown) {
  if (int failure = holdProvisional(fullPath, fd, held)) {
    removeFile(fullPath);
    closeFile(fd);
    conditionError(failure, FileAction::Writing, name, shown);
  }
}

/// The name mapped onto Linux, its drive's directory there (error 72 when not).
MappedName mapReachableName(std::string_view name) {
  MappedName mapped = mapName(name);
  if (!mapped.driveDirectory.empty() && driveMissing(mapped.driveDirectory)) {
    RunError missing;
    missing.code = ErrorCode::DriveNotReady;
    missing.file = name;
    missing.opened = mapped.shown;
    missing.hint = Hint::DriveNotMounted;
    missing.hintSubjects = {mapped.driveDirectory};
    raiseError(std::move(missing));
  }
  return mapped;
}

/// Creates the new file of `mapped`, or its staged file while the run stages
/// its outputs; `created` receives the full path of the file made.
int createOutput(std::string_view name, const MappedName& mapped, const std::string& fullPath, int& fd,
                 std::string& created) {
  if (!stagingOutputs()) {
    created = fullPath;
    return createNewFile(mapped.path, fd);
  }
  return createStagedFile(name, mapped.path, fullPath, mapped.shown, fd, created);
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
  if (mode == ChannelMode::Reading && !staged) findOnMedium(name, mapped);

  std::string fullPath;
  if (int error = fullPathOf(mapped.path, fullPath)) conditionError(error, action, name, mapped.shown);
  try {
    ch.name.assign(name);
    ch.opened = mapped.shown;
    if (mode == ChannelMode::Reading) {
      if (ch.block.size() < kReadBlock) ch.block.resize(kReadBlock);
    } else {
      ch.pending.reserve(kWriteBlock + 1);  // room for the end-of-file mark too
    }
  } catch (const std::bad_alloc&) {
    errorStop(ErrorCode::OutOfMemory, name);
  }
  registerRunActions();

  int fd = -1;
  int64_t size = 0;
  std::string created;
  int error = mode == ChannelMode::Reading ? openExistingFile(staged ? *staged : mapped.path, fd, size)
                                           : createOutput(name, mapped, fullPath, fd, created);
  if (error != 0) conditionError(error, action, name, mapped.shown);
  if (provisional) holdCreated(created, fd, ch.held, name, mapped.shown);
  ch.provisional = provisional;
  ch.mode = mode;
  ch.fd = fd;
  ch.fullPath = std::move(fullPath);
  ch.size = size;
  ch.position = 0;
  ch.column = 0;
  ch.blockStart = 0;
  ch.blockLength = 0;
  ch.blockReachesEnd = false;
  ch.pending.clear();
}

}  // namespace

/// The error code of a platform condition (an errno value): an I/O error is
/// a read fault when reading and a write fault when creating, writing or deleting.
ErrorCode codeOfCondition(int error, FileAction action) {
  switch (error) {
    case ENOENT:
      return ErrorCode::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorCode::BadFileName;
    case EEXIST:
      return ErrorCode::AlreadyExists;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return ErrorCode::AccessDenied;
    case EROFS:
      return ErrorCode::WriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::WriteFault;
    case EIO:
      return action == FileAction::Reading ? ErrorCode::ReadPastEnd : ErrorCode::WriteFault;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyFiles;
    case ENOMEM:
      return ErrorCode::OutOfMemory;
    case EINVAL:
      return ErrorCode::InvalidArgument;
    default:
      return ErrorCode::SystemFailure;
  }
}

std::string platformPath(std::string_view name) {
  checkNameLength(name);
  return mapName(name).path;
}

void openForReading(int channel, std::string_view name) {
  openChannelFile(channel, name, ChannelMode::Reading);
}

void openForWriting(int channel, std::string_view name) {
  openChannelFile(channel, name, ChannelMode::Writing);
}

void openProvisional(int channel, std::string_view name) {
  openChannelFile(channel, name, ChannelMode::Writing, true);
}

int createProvisionalFile(std::string_view name, std::string& opened, ProvisionalFile& held) {
  checkNameLength(name);
  MappedName mapped = mapReachableName(name);
  std::string fullPath;
  if (int error = fullPathOf(mapped.path, fullPath)) conditionError(error, FileAction::Writing, name, mapped.shown);
  int fd = -1;
  std::string created;
  if (int error = createOutput(name, mapped, fullPath, fd, created))
    conditionError(error, FileAction::Writing, name, mapped.shown);
  holdCreated(created, fd, held, name, mapped.shown);
  opened = std::move(mapped.shown);
  return fd;
}

int createScratchBeside(std::string_view name) {
  checkNameLength(name);
  MappedName mapped = mapReachableName(name);
  std::string fullPath;
  if (int error = fullPathOf(mapped.path, fullPath)) conditionError(error, FileAction::Writing, name, mapped.shown);
  int fd = -1;
  std::string scratch;
  if (int error = createHiddenFile(fullPath.substr(0, fullPath.rfind('/') + 1), {}, scratch, fd))
    conditionError(error, FileAction::Writing, name, mapped.shown);
  if (int error = removeFile(scratch)) {
    closeFile(fd);
    conditionError(error, FileAction::Writing, name, mapped.shown);
  }
  return fd;
}

bool atEndOfFile(int channel) {
  TextChannel& ch = openChannel(channel, ChannelMode::Reading);
  if (ch.position >= ch.size) return true;
  if (ch.size - ch.position >= 2) return false;
  // The last byte is read from the file itself, so that a file that has
  // become shorter since it was opened counts as ended.
  char last = 0;
  size_t got = 0;
  if (int error = readFileAt(ch.fd, ch.position, &last, 1, got))
    conditionError(error, FileAction::Reading, ch.name, ch.opened);
  return got == 0 || last == kEndMark;
}

namespace {

/// Up to `count` bytes of the file from the position on, from the block where
/// it holds them, else read into it.
std::string_view blockBytes(TextChannel& ch, size_t count) {
  if (count == 0) return {};
  const int64_t position = ch.position;
  const int64_t blockEnd = ch.blockStart + static_cast<int64_t>(ch.blockLength);
  size_t keep = 0;
  if (position >= ch.blockStart && position <= blockEnd) {
    size_t offset = static_cast<size_t>(position - ch.blockStart);
    size_t available = ch.blockLength - offset;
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
  ch.blockStart = position;
  ch.blockLength = keep;
  ch.blockReachesEnd = false;
  size_t wanted = ch.block.size() - keep;
  size_t got = 0;
  int error = readFileAt(ch.fd, position + static_cast<int64_t>(keep), ch.block.data() + keep,
                         wanted, got);
  if (error != 0) {
    ch.blockLength = 0;
    conditionError(error, FileAction::Reading, ch.name, ch.opened);
  }
  ch.blockLength = keep + got;
  ch.blockReachesEnd = got < wanted;
  return {ch.block.data(), std::min(count, ch.blockLength)};
}

}  // namespace

std::string_view channelName(int channel) {
  if (channel < 1 || channel > kChannelCount) return {};
  const TextChannel& ch = channelTable().slots[static_cast<size_t>(channel - 1)];
  return ch.mode == ChannelMode::Closed ? std::string_view{} : std::string_view{ch.name};
}

std::string_view readAt(int channel, size_t count) {
  return blockBytes(openChannel(channel, ChannelMode::Reading), count);
}

ReadSpan readSpan(int channel, size_t count) {
  TextChannel& ch = openChannel(channel, ChannelMode::Reading);
  ReadSpan span;
  span.position = ch.position;
  span.size = ch.size;
  const int64_t left = ch.size - ch.position;
  if (left <= 0) {
    span.reachesEnd = true;
    return span;
  }
  const size_t asked = left < static_cast<int64_t>(count) ? static_cast<size_t>(left) : count;
  span.bytes = blockBytes(ch, asked);
  span.reachesEnd = span.bytes.size() < asked || span.bytes.size() == static_cast<size_t>(left);
  return span;
}

void advance(int channel, size_t count) {
  openChannel(channel, ChannelMode::Reading).position += static_cast<int64_t>(count);
}

int64_t position(int channel) {
  return openChannel(channel, ChannelMode::Reading).position;
}

int64_t fileSize(int channel) { return openChannel(channel, ChannelMode::Reading).size; }

void writeBytes(int channel, std::string_view bytes) {
  TextChannel& ch = openChannel(channel, ChannelMode::Writing);
  if (ch.pending.size() + bytes.size() <= kWriteBlock) [[likely]] {
    ch.pending.append(bytes);  // the room is reserved at opening
    return;
  }
  if (int error = flushPending(ch)) raiseWriteError(error, ch);
  if (bytes.size() < kWriteBlock) {
    ch.pending.append(bytes);
    return;
  }
  size_t written = 0;
  if (int error = writeFile(ch.fd, bytes, written))
    raiseWriteError(error, ch);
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
    if (int error = closeOne(ch)) conditionError(error, FileAction::Writing, name, opened);
  }
}

void deleteFile(std::string_view name) {
  checkNameLength(name);
  // Resolved exactly as opening does, so a name that created a file deletes it.
  MappedName mapped = mapName(name);
  const std::string* staged = stagedFileOf(mapped.path);
  std::string fullPath;
  bool reachable = (mapped.driveDirectory.empty() || !driveMissing(mapped.driveDirectory)) &&
                   signalled(pathStatus(staged ? *staged : mapped.path)) == 0 &&
                   signalled(fullPathOf(mapped.path, fullPath)) == 0;
  if (!reachable) conditionError(ENOENT, FileAction::Writing, name, mapped.shown);
  for (const TextChannel& ch : channelTable().slots) {
    if (ch.mode != ChannelMode::Closed && ch.fullPath == fullPath)
      errorStop(ErrorCode::AlreadyOpen, name);
  }
  if (int error = staged ? deleteStagedFile(mapped.path) : removeFile(mapped.path))
    conditionError(error, FileAction::Writing, name, mapped.shown);
}

void refuseExistingFile(std::string_view name) {
  checkNameLength(name);
  // Resolved exactly as creating does; a drive without its directory is left to creating (72).
  MappedName mapped = mapName(name);
  if (!mapped.driveDirectory.empty() && driveMissing(mapped.driveDirectory)) return;
  if (signalled(pathStatus(mapped.path)) == 0) conditionError(EEXIST, FileAction::Writing, name, mapped.shown);
}

void refuseUnfitName(std::string_view name) {
  checkNameLength(name);
  MappedName mapped = mapName(name);
  const size_t slash = mapped.path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : mapped.path.substr(0, slash + 1);
  long longest = 0;
  // A directory that cannot be asked is left to creating, which names the cause.
  if (signalled(longestNameIn(directory, longest)) != 0 || longest == 0) return;
  if (mapped.path.size() - (slash == std::string::npos ? 0 : slash + 1) > static_cast<size_t>(longest)) {
    RunError unfit;
    unfit.code = ErrorCode::BadFileName;
    unfit.file = name;
    unfit.opened = mapped.shown;
    raiseError(std::move(unfit));
  }
}

void raiseFileCondition(int error, FileAction action, std::string_view name, std::string_view opened) {
  conditionError(error, action, name, opened);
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
