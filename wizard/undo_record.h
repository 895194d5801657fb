// The undo record: what a running update needs to undo itself once its
// process is gone (killed, a crash, a forced logout). It lives beside
// demo.kxp in the on-line folder, so that a restart of the machine keeps it,
// reaches the disk before the update changes anything and is removed when
// the update has ended. The next start reads it and puts the installation
// back (RecoverInterruptedUpdate). No GUI here: the boxes are the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "wizard/backup_list.h"

inline constexpr const char* kUndoRecordName = "quorvane-update.undo";

// The bytes of demo.kxp that replacing its entries can overwrite: every
// change writes at the directory offset (data, then the directory) and the
// header. With these, demo.kxp comes back byte for byte without its
// directory being read.
struct PackImage {
    uint64_t length = 0;  // the whole file's
    unsigned char header[packfmt::kHeaderSize] = {};
    uint64_t directoryOffset = 0;
    std::string tail;  // every byte from directoryOffset to length
};

// One saved target, as the record keeps it.
struct SavedTarget {
    std::string target;  // a file's full path, or a pack entry's table name
    std::string copy;    // the temporary copy's path; "" when the file did not exist
    bool inPack = false;
    uint32_t mode = 0, owner = 0, group = 0;  // what the rollback gives the file back
    uint64_t device = 0, inode = 0;           // the saved file's identity; 0 when not known
    uint64_t copyLength = 0;                  // the copy's length once made: a shorter one is not used
};

struct UndoRecord {
    // False while the copies are being made: nothing has been changed yet,
    // and the copies are the temporary folder's files named copyPrefix....
    bool backupsMade = false;
    std::string online, full, store;      // the installation: its two folders, its registry store
    std::string tempFolder, copyPrefix;   // where the copies are and how their names begin
    uint32_t version = 0, build = 0;      // "Ver" and "Rev" before the update, as read
    PackImage pack;                       // once the backups are made
    std::vector<SavedTarget> targets;     // once the backups are made, in the backup list's order
};

// The record's file for an on-line folder, by the path rule.
std::string UndoRecordPath(const std::string& online);
// The record as bytes: a mark, the fields, a checksum of them all.
std::string EncodeUndoRecord(const UndoRecord& record);
// False, *out unspecified, for bytes that are not a whole, intact record.
bool DecodeUndoRecord(const std::string& bytes, UndoRecord* out);

// Writes the record beside its final name, flushes it, renames it into
// place and flushes the folder; false (nothing left beside) when any fails.
bool WriteUndoRecord(const UndoRecord& record);
// Removes the on-line folder's record and flushes the folder; false when it
// is still there.
bool RemoveUndoRecord(const std::string& online);
// Reads what PackImage keeps of the pack at path; false when it does not
// open or its header is refused.
bool CapturePack(const char* path, PackImage* image);
// Writes the image back into the pack at path and cuts the file at its old
// length, on the disk when this returns true.
bool PutPackBack(const char* path, const PackImage& image);

// The record of the update that this wizard runs.
class CUndoJournal {
public:
    // Before the first copy: gives the list's copies a mark of this update's
    // own and writes a record of copies being made; false when it cannot.
    bool Begin(const char* online, const char* full, CBackupList* list);
    // Once the backups are made, before the first change: the whole record,
    // with demo.kxp's image from packPath; false when it is not on the disk.
    bool Commit(const CBackupList& list, const char* packPath);
    // The update has ended: the record goes, if one was written.
    void End();

private:
    UndoRecord m_record;
    bool m_written = false;
};

// What the start found and did.
enum class Recovery {
    kNone,       // no record of this installation, or its update is running now
    kCleanedUp,  // the update had recorded 1.1.8: its copies and record removed
    kUndone,     // the installation put back as it was before the update
    kRefused,    // a record not trusted: nothing changed
};
struct RecoveryReport {
    Recovery outcome = Recovery::kNone;
    std::string recordPath;
    // What could not be put back: each with where its old bytes still are
    // (demo.kxp's and the store's are in the record, which then stays).
    std::vector<SavedTarget> unrestored;
};
// Looks for the record of the installation that the registry store names,
// under the update's folder lock, and puts it right (see Recovery).
RecoveryReport RecoverInterruptedUpdate();
