/*
 * Writes a sparse image and checks a file against it. The image is a length plus pieces at given
 * offsets; everything else is zero. WriteSparse sets the length with ftruncate and then pwrites
 * each piece, so the gaps are never written. BytesOnDisk reports the space actually allocated.
 * Mismatch walks the file's data and hole regions with SEEK_DATA and SEEK_HOLE, comparing each
 * region with Expected and returning the first problem, or an empty string when the file matches.
 */
#include "tests/support/sparse_file.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testfs {

namespace {

// The expected bytes of [from, from + n) of the image.
std::string Expected(const SparseImage& image, int64_t from, size_t n) {
    // Starts from zeros and copies in each piece clipped to the window. Where pieces overlap, the
    // later one wins. Example: a 4-byte piece at 10 with a window starting at 8 of length 4 gives
    // begin 10, end 12, so piece bytes 0 and 1 go to out[2] and out[3].
    std::string out(n, '\0');
    for (const auto& [offset, bytes] : image.pieces) {
        int64_t begin = std::max(from, offset), end = std::min<int64_t>(from + n, offset + bytes.size());
        for (int64_t p = begin; p < end; ++p) out[p - from] = bytes[p - offset];
    }
    return out;
}

}  // namespace

bool WriteSparse(const std::string& path, const SparseImage& image) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    // The length is set first, so the bytes after the last piece read as zeros without being
    // written.
    bool ok = ftruncate(fd, image.length) == 0;
    for (const auto& [offset, bytes] : image.pieces)
        ok = ok && pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

int64_t BytesOnDisk(const std::string& path) {
    struct stat st;
    // st_blocks counts 512-byte units whatever the file system's block size is. -1 means stat
    // failed.
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

std::string Mismatch(const std::string& path, const SparseImage& image) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "does not open";
    struct stat st;
    fstat(fd, &st);
    std::string problem;
    if (st.st_size != image.length)
        problem = "length " + std::to_string(st.st_size) + ", not " + std::to_string(image.length);
    int64_t at = 0;
    std::vector<char> chunk(1 << 20);
    while (problem.empty() && at < image.length) {
        // When no data remains after at, SEEK_DATA fails and everything up to the length is
        // treated as one hole.
        int64_t data = lseek(fd, at, SEEK_DATA);
        int64_t hole = data < 0 ? image.length : lseek(fd, data, SEEK_HOLE);
        if (data < 0) data = image.length;
        // A hole may lie over a piece only where the expected bytes are zero. Expected accounts
        // for every piece, so zero bytes inside a piece are allowed to be a hole.
        for (const auto& [offset, bytes] : image.pieces)  // pieces inside the hole [at, data)
            if (offset < data && offset + static_cast<int64_t>(bytes.size()) > at) {
                int64_t begin = std::max(at, offset), end = std::min<int64_t>(data, offset + bytes.size());
                if (Expected(image, begin, end - begin) != std::string(end - begin, '\0'))
                    problem = "hole at " + std::to_string(begin) + " where data belongs";
            }
        // Each data region is read in chunks of 1 MiB and compared with the expected bytes.
        for (int64_t p = data; problem.empty() && p < hole; p += static_cast<int64_t>(chunk.size())) {
            size_t n = static_cast<size_t>(std::min<int64_t>(hole - p, chunk.size()));
            if (pread(fd, chunk.data(), n, p) != static_cast<ssize_t>(n)) problem = "short read";
            else if (std::string(chunk.data(), n) != Expected(image, p, n))
                problem = "other bytes near " + std::to_string(p);
        }
        // The next pass continues from the end of this data region.
        at = hole;
    }
    close(fd);
    return problem;
}

}  // namespace testfs
