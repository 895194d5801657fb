// Test support for the install sequence: an installation made from scratch
// in a temporary folder (registry store, the two folders, "demo.kxp", TMP),
// snapshots of everything the user has there, and one run of the update.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/gui_test.h"
#include "tests/support/registry_store.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/wizard/wizard_test_peer.h"

namespace installtest {

using Bytes = std::string;  // file contents, any bytes

Bytes Pattern(size_t size, unsigned seed);  // deterministic non-trivial bytes
Bytes ReadAll(const std::string& path);
bool WriteAll(const std::string& path, const Bytes& bytes);
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
// A payload name ("Data\\one.bin") as a path relative to its folder.
std::string Slashes(std::string name);

// Everything of the user's that an update may touch.
struct Snapshot {
    std::map<std::string, Bytes> files;        // path relative to the sandbox -> contents (regular files, links
                                               // followed, not demo.kxp)
    std::map<std::string, Bytes> entries;      // pack entry key ("texs\\rock.tex") -> contents
    std::map<std::string, int> entryCopies;    // key -> number of entries with that key
    bool packOpens = false;
    uint32_t ver = 0, rev = 0;                 // registry values (0 when absent)
};

struct PackEntry {
    std::string folder;  // "texs", "hqwavs", "lqwavs" or "" for the root
    std::string name;
    Bytes data;
};

// What a sandbox holds before the update.
struct Layout {
    std::map<std::string, Bytes> fullFiles;    // relative path ("Data/two.bin") -> contents
    std::map<std::string, Bytes> onlineFiles;
    std::vector<std::string> readOnly;         // paths relative to the sandbox made read-only
    std::vector<PackEntry> entries;            // besides the folders texs, hqwavs, lqwavs
    bool pack = true;
    uint32_t packFlags = 0x111;                // header flags; bits other than 0 must survive
    uint32_t packSpare = 0xC0FFEE42;           // header spare word, written back unchanged
    uint32_t ver = 0x00010000, rev = 3;        // installed 1.0.3
    // The on-line folder on a private tmpfs of this size (root only), filled
    // with "filler.bin" until about onlineFree bytes stay free.
    unsigned onlineTmpfsKiB = 0;
    uint64_t onlineFree = 0;
};

class Sandbox {
public:
    explicit Sandbox(const Layout& layout);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Root() const { return m_root.Path(); }
    std::string Full() const { return Root() + "/full"; }
    std::string Online() const { return Root() + "/online"; }
    std::string Pack() const { return Online() + "/demo.kxp"; }
    std::string Store() const { return m_store.Path(); }
    std::string Tmp() const { return Root() + "/tmp"; }

    // False when the layout asked for something this machine cannot give
    // (a tmpfs mount without the right to make one).
    bool Ready() const { return m_ready; }
    uint64_t OnlineFree() const;  // bytes free on the on-line folder's file system

    // Makes dir (inside the sandbox) read-only for everybody, root too: a
    // read-only bind mount in this process's own mount namespace, undone by
    // the destructor. False when mounts cannot be made here.
    bool MountReadOnly(const std::string& dir);

    Snapshot Take() const;
    std::vector<std::string> TempFiles() const;  // full paths of "tu_" files in TMP

private:
    void WriteStore(const Layout& layout) const;
    void WritePack(const Layout& layout) const;
    testfs::ScratchDir m_root;
    testreg::StoreFile m_store;  // named by HKLM_REGISTRY_FILE while the sandbox lives
    testenv::ScopedEnv m_tmp;    // TMP, the sandbox's own
    bool m_ready = true, m_mounted = false;
    std::vector<std::string> m_readOnlyMounts;
};

// The outcome of one update.
struct Outcome {
    std::vector<testgui::ShownMessage> messages;
    bool destroyed = false;     // the dialog closed itself
    bool installing = true;     // the flag as the run left it
    int overall = -1, step = -1, stepRange = -1;
    std::string status;         // the status label at the end (UTF-8)
    unsigned backupsLeft = 99;  // records in the list when the dialog closed
    unsigned long calls = 0;    // failable file-system calls the run made
    std::string lastFailed;     // the call an injected failure hit last, if any
    double seconds = 0;         // wall time of the Next click that ran the update
};

// A failure to inject into one run: call k (and with from, every later one)
// fails with errno err. k 0: none.
struct Fault {
    unsigned long k = 0;
    int err = 0;
    bool from = false;
    // When set, k counts only the calls of that name and/or on that path.
    const char* call = nullptr;
    std::string path{};
    // What another process does during the run: action, just before the
    // k-th call of that name and/or on that path (see sys::fault::BeforeCall).
    struct Meanwhile {
        const char* call = nullptr;
        std::string path{};
        unsigned long k = 0;
        std::function<void()> action{};
    } meanwhile{};
};

// Puts the wizard on the data page of the sandbox's installation and presses
// Next, which runs the whole update; answers every message box with OK.
// Exactly expectedBoxes boxes are expected (fewer fail the test at its end),
// or with kAnyBoxes any number of them.
constexpr int kAnyBoxes = -1;
Outcome RunUpdate(const Sandbox& box, int expectedBoxes, Fault fault = Fault{});

// Appends "texs\\new.tex"-style keys and the data of every file entry of the
// pack at path; false when it does not open.
bool ReadPack(const std::string& path, Snapshot* snapshot);

}  // namespace installtest
