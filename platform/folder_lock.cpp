#include "platform/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysio.h"

namespace {

// The folder above path ("." for a bare name), its final slashes ignored.
std::string Parent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A descriptor of the folder, or of the nearest existing one above it when
// it does not exist yet: two updates into one missing folder meet there.
int OpenFolder(const char* path) {
    std::string dir = path;
    for (;;) {
        int fd = sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        std::string up = Parent(dir);
        if (up == dir) return -1;
        dir = up;
    }
}

// Whether a's folder comes before b's in the fixed order (device, inode).
bool Before(const struct stat& a, const struct stat& b) {
    return a.st_dev != b.st_dev ? a.st_dev < b.st_dev : a.st_ino < b.st_ino;
}

}  // namespace

bool CFolderLock::Acquire(const char* first, const char* second) {
    Release();
    m_takenByOther = false;
    if (first == nullptr || second == nullptr) return false;
    int fds[kMaxFolders] = {OpenFolder(first), OpenFolder(second)};
    struct stat st[kMaxFolders];
    bool ok = fds[0] >= 0 && fds[1] >= 0 && sys::fstat(fds[0], &st[0]) == 0 && sys::fstat(fds[1], &st[1]) == 0;
    if (ok) {
        size_t order[kMaxFolders] = {0, 1};
        if (Before(st[1], st[0])) order[0] = 1, order[1] = 0;
        bool same = st[0].st_dev == st[1].st_dev && st[0].st_ino == st[1].st_ino;
        for (size_t i = 0; ok && i < (same ? 1 : kMaxFolders); ++i) {
            int fd = fds[order[i]];
            fds[order[i]] = -1;
            m_fds[m_count++] = fd;
            ok = sys::flock(fd, LOCK_EX | LOCK_NB) == 0;
            m_takenByOther = !ok && errno == EWOULDBLOCK;
        }
    }
    for (int fd : fds)
        if (fd >= 0) sys::close(fd);
    if (!ok) Release();
    return ok;
}

void CFolderLock::Release() {
    for (size_t i = 0; i < m_count; ++i) sys::close(m_fds[i]);
    m_count = 0;
    m_fds[0] = m_fds[1] = -1;
}
