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
/// Creates a new, empty file for writing (and reading, when `readable`: a
/// writer that reads back what it wrote); an existing file of that name (even
/// a dangling link) is left alone and gives EEXIST.
int createNewFile(const std::string& path, int& fd, bool readable = false);
/// Creates a new file for reading and writing, of a name no file has:
/// `prefix` and six characters; `path` receives the name.
int createUniqueFile(const std::string& prefix, int& fd, std::string& path);
/// Gives `from` the name `to`, replacing what has that name (a link as a name).
int renameFile(const std::string& from, const std::string& to);
/// A file for reading and writing in `directory` that has no name, so that
/// nothing is left of it once it is closed, whatever ends the process.
int createScratchFile(const std::string& directory, int& fd);
/// Reads up to `count` bytes at `offset` into `into`; `got` is smaller than
/// `count` only at the end of the file.
int readFileAt(int fd, int64_t offset, char* into, size_t count, size_t& got);
/// Appends `bytes`; `written` tells how many reached the file, also on failure.
int writeFile(int fd, std::string_view bytes, size_t& written);
int closeFile(int fd);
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
/// Deletes the name only while it is still the file `identity` (not what a
/// link points to); ESTALE when another file has taken the name.
int removeSameFile(const std::string& path, const FileIdentity& identity);
/// The absolute path of `path`: its directory resolved against the current
/// directory with every link followed, then its last component as given, so
/// that two names of one file compare equal. Not limited in length.
int fullPathOf(const std::string& path, std::string& full);

}  // namespace mesh
