// An exclusive advisory lock on up to two folders, held from Acquire until
// Release or the object's end. It is a flock on an open descriptor of each
// folder: the kernel drops it with the descriptor, so a killed holder leaves
// no lock behind, and closing other files of the folder (as the pack archive
// does, again and again) drops nothing, unlike a POSIX record lock.
#pragma once

#include <cstddef>

class CFolderLock {
public:
    CFolderLock() = default;
    ~CFolderLock() { Release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Locks both folders, without waiting; true when this object holds the
    // lock on both. A folder that does not exist yet is stood for by the
    // nearest existing folder above it; the same folder named twice is locked
    // once; the folders are taken in one fixed order, whatever order they are
    // named in. False, holding nothing, when one is locked by another holder
    // (another process, or another lock object of this one) or cannot be
    // opened.
    bool Acquire(const char* first, const char* second);
    void Release();
    bool Held() const { return m_count > 0; }
    // Whether the last Acquire was refused because another holder has one of
    // the folders locked (not because a folder could not be opened).
    bool TakenByOther() const { return m_takenByOther; }

private:
    static constexpr size_t kMaxFolders = 2;
    int m_fds[kMaxFolders] = {-1, -1};
    size_t m_count = 0;
    bool m_takenByOther = false;
};
