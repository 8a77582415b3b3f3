#pragma once
// Numbered text file channels 1 to 255: each one file open for reading or for
// writing. Failures are run-time errors.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/errors.h"
#include "files/provisional.h"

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
bool atEndOfFile(int channel);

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
ReadSpan readSpan(int channel, size_t count);
/// Consumes `count` bytes: the logical position moves on.
void advance(int channel, size_t count);
/// The logical position (bytes consumed) and the size taken at opening.
int64_t position(int channel);
int64_t fileSize(int channel);

/// Appends bytes to a writing channel.
void writeBytes(int channel, std::string_view bytes);
/// The column of a writing channel, kept by the print items.
int& channelColumn(int channel);

/// Closes the channels in list order; an empty list closes all. A writing
/// channel gets its end-of-file mark 0x1A first.
void closeChannels(std::initializer_list<int> channels);
/// The name of the file open on `channel`, as the caller built it; empty when
/// the channel is not open. For the reports.
std::string_view channelName(int channel);
/// A new file for a writer of its own (a library that writes through a
/// descriptor), created as openProvisional creates a channel's file, with the
/// same checks of the name and the same errors (64 when it exists): it exists
/// only once it is complete. keepProvisional(held) keeps it; else the end of
/// the run removes it. `opened` receives the path looked up (Shift_JIS), for
/// the caller's reports. The caller closes the descriptor.
int createProvisionalFile(std::string_view name, std::string& opened, ProvisionalFile& held);
/// A scratch file for reading and writing, in the directory of the output
/// `name` (so that it takes room where the output will), that has no name
/// once made, so that nothing is left of it once it is closed; the errors of
/// creating `name`. The caller closes it.
int createScratchBeside(std::string_view name);
/// Deletes a file that is not open on a channel.
void deleteFile(std::string_view name);
/// Error 64 when something of that name exists already (a dangling link as
/// well), the name resolved as creating resolves it: an output refused before
/// any work. The name's own errors (55, 5) as creating raises them.
void refuseExistingFile(std::string_view name);
/// Error 55 when the last part of the name, as the file system gets it, is
/// longer than the file system of its directory holds (NAME_MAX): a name
/// refused before any work. The name's own errors (55, 5) as creating raises
/// them; a directory that cannot be asked is left to creating.
void refuseUnfitName(std::string_view name);
/// Makes every file being written hold everything written so far.
void flushChannels();

/// Where a file name, as the passes build it, lies on Linux, after the checks
/// of the name (errors 55 and 5): a drive number becomes its letter ("3:" is
/// D:), a drive letter the directory /mnt/<letter> ("r:\zumei.csv" is
/// /mnt/r/zumei.csv, "r:foo" /mnt/r/foo), every single-byte backslash "/",
/// and the bytes go to the file system's encoding. Whether the drive's
/// directory exists is left to opening (error 72).
std::string platformPath(std::string_view name);

/// What a failed platform call was doing: an I/O error is a read fault when
/// reading and a write fault when creating, writing or deleting.
enum class FileAction { Reading, Writing };
/// The error code of a platform condition (an errno value).
ErrorCode codeOfCondition(int error, FileAction action);
/// The failure of a platform call on the file `name` (as built; `opened`:
/// its Linux path, for the reports), as a run-time error; EINTR, a call cut
/// short by a console signal, ends the run as the signal says.
[[noreturn]] void raiseFileCondition(int error, FileAction action, std::string_view name, std::string_view opened);

}  // namespace mesh
