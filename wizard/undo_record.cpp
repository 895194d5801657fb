// The undo record's format, its writing and reading, and the recovery at
// start. All integers are little-endian:
//
//   8  mark "QVUNDO1\n"
//   1  1 once the backups are made, 0 while the copies are being made
//   S  on-line folder, full-edition folder, registry store, temporary
//      folder, copies' prefix; each S is a u32 length and that many bytes
//   4  u32 "Ver" before, 4 u32 "Rev" before
//   8  u64 demo.kxp's length, 34 its header, 8 u64 its directory offset,
//      8 u64 n, n bytes from the directory offset to the end
//   4  u32 number of targets, then each: 1 kind (0 a file, 1 a pack entry),
//      S target, S copy ("" none), 4 mode, 4 owner, 4 group, 8 device,
//      8 inode, 8 the copy's length
//   8  u64 FNV-1a hash of every byte before it
#include "wizard/undo_record.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/packer.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/registry.h"
#include "platform/sysio.h"
#include "wizard/backup_files.h"
#include "wizard/installation.h"
#include "wizard/paths.h"

namespace {

constexpr char kMark[] = "QVUNDO1\n";
constexpr size_t kMarkSize = sizeof kMark - 1;
constexpr size_t kHashSize = 8;
constexpr size_t kUpdateMarkChars = 8;                   // hex digits after kCopyPrefix
constexpr size_t kUniqueChars = 6;                       // what mkstemp puts after a prefix
constexpr uint64_t kMaxRecordBytes = uint64_t{1} << 30;  // far beyond a real directory; bounds memory
constexpr const char* kFreshSuffix = ".new";             // the record being written, beside it
constexpr unsigned char kFileKind = 0, kEntryKind = 1;

uint64_t Hash(const char* bytes, size_t n) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return h;
}

void PutU(std::string* out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}
void PutS(std::string* out, const std::string& s) {
    PutU(out, s.size(), 4);
    out->append(s);
}

// Reads the fields in order; once a read runs past the end, every later one
// fails too.
class Reader {
public:
    Reader(const std::string& bytes, size_t end) : m_bytes(bytes), m_end(end) {}
    bool U(uint64_t* value, size_t bytes) {
        if (!m_ok || m_end - m_at < bytes) return m_ok = false;
        *value = 0;
        for (size_t i = 0; i < bytes; ++i) *value |= uint64_t{static_cast<unsigned char>(m_bytes[m_at + i])} << (8 * i);
        m_at += bytes;
        return true;
    }
    bool U32(uint32_t* value) {
        uint64_t v = 0;
        bool ok = U(&v, 4);
        *value = static_cast<uint32_t>(v);
        return ok;
    }
    bool Bytes(std::string* out, uint64_t n) {
        if (!m_ok || m_end - m_at < n) return m_ok = false;
        out->assign(m_bytes, m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        return true;
    }
    // A string of at most a path buffer, without NULs.
    bool S(std::string* out) {
        uint64_t n = 0;
        return U(&n, 4) && n < kPathBufferSize && Bytes(out, n) && out->find('\0') == std::string::npos;
    }
    bool AtEnd() const { return m_ok && m_at == m_end; }

private:
    const std::string& m_bytes;
    size_t m_end;
    size_t m_at = 0;
    bool m_ok = true;
};

// folder and name by the path rule: one separator between them.
std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == kPathSeparator ? folder + name : folder + kPathSeparator + name;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind(kPathSeparator);
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Has the folder's entries (a rename, a removal) reach the disk.
bool FlushFolder(const std::string& folder) {
    int fd = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool flushed = sys::fsync(fd) == 0;
    sys::close(fd);
    return flushed;
}

bool Absent(const std::string& path) {
    struct stat st;
    return sys::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A fresh mark for one update's copies, so that the copies of a run killed
// while it made them can be told from any other file.
std::string NewUpdateMark() {
    unsigned char bytes[kUpdateMarkChars / 2];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        uint64_t t = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(::getpid()) << 20);
        std::memcpy(bytes, &t, sizeof bytes);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string mark;
    for (unsigned char b : bytes) mark += {kHex[b >> 4], kHex[b & 15]};
    return mark;
}

// ---- what a record may name -----------------------------------------------

// A path of folder's own below it: nothing but plain names after the folder
// (no empty, "." or ".." component), so that it cannot lead out of it.
bool Below(const std::string& path, const std::string& folder) {
    std::string base = folder.empty() || folder.back() == kPathSeparator ? folder : folder + kPathSeparator;
    if (base.size() < 2 || base[0] != kPathSeparator || path.compare(0, base.size(), base) != 0) return false;
    std::string rest = path.substr(base.size());
    for (size_t begin = 0;;) {
        size_t end = rest.find(kPathSeparator, begin);
        std::string part = rest.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        begin = end + 1;
    }
}

bool IsHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

// The prefix of one update's copies: "tu_" and its mark.
bool IsCopyPrefix(const std::string& prefix) {
    size_t base = std::strlen(kCopyPrefix);
    return prefix.size() == base + kUpdateMarkChars && prefix.compare(0, base, kCopyPrefix) == 0 &&
           IsHex(prefix.substr(base));
}

// Whether name is what CreateTempFile makes of the prefix.
bool IsCopyName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kUniqueChars || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// A file this user made and nobody linked elsewhere: what mkstemp leaves.
bool IsOwnFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1; }

