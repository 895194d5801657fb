// Backups and rollback: every target of the three payload tables is saved
// to a private temporary file before anything is written, and put back from
// there when a later step fails.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <wx/msgdlg.h>

#include "pack/packer.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/sysio.h"
#include "wizard/paths.h"
#include "wizard/update_wizard.h"

namespace {

constexpr const char* kTempPrefix = "tu_";
constexpr uint32_t kCopyBufferSize = 0x8000;

// The one buffer through which every chunked copy passes.
unsigned char s_copyBuffer[kCopyBufferSize];

// Copies length bytes from one stream to the other, kCopyBufferSize at a
// time, one item per call; false on any short read or write.
bool CopyChunks(FILE* from, FILE* to, int64_t length) {
    // Each chunk goes straight between the files and the copy buffer: stdio's
    // own buffers would add a copy of it and a second write per chunk.
    std::setvbuf(from, nullptr, _IONBF, 0);
    std::setvbuf(to, nullptr, _IONBF, 0);
    while (length > 0) {
        size_t n = length < kCopyBufferSize ? static_cast<size_t>(length) : kCopyBufferSize;
        if (sys::fread(s_copyBuffer, n, 1, from) != 1) return false;
        if (sys::fwrite(s_copyBuffer, n, 1, to) != 1) return false;
        length -= static_cast<int64_t>(n);
    }
    return true;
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

void AppendRecord(CBackupList& list, const char* target, const char* tempCopy, bool inPack) {
    list.Append(BackupRecord{Duplicate(target), Duplicate(tempCopy), inPack, false});
}

bool IsFolder(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Puts one saved file back. The copy is opened before the target is touched,
// so a copy that does not open costs nothing; a target that did not exist is
// removed (never a folder, which the update cannot have made in its place).
bool RestoreFile(const BackupRecord& record) {
    if (record.tempCopy == nullptr) {
        if (IsFolder(record.target)) return true;
        return sys::remove(record.target) == 0 || !Exists(record.target);
    }
    FILE* copy = sys::fopen(record.tempCopy, "rb");
    if (copy == nullptr) return false;
    int64_t length = FileLength(copy);
    if (length < 0) {
        sys::fclose(copy);
        return false;
    }
    sys::remove(record.target);  // may be missing; the open below decides
    FILE* target = sys::fopen(record.target, "wb");
    if (target == nullptr) {
        sys::fclose(copy);
        return false;
    }
    bool copied = CopyChunks(copy, target, length);
    // A target whose buffered bytes did not reach the disk is not restored.
    bool closed = sys::fclose(target) == 0;
    sys::fclose(copy);
    return copied && closed;
}

// Reads a whole saved entry into a new[] buffer; null when it cannot be read.
unsigned char* ReadCopy(const char* path, uint32_t* length) {
    FILE* copy = sys::fopen(path, "rb");
    if (copy == nullptr) return nullptr;
    int32_t size = FileLength(copy);
    unsigned char* buffer = size < 0 ? nullptr : new unsigned char[size > 0 ? size : 1];
    if (buffer != nullptr && size > 0 && sys::fread(buffer, static_cast<size_t>(size), 1, copy) != 1) {
        delete[] buffer;
        buffer = nullptr;
    }
    sys::fclose(copy);
    *length = size < 0 ? 0 : static_cast<uint32_t>(size);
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

    std::strcpy(g_entryName, record.target);  // a table name, far shorter than the buffer
    char* split = std::strrchr(g_entryName, '\\');
    int32_t inPlace = packer->FindEntry(record.target);
    int32_t added;
    if (split != nullptr) {
        *split = '\0';
        int32_t folder = packer->OpenEntry(g_entryName);
        added = packer->AddFile(split + 1, folder, data, length);
        packer->CloseEntry(folder);
    } else {
        added = packer->AddFile(g_entryName, -1, data, length);
    }
    delete[] data;
    if (added < 0) return false;
    return inPlace < 0 || packer->DeleteEntry(inPlace);
}

}  // namespace

CBackupList::~CBackupList() {
    delete[] records;
    records = nullptr;
    capacity = 0;
    recordCount = 0;
}

void CBackupList::Append(const BackupRecord& record) {
    if (recordCount >= capacity) {
        capacity += static_cast<uint32_t>(growthStep);
        BackupRecord* grown = new BackupRecord[capacity];
        for (uint32_t i = 0; i < recordCount; ++i) grown[i] = records[i];
        delete[] records;
        records = grown;
    }
    records[recordCount++] = record;
}

bool CUpdateWizard::BackupFile(const char* name, const char* folder) {
    if (!JoinPath(g_targetPath, folder, name)) return false;

    // A folder of that name holds no file to save; writing it will fail.
    if (IsFolder(g_targetPath)) {
        AppendRecord(m_backups, g_targetPath, nullptr, false);
        return true;
    }
    FILE* target = sys::fopen(g_targetPath, "rb");
    if (target == nullptr) {
        // Only a target that is really not there counts as absent: one that
        // exists but cannot be read would be deleted by a rollback.
        if (errno != ENOENT && errno != ENOTDIR && Exists(g_targetPath)) return false;
        AppendRecord(m_backups, g_targetPath, nullptr, false);
        return true;
    }
    char* tempName = nullptr;
    FILE* temp = CreateTempFile(kTempPrefix, &tempName);
    if (temp == nullptr) {
        sys::fclose(target);
        return false;
    }
    int32_t length = FileLength(target);
    bool copied = length >= 0 && CopyChunks(target, temp, length);
    // The copy counts only once all of it is on the disk.
    bool closed = sys::fclose(temp) == 0;
    sys::fclose(target);
    if (!copied || !closed) {
        sys::remove(tempName);
        std::free(tempName);
        return false;
    }
    AppendRecord(m_backups, g_targetPath, tempName, false);
    std::free(tempName);
    return true;
}

bool CUpdateWizard::BackupPackEntries() {
    if (!JoinPath(g_packPath, m_onlinePath, kPackFileName)) return false;
    CPacker* packer = new CPacker;
    if (packer->Open(g_packPath, 1) != 0) {
        delete packer;
        return false;
    }
    for (uint32_t i = 0; i < g_packEntryTable.count; ++i) {
        const char* name = g_packEntryTable[i].name;
        int32_t slot = packer->OpenEntry(name);
        if (slot == -1) continue;  // not in the pack yet: nothing to save
        char* tempName = nullptr;
        FILE* temp = CreateTempFile(kTempPrefix, &tempName);
        // An entry that cannot be saved could not be restored either.
        bool saved = temp != nullptr && CopyEntry(packer, slot, temp);
        if (temp != nullptr && sys::fclose(temp) != 0) saved = false;
        packer->CloseEntry(slot);
        if (!saved) {
            if (tempName != nullptr) sys::remove(tempName);
            std::free(tempName);
            delete packer;
            return false;
        }
        AppendRecord(m_backups, name, tempName, true);
        std::free(tempName);
    }
    delete packer;  // demo.kxp closes unchanged
    return true;
}

bool CUpdateWizard::BackupAll() {
    for (uint32_t i = 0; i < g_fullEditionTable.count; ++i)
        if (!BackupFile(g_fullEditionTable[i].name, m_fullEditionPath)) return false;
    for (uint32_t i = 0; i < g_onlineTable.count; ++i)
        if (!BackupFile(g_onlineTable[i].name, m_onlinePath)) return false;
    return BackupPackEntries();
}

void CUpdateWizard::RestorePackEntries() {
    bool any = false;
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) any = any || m_backups.records[i].inPack;
    if (!any) return;

    CPacker* packer = new CPacker;
    bool open = JoinPath(g_packPath, m_onlinePath, kPackFileName) && packer->Open(g_packPath, 1) == 0;
    // When demo.kxp does not open and the pack step never began, its entries
    // are still the user's own; otherwise they can only be kept aside.
    if (!open && !m_packUpdateBegun) {
        delete packer;
        return;
    }
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) {
        BackupRecord& record = m_backups.records[i];
        if (!record.inPack) continue;
        // Before the pack step every entry in place is still the saved one,
        // whatever became of its re-add.
        if (!open || (!RestoreEntry(packer, record) && m_packUpdateBegun)) record.restoreFailed = true;
    }
    delete packer;
}

