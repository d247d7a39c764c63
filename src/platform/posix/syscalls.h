#pragma once
// Every system call of the DOS file layer that opens, moves, flushes, locks or
// renames file data goes through this table, so that a test can make the real
// code see EIO, ENOSPC, EACCES or a short transfer.
//
// The real calls are made again when a signal interrupts them (EINTR): a break
// signal only sets a flag, and the program looks at it between two calls, so
// an interrupted call never reads as a failure of the file. close() is the one
// exception: Linux has released the descriptor even when it answers EINTR.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::posix {

struct Syscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*fstatfs)(int fd, struct statfs* st);
  int (*fchmod)(int fd, mode_t mode);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*chdir)(const char* path);
  int (*fcntl_lock)(int fd, int cmd, struct flock* lock);
  int (*flock)(int fd, int operation);
  DIR* (*opendir)(const char* path);
  int (*fdatasync)(int fd);
  int (*fcntl_flags)(int fd, int cmd, int flags);  // F_GETFL and F_SETFL
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to,
                int flags);
  // The lock directories (lock_dirs.cpp) work below directories that they
  // hold open, so that no name is followed twice.
  int (*openat)(int dir, const char* path, int flags, mode_t mode);
  int (*mkdirat)(int dir, const char* path, mode_t mode);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*unlinkat)(int dir, const char* path, int flags);
  int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
  DIR* (*fdopendir)(int fd);
  // The working directory, as the kernel names it.
  char* (*getcwd)(char* buffer, size_t size);
  int (*dup)(int fd);
  // A path with its symbolic links, "." and ".." resolved.
  char* (*realpath)(const char* path, char* resolved);
};

/// The calls in force; tests swap single entries and put them back.
extern Syscalls Sys;
/// The real calls, each made again on EINTR (close excepted).
extern const Syscalls kRealSyscalls;

}  // namespace platform::posix
