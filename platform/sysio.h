// The one seam through which the product reaches the file system.
//
// Every file-system call of the pack archive, the installer and the registry
// store goes through these wrappers, so that a test can make the k-th call
// fail with a chosen errno (see sysio_fault.h). Each wrapper behaves exactly
// like the C runtime or POSIX call it is named after.
//
// Calls that can be made to fail, and are counted: fopen, fread, fwrite,
// fflush, fclose, remove, rename, mkdir, chmod, chown, fchown, mkstemp,
// ftruncate, fsync, copy_file_range, open, openat, mkdirat, unlinkat,
// fchmod, opendir, and the calls that look a name up or lock: stat, lstat,
// fstatat, faccessat, realpath, statvfs, flock. Passed straight through:
// seeks and tells (on a regular file they do not fail); fstat (on a
// descriptor just opened, whose opening is failable, it fails only for a bad
// descriptor); readlink (only ever of /proc/self/fd, the kernel's name of a
// descriptor of ours); readdir and closedir (on a folder whose opendir is
// failable); fdopen and close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <sys/types.h>

struct stat;
struct statvfs;

namespace sys {

FILE* fopen(const char* path, const char* mode);
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
int fflush(FILE* stream);
// Closes the stream in every case (as fclose does); 0 only when everything
// buffered reached the file.
int fclose(FILE* stream);
// 64-bit positions, so files up to 4 GiB and beyond are addressed exactly.
int fseek(FILE* stream, int64_t offset, int whence);
int64_t ftell(FILE* stream);
// Where the file's next data at or after offset begins (lseek SEEK_DATA on
// the stream's descriptor: set the stream's position again after it); -1
// with ENXIO when only a hole follows, with another errno when the file
// system cannot tell.
int64_t seekData(FILE* stream, int64_t offset);
int remove(const char* path);
int rename(const char* from, const char* to);
int mkdir(const char* path, mode_t mode);
int chmod(const char* path, mode_t mode);
int chown(const char* path, uid_t owner, gid_t group);
// chown on an open descriptor: the file it was opened as, whatever name
// leads there now.
int fchown(int fd, uid_t owner, gid_t group);
// The descriptor calls, on the descriptor of a stream (fileno): what the
// stream buffers must have been flushed first.
int ftruncate(int fd, int64_t length);
int fsync(int fd);
// Creates and opens a file from a template ending in "XXXXXX" (replaced in
// place), exclusively and readable and writable by its owner only; returns
// the descriptor or -1.
int mkstemp(char* pathTemplate);
// Copies up to length bytes from the file fdIn (at *offsetIn, which then
// advances; at its file position when null) to the file fdOut (likewise) in
// the kernel, without passing them through this process's memory; returns
// the number of bytes copied, or -1 with errno.
ssize_t copy_file_range(int fdIn, int64_t* offsetIn, int fdOut, int64_t* offsetOut, size_t length,
                        unsigned flags);
// The folder's entries, for readdir; the caller closes it with closedir.
DIR* opendir(const char* path);
// The folder's next entry; null at its end (errno unchanged) or on an error.
struct dirent* readdir(DIR* dir);
int closedir(DIR* dir);

// What the name leads to (stat: its links followed; lstat: a link itself).
int stat(const char* path, struct stat* st);
int lstat(const char* path, struct stat* st);
// The absolute path that path leads to, every link followed, in a buffer
// of its own (malloc'ed: the caller frees it); null with errno.
char* realpath(const char* path);
// The statistics of the file system that holds path.
int statvfs(const char* path, struct statvfs* fs);
// An advisory lock on the open file (LOCK_EX, LOCK_NB, ...); -1 with errno,
// EWOULDBLOCK when another holder has it and LOCK_NB was asked.
int flock(int fd, int operation);

// The descriptor calls of POSIX. A path filter of the fault plan matches
// openat, mkdirat, unlinkat, fstatat and faccessat by the full path of the
// name in its folder.
// open and openat: the descriptor or -1 (the caller closes it, with close
// or ::close); a mode only where O_CREAT makes a file.
int open(const char* path, int flags, mode_t mode = 0);
int openat(int dirFd, const char* name, int flags, mode_t mode = 0);
int mkdirat(int dirFd, const char* name, mode_t mode);
int unlinkat(int dirFd, const char* name, int flags);
int fchmod(int fd, mode_t mode);
int fstat(int fd, struct stat* st);
int fstatat(int dirFd, const char* name, struct stat* st, int flags);
// 0 when the caller may access name as mode asks (W_OK, ...); with
// AT_EACCESS by its effective ids.
int faccessat(int dirFd, const char* name, int mode, int flags);
ssize_t readlink(const char* path, char* buffer, size_t size);
FILE* fdopen(int fd, const char* mode);
int close(int fd);

}  // namespace sys
