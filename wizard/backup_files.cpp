#include "wizard/backup_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "pack/packer.h"
#include "platform/files.h"
#include "platform/safe_open.h"
#include "platform/sysio.h"
#include "wizard/pack_entry.h"

namespace {

constexpr uint32_t kCopyBufferSize = 0x8000;

// The one buffer through which every chunked copy passes.
unsigned char s_copyBuffer[kCopyBufferSize];

bool AllZero(const unsigned char* bytes, size_t n) {
    return bytes[0] == 0 && std::memcmp(bytes, bytes + 1, n - 1) == 0;
}

// After a chunk of zeros at position: how many bytes from there on are a
// hole that the copy may pass over, the stream moved past them; -1 when the
// stream cannot be moved.
int64_t SkipHole(FILE* from, int64_t position, int64_t end) {
    int64_t data = sys::seekData(from, position);
    if (data < 0) data = errno == ENXIO ? end : position;  // ENXIO: a hole to the end
    if (data > end) data = end;
    return sys::fseek(from, data, SEEK_SET) == 0 ? data - position : -1;
}

// The stream, just opened, without stdio's buffer, so that each chunk of
// CopyChunks goes straight between the file and the copy buffer (a buffer
// would add a copy of it and a second write per chunk). Set before any other
// operation on the stream, as setvbuf requires; null stays null.
FILE* Unbuffered(FILE* stream) {
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// Copies length bytes from one stream to the other, both at their start,
// kCopyBufferSize at a time, one item per call; false on any short read or
// write. The destination is empty. A chunk of zeros is passed over with a
// seek instead of written, and so is the hole of the source it may begin, so
// that a sparse file stays sparse and costs neither disk nor time (4 GiB of
// holes, in TMP and back); when the copy ends in a hole the length is set at
// the end. Both streams are opened Unbuffered.
bool CopyChunks(FILE* from, FILE* to, int64_t length) {
    bool endsInHole = false;
    for (int64_t done = 0; done < length;) {
        size_t n = length - done < kCopyBufferSize ? static_cast<size_t>(length - done) : kCopyBufferSize;
        if (sys::fread(s_copyBuffer, n, 1, from) != 1) return false;
        done += static_cast<int64_t>(n);
        endsInHole = AllZero(s_copyBuffer, n);
        if (!endsInHole) {
            if (sys::fwrite(s_copyBuffer, n, 1, to) != 1) return false;
            continue;
        }
        int64_t hole = SkipHole(from, done, length);
        if (hole < 0 || sys::fseek(to, static_cast<int64_t>(n) + hole, SEEK_CUR) != 0) return false;
        done += hole;
    }
    return !endsInHole || (sys::fflush(to) == 0 && sys::ftruncate(::fileno(to), length) == 0);
}

// Copies the whole of an open entry into the stream; false on any short read
// or write.
bool CopyEntry(CPacker* packer, int32_t slot, FILE* to) {
    int32_t size = packer->GetEntrySize(slot);
    if (size < 0) return false;
    uint32_t remaining = static_cast<uint32_t>(size);
    while (remaining > 0) {
        uint32_t n = remaining < kCopyBufferSize ? remaining : kCopyBufferSize;
        if (packer->ReadEntry(slot, s_copyBuffer, n) != n) return false;
        if (sys::fwrite(s_copyBuffer, n, 1, to) != 1) return false;
        remaining -= n;
    }
    return true;
}

char* Duplicate(const char* s) { return s == nullptr ? nullptr : ::strdup(s); }

// A record of a target; st, when given, is what the target file was.
void AppendRecord(CBackupList& list, const char* target, const char* tempCopy, bool inPack,
                  const struct stat* st = nullptr) {
    BackupRecord record{Duplicate(target), Duplicate(tempCopy), inPack, false};
    if (st != nullptr) {
        record.mode = st->st_mode & 07777;
        record.owner = st->st_uid;
        record.group = st->st_gid;
        record.file = IdOf(*st);
    }
    list.Append(record);
}

// False only when the name is known to lead to nothing (no such file, or a
// name no file can have): a look that fails otherwise (an I/O error, no
// memory) may hide a file that is there.
bool MayExist(const char* path) {
    struct stat st;
    return sys::stat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG);
}

// The saved target opened for reading and writing as the file it is, not
// replaced by a new one: its inode, and with it its owner, its other links
// and the file that a symbolic link names, stay. Only the very file that was
// saved is opened; where none is any more, a new one is made. -1 otherwise.
int OpenForRestore(const BackupRecord& record) {
    struct stat st;
    int fd = OpenRegular(record.target, O_RDWR, &st);
    if (fd < 0) return errno == ENOENT ? OpenRegular(record.target, O_RDWR | O_CREAT | O_EXCL, &st) : -1;
    if (IdOf(st) == record.file) return fd;
    sys::close(fd);
    return -1;
}

// Gives the restored target, open on fd, the owner, group and mode it had.
// The owner as far as the process may (only root gives a file away); the
// mode last, since a change of owner clears the set-ID bits.
bool PutBackAttributes(int fd, const BackupRecord& record) {
    struct stat st;
    if (sys::fstat(fd, &st) != 0) return false;
    bool owned = st.st_uid == record.owner && st.st_gid == record.group;
    if (!owned) sys::fchown(fd, record.owner, record.group);
    if (owned && (st.st_mode & 07777) == record.mode) return true;
    return sys::fchmod(fd, record.mode) == 0;
}

// Removes the file that the update created for a target that did not exist
// (through a link that named no file then, the file it names; the link
// stays), and nothing else: a target that leads to another file now stays.
bool RemoveCreated(const BackupRecord& record) {
    return !record.changed || !record.file.Known() || RemoveFileAt(record.target, record.file);
}

// Puts one saved file back, when the update may have changed it. The copy is
// opened before the target is touched, so a copy that does not open costs
// nothing.
bool RestoreFile(const BackupRecord& record) {
    if (!record.changed) return true;
    FILE* copy = Unbuffered(sys::fopen(record.tempCopy, "rb"));
    if (copy == nullptr) return false;
    int64_t length = FileLength(copy);
    int fd = length < 0 ? -1 : OpenForRestore(record);
    FILE* target = fd < 0 ? nullptr : Unbuffered(sys::fdopen(fd, "r+b"));
    if (target == nullptr) {
        if (fd >= 0) sys::close(fd);
        sys::fclose(copy);
        return false;
    }
    // Truncate, write, flush: a target whose bytes did not reach the disk is
    // not restored.
    bool copied = sys::ftruncate(fd, 0) == 0 && CopyChunks(copy, target, length) && FlushToDisk(target) &&
                  PutBackAttributes(fd, record);
    bool closed = sys::fclose(target) == 0;
    sys::fclose(copy);
    return copied && closed;
}

// Reads a whole saved entry into a new[] buffer; null when it cannot be read.
unsigned char* ReadCopy(const char* path, uint32_t* length) {
    FILE* copy = sys::fopen(path, "rb");
    if (copy == nullptr) return nullptr;
    // A saved entry holds at most what an entry can: 32-bit sizes.
    int64_t size = FileLength(copy);
    bool fits = size >= 0 && size <= int64_t{UINT32_MAX};
    unsigned char* buffer = fits ? new unsigned char[size > 0 ? static_cast<size_t>(size) : 1] : nullptr;
    if (buffer != nullptr && size > 0 && sys::fread(buffer, static_cast<size_t>(size), 1, copy) != 1) {
        delete[] buffer;
        buffer = nullptr;
    }
    sys::fclose(copy);
    *length = fits ? static_cast<uint32_t>(size) : 0;
    return buffer;
}

// Replaces the entry of record.target in the open pack with the saved data.
// The saved data is added before the entry in place (the update's, or the
// old one when the update never reached it) is deleted, so that a failed add
// leaves an entry behind rather than none.
bool RestoreEntry(CPacker* packer, const BackupRecord& record) {
    uint32_t length = 0;
    unsigned char* data = ReadCopy(record.tempCopy, &length);
    if (data == nullptr) return false;
    bool restored = ReplacePackEntry(packer, record.target, data, length, EntryInPlace::kDeletedAfterAdd);
    delete[] data;
    return restored;
}

bool ChangedEntry(const BackupRecord& record) { return record.inPack && record.changed; }

}  // namespace

