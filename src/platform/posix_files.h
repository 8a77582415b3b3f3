#pragma once
// The file system as POSIX gives it. The only place of the program that calls
// open, read, write, close, unlink and stat. Every operation returns 0 or the
// errno of its failure; the caller, which knows the file and the operation,
// turns that into a run-time error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mesh {

/// Opens an existing file for reading and takes its length now. A directory is
/// refused with EISDIR (it cannot be read as a file).
int openExistingFile(const std::string& path, int& fd, int64_t& size);
/// Creates a new, empty file for writing; an existing file of that name (even a
/// dangling link) is left alone and gives EEXIST.
int createNewFile(const std::string& path, int& fd);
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
bool isDirectory(const std::string& path);
/// The absolute path of `path`: its directory resolved against the current
/// directory with every link followed, then its last component as given, so
/// that two names of one file compare equal. Not limited in length.
int fullPathOf(const std::string& path, std::string& full);

}  // namespace mesh
