#pragma once
// The file system as POSIX gives it. The only place of the program that calls
// open, read, write, close, unlink and stat. Every operation returns 0 or the
// errno of its failure; the caller, which knows the file and the operation,
// turns that into a run-time error. A call that the console's signal
// (SIGINT, SIGTERM, SIGHUP) interrupted gives EINTR: the run must end as the
// signal says, not wait on. Other interruptions are repeated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mesh {

/// What openExistingFile gives for a name that is not a regular file once its
/// links are followed (a FIFO, socket, device or directory): not an errno value.
inline constexpr int kNotRegularFile = -1;

/// Opens an existing regular file for reading and takes its length now. Never
/// waits: anything else is refused with kNotRegularFile before it is read (or,
/// where that can be told before, even opened), so that a FIFO or a device
/// cannot hold the run.
int openExistingFile(const std::string& path, int& fd, int64_t& size);
/// Creates a new, empty file for writing, readable on the same descriptor (a
/// file can be read back before it is kept); an existing file of that name
/// (even a dangling link) is left alone and gives EEXIST.
int createNewFile(const std::string& path, int& fd);
/// Reads up to `count` bytes at `offset` into `into`; `got` is smaller than
/// `count` only at the end of the file.
int readFileAt(int fd, int64_t offset, char* into, size_t count, size_t& got);
/// Appends `bytes`; `written` tells how many reached the file, also on failure.
int writeFile(int fd, std::string_view bytes, size_t& written);
/// Closes the descriptor; the errno of a failed close is given back (a file
/// system that writes late, NFS or FUSE, reports a write fault only here).
/// EINTR only when a console signal cut it short; any other EINTR, which may
/// have lost the last writes as well, is EIO.
int closeFile(int fd);
/// The length of the open file now.
int fileLength(int fd, int64_t& size);
/// Deletes the name (not what a link points to).
int removeFile(const std::string& path);
/// 0 when something of that name exists and can be reached, whatever its access rights.
int pathStatus(const std::string& path);
/// 0 when `path` is a directory (links followed), ENOTDIR when it is something
/// else, or the errno of the look-up.
int directoryStatus(const std::string& path);
/// Which file an open descriptor stands for, to tell it from one that has
/// taken its name since.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};
int identityOf(int fd, FileIdentity& identity);
/// Which file the name `path` stands for (a link itself, not what it points to).
int identityAt(const std::string& path, FileIdentity& identity);
/// Deletes the name only while it is still the file `identity` (not what a
/// link points to); ESTALE when another file has taken the name.
int removeSameFile(const std::string& path, const FileIdentity& identity);
/// The absolute path of `path`: its directory resolved against the current
/// directory with every link followed, then its last component as given, so
/// that two names of one file compare equal. Not limited in length.
int fullPathOf(const std::string& path, std::string& full);
/// The path of the program's own file, as /proc/self/exe names it.
int ownProgramPath(std::string& path);

/// The longest file name (bytes) that the directory `directory` holds
/// (pathconf _PC_NAME_MAX); `longest` is 0 when it sets no limit.
int longestNameIn(const std::string& directory, long& longest);
/// Creates a new, empty, hidden file, for writing and reading back (as
/// createNewFile), of a short name of its own in `directory`
/// (a path ending in "/", or empty for the current directory), never one that
/// exists: ".mesh50txt-", six random letters or digits and `extension` (such
/// as ".txt", or empty). `path` receives its path.
int createHiddenFile(const std::string& directory, std::string_view extension, std::string& path, int& fd);
/// Renames `from` to `to` only when `to` does not exist (EEXIST otherwise,
/// a dangling link counting as existing): renameat2 RENAME_NOREPLACE, or a
/// hard link and the removal of `from` where the file system lacks it.
int renameNoReplace(const std::string& from, const std::string& to);
/// Swaps the two names at once (renameat2 RENAME_EXCHANGE); EINVAL or
/// ENOSYS where the file system cannot, ENOENT when one of them is missing.
int exchangeNames(const std::string& first, const std::string& second);
/// Renames `from` to `to`, replacing a file of that name (rename(2)).
int renameReplacing(const std::string& from, const std::string& to);
/// 0 when `path` names something other than a directory (a link is not
/// followed), EISDIR for a directory, or the errno of the look-up.
int nonDirectoryStatus(const std::string& path);
/// Whether a rename's errno means that the file system lacks the kind of rename asked for.
bool renameUnsupported(int error);

}  // namespace mesh
