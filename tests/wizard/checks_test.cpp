// The installation checks behind Next on the welcome page: a table of
// registry stores and what each one leads to (the first failing check's
// message box and the wizard's close, or the data page with its texts).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "tests/support/gui_test.h"
#include "tests/support/registry_store.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmpfs.h"
#include "wizard/update_wizard.h"

namespace {

using testgui::Click;

// Shared by every case where the store file, a key, or a Path value of the wrong type or with no
// bytes makes the installation check fail. The text must match byte for byte, embedded line breaks
// included.
const char* const kMissingText =
    "Quorvane Velmora no se encuentra instalado en este\nordenador o la instalación está dañada.\n"
    "Instale de nuevo Quorvane Velmora antes de instalar\nla actualización.";
const char* const kNoRoomText = "No hay suficiente espacio libre en el disco.\nDebe tener al menos 30 megabytes libres.";
// The icon alone is passed; the dialog adds its single OK button itself, and
// reports the style with it.
constexpr long kError = wxICON_ERROR | wxOK;
// Used only by the already-installed case. Every other failure expects kError.
constexpr long kExclamation = wxICON_EXCLAMATION | wxOK;

// The version arrives as the text the wizard should show. Going by the cases, the high word of Ver
// is the first number and the low word the second, so Ver 0x0000FFFF gives "0.65535". The trailing
// newline is part of the expected message.
std::string TooOld(const char* version) {
    return std::string("La versión actual de Quorvane Velmora es ") + version +
           ".\nNecesita al menos la versión 1.0 para poder instalar esta actualización.\n";
}
// Same first line as TooOld, different second line. The build is shown signed, so Rev 0xFFFFFFFF
// is expected as "1.1.-1".
std::string TooNew(const char* version) {
    return std::string("La versión actual de Quorvane Velmora es ") + version +
           ".\nEsta actualización incluye la versión 1.1.8 que es anterior\npor lo que no se puede instalar.\n";
}
// Unlike TooOld and TooNew, there is no full stop after the version.
const std::string kAlreadyText =
    "La versión actual de Quorvane Velmora es 1.1.8\nEsta actualización no es necesaria porque ya está instalada.\n";

void ReplaceAll(std::string* s, const std::string& from, const std::string& to) {
    // p moves past the inserted text, so a replacement that itself contains `from` is not expanded
    // again.
    for (size_t p = 0; (p = s->find(from, p)) != std::string::npos; p += to.size()) s->replace(p, from.size(), to);
}

// Gives bytes as two-digit lowercase hex joined by commas, the form a hex(1): value takes in the
// store; "/a" gives "2f,61". No terminating 00 is added, which is what the "Path stored without
// its terminator" case relies on.
std::string Hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        // The cast to unsigned char keeps every byte at 0..255, so ",xx" and its terminator always
        // fit the 4-byte buffer.
        std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : ",%02x", c);
        out += buf;
    }
    return out;
}

// Every static text under window, depth first in creation order.
void CollectTexts(const wxWindow* window, std::vector<std::string>* texts, std::string* box) {
    // Recursion follows each child before its next sibling, giving depth-first creation order. box
    // keeps only the label of the last static box met.
    for (const wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<const wxStaticText*>(child)) texts->push_back(text->GetLabel().utf8_string());
        if (auto* sb = dynamic_cast<const wxStaticBox*>(child)) *box = sb->GetLabel().utf8_string();
        CollectTexts(child, texts, box);
    }
}