// A copy that the record may name: a name of its update in its temporary
// folder that, if it is there, is a file of this user's own.
bool IsOwnCopy(const std::string& copy, const UndoRecord& record) {
    if (FolderOf(copy) != record.tempFolder || !IsCopyName(copy.substr(copy.rfind(kPathSeparator) + 1), record.copyPrefix))
        return false;
    struct stat st;
    if (sys::lstat(copy.c_str(), &st) != 0) return errno == ENOENT;
    return IsOwnFile(st);
}

// The installation as the registry store names it now.
struct Installed {
    std::string online, full;
    uint32_t version = kLowestVersion, build = 0;
    bool found = false;  // both folders named
};

Installed ReadInstalled() {
    Installed now;
    HKEY key = nullptr;
    char* online = nullptr;
    char* full = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnlineKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        online = ReadPathValue(key);
        now.version = ReadDword(key, kVersionValue, kLowestVersion);
        now.build = ReadDword(key, kBuildValue, 0);
        RegCloseKey(key);
    }
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFullEditionKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        full = ReadPathValue(key);
        RegCloseKey(key);
    }
    now.found = online != nullptr && *online != '\0' && full != nullptr && *full != '\0';
    if (now.found) now.online = online, now.full = full;
    delete[] online;
    delete[] full;
    return now;
}

// Whether every path of the record is one the wizard itself would have
// written for this installation.
bool Trusted(const UndoRecord& record, const Installed& now) {
    if (record.online != now.online || record.full != now.full || record.store != RegistryStorePath()) return false;
    // The copies' folder is the one the wizard uses now, or one that has gone
    // (a temporary folder cleared by a restart): then no copy is there.
    bool tempKnown = record.tempFolder == TempFolder() || (!record.tempFolder.empty() &&
                                                           record.tempFolder[0] == kPathSeparator &&
                                                           Absent(record.tempFolder));
    if (!tempKnown || !IsCopyPrefix(record.copyPrefix)) return false;
    packfmt::HeaderWords words{};
    if (record.backupsMade &&
        (!packfmt::DecodeHeader(record.pack.header, &words) || record.pack.directoryOffset < packfmt::kHeaderSize ||
         record.pack.directoryOffset + record.pack.tail.size() != record.pack.length))
        return false;
    for (const SavedTarget& t : record.targets) {
        if (!t.inPack && !Below(t.target, record.online) && !Below(t.target, record.full)) return false;
        if (t.inPack && (t.target.empty() || t.copy.empty())) return false;
        if (!t.copy.empty() && !IsOwnCopy(t.copy, record)) return false;
    }
    return true;
}

// ---- putting it right -------------------------------------------------------

// Removes the copy when it is there; false when it stays.
bool RemoveCopy(const std::string& copy) { return Absent(copy) || sys::remove(copy.c_str()) == 0; }

// The copies of a run killed while it made them: every file of this user's
// in the temporary folder whose name has the run's mark.
void RemoveMarkedCopies(const UndoRecord& record) {
    DIR* dir = sys::opendir(record.tempFolder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = sys::readdir(dir)) {
        std::string path = Join(record.tempFolder, entry->d_name);
        struct stat st;
        if (IsCopyName(entry->d_name, record.copyPrefix) && sys::lstat(path.c_str(), &st) == 0 && IsOwnFile(st))
            sys::remove(path.c_str());
    }
    sys::closedir(dir);
}

