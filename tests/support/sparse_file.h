// Test support: sparse files of several GiB that cost no disk, and a check
// of one that reads only its data regions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testfs {

inline constexpr int64_t kGiB = int64_t{1} << 30;
inline constexpr int64_t kStillSparse = 16 << 20;  // bytes on the disk that a file mostly of holes stays below

// A sparse file: its length, and the only bytes that are not zeros.
struct SparseImage {
    int64_t length;
    std::vector<std::pair<int64_t, std::string>> pieces;  // offset -> bytes, in order, apart
};

// Makes the file at path (created or emptied) hold the image, holes elsewhere.
bool WriteSparse(const std::string& path, const SparseImage& image);
// The bytes that the file at path takes on its disk; -1 when it is not there.
int64_t BytesOnDisk(const std::string& path);
// "" when the file holds exactly the image, else what differs. Only its data
// regions are read (SEEK_DATA, SEEK_HOLE); its holes read as zeros, so only
// the pieces that fall into a hole are checked there.
std::string Mismatch(const std::string& path, const SparseImage& image);

}  // namespace testfs