// Each test gets its own scratch folder with an existing on-line and full folder. The wizard is
// held by a weak reference, so it reads as null once the wizard has destroyed itself.
class ChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_scratch.Made());
        m_online = m_root + "/online";
        m_full = m_root + "/full";
        std::filesystem::create_directory(m_online);
        std::filesystem::create_directory(m_full);
    }
    void TearDown() override {
        // Destroy only a wizard that is still alive. ProcessIdle lets wx delete it before the
        // scratch folder goes away.
        if (m_wizard) m_wizard->Destroy();
        testgui::ProcessIdle();
    }
    // Writes the store from a template: $ON, $FULL and $ONHEX stand for the
    // two folders and the on-line one's bytes in hex.
    void WriteStore(std::string text) {
        // $ONHEX must be replaced before $ON, which is its prefix. Otherwise it would become the
        // folder path followed by "HEX".
        ReplaceAll(&text, "$ONHEX", Hex(m_online));
        ReplaceAll(&text, "$ON", m_online);
        ReplaceAll(&text, "$FULL", m_full);
        m_store.Write(text);
    }
    void Open() {
        // A fresh wizard for each case. The weak reference follows this one.
        m_wizard = new CUpdateWizard();
        m_wizard->Show(true);
    }
    // Next, and whether the wizard is still there afterwards.
    bool Next() {
        Click(m_wizard->NextButton());
        testgui::ProcessIdle();
        // Converting the weak reference tells whether the wizard survived. After a failed check it
        // has destroyed itself, and ProcessIdle has carried out the deletion.
        return m_wizard;
    }
    void ExpectOneMessage(const std::string& caption, const std::string& text, long style) {
        // Exactly one box since the last check. m_seen advances, so later calls inspect only newer
        // boxes.
        ASSERT_EQ(testgui::ShownMessages().size(), m_seen + 1);
        const testgui::ShownMessage& m = testgui::ShownMessages()[m_seen++];
        EXPECT_EQ(m.caption, caption);
        EXPECT_EQ(m.message, text);
        EXPECT_EQ(m.style, style);
    }
    void ExpectDataPage(const std::string& version) {
        ASSERT_EQ(m_wizard->PageIndex(), kDataPage);
        ASSERT_NE(m_wizard->CurrentPage(), nullptr);
        // Reaching the data page must not have shown any message box.
        EXPECT_EQ(testgui::ShownMessages().size(), m_seen);
        std::vector<std::string> texts;
        std::string box;
        CollectTexts(m_wizard->CurrentPage(), &texts, &box);
        const std::vector<std::string> expected = {"Actualización de Quorvane Velmora.",
                                                   "Versión actual: ",
                                                   version,
                                                   "Versión a instalar: ",
                                                   "1.1.8",
                                                   "El asistente está preparado para realizar la instalación.",
                                                   "Pulse Siguiente para comenzar."};
        // The installed version is its own static text right after its label, so the whole list
        // matches in creation order.
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(box, " Datos de la instalación ");
        EXPECT_TRUE(m_wizard->BackButton()->IsEnabled());
        EXPECT_TRUE(m_wizard->NextButton()->IsEnabled());
        EXPECT_TRUE(m_wizard->CancelButton()->IsEnabled());
        ASSERT_NE(m_wizard->OnlinePath(), nullptr);
        ASSERT_NE(m_wizard->FullEditionPath(), nullptr);
        // The wizard must hold the folders the store named, read on this visit.
        EXPECT_EQ(std::string(m_wizard->OnlinePath()), m_online);
        EXPECT_EQ(std::string(m_wizard->FullEditionPath()), m_full);
    }

    testfs::ScratchDir m_scratch{"wizard_checks"};
    // Initialised after m_scratch because it is declared after it; moving it above would read an
    // unmade scratch folder.
    const std::string m_root = m_scratch.Path();
    testreg::StoreFile m_store{m_root + "/hklm.reg"};
    std::string m_online, m_full;
    // Lets ExpectOneMessage check only the boxes this test caused.
    size_t m_seen = 0;  // message boxes of this test already checked
    wxWeakRef<CUpdateWizard> m_wizard;
};

// ONLINE is only the key header, so cases can add their own values after it. FULL is a complete
// key with its Path.
#define ONLINE "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane on-line]\n"
#define ONLINE_PATH ONLINE "\"Path\"=\"$ON\"\n"
#define FULL "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]\n\"Path\"=\"$FULL\"\n"

struct Case {
    const char* what;
    const char* store;   // null: no store file at all
    // page and caption are exclusive: a case either reaches the data page or expects one box.
    const char* page;    // the installed version the data page shows; null when a check fails
    const char* caption; // else the one message box
    std::string text;
    long style;
};