bool SaveFile(const char* path, CBackupList* list) {
    // What the file is besides its bytes, for the write and the rollback.
    struct stat st;
    int fd = OpenRegular(path, O_RDONLY, &st);
    if (fd < 0) {
        // A target refused (a folder or a FIFO of that name, a link not to be
        // followed) holds no file to save: nothing is created there, and its
        // write fails. Only a target that is really not there counts as
        // absent otherwise: one that exists but cannot be read would be
        // deleted by a rollback.
        if (!IsRefusal(errno) && errno != ENOENT && errno != ENOTDIR && MayExist(path)) return false;
        AppendRecord(*list, path, nullptr, false);
        return true;
    }
    FILE* target = Unbuffered(sys::fdopen(fd, "rb"));
    if (target == nullptr) {
        sys::close(fd);
        return false;
    }
    char* tempName = nullptr;
    FILE* temp = Unbuffered(CreateTempFile(list->copyPrefix, &tempName));
    if (temp == nullptr) {
        sys::fclose(target);
        return false;
    }
    int64_t length = FileLength(target);
    bool copied = length >= 0 && CopyChunks(target, temp, length);
    // The copy counts only once all of it is on the disk.
    bool closed = sys::fclose(temp) == 0;
    sys::fclose(target);
    if (!copied || !closed) {
        sys::remove(tempName);
        std::free(tempName);
        return false;
    }
    AppendRecord(*list, path, tempName, false, &st);
    std::free(tempName);
    return true;
}

