// What the installer saved before it wrote anything, so that a failed update
// can be undone (see backup_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "platform/safe_open.h"

// One saved target. The strings are malloc'ed and released by
// CUpdateWizard::DeleteBackups alone.
struct BackupRecord {
    char* target;    // a file's full path, or a pack entry's name as its table gives it
    char* tempCopy;  // path of the temporary copy; null when the file did not exist
    bool inPack;     // true for a pack entry
    // Set by the rollback when it could not put this target back: the close
    // then keeps the temporary copy, which the user has been told about.
    bool restoreFailed;
    // Set once the update may have changed the target (a file's mode or
    // contents, an entry deleted or added): only such targets are put back.
    bool changed = false;
    // What the file was besides its bytes, as the backup found it (the
    // update makes read-only targets writable).
    mode_t mode = 0;  // permission bits
    uid_t owner = 0;
    gid_t group = 0;
    // Which file the target is: for a saved file, the one the backup copied;
    // for one that did not exist, the one the update created (none until
    // then). The write and the rollback work on this file and no other.
    FileId file{};
};

// Every temporary copy's name begins so ...
inline constexpr const char* kCopyPrefix = "tu_";
// ... followed, in one update, by that update's own mark (see undo_record.h).
inline constexpr size_t kCopyPrefixSize = 16;

// A growable array of records, grown growthStep records at a time.
struct CBackupList {
    BackupRecord* records = nullptr;  // capacity records (new[]), or null
    uint32_t capacity = 0;
    uint32_t recordCount = 0;         // records in use, in the order appended
    int32_t growthStep = 10;
    char copyPrefix[kCopyPrefixSize] = "tu_";  // what the names of this list's copies begin with

    CBackupList() = default;
    CBackupList(const CBackupList&) = delete;
    CBackupList& operator=(const CBackupList&) = delete;
    // Frees the array only; the strings and temporary files are DeleteBackups'.
    ~CBackupList();

    // Appends a copy of record, growing the array when it is full.
    void Append(const BackupRecord& record);
};
