/*
 * Holds the data and checks the install tests share: the exact failure texts, the tiny layout, and
 * the code that compares snapshots. Updated copies a before snapshot and overlays the linked
 * payload tables on it to give the expected result of a full update. Losses and Differences
 * compare two snapshots and return one line per problem, which Join turns into a readable failure
 * message. FailFlush and PackFlushCall work out the fsync call number of a given flush from the
 * undo record's flush count and the table sizes.
 */
#include "tests/wizard/install_expectations.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <wx/defs.h>

#include "payload/payload.h"

namespace installtest {

// Last line of the backup, write and pack failure texts.
const char* const kCheckDisk = "Compruebe que el disco no esté lleno ni protegido contra escritura.";
const char* const kSuccess = "La actualización de Quorvane Velmora se ha completado con éxito.";
const char* const kSuccessCaption = "Actualización de Quorvane";
const char* const kKeptHeading =
    "No ha sido posible restaurar los siguientes archivos. Sus copias de seguridad se conservan en:\n";

const char* const kOtherUpdateText =
    "Otra ventana de actualización está actualizando esta instalación. Espere a que termine e inténtelo de nuevo.";
std::string BackupFailureText() {
    return std::string("No es posible realizar la copia de seguridad\nde los archivos a modificar.\n") +
           "No es posible continuar con la actualización.\n" + kCheckDisk;
}
std::string WriteFailureText(const std::string& path) {
    // The path sits between quotes on a line of its own, between the error line and the closing
    // lines.
    return "Se ha producido un error escribiendo el archivo\n\"" + path +
           "\"\nNo es posible continuar con la actualización.\n" + kCheckDisk;
}
std::string PackFailureText() {
    return std::string("Se ha producido un error actualizando el archivo de recursos.\n\"") + kCheckDisk;
}
std::string RegistryFailureText() {
    return "Se ha producido un error actualizando el registro de Windows.\n\"Compruebe que el disco no "
           "esté lleno ni protegido contra escritura y\nque dispone de los privilegios suficientes para "
           "escribir en el registro.";
}

// Full-edition files are keyed below full/ and on-line ones below online/, which matches the
// readOnly entries. Pack entries are group, name and contents; rock.tex is the empty one.
Layout TinyLayout() {
    Layout l;
    l.fullFiles = {{"big.bin", Pattern(65557, 1)},
                   {"Data/two.bin", Pattern(32769, 2)},
                   {"Data/Sub/one.bin", Pattern(32768, 3)},
                   {"readme.txt", ""}};
    l.onlineFiles = {{"online.dll", Pattern(10, 4)}, {"keep.txt", "untouched"}};
    l.readOnly = {"full/Data/Sub/one.bin", "online/online.dll"};
    l.entries = {{"texs", "rock.tex", ""},
                 {"hqwavs", "wind.ogg", Pattern(32769, 5)},
                 {"texs", "other.tex", Pattern(100, 6)}};
    return l;
}

namespace {

// For files, the key is prefix plus Slashes of the table name; pack entries keep the name as it
// is. A key already present is overwritten with the table's bytes.
void Overlay(std::map<std::string, Bytes>* files, const std::string& prefix, const PayloadTable& table,
             bool pack) {
    for (uint32_t i = 0; i < table.count; ++i) {
        const PayloadFile& f = table[i];
        std::string key = pack ? std::string(f.name) : prefix + Slashes(f.name);
        (*files)[key] = Bytes(reinterpret_cast<const char*>(f.data), f.size);
    }
}

std::string Describe(const Bytes* b) {
    return b == nullptr ? "missing" : std::to_string(b->size()) + " bytes";
}

// Scans every " -> " marker. The path runs from just after it to the next line feed or to the end
// of the message. For "... -> /tmp/tu_1\n" the path is "/tmp/tu_1", and it counts only if that
// file exists and holds exactly the old bytes.
bool Kept(const std::string& keptMessage, const Bytes& old) {
    // Every path after " -> " in the message is a kept copy.
    size_t at = 0;
    while ((at = keptMessage.find(" -> ", at)) != std::string::npos) {
        at += 4;
        size_t end = keptMessage.find('\n', at);
        std::string path = keptMessage.substr(at, end == std::string::npos ? end : end - at);
        if (Exists(path) && ReadAll(path) == old) return true;
    }
    return false;
}

}  // namespace

// Each pack entry in the table is counted as present exactly once, and the version and revision
// are set to the values a complete update writes.
Snapshot Updated(const Snapshot& before) {
    Snapshot s = before;
    Overlay(&s.files, "full/", g_fullEditionTable, false);
    Overlay(&s.files, "online/", g_onlineTable, false);
    Overlay(&s.entries, "", g_packEntryTable, true);
    for (uint32_t i = 0; i < g_packEntryTable.count; ++i) s.entryCopies[g_packEntryTable[i].name] = 1;
    s.ver = 0x00010001;
    s.rev = 8;
    return s;
}

// A before file passes when it is unchanged, or when its old bytes are kept.
std::vector<std::string> Losses(const Snapshot& before, const Snapshot& after, const std::string& kept,
                                bool allowCreated) {
    std::vector<std::string> out;
    for (const auto& [path, data] : before.files) {
        auto it = after.files.find(path);
        if (it != after.files.end() && it->second == data) continue;
        if (Kept(kept, data)) continue;
        out.push_back("file " + path + ": had " + Describe(&data) + ", now " +
                      Describe(it == after.files.end() ? nullptr : &it->second));
    }
    if (!allowCreated)
        for (const auto& [path, data] : after.files)
            if (before.files.count(path) == 0) out.push_back("file " + path + " created and left");
    // A pack that opened before and no longer opens is a loss.
    if (before.packOpens && !after.packOpens) out.push_back("demo.kxp no longer opens");
    for (const auto& [key, data] : before.entries) {
        auto it = after.entries.find(key);
        // An unchanged entry must also be present exactly once. A kept copy excuses only an entry
        // that is changed or missing, not one that is duplicated.
        if (it != after.entries.end() && it->second == data && after.entryCopies.at(key) == 1) continue;
        if ((it == after.entries.end() || it->second != data) && Kept(kept, data)) continue;
        out.push_back("entry " + key + ": had " + Describe(&data) + ", now " +
                      Describe(it == after.entries.end() ? nullptr : &it->second) +
                      (after.entryCopies.count(key) ? ", " + std::to_string(after.entryCopies.at(key)) + " of it"
                                                    : std::string()));
    }
    // Any change in version or revision is reported with the values found after.
    if (before.ver != after.ver || before.rev != after.rev)
        out.push_back("registry " + std::to_string(after.ver) + "/" + std::to_string(after.rev));
    return out;
}

// Both maps are walked in both directions, so missing, differing and unexpected keys are each
// reported.
std::vector<std::string> Differences(const Snapshot& expected, const Snapshot& actual) {
    std::vector<std::string> out;
    auto compare = [&out](const char* what, const std::map<std::string, Bytes>& e,
                          const std::map<std::string, Bytes>& a) {
        for (const auto& [k, v] : e) {
            auto it = a.find(k);
            if (it == a.end() || it->second != v)
                out.push_back(std::string(what) + " " + k + ": expected " + Describe(&v) + ", got " +
                              Describe(it == a.end() ? nullptr : &it->second) +
                              (it != a.end() && it->second.size() == v.size() ? " (other bytes)" : ""));
        }
        for (const auto& [k, v] : a)
            if (e.count(k) == 0) out.push_back(std::string(what) + " " + k + " not expected");
    };
    compare("file", expected.files, actual.files);
    compare("entry", expected.entries, actual.entries);
    // Entry copies are checked only in the actual snapshot: any count other than 1 is a duplicate
    // or a gap.
    for (const auto& [k, n] : actual.entryCopies)
        if (n != 1) out.push_back("entry " + k + " present " + std::to_string(n) + " times");
    if (expected.ver != actual.ver || expected.rev != actual.rev)
        out.push_back("registry " + std::to_string(actual.ver) + "/" + std::to_string(actual.rev));
    return out;
}

Fault FailFlush(unsigned long k) {
    Fault f;
    f.call = "fsync";
    // The count starts after the undo record's flushes, so FailFlush(1) sets k to 4 + 1 = 5.
    f.k = kUndoRecordFlushes + k;
    f.err = EIO;
    return f;
}

// All file targets are flushed before the pack, so its call number follows both tables. For
// example, 3 full and 2 on-line entries give 6.
unsigned long PackFlushCall() { return g_fullEditionTable.count + g_onlineTable.count + 1; }

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

void ExpectCompleteSuccess(const Outcome& run) {
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, kSuccess);
    EXPECT_EQ(run.messages[0].caption, kSuccessCaption);
    // Masking out wxOK leaves only the icon bits, which must be exactly wxICON_INFORMATION.
    EXPECT_EQ(run.messages[0].style & ~wxOK, wxICON_INFORMATION);
    EXPECT_TRUE(run.destroyed);
    EXPECT_EQ(run.overall, 6);
    // The step gauge's range and its final value both equal the pack-entry count, so the pack step
    // finished.
    EXPECT_EQ(run.step, static_cast<int>(g_packEntryTable.count));
    EXPECT_EQ(run.stepRange, static_cast<int>(g_packEntryTable.count));
}

}  // namespace installtest
