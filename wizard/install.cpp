// The install sequence: backups, the two file tables, the pack entries, the
// registry version, then the backups deleted and the forced close. Every run
// ends with that close; a failure after anything was written is undone first.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "pack/packer.h"
#include "payload/image_file.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/safe_open.h"
#include "platform/sysio.h"
#include "wizard/boxes.h"
#include "wizard/installation.h"
#include "wizard/pack_entry.h"
#include "wizard/path_text.h"
#include "wizard/paths.h"
#include "wizard/update_wizard.h"

namespace {

constexpr int kDrawPollMs = 2;     // between passes while a page is drawn
constexpr long kDrawWaitMs = 1000;  // a window that never draws is not waited for longer
const char* const kCheckDisk = "Compruebe que el disco no esté lleno ni protegido contra escritura.";
const char* const kOtherUpdate =
    "Otra ventana de actualización está actualizando esta instalación. Espere a que termine e inténtelo de nuevo.";

wxString Utf8(const char* s) { return wxString::FromUTF8(s); }

bool WriteDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

enum class Copied { kAll, kNothing, kFailed };

// Copies the size bytes at data into the stream's file from where they lie in
// the executable's file, in the kernel. kNothing when they are not there or
// the two file systems cannot copy so (then nothing was written).
Copied CopyFromImage(const unsigned char* data, uint32_t size, FILE* stream) {
    ImageFileRange range;
    if (!FindInImageFile(data, size, &range)) return Copied::kNothing;
    int64_t from = range.offset;
    for (uint32_t done = 0; done < size;) {
        ssize_t n = sys::copy_file_range(range.fd, &from, fileno(stream), nullptr, size - done, 0);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        bool unsupported = n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP);
        return done == 0 && unsupported ? Copied::kNothing : Copied::kFailed;
    }
    return Copied::kAll;
}

// Writes size bytes straight from data into the file open on fd, emptied
// (the descriptor is closed in every case): copied from the executable's
// file where it can be, else in one write from the embedded bytes. False
// when it is not written whole or does not close cleanly (then the file is
// not on the disk as it should be).
bool WriteFile(int fd, const unsigned char* data, uint32_t size) {
    FILE* stream = sys::fdopen(fd, "wb");
    if (stream == nullptr) {
        sys::close(fd);
        return false;
    }
    Copied copied = size == 0 ? Copied::kAll : CopyFromImage(data, size, stream);
    bool written = copied == Copied::kAll || (copied == Copied::kNothing && sys::fwrite(data, size, 1, stream) == 1);
    bool closed = sys::fclose(stream) == 0;
    return written && closed;
}

}  // namespace

void CUpdateWizard::ShowStep(int overall, const char* status, bool repaint) {
    if (status != nullptr) m_statusLabel->SetLabel(Utf8(status));
    m_overallGauge->SetValue(overall);
    if (repaint) Repaint();
}

void CUpdateWizard::Repaint() {
    // Update() alone draws nothing for controls made since the last pass of
    // the event loop: GTK lays out and paints from its loop. So let that loop
    // run for painting, layout and window events only; clicks and keys stay
    // queued for after the install, and a close request is refused while
    // m_installing is set. (No Update() after it: between two frames it would
    // paint the controls with their old layout, and nothing paints them again.)
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
}

void CUpdateWizard::OnPageDrawn(wxPaintEvent& event) {
    m_pageDrawn = true;
    event.Skip();  // drawn as ever
}

void CUpdateWizard::RepaintUntilDrawn() {
    // GTK draws a new page at its next frame, which a single pass of its loop
    // may come before: the backups would then run under the old page.
    if (!IsShownOnScreen() || m_currentPage == nullptr) return Repaint();
    m_pageDrawn = false;
    m_currentPage->Bind(wxEVT_PAINT, &CUpdateWizard::OnPageDrawn, this);
    wxStopWatch waited;
    do {
        Repaint();
        if (!m_pageDrawn) wxMilliSleep(kDrawPollMs);
    } while (!m_pageDrawn && waited.Time() < kDrawWaitMs);
    m_currentPage->Unbind(wxEVT_PAINT, &CUpdateWizard::OnPageDrawn, this);
}

