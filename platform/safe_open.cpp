#include "platform/safe_open.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/sysio.h"

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// A regular file ignores O_NONBLOCK; a FIFO or a device opens at once
// instead of waiting, and is refused once fstat tells what it is.
constexpr int kFileFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kNewFolderMode = 0777;
constexpr mode_t kNewFileMode = 0666;

bool MayFollow(uid_t linkOwner, uid_t fileOwner) {
    return linkOwner == ::geteuid() || linkOwner == fileOwner;
}

// Opens name, a symbolic link (link) in dirFd, through the link, when the
// link rule allows it. O_EXCL: only where the link leads to no file yet,
// and only through a link of the caller's own, since the new file will be
// the caller's.
int FollowLink(int dirFd, const char* name, const struct stat& link, int flags, mode_t mode) {
    int fd = sys::openat(dirFd, name, flags & ~(O_CREAT | O_EXCL), 0);
    if ((flags & O_EXCL) != 0) {
        if (fd >= 0) {
            sys::close(fd);
            errno = EEXIST;
            return -1;
        }
        if (errno != ENOENT) return -1;
        if (link.st_uid != ::geteuid()) {
            errno = ELOOP;
            return -1;
        }
        fd = sys::openat(dirFd, name, flags & ~O_EXCL, mode);
    }
    if (fd < 0) return -1;
    struct stat st;
    if (sys::fstat(fd, &st) != 0 || !MayFollow(link.st_uid, st.st_uid)) {
        sys::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

// Opens name in dirFd with flags, never through a link that the link rule
// refuses.
int OpenStep(int dirFd, const char* name, int flags, mode_t mode) {
    int fd = sys::openat(dirFd, name, flags | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    // A link shows as ELOOP, or ENOTDIR (O_PATH | O_DIRECTORY), or EEXIST
    // (O_EXCL).
    int err = errno;
    struct stat link;
    if ((err != ELOOP && err != ENOTDIR && err != EEXIST) ||
        sys::fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
        errno = err;
        return -1;
    }
    return FollowLink(dirFd, name, link, flags, mode);
}

}  // namespace

FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

bool IsRefusal(int err) { return err == ELOOP || err == kNotRegular; }

int OpenParentFolder(const char* path, bool create, const char** name) {
    const char* p = path;
    int dir = sys::open(*p == '/' ? "/" : ".", kFolderFlags);
    if (dir < 0) return -1;
    while (*p == '/') ++p;
    for (const char* slash; (slash = std::strchr(p, '/')) != nullptr;) {
        const std::string part(p, static_cast<size_t>(slash - p));
        for (p = slash; *p == '/'; ++p) {
        }
        // Made shortest first, each level tried whether it exists or not (an
        // existing one simply fails), then opened as what it is now.
        if (create) sys::mkdirat(dir, part.c_str(), kNewFolderMode);
        int sub = OpenStep(dir, part.c_str(), kFolderFlags, 0);
        int err = errno;
        sys::close(dir);
        if (sub < 0) {
            errno = err;
            return -1;
        }
        dir = sub;
    }
    *name = p;
    return dir;
}

int OpenRegular(const char* path, int access, struct stat* st, bool createFolders) {
    const char* name = nullptr;
    int dir = OpenParentFolder(path, createFolders, &name);
    if (dir < 0) return -1;
    int fd = OpenStep(dir, name, access | kFileFlags, kNewFileMode);
    int err = errno;
    sys::close(dir);
    if (fd < 0) {
        // ENXIO: a FIFO that no one reads, opened for writing, or a device
        // without its hardware; never a regular file.
        errno = err == ENXIO ? kNotRegular : err;
        return -1;
    }
    if (sys::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        sys::close(fd);
        errno = kNotRegular;
        return -1;
    }
    return fd;
}

bool RemoveFileAt(const char* path, const FileId& id) {
    struct stat st;
    int fd = OpenRegular(path, O_RDONLY, &st);
    if (fd < 0) return errno == ENOENT;
    if (IdOf(st) != id) {
        sys::close(fd);
        return false;
    }
    // The name the kernel has for the file now: through a link, the file's
    // own name, which is the one removed (the link stays).
    std::string own = path;
    char real[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = sys::readlink(link.c_str(), real, sizeof real);
    if (n > 0 && static_cast<size_t>(n) < sizeof real && real[0] == '/') own.assign(real, static_cast<size_t>(n));
    sys::close(fd);
    if (st.st_nlink == 0) return true;

    const char* name = nullptr;
    int dir = OpenParentFolder(own.c_str(), false, &name);
    if (dir < 0) return errno == ENOENT;
    struct stat at;
    bool same = sys::fstatat(dir, name, &at, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(at) == id;
    bool removed = same && sys::unlinkat(dir, name, 0) == 0;
    sys::close(dir);
    return removed;
}
