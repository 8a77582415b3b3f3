"""A file system whose close fails, for the tests: the directory BACKING,
seen at MOUNTPOINT, where the close (FUSE's flush) of one file written fails
with an errno, the way NFS or a FUSE file system reports a quota or a delayed
write only when the file is closed. The file is the NTH one created (1 for
the first), whatever its name: a staged run writes under names of its own.

    python3 failing_close_fs.py BACKING MOUNTPOINT ERRNO NTH [SECONDS]

ERRNO is a name such as EIO, ENOSPC, EDQUOT or EINTR. With SECONDS that
close first waits so long, having written "flush" to standard error: a
close that takes a while, as on a slow server, for a signal to come meanwhile.
It runs in the foreground until the file system is unmounted. (The kernel ignores what release gives
back: a failure there would never reach close(2), so flush fails.)
"""
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class FailingClose(Operations):
    def __init__(self, backing, error, nth, seconds):
        self.backing = backing
        self.error = error
        self.nth = nth
        self.seconds = seconds
        self.created = 0
        self.failing = set()

    def _path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime", "st_ino")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree", "f_namemax")}

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def create(self, path, mode, fi=None):
        # Read and write: the program reads a GeoTIFF back through the descriptor it created.
        fh = os.open(self._path(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)
        self.created += 1
        if self.created == self.nth:
            self.failing.add(fh)
        return fh

    def open(self, path, flags):
        return os.open(self._path(path), flags & ~(os.O_CREAT | os.O_EXCL))

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def flush(self, path, fh):
        if fh in self.failing:
            if self.seconds:
                print("flush", file=sys.stderr, flush=True)
                time.sleep(self.seconds)
            raise FuseOSError(self.error)
        return 0

    def fsync(self, path, datasync, fh):
        return 0

    def release(self, path, fh):
        self.failing.discard(fh)
        os.close(fh)
        return 0

    def unlink(self, path):
        os.unlink(self._path(path))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def link(self, target, source):
        os.link(self._path(source), self._path(target))

    def symlink(self, target, source):
        os.symlink(source, self._path(target))

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)


if __name__ == "__main__":
    backing, mountpoint, error, nth = sys.argv[1:5]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 0
    FUSE(FailingClose(os.path.realpath(backing), getattr(errno, error), int(nth), seconds), mountpoint,
         foreground=True, nothreads=True)