bool CUpdateWizard::Fail(const wxString& message, bool rollback) {
    ShowUpdateBox(message, wxASCII_STR("ERROR"), wxICON_ERROR);
    m_installing = false;
    if (rollback) RestoreBackups();
    return Close(true);
}

bool CUpdateWizard::WritePayloadFile(const PayloadFile& file, uint32_t i, const char* folder) {
    // The target's folders are made as the target is opened, one at a time.
    bool joined = JoinPath(g_targetPath, folder, file.name);

    m_stepGauge->SetValue(static_cast<int>(i + 1));
    m_statusLabel->SetLabel(wxASCII_STR("Copiando ") + Utf8(file.name));
    Repaint();

    // A path too long for its buffer counts as a target that does not open.
    if (!joined) return false;
    // A target whose mode or contents this changes is one the rollback puts back.
    bool changed = false;
    int fd = OpenTarget(g_targetPath, &changed);
    if (changed) MarkChanged(g_targetPath, false);
    return fd >= 0 && WriteFile(fd, file.data, file.size);
}

BackupRecord* CUpdateWizard::FileRecord(const char* path) {
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) {
        BackupRecord& record = m_backups.records[i];
        if (!record.inPack && std::strcmp(record.target, path) == 0) return &record;
    }
    return nullptr;
}

int CUpdateWizard::OpenTarget(const char* path, bool* changed) {
    BackupRecord* record = FileRecord(path);
    if (record == nullptr) return -1;
    // Opened for reading first: a read-only target is made writable (its
    // read-only attribute cleared) through that descriptor, then opened for
    // writing, and both must be the file that the backup saved.
    struct stat st;
    int fd = OpenRegular(path, O_RDONLY, &st, true);
    if (fd < 0) {
        // Where the backup found nothing, a new file; where it saved one that
        // is gone now, none: the rollback could not tell what to put back.
        if (errno != ENOENT || record->file.Known()) return -1;
        fd = OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL, &st);
        if (fd < 0) return -1;
        for (uint32_t i = 0; i < m_backups.recordCount; ++i)
            if (std::strcmp(m_backups.records[i].target, path) == 0) m_backups.records[i].file = IdOf(st);
        *changed = true;
        return fd;
    }
    if (!record->file.Known() || IdOf(st) != record->file) {
        sys::close(fd);
        return -1;
    }
    *changed = sys::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
    int writable = OpenRegular(path, O_WRONLY, &st);
    sys::close(fd);
    if (writable < 0) return -1;
    *changed = true;
    // Emptied only once it is known to be the saved file.
    if (IdOf(st) != record->file || sys::ftruncate(writable, 0) != 0) {
        sys::close(writable);
        return -1;
    }
    return writable;
}

bool CUpdateWizard::UpdatePack() {
    ShowStep(3, "Actualizando recursos", true);
    CPacker* packer = new CPacker;
    bool ok = OpenPack(packer);
    if (ok) {
        m_stepGauge->SetRange(static_cast<int>(g_packEntryTable.count));
        m_stepGauge->SetValue(0);
        Repaint();
        for (uint32_t i = 0; ok && i < g_packEntryTable.count; ++i) {
            MarkChanged(g_packEntryTable[i].name, true);  // its entry is deleted first
            const PayloadFile& entry = g_packEntryTable[i];
            ok = ReplacePackEntry(packer, entry.name, entry.data, entry.size, EntryInPlace::kDeletedFirst);
            if (ok) {
                m_stepGauge->SetValue(static_cast<int>(i + 1));
                Repaint();
            }
        }
        ok = ok && packer->SyncToDisk();  // before the version is recorded
    }
    delete packer;  // closes demo.kxp before any rollback opens it again
    return ok;
}

bool CUpdateWizard::UpdateRegistry() {
    ShowStep(4, "Actualizando registro", true);
    // The version in place now, put back should "Rev" fail after "Ver" has
    // been written, so that the store never names a version not installed.
    DWORD oldVersion = kLowestVersion;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnlineKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        oldVersion = ReadDword(key, kVersionValue, kLowestVersion);
        RegCloseKey(key);
    }

    // A key that does not open for writing leaves the version unrecorded:
    // that is a failure, not a success.
    bool ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnlineKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS;
    if (ok) {
        ok = WriteDword(key, kVersionValue, kNewVersion);
        if (ok) {
            ok = WriteDword(key, kBuildValue, kNewBuild);
            if (!ok && oldVersion != kNewVersion) WriteDword(key, kVersionValue, oldVersion);
        }
        RegCloseKey(key);
    }
    return ok;
}

