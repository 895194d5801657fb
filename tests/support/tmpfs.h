// A tmpfs of known size for the tests that run out of disk space: the one
// run_in_tmpfs.sh sets up, or one mounted here in a mount namespace of this
// process; filled so that a chosen number of bytes stay free.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <vector>

namespace tmpfs {

// The folder of the private tmpfs, or "" when the test runs without one.
inline std::string Dir() {
    const char* d = std::getenv("QUORVANE_TMPFS_DIR");
    return d ? d : "";
}

inline uint64_t Available(const std::string& dir) {
    struct statvfs fs;
    if (::statvfs(dir.c_str(), &fs) != 0) return 0;
    return uint64_t(fs.f_bavail) * fs.f_frsize;
}

// Grows dir/name until exactly `bytes` are available; false when the
// file system already has less, or the filling does not come out exact.
inline bool LeaveAvailable(const std::string& dir, uint64_t bytes, const char* name = "filler") {
    uint64_t avail = Available(dir);
    if (avail < bytes) return false;
    FILE* f = std::fopen((dir + "/" + name).c_str(), "ab");
    if (!f) return false;
    std::vector<char> zeros(1 << 20);
    for (uint64_t left = avail - bytes; left > 0;) {
        size_t n = left < zeros.size() ? size_t(left) : zeros.size();
        if (std::fwrite(zeros.data(), 1, n, f) != n) break;
        left -= n;
    }
    bool closed = std::fclose(f) == 0;
    return closed && Available(dir) == bytes;
}

// A mount namespace of this process alone (made once), so that a test's
// mounts are nobody else's business; false when it cannot be made.
inline bool OwnMountNamespace() {
    static const bool own =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

// Mounts a tmpfs of kib KiB at dir, in the process's own mount namespace.
inline bool Mount(const std::string& dir, unsigned kib) {
    if (!OwnMountNamespace()) return false;
    const std::string options = "size=" + std::to_string(kib) + "k";
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace tmpfs