bool WriteDwordValue(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

// "Ver" and "Rev" as the record found them; the store is rewritten only
// when they differ.
bool PutVersionBack(const UndoRecord& record, const Installed& now) {
    if (now.version == record.version && now.build == record.build) return true;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnlineKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
    bool ok = WriteDwordValue(key, kBuildValue, record.build) && WriteDwordValue(key, kVersionValue, record.version);
    RegCloseKey(key);
    return ok;
}

BackupRecord AsBackupRecord(SavedTarget& t) {
    BackupRecord record{t.target.data(), t.copy.empty() ? nullptr : t.copy.data(), t.inPack, false};
    record.changed = true;  // how far the update got is not known: every target goes back
    record.mode = t.mode;
    record.owner = t.owner;
    record.group = t.group;
    record.file = FileId{static_cast<dev_t>(t.device), static_cast<ino_t>(t.inode)};
    return record;
}

// Puts every file, demo.kxp and the version back. The copies of what came
// back go, and with demo.kxp and the version back the record goes too;
// otherwise the record and every copy stay for the next start.
void Undo(UndoRecord& record, const Installed& now, RecoveryReport* report) {
    std::vector<bool> restored(record.targets.size(), false);
    auto putBack = [&](bool created) {
        for (size_t i = 0; i < record.targets.size(); ++i) {
            SavedTarget& t = record.targets[i];
            if (t.inPack || t.copy.empty() != created) continue;
            // A copy that lost bytes (a power cut before it reached the disk)
            // would put back less than the user had: it is not used.
            struct stat st;
            bool whole = created || (sys::stat(t.copy.c_str(), &st) == 0 && uint64_t(st.st_size) == t.copyLength);
            restored[i] = whole && RestoreSavedFile(AsBackupRecord(t));
            if (!restored[i]) report->unrestored.push_back(t);
        }
    };
    // As the rollback does: what the update created goes first, so that the
    // saved files find the room it took.
    putBack(true);
    putBack(false);
    std::string pack = Join(record.online, kPackFileName);
    bool packBack = PutPackBack(pack.c_str(), record.pack);
    if (!packBack) report->unrestored.push_back({pack, report->recordPath});
    bool versionBack = PutVersionBack(record, now);
    if (!versionBack) report->unrestored.push_back({record.store, report->recordPath});
    if (!packBack || !versionBack) return;
    // A copy not put back stays where the report names it.
    for (size_t i = 0; i < record.targets.size(); ++i) {
        const SavedTarget& t = record.targets[i];
        if (!t.copy.empty() && (t.inPack || restored[i])) RemoveCopy(t.copy);
    }
    RemoveUndoRecord(record.online);
}

// The whole record file at path into *bytes; false when it cannot be read.
bool ReadRecordFile(const std::string& path, std::string* bytes) {
    FILE* file = sys::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    int64_t length = FileLength(file);
    bool ok = length >= 0 && static_cast<uint64_t>(length) <= kMaxRecordBytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(length));
        ok = length == 0 || sys::fread(&(*bytes)[0], bytes->size(), 1, file) == 1;
    }
    sys::fclose(file);
    return ok;
}

}  // namespace

std::string UndoRecordPath(const std::string& online) { return Join(online, kUndoRecordName); }

std::string EncodeUndoRecord(const UndoRecord& record) {
    std::string out(kMark, kMarkSize);
    out.push_back(record.backupsMade ? 1 : 0);
    for (const std::string* s : {&record.online, &record.full, &record.store, &record.tempFolder, &record.copyPrefix})
        PutS(&out, *s);
    PutU(&out, record.version, 4);
    PutU(&out, record.build, 4);
    PutU(&out, record.pack.length, 8);
    out.append(reinterpret_cast<const char*>(record.pack.header), packfmt::kHeaderSize);
    PutU(&out, record.pack.directoryOffset, 8);
    PutU(&out, record.pack.tail.size(), 8);
    out.append(record.pack.tail);
    PutU(&out, record.targets.size(), 4);
    for (const SavedTarget& t : record.targets) {
        out.push_back(static_cast<char>(t.inPack ? kEntryKind : kFileKind));
        PutS(&out, t.target);
        PutS(&out, t.copy);
        PutU(&out, t.mode, 4);
        PutU(&out, t.owner, 4);
        PutU(&out, t.group, 4);
        PutU(&out, t.device, 8);
        PutU(&out, t.inode, 8);
        PutU(&out, t.copyLength, 8);
    }
    PutU(&out, Hash(out.data(), out.size()), kHashSize);
    return out;
}