bool SaveEntry(CPacker* packer, const char* name, CBackupList* list) {
    int32_t slot = packer->OpenEntry(name);
    if (slot == -1) return true;  // not in the pack yet: nothing to save
    char* tempName = nullptr;
    FILE* temp = CreateTempFile(list->copyPrefix, &tempName);
    // An entry that cannot be saved could not be restored either.
    bool saved = temp != nullptr && CopyEntry(packer, slot, temp);
    if (temp != nullptr && sys::fclose(temp) != 0) saved = false;
    packer->CloseEntry(slot);
    if (!saved) {
        if (tempName != nullptr) sys::remove(tempName);
        std::free(tempName);
        return false;
    }
    AppendRecord(*list, name, tempName, true);
    std::free(tempName);
    return true;
}

void RestoreFiles(CBackupList* list) {
    // Every record gets its chance: one that fails keeps its copy for the
    // user instead of stopping the rest.
    // The files the update created go first: on a full disk, the room they
    // hold is what the saved files may need to be written back whole.
    for (uint32_t i = 0; i < list->recordCount; ++i) {
        BackupRecord& record = list->records[i];
        if (!record.inPack && record.tempCopy == nullptr && !RemoveCreated(record)) record.restoreFailed = true;
    }
    for (uint32_t i = 0; i < list->recordCount; ++i) {
        BackupRecord& record = list->records[i];
        if (!record.inPack && record.tempCopy != nullptr && !RestoreFile(record)) record.restoreFailed = true;
    }
}

bool AnyChangedEntry(const CBackupList& list) {
    for (uint32_t i = 0; i < list.recordCount; ++i)
        if (ChangedEntry(list.records[i])) return true;
    return false;
}

void RestoreEntries(CPacker* packer, CBackupList* list) {
    for (uint32_t i = 0; i < list->recordCount; ++i) {
        BackupRecord& record = list->records[i];
        if (ChangedEntry(record) && (packer == nullptr || !RestoreEntry(packer, record))) record.restoreFailed = true;
    }
    // Entries put back but not on the disk are not restored either.
    if (packer != nullptr && !packer->SyncToDisk())
        for (uint32_t i = 0; i < list->recordCount; ++i)
            if (ChangedEntry(list->records[i])) list->records[i].restoreFailed = true;
}

bool RestoreSavedFile(const BackupRecord& record) {
    if (record.tempCopy != nullptr) return RestoreFile(record);
    // Which file the update created is not known here: the regular file that
    // stands at the target now, links under the rule, is the one removed.
    struct stat st;
    int fd = OpenRegular(record.target, O_RDONLY, &st);
    if (fd < 0) return errno == ENOENT;
    sys::close(fd);
    return RemoveFileAt(record.target, IdOf(st));
}

void DeleteCopies(CBackupList* list) {
    for (uint32_t i = 0; i < list->recordCount; ++i) {
        BackupRecord& record = list->records[i];
        std::free(record.target);
        // A copy whose restore failed is all that is left of the user's
        // file: it stays where the message said.
        if (record.tempCopy != nullptr && !record.restoreFailed) sys::remove(record.tempCopy);
        std::free(record.tempCopy);
        record.target = nullptr;
        record.tempCopy = nullptr;
    }
    list->recordCount = 0;
}