bool CUpdateWizard::RestoreBackups() {
    // Every record gets its chance: one that fails keeps its copy for the
    // user instead of stopping the rest.
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) {
        BackupRecord& record = m_backups.records[i];
        if (!record.inPack && !RestoreFile(record)) record.restoreFailed = true;
    }
    RestorePackEntries();
    return !ReportKeptCopies();
}

bool CUpdateWizard::ReportKeptCopies() {
    wxString list;
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) {
        const BackupRecord& record = m_backups.records[i];
        if (!record.restoreFailed) continue;
        wxString target = wxString::FromUTF8(record.target);
        if (record.inPack) target = wxASCII_STR("demo.kxp: ") + target;
        list += wxASCII_STR("\"") + target + wxASCII_STR("\"");
        if (record.tempCopy != nullptr)
            list += wxASCII_STR(" -> ") + wxString::FromUTF8(record.tempCopy);
        else
            list += wxString::FromUTF8(" (no se ha podido eliminar)");
        list += wxASCII_STR("\n");
    }
    if (list.empty()) return false;
    // Like the failure's own box, this one refuses a close meanwhile: the
    // close must not come before the list is final.
    bool installing = m_installing;
    m_installing = true;
    wxMessageBox(wxString::FromUTF8("No ha sido posible restaurar los siguientes archivos. "
                                    "Sus copias de seguridad se conservan en:\n") + list,
                 wxASCII_STR("ERROR"), wxICON_ERROR);
    m_installing = installing;
    return true;
}

void CUpdateWizard::DeleteBackups() {
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) {
        BackupRecord& record = m_backups.records[i];
        std::free(record.target);
        // A copy whose restore failed is all that is left of the user's
        // file: it stays where the message said.
        if (record.tempCopy != nullptr && !record.restoreFailed) sys::remove(record.tempCopy);
        std::free(record.tempCopy);
        record.target = nullptr;
        record.tempCopy = nullptr;
    }
    m_backups.recordCount = 0;
}