bool DecodeUndoRecord(const std::string& bytes, UndoRecord* out) {
    if (bytes.size() < kMarkSize + kHashSize || bytes.compare(0, kMarkSize, kMark) != 0) return false;
    size_t body = bytes.size() - kHashSize;
    Reader hash(bytes, bytes.size());
    std::string skipped;
    uint64_t stored = 0;
    if (!hash.Bytes(&skipped, body) || !hash.U(&stored, kHashSize) || stored != Hash(bytes.data(), body)) return false;

    Reader in(bytes, body);
    uint64_t made = 0, tail = 0, count = 0;
    in.Bytes(&skipped, kMarkSize);
    in.U(&made, 1);
    for (std::string* s : {&out->online, &out->full, &out->store, &out->tempFolder, &out->copyPrefix}) in.S(s);
    in.U32(&out->version);
    in.U32(&out->build);
    in.U(&out->pack.length, 8);
    std::string header;
    in.Bytes(&header, packfmt::kHeaderSize);
    in.U(&out->pack.directoryOffset, 8);
    in.U(&tail, 8);
    in.Bytes(&out->pack.tail, tail);
    if (!in.U(&count, 4) || made > 1) return false;
    out->backupsMade = made == 1;
    std::memcpy(out->pack.header, header.data(), packfmt::kHeaderSize);
    out->targets.clear();
    for (uint64_t i = 0; i < count; ++i) {
        SavedTarget t;
        uint64_t kind = 0;
        in.U(&kind, 1);
        in.S(&t.target);
        in.S(&t.copy);
        in.U32(&t.mode);
        in.U32(&t.owner);
        in.U32(&t.group);
        in.U(&t.device, 8);
        in.U(&t.inode, 8);
        if (!in.U(&t.copyLength, 8) || kind > kEntryKind) return false;
        t.inPack = kind == kEntryKind;
        out->targets.push_back(std::move(t));
    }
    return in.AtEnd();
}

