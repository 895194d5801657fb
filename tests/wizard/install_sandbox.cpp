/*
 * Builds each test's installation from scratch in a scratch folder and runs one update against it.
 * The constructor lays out the full and on-line folders, an optional pack, the registry store and
 * any read-only paths, and can put the on-line folder on a tmpfs with a set amount left free. Take
 * reads both folders, every pack entry and the two registry values into a Snapshot, which tests
 * compare before and after a run. RunUpdate drives the wizard from the data page with at most one
 * injected failure and one concurrent action through sys::fault. It then collects the gauges, the
 * messages and the call count.
 */
#include "tests/wizard/install_sandbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "pack/packer.h"
#include "platform/registry.h"
#include "platform/sysio_fault.h"
#include "tests/support/pack_writer.h"
#include "tests/support/tmpfs.h"
#include "wizard/update_wizard.h"

namespace installtest {

Bytes Pattern(size_t size, unsigned seed) {
    Bytes b(size, '\0');
    // Xorshift with shifts 13, 17 and 5. Each byte is the low 8 bits of the state, so the same
    // seed and size always give the same bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    return b;
}

Bytes ReadAll(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing or unreadable file reads as empty, just like an empty file.
    if (f == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked too, since buffered data may fail only when flushed at close.
    return std::fclose(f) == 0 && ok;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat, so a dangling symlink still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

namespace {

void MakeParents(const std::string& path) {
    // Creates each ancestor in turn, ignoring failures such as an existing folder. For "r/a/b.bin"
    // it makes "r" then "r/a", never the last component. Starting at 1 skips an empty prefix
    // before a leading "/".
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

void Walk(const std::string& root, const std::string& rel, Snapshot* s) {
    DIR* d = opendir((root + "/" + rel).c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        std::string full = root + "/" + r;
        struct stat st;
        // demo.kxp is skipped here because ReadPack records its entries instead.
        if (IsFolder(full))
            Walk(root, r, s);
        else if (r != "online/demo.kxp" && stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            s->files[r] = ReadAll(full);  // a FIFO or a device is not read: it could block
    }
    closedir(d);
}

}  // namespace

bool ReadPack(const std::string& path, Snapshot* s) {
    CPacker packer;
    if (packer.Open(path.c_str(), 0) != 0) return false;
    // Walks every slot up to the capacity; empty slots come back null and folder entries are
    // skipped.
    for (uint32_t slot = 0; slot < packer.EntryCapacity(); ++slot) {
        const CPackEntry* e = packer.Entry(static_cast<int32_t>(slot));
        if (e == nullptr || (e->m_flags & packtest::kFolderFlags) != 0) continue;
        // The key is the entry's path prefix plus its name. entryCopies counts duplicate keys,
        // while entries holds only one data value per key.
        std::string key = std::string(e->m_path != nullptr ? e->m_path : "") + e->m_name;
        ++s->entryCopies[key];
        int32_t open = packer.OpenEntry(key.c_str());
        if (open < 0) continue;
        Bytes data(static_cast<size_t>(packer.GetEntrySize(open)), '\0');
        // Shrunk to what ReadEntry returned, so a short read shows up as shorter contents.
        if (!data.empty()) data.resize(packer.ReadEntry(open, &data[0], static_cast<uint32_t>(data.size())));
        packer.CloseEntry(open);
        s->entries[key] = data;
    }
    return true;
}

// A folder name with a letter outside ASCII, as a Spanish user's may have.
Sandbox::Sandbox(const Layout& layout)
    : m_root("install_test_año"), m_store(Root() + "/reg/hklm.reg"), m_tmp("TMP", Tmp()) {
    // Resets injected faults so nothing armed by an earlier test hits the setup writes.
    sys::fault::Reset();
    for (const char* sub : {"/full", "/online", "/reg", "/tmp"}) mkdir((Root() + sub).c_str(), 0755);
    // Ready becomes false only when a tmpfs was asked for and could not be mounted.
    if (layout.onlineTmpfsKiB != 0) {
        m_mounted = tmpfs::Mount(Online(), layout.onlineTmpfsKiB);
        m_ready = m_mounted;
    }
    for (const auto& [rel, data] : layout.fullFiles) {
        MakeParents(Full() + "/" + rel);
        WriteAll(Full() + "/" + rel, data);
    }
    for (const auto& [rel, data] : layout.onlineFiles) {
        MakeParents(Online() + "/" + rel);
        WriteAll(Online() + "/" + rel, data);
    }
    if (layout.pack) WritePack(layout);
    WriteStore(layout);
    // Applied last, after every file and the store have been written, so those writes are not
    // refused.
    for (const std::string& rel : layout.readOnly) chmod((Root() + "/" + rel).c_str(), 0444);
    if (m_mounted) {
        uint64_t free = OnlineFree();
        // Filler is added only when more than the requested amount is free; a smaller tmpfs is
        // left as it is.
        if (free > layout.onlineFree) tmpfs::LeaveAvailable(Online(), layout.onlineFree, "filler.bin");
    }
}

Sandbox::~Sandbox() {
    sys::fault::Reset();
    // Both kinds of mount are detached before the root is removed, otherwise the removal would
    // meet mounted folders.
    if (m_mounted) umount2(Online().c_str(), MNT_DETACH);
    for (const std::string& dir : m_readOnlyMounts) umount2(dir.c_str(), MNT_DETACH);
    // Copied before the removal so the failure message can still name the root.
    const std::string root = Root();
    if (!m_root.Remove()) ADD_FAILURE() << "could not remove " << root;
}

bool Sandbox::MountReadOnly(const std::string& dir) {
    // Needs this process's own mount namespace. The bind comes first; read-only is applied by a
    // separate remount.
    if (!tmpfs::OwnMountNamespace() || mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    // Recorded before the remount, so the destructor undoes the bind even when the remount fails.
    m_readOnlyMounts.push_back(dir);
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

void Sandbox::WriteStore(const Layout& layout) const {
    char version[64];
    // Writes each value as eight hex digits: ver 0x00010000 and rev 3 give dword:00010000 and
    // dword:00000003.
    std::snprintf(version, sizeof version, "\"Ver\"=dword:%08x\n\"Rev\"=dword:%08x\n", layout.ver, layout.rev);
    m_store.Write("REGEDIT4\n\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane on-line]\n"
                 "\"Path\"=\"" + Online() + "\"\n" + version + "\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]\n"
                 "\"Path\"=\"" + Full() + "\"\n\n");
}

void Sandbox::WritePack(const Layout& layout) const {
    packtest::PackBuilder pack = packtest::DemoPack();
    pack.header().flags = layout.packFlags;
    pack.header().spare = layout.packSpare;
    for (const PackEntry& e : layout.entries) {
        // Maps texs, hqwavs and lqwavs to parents 0, 1 and 2. Any other name, "" included, goes to
        // the root (-1).
        int32_t parent = e.folder == "texs" ? 0 : e.folder == "hqwavs" ? 1 : e.folder == "lqwavs" ? 2 : -1;
        pack.AddFile(e.name, parent, e.data);
    }
    pack.WriteTo(Pack());
}

uint64_t Sandbox::OnlineFree() const { return tmpfs::Available(Online()); }

Snapshot Sandbox::Take() const {
    Snapshot s;
    Walk(Root(), "full", &s);
    Walk(Root(), "online", &s);
    // False when the pack is missing or refused; entries then stay empty.
    s.packOpens = ReadPack(Pack(), &s);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Keldrin\\Quorvane on-line", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        // Reset before each query because the call overwrites size. Absent values leave ver and
        // rev at 0.
        DWORD size = 4;
        RegQueryValueExA(key, "Ver", nullptr, nullptr, reinterpret_cast<BYTE*>(&s.ver), &size);
        size = 4;
        RegQueryValueExA(key, "Rev", nullptr, nullptr, reinterpret_cast<BYTE*>(&s.rev), &size);
        RegCloseKey(key);
    }
    return s;
}

std::vector<std::string> Sandbox::TempFiles() const {
    std::vector<std::string> out;
    DIR* d = opendir(Tmp().c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d))
        if (std::strncmp(e->d_name, "tu_", 3) == 0) out.push_back(Tmp() + "/" + e->d_name);
    closedir(d);
    return out;
}

Outcome RunUpdate(const Sandbox& box, int expectedBoxes, Fault fault) {
    Outcome run;
    // Messages already shown are counted so that only this run's messages are returned.
    size_t before = testgui::ShownMessages().size();
    // Answers are queued before the click, because the boxes appear while the click is handled.
    if (expectedBoxes == kAnyBoxes)
        testgui::AnswerAnyOther(wxID_OK);
    else
        for (int i = 0; i < expectedBoxes; ++i) testgui::AnswerNext({wxID_OK});

    CUpdateWizard* wizard = new CUpdateWizard;
    // Becomes null if the wizard destroys itself during the run.
    wxWeakRef<CUpdateWizard> alive(wizard);
    CUpdateWizardTestPeer::SetFolders(wizard, box.Full(), box.Online());
    CUpdateWizardTestPeer::SetPageIndex(wizard, kDataPage);
    wizard->Show();
    // Reset after Show, so call counts and fault positions start at the Next click.
    sys::fault::Reset();
    if (fault.k != 0) {
        const char* path = fault.path.empty() ? nullptr : fault.path.c_str();
        if (fault.from)
            sys::fault::FailOnlyFrom(fault.call, path, fault.k, fault.err);
        else
            sys::fault::FailOnlyAt(fault.call, path, fault.k, fault.err);
    }
    if (fault.meanwhile.action) {
        const Fault::Meanwhile& m = fault.meanwhile;
        sys::fault::BeforeCall(m.call, m.path.empty() ? nullptr : m.path.c_str(), m.k, m.action);
    }
    auto start = std::chrono::steady_clock::now();
    testgui::Click(wizard->NextButton());  // the progress page, then the whole install
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.calls = sys::fault::Calls();
    // lastFailed stays empty when no injected failure was hit.
    if (sys::fault::LastFailed() != nullptr) run.lastFailed = sys::fault::LastFailed();
    sys::fault::Reset();

    run.installing = wizard->Installing();
    // The gauges and label are read only when the progress page was built.
    if (wizard->OverallGauge() != nullptr) {
        run.overall = wizard->OverallGauge()->GetValue();
        run.step = wizard->StepGauge()->GetValue();
        run.stepRange = wizard->StepGauge()->GetRange();
        run.status = wizard->StatusLabel()->GetLabel().utf8_string();
    }
    run.backupsLeft = wizard->Backups().recordCount;
    // Idle processing lets a pending self-destruction finish before alive is checked.
    testgui::ProcessIdle();
    run.destroyed = !alive;
    if (alive) wizard->Destroy(), testgui::ProcessIdle();
    const auto& shown = testgui::ShownMessages();
    // Keeps only the messages shown since this run began.
    run.messages.assign(shown.begin() + static_cast<long>(before), shown.end());
    return run;
}

}  // namespace installtest