bool CUpdateWizard::Install() {
    m_installing = true;
    ShowStep(0, "Realizando copias de seguridad.", false);
    RepaintUntilDrawn();
    // A second wizard on the same installation stops here, before it has
    // written anything, and says why; nothing of the first one's is touched.
    // A folder that cannot even be opened fails as the backups would. The
    // undo record is on the disk before the first change, so that a start
    // after a kill can put everything back.
    bool locked = m_installLock.Acquire(m_onlinePath, m_fullEditionPath);
    if (!locked && m_installLock.TakenByOther()) return Fail(Utf8(kOtherUpdate), false);
    if (!locked || !m_undo.Begin(m_onlinePath, m_fullEditionPath, &m_backups) || !BackupAll() ||
        !m_undo.Commit(m_backups, g_packPath))
        return Fail(Utf8("No es posible realizar la copia de seguridad\nde los archivos a modificar.\n") +
                        Utf8("No es posible continuar con la actualización.\n") + Utf8(kCheckDisk),
                    false);

    ShowStep(1, nullptr, false);
    m_stepGauge->SetRange(static_cast<int>(g_fullEditionTable.count));
    for (uint32_t i = 0; i < g_fullEditionTable.count; ++i)
        if (!WritePayloadFile(g_fullEditionTable[i], i, m_fullEditionPath))
            return FailWrite(g_fullEditionTable[i].name);

    ShowStep(2, nullptr, true);
    m_stepGauge->SetRange(static_cast<int>(g_onlineTable.count));
    for (uint32_t i = 0; i < g_onlineTable.count; ++i)
        if (!WritePayloadFile(g_onlineTable[i], i, m_onlinePath)) return FailWrite(g_onlineTable[i].name);
    if (!FlushWrittenFiles()) return FailWrite(g_targetPath);

    // The pack and the registry failures open their second line with a lone
    // double quote: the messages as the program has always shown them, kept.
    if (!UpdatePack())
        return Fail(Utf8("Se ha producido un error actualizando el archivo de recursos.\n") +
                        wxASCII_STR("\"") + Utf8(kCheckDisk),
                    true);
    if (!UpdateRegistry())
        return Fail(Utf8("Se ha producido un error actualizando el registro de Windows.\n") +
                        wxASCII_STR("\"") +
                        Utf8("Compruebe que el disco no esté lleno ni protegido contra escritura y\n") +
                        Utf8("que dispone de los privilegios suficientes para escribir en el registro."),
                    true);

    ShowStep(5, "Eliminando copias de seguridad.", true);
    DeleteBackups();

    ShowStep(6, nullptr, true);
    ShowUpdateBox(Utf8("La actualización de Quorvane Velmora se ha completado con éxito."),
                  Utf8("Actualización de Quorvane"), wxICON_INFORMATION);
    m_installing = false;
    return Close(true);
}

bool CUpdateWizard::FlushWrittenFiles() {
    // The version is recorded only over files that are on the disk. They are
    // flushed all at once, after the last one is written, so that the disk
    // writes the first ones back while the later ones are still being written.
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) {
        const BackupRecord& record = m_backups.records[i];
        if (record.inPack || !record.changed) continue;
        struct stat st;
        int fd = OpenRegular(record.target, O_RDONLY, &st);
        bool flushed = fd >= 0 && IdOf(st) == record.file && sys::fsync(fd) == 0;
        if (fd >= 0) sys::close(fd);
        if (!flushed) {
            std::strcpy(g_targetPath, record.target);  // a target path, so it fits
            return false;
        }
    }
    return true;
}

bool CUpdateWizard::FailWrite(const char* name) {
    // The target path as joined; a name too long to join is shown as given.
    const char* shown = g_targetPath[0] != '\0' ? g_targetPath : name;
    return Fail(Utf8("Se ha producido un error escribiendo el archivo\n") + wxASCII_STR("\"") +
                    PathText(shown) + wxASCII_STR("\"") +
                    Utf8("\nNo es posible continuar con la actualización.\n") + Utf8(kCheckDisk),
                true);
}