TEST_F(ChecksTest, EachStoreLeadsToItsPageOrItsFirstFailingCheck) {
    // Order matters in the cases. The missing-folder case with an old Ver still gets the
    // installation message, so that check comes first. With Ver 0x00010000 and Rev 0x64, the page
    // shows "1.0.100". With Ver and Rev absent, it shows "1.0.0".
    const Case cases[] = {
        {"no store", nullptr, nullptr, "Error de instalación", kMissingText, kError},
        {"no on-line key", "REGEDIT4\n" FULL, nullptr, "Error de instalación", kMissingText, kError},
        {"on-line key without Path", "REGEDIT4\n" ONLINE "\"Ver\"=dword:00010000\n" FULL, nullptr,
         "Error de instalación", kMissingText, kError},
        {"on-line Path of type REG_EXPAND_SZ", "REGEDIT4\n" ONLINE "\"Path\"=hex(2):2f,74,6d,70,00\n" FULL, nullptr,
         "Error de instalación", kMissingText, kError},
        {"no full-edition key", "REGEDIT4\n" ONLINE_PATH, nullptr, "Error de instalación", kMissingText, kError},
        // An empty folder is no folder: the installation check, not the free-space one.
        {"empty on-line Path", "REGEDIT4\n" ONLINE "\"Path\"=\"\"\n" FULL, nullptr, "Error de instalación",
         kMissingText, kError},
        {"on-line Path of no bytes at all", "REGEDIT4\n" ONLINE "\"Path\"=hex(1):\n" FULL, nullptr,
         "Error de instalación", kMissingText, kError},
        {"empty full-edition Path",
         "REGEDIT4\n" ONLINE_PATH "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]\n\"Path\"=\"\"\n",
         nullptr, "Error de instalación", kMissingText, kError},
        {"full-edition Path of type REG_EXPAND_SZ",
         "REGEDIT4\n" ONLINE_PATH "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]\n"
         "\"Path\"=hex(2):2f,74,6d,70,00\n",
         nullptr, "Error de instalación", kMissingText, kError},
        {"a missing folder and an old version: only the first message",
         "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:0000ffff\n", nullptr, "Error de instalación", kMissingText, kError},
        {"Ver and Rev absent", "REGEDIT4\n" ONLINE_PATH FULL, "1.0.0", nullptr, "", 0},
        {"Ver 0x0000FFFF", "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:0000ffff\n" FULL, nullptr, "Error de versión",
         TooOld("0.65535"), kError},
        {"1.0.100", "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:00010000\n\"Rev\"=dword:00000064\n" FULL, "1.0.100",
         nullptr, "", 0},
        {"1.1.7", "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:00010001\n\"Rev\"=dword:00000007\n" FULL, "1.1.7", nullptr,
         "", 0},
        {"1.1.8 already installed", "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:00010001\n\"Rev\"=dword:00000008\n" FULL,
         nullptr, "Actualización", kAlreadyText, kExclamation},
        {"1.1.9", "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:00010001\n\"Rev\"=dword:00000009\n" FULL, nullptr,
         "Error de versión", TooNew("1.1.9"), kError},
        {"2.0.0: the build does not matter", "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:00020000\n" FULL, nullptr,
         "Error de versión", TooNew("2.0.0"), kError},
        {"build 0xFFFFFFFF compares unsigned, shows -1",
         "REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:00010001\n\"Rev\"=dword:ffffffff\n" FULL, nullptr, "Error de versión",
         TooNew("1.1.-1"), kError},
        {"Ver that is no REG_DWORD counts as absent",
         "REGEDIT4\n" ONLINE_PATH "\"Ver\"=hex:01,00,01,00\n\"Rev\"=dword:00000005\n" FULL, "1.0.5", nullptr, "", 0},
        {"Path stored without its terminator", "REGEDIT4\n" ONLINE "\"Path\"=hex(1):$ONHEX\n" FULL, "1.0.0", nullptr,
         "", 0},
        {"keys and names in another case",
         "Windows Registry Editor Version 5.00\r\n[hkey_local_machine\\software\\keldrin\\QUORVANE ON-LINE]\r\n"
         "\"path\"=\"$ON\"\r\n\"VER\"=dword:00010001\r\n\"rev\"=dword:3\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDRIN\\quorvane velmora]\r\n\"PATH\"=\"$FULL\"\r\n",
         "1.1.3", nullptr, "", 0},
        {"on-line folder that does not exist: nothing can be installed there",
         "REGEDIT4\n" ONLINE "\"Path\"=\"$ON/missing\"\n" FULL, nullptr, "Error", kNoRoomText, kError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, so a null store means no file at all rather than the previous case's
        // store.
        std::filesystem::remove(m_store.Path());
        if (c.store) WriteStore(c.store);
        Open();
        if (c.page) {
            ASSERT_TRUE(Next()) << "the wizard closed";
            ExpectDataPage(c.page);
            // Destroyed here so the check after the branch holds for both kinds of case.
            m_wizard->Destroy();
            testgui::ProcessIdle();
        } else {
            // The OK answer is queued before Next, so the box returns without anyone there. No
            // pending answers afterwards proves exactly one box took it.
            testgui::AnswerNext({wxID_OK});
            EXPECT_FALSE(Next()) << "the wizard stayed open after a failed check";
            ExpectOneMessage(c.caption, c.text, c.style);
            EXPECT_EQ(testgui::PendingAnswers(), 0u);
        }
        // Each case must end with no wizard, so the next Open starts clean.
        ASSERT_FALSE(m_wizard);
    }
}

// Back and Next again must rerun the checks rather than reuse the first visit's results.
TEST_F(ChecksTest, BackAndNextReadTheRegistryAgain) {
    WriteStore("REGEDIT4\n" ONLINE_PATH FULL);
    Open();
    ASSERT_TRUE(Next());
    ExpectDataPage("1.0.0");

    // A changed folder and build are taken on the next visit.
    Click(m_wizard->BackButton());
    ASSERT_EQ(m_wizard->PageIndex(), kWelcomePage);
    // A new folder proves the Path is read again: ExpectDataPage compares it with m_online.
    m_online = m_root + "/online2";
    std::filesystem::create_directory(m_online);
    // Rev 2 without Ver gives "1.0.2".
    WriteStore("REGEDIT4\n" ONLINE_PATH "\"Rev\"=dword:00000002\n" FULL);
    ASSERT_TRUE(Next());
    ExpectDataPage("1.0.2");

    // Now 1.1.8: the checks fail where they passed before.
    Click(m_wizard->BackButton());
    // The third visit: 1.1.8 is now installed, so the already-installed box closes the wizard.
    WriteStore("REGEDIT4\n" ONLINE_PATH "\"Ver\"=dword:00010001\n\"Rev\"=dword:00000008\n" FULL);
    testgui::AnswerNext({wxID_OK});
    EXPECT_FALSE(Next());
    ExpectOneMessage("Actualización", kAlreadyText, kExclamation);
}

// Run by run_in_tmpfs.sh (as root, on a private tmpfs); skipped elsewhere.
TEST_F(ChecksTest, FreeSpaceBoundaryOnTheOnlineVolume) {
    const std::string tmpfs = tmpfs::Dir();
    // QUORVANE_TMPFS_DIR names the tmpfs whose free space the test controls.
    if (tmpfs.empty()) GTEST_SKIP() << "needs QUORVANE_TMPFS_DIR (run_in_tmpfs.sh)";
    const std::string roomy = m_online;
    const std::string cramped = tmpfs + "/folder";
    std::filesystem::create_directory(cramped);
    // 30 MiB (30 × 1024 × 1024), the boundary the message states.
    const uint64_t kMinimum = 31457280;

    // Exactly 30 MiB on the on-line folder's volume pass.
    m_online = cramped;
    WriteStore("REGEDIT4\n" ONLINE_PATH FULL);
    // Grows the filler until exactly kMinimum bytes are free. It fails when less is already free,
    // so the tmpfs must start larger.
    ASSERT_TRUE(tmpfs::LeaveAvailable(tmpfs, kMinimum));
    Open();
    ASSERT_TRUE(Next());
    ExpectDataPage("1.0.0");
    m_wizard->Destroy();
    testgui::ProcessIdle();

    // One block less fails the free-space check.
    ASSERT_TRUE(tmpfs::LeaveAvailable(tmpfs, kMinimum - 4096));
    Open();
    testgui::AnswerNext({wxID_OK});
    EXPECT_FALSE(Next());
    ExpectOneMessage("Error", kNoRoomText, kError);

    // Only the on-line folder's volume counts: a cramped full edition passes.
    m_online = roomy;
    m_full = cramped;
    WriteStore("REGEDIT4\n" ONLINE_PATH FULL);
    Open();
    ASSERT_TRUE(Next());
    ExpectDataPage("1.0.0");
}

}  // namespace