bool WriteUndoRecord(const UndoRecord& record) {
    std::string path = UndoRecordPath(record.online), fresh = path + kFreshSuffix;
    std::string bytes = EncodeUndoRecord(record);
    FILE* file = sys::fopen(fresh.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = sys::fwrite(bytes.data(), bytes.size(), 1, file) == 1 && FlushToDisk(file);
    written = sys::fclose(file) == 0 && written;
    if (!written || sys::rename(fresh.c_str(), path.c_str()) != 0) {
        sys::remove(fresh.c_str());
        return false;
    }
    // A record whose name may not be on the disk is no record: it goes.
    if (FlushFolder(record.online)) return true;
    sys::remove(path.c_str());
    return false;
}

bool RemoveUndoRecord(const std::string& online) {
    std::string path = UndoRecordPath(online);
    if (sys::remove(path.c_str()) != 0 && !Absent(path)) return false;
    FlushFolder(online);  // a record that comes back after a power cut is refused or done again, never harmful
    return true;
}

bool CapturePack(const char* path, PackImage* image) {
    FILE* file = sys::fopen(path, "rb");
    if (file == nullptr) return false;
    int64_t length = FileLength(file);
    packfmt::HeaderWords words{};
    bool ok = length >= 0 && sys::fread(image->header, packfmt::kHeaderSize, 1, file) == 1 &&
              packfmt::DecodeHeader(image->header, &words) && words.directoryOffset >= packfmt::kHeaderSize &&
              words.directoryOffset <= static_cast<uint64_t>(length) &&
              static_cast<uint64_t>(length) - words.directoryOffset <= kMaxRecordBytes / 2;
    if (ok) {
        image->length = static_cast<uint64_t>(length);
        image->directoryOffset = words.directoryOffset;
        image->tail.resize(static_cast<size_t>(image->length - image->directoryOffset));
        ok = image->tail.empty() ||
             (sys::fseek(file, static_cast<int64_t>(image->directoryOffset), SEEK_SET) == 0 &&
              sys::fread(&image->tail[0], image->tail.size(), 1, file) == 1);
    }
    sys::fclose(file);
    return ok;
}

bool PutPackBack(const char* path, const PackImage& image) {
    FILE* file = sys::fopen(path, "r+b");
    if (file == nullptr) return false;
    bool ok = sys::fwrite(image.header, packfmt::kHeaderSize, 1, file) == 1 &&
              sys::fseek(file, static_cast<int64_t>(image.directoryOffset), SEEK_SET) == 0 &&
              (image.tail.empty() || sys::fwrite(image.tail.data(), image.tail.size(), 1, file) == 1) &&
              sys::fflush(file) == 0 && sys::ftruncate(::fileno(file), static_cast<int64_t>(image.length)) == 0 &&
              FlushToDisk(file);
    return sys::fclose(file) == 0 && ok;
}

bool CUndoJournal::Begin(const char* online, const char* full, CBackupList* list) {
    m_record = UndoRecord{};
    m_record.online = online;
    m_record.full = full;
    m_record.store = RegistryStorePath();
    m_record.tempFolder = TempFolder();
    m_record.copyPrefix = std::string(kCopyPrefix) + NewUpdateMark();
    Installed now = ReadInstalled();
    m_record.version = now.version;
    m_record.build = now.build;
    std::strcpy(list->copyPrefix, m_record.copyPrefix.c_str());  // fits: IsCopyPrefix's length
    m_written = WriteUndoRecord(m_record);
    return m_written;
}

bool CUndoJournal::Commit(const CBackupList& list, const char* packPath) {
    m_record.targets.clear();
    for (uint32_t i = 0; i < list.recordCount; ++i) {
        const BackupRecord& r = list.records[i];
        SavedTarget t{r.target, r.tempCopy != nullptr ? r.tempCopy : "", r.inPack, r.mode, r.owner, r.group};
        t.device = static_cast<uint64_t>(r.file.device);
        t.inode = static_cast<uint64_t>(r.file.inode);
        struct stat st;
        if (r.tempCopy != nullptr) {
            if (sys::stat(r.tempCopy, &st) != 0) return false;
            t.copyLength = static_cast<uint64_t>(st.st_size);
        }
        m_record.targets.push_back(std::move(t));
    }
    m_record.backupsMade = true;
    return CapturePack(packPath, &m_record.pack) && WriteUndoRecord(m_record);
}

void CUndoJournal::End() {
    if (m_written) RemoveUndoRecord(m_record.online);
    m_written = false;
}

RecoveryReport RecoverInterruptedUpdate() {
    RecoveryReport report;
    Installed now = ReadInstalled();
    if (!now.found) return report;
    report.recordPath = UndoRecordPath(now.online);
    std::string fresh = report.recordPath + kFreshSuffix;
    if (Absent(report.recordPath) && Absent(fresh)) return report;
    // An update running now holds the lock, and its record is its own.
    CFolderLock lock;
    if (!lock.Acquire(now.online.c_str(), now.full.c_str())) return report;
    sys::remove(fresh.c_str());  // a record that a kill cut short before it was in place
    if (Absent(report.recordPath)) return report;

    UndoRecord record;
    std::string bytes;
    if (!ReadRecordFile(report.recordPath, &bytes) || !DecodeUndoRecord(bytes, &record) || !Trusted(record, now)) {
        report.outcome = Recovery::kRefused;
        return report;
    }
    if (!record.backupsMade) {
        RemoveMarkedCopies(record);  // nothing was changed yet
        RemoveUndoRecord(record.online);
        report.outcome = Recovery::kUndone;
        return report;
    }
    if (now.version == kNewVersion && now.build == kNewBuild) {
        // The update had recorded its version: only its copies were left.
        for (const SavedTarget& t : record.targets)
            if (!t.copy.empty()) RemoveCopy(t.copy);
        RemoveUndoRecord(record.online);
        report.outcome = Recovery::kCleanedUp;
        return report;
    }
    Undo(record, now, &report);
    report.outcome = Recovery::kUndone;
    return report;
}
