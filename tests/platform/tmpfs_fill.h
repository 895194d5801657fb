// For the free-space boundary tests: a tmpfs of known size, set up by
// run_in_tmpfs.sh, filled so that exactly a chosen number of bytes stay free.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// Grows dir/filler until exactly `bytes` are available; false when the
// file system already has less, or the filling does not come out exact.
inline bool LeaveAvailable(const std::string& dir, uint64_t bytes) {
    uint64_t avail = Available(dir);
    if (avail < bytes) return false;
    FILE* f = std::fopen((dir + "/filler").c_str(), "ab");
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

}  // namespace tmpfs
