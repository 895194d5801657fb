// The wizard dialog and its pages, in-process under Xvfb. Message boxes are
// answered through testgui::AnswerNext; an unexpected one fails the test.
#include <cstdlib>
#include <gtest/gtest.h>
#include <libintl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stockitem.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "tests/support/gui_test.h"
#include "tests/support/registry_store.h"
#include "tests/support/scratch_dir.h"
#include "tests/wizard/wizard_test_peer.h"
#include "wizard/bitmaps.h"
#include "wizard/boxes.h"
#include "wizard/update_wizard.h"

using Peer = CUpdateWizardTestPeer;

namespace {

using testgui::Click;

const char* const kQuestion =
    "La actualización de Quorvane Velmora no se ha instalado todavía.\n"
    "¿Está seguro de que desea salir y cancelar la instalacion?";
const char* const kQuestionCaption = "Actualización de Quorvane";
constexpr long kQuestionStyle = wxYES_NO | wxICON_QUESTION;

// Builds a three-letter summary of the Back, Next and Cancel buttons: the letter when enabled, '-'
// when not. For example, only Next and Cancel enabled gives "-NC". The tests compare it with the
// same literal as Peer::Flags, so the dialog's own flags and the real buttons are checked to
// agree.
std::string ButtonStates(const CUpdateWizard* w) {
    return std::string(w->BackButton()->IsEnabled() ? "B" : "-") +
           (w->NextButton()->IsEnabled() ? "N" : "-") +
           (w->CancelButton()->IsEnabled() ? "C" : "-");
}

// Children of window of type T, with the given size when one is asked for.
template <typename T>
int CountChildren(const wxWindow* window, wxSize size = wxDefaultSize) {
    // Counts direct children only, since GetChildren does not recurse; wxDefaultSize means any
    // size. With 512x2 on the dialog, only the rule bitmap is counted, not the pictures inside a
    // page.
    int n = 0;
    for (const wxWindow* child : window->GetChildren()) {
        if (dynamic_cast<const T*>(child) && (size == wxDefaultSize || child->GetSize() == size)) ++n;
    }
    return n;
}

// A registry store in which the installation checks pass: both folders exist,
// the on-line component is at 1.0 build 0.
class RegistryStore {
public:
    // Members are built in declaration order: m_scratch, then m_root from its path, then m_store
    // inside m_root. So the folders and the file are all in the scratch directory before this body
    // runs.
    RegistryStore() {
        const std::string online = m_root + "/online", full = m_root + "/full";
        // The mkdir results are not checked; a folder that is not made shows up as a failed
        // installation check in the tests.
        mkdir(online.c_str(), 0700);
        mkdir(full.c_str(), 0700);
        // REGEDIT4 text with one key for the on-line component (Path, Ver, Rev) and one for the
        // full edition (Path only). Each Path is the folder made just above.
        m_store.Write("REGEDIT4\n\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane on-line]\n"
                     "\"Path\"=\"" + online + "\"\n\"Ver\"=dword:00010000\n\"Rev\"=dword:00000000\n\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]\n"
                     "\"Path\"=\"" + full + "\"\n\n");
    }
    // Points the store at a file that is never written, so the checks read no keys; the
    // failed-check test relies on this.
    void MakeMissing() { m_store.Name(m_root + "/absent.reg"); }

private:
    testfs::ScratchDir m_scratch{"wizard_dialog"};
    const std::string m_root = m_scratch.Path();
    testreg::StoreFile m_store{m_root + "/hklm.reg"};
};

// Each test gets a fresh scratch store and a newly shown wizard. m_wizard is a raw pointer for
// calls, and m_ref is a weak reference that turns null when wx deletes the dialog.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // m_store is a member, so it is built with the fixture before SetUp, and the registry file
        // exists when the wizard is constructed.
        m_wizard = new CUpdateWizard();
        m_wizard->Show(true);
        // The weak reference is the only way the tests learn of deletion, because m_wizard keeps
        // its old value after the dialog is gone.
        m_ref = m_wizard;
    }
    void TearDown() override {
        if (m_ref) {
            // The installing flag is cleared first so the dialog is not left in its installing
            // state when destroyed.
            Peer::SetInstalling(m_ref, false);
            m_ref->Destroy();
        }
        // wx deletes top-level windows during idle processing, so Destroy alone leaves m_ref set
        // until this runs.
        testgui::ProcessIdle();
        ASSERT_FALSE(m_ref) << "the dialog outlived its test";
    }
    // True once the dialog is gone after the idle processing that deletes it.
    bool Destroyed() {
        // Close and Destroy only schedule deletion; this flushes it, so a false result means the
        // dialog really survived.
        testgui::ProcessIdle();
        return !m_ref;
    }
    void ExpectCentred() {
        // The centre is compared with half the display's width and height. With a 1024x768 display
        // and a 512-wide dialog, the left edge must be 256.
        const wxRect screen = wxDisplay(m_wizard).GetGeometry();
        const wxRect rect = m_wizard->GetScreenRect();
        // The tolerance of 1 allows for integer halving of odd widths and heights.
        EXPECT_NEAR(rect.GetLeft() + rect.GetWidth() / 2, screen.GetWidth() / 2, 1);
        EXPECT_NEAR(rect.GetTop() + rect.GetHeight() / 2, screen.GetHeight() / 2, 1);
    }

    RegistryStore m_store;
    CUpdateWizard* m_wizard = nullptr;
    wxWeakRef<CUpdateWizard> m_ref;
};

TEST_F(WizardTest, StartsOnTheWelcomePictureAboveTheRuleAndButtons) {
    EXPECT_EQ(m_wizard->GetTitle(), wxString::FromUTF8("Actualización Quorvane Velmora"));
    const long style = m_wizard->GetWindowStyleFlag();
    // The caption, system menu and close box must all be present, and the resize border and
    // minimise and maximise boxes all absent.
    EXPECT_EQ(style & (wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    EXPECT_EQ(style & (wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX), 0);
    EXPECT_EQ(m_wizard->PageIndex(), kWelcomePage);
    EXPECT_EQ(Peer::Flags(m_wizard), "-NC");
    EXPECT_EQ(ButtonStates(m_wizard), "-NC");
    EXPECT_FALSE(m_wizard->Installing());
    // On the welcome page nothing from later pages exists yet: no paths, gauges or status label,
    // and no backup records.
    EXPECT_EQ(m_wizard->OnlinePath(), nullptr);
    EXPECT_EQ(m_wizard->FullEditionPath(), nullptr);
    EXPECT_EQ(m_wizard->OverallGauge(), nullptr);
    EXPECT_EQ(m_wizard->StepGauge(), nullptr);
    EXPECT_EQ(m_wizard->StatusLabel(), nullptr);
    EXPECT_EQ(m_wizard->Backups().recordCount, 0u);

    struct Expected {
        wxButton* button;
        int id;
        const char* label;
    } buttons[] = {{m_wizard->BackButton(), 1000, "< &Anterior"},
                   {m_wizard->NextButton(), 1001, "&Siguiente >"},
                   {m_wizard->CancelButton(), 1002, "&Cancelar"}};
    for (const Expected& b : buttons) {
        // The ids are checked because the dialog's handlers are bound to them; the labels carry
        // their '&' mnemonics.
        EXPECT_EQ(b.button->GetId(), b.id);
        EXPECT_EQ(b.button->GetLabel(), wxASCII_STR(b.label));
    }
    // Left to right Back, Next, Cancel, flush with the right edge less 10 pixels.
    EXPECT_LT(m_wizard->BackButton()->GetPosition().x, m_wizard->NextButton()->GetPosition().x);
    EXPECT_LT(m_wizard->NextButton()->GetPosition().x, m_wizard->CancelButton()->GetPosition().x);
    // GetRight is inclusive, so +1 gives the first pixel past the button, and the 10-pixel margin
    // then reaches the client edge. With a 512 client width, Cancel ends at x 501.
    EXPECT_EQ(m_wizard->CancelButton()->GetRect().GetRight() + 1 + 10, m_wizard->GetClientSize().x);

    wxPanel* page = m_wizard->CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetSize(), wxSize(512, 350));
    // The welcome page holds exactly one child, its 512x350 picture.
    EXPECT_EQ(page->GetChildren().GetCount(), 1u);
    EXPECT_EQ(CountChildren<wxStaticBitmap>(page, wxSize(512, 350)), 1);
    // The page is the first sizer item, above the rule and the button row.
    EXPECT_EQ(m_wizard->GetSizer()->GetItem(size_t(0))->GetWindow(), page);
    // The 2-pixel rule belongs to the dialog, not the page, so it survives page changes.
    EXPECT_EQ(CountChildren<wxStaticBitmap>(m_wizard, wxSize(512, 2)), 1);  // the dialog's rule
    EXPECT_EQ(m_wizard->GetClientSize().x, 512);
    ExpectCentred();
}

// Cancel and the close box (a close that may be vetoed) ask the same question,
// on the welcome page and on the data page; No changes nothing, Yes destroys.
struct CloseCase {
    // Name used for the printed parameter and the generated test name.
    const char* name;
    // 0 is the welcome page and 1 the data page; the test compares it with PageIndex.
    int32_t page;
    // True calls Close(false), a close that may be vetoed; false clicks Cancel instead.
    bool viaCloseBox;
    // The reply queued for the question box, wxID_YES or wxID_NO.
    int answer;
};

// Without this gtest would print the struct's bytes in failure messages.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class WizardCloseTest : public WizardTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WizardCloseTest, AsksAndObeysTheAnswer) {
    const CloseCase& c = GetParam();
    // The move to the data page must show no box, so the single message counted later is the
    // question.
    if (c.page == 1) {
        Click(m_wizard->NextButton());
        ASSERT_TRUE(testgui::ShownMessages().empty());
        ASSERT_EQ(m_wizard->PageIndex(), kDataPage);
    }
    // Captured so that a No can be shown to leave the same page object, buttons and size, with
    // nothing rebuilt.
    wxPanel* const pageBefore = m_wizard->CurrentPage();
    const std::string buttonsBefore = ButtonStates(m_wizard);
    const wxSize sizeBefore = m_wizard->GetSize();

    // Queued before the action because the box is answered while it is shown; an unqueued box
    // fails the test.
    testgui::AnswerNext({c.answer});
    if (c.viaCloseBox) {
        // Close returns whether the close went through, which is true only when the answer is Yes.
        EXPECT_EQ(m_wizard->Close(false), c.answer == wxID_YES);
    } else {
        Click(m_wizard->CancelButton());
    }
    ASSERT_EQ(testgui::ShownMessages().size(), 1u);
    const testgui::ShownMessage& shown = testgui::ShownMessages()[0];
    EXPECT_EQ(shown.message, kQuestion);
    EXPECT_EQ(shown.caption, kQuestionCaption);
    // Only the low 16 bits of the shown style are compared with the question's style.
    EXPECT_EQ(shown.style & 0xFFFF, kQuestionStyle);

    if (c.answer == wxID_YES) {
        EXPECT_TRUE(Destroyed());
        return;
    }
    // Destroyed runs idle processing, so false here proves a No schedules no deletion.
    EXPECT_FALSE(Destroyed());
    EXPECT_EQ(m_wizard->PageIndex(), c.page);
    EXPECT_EQ(m_wizard->CurrentPage(), pageBefore);
    EXPECT_EQ(ButtonStates(m_wizard), buttonsBefore);
    EXPECT_EQ(m_wizard->GetSize(), sizeBefore);
}

// The lambda makes each case's name the test name suffix, such as DataPageCloseBoxYes.
INSTANTIATE_TEST_SUITE_P(
    PagesTriggersAnswers, WizardCloseTest,
    ::testing::Values(CloseCase{"WelcomeCancelNo", 0, false, wxID_NO},
                      CloseCase{"WelcomeCancelYes", 0, false, wxID_YES},
                      CloseCase{"WelcomeCloseBoxNo", 0, true, wxID_NO},
                      CloseCase{"DataPageCancelNo", 1, false, wxID_NO},
                      CloseCase{"DataPageCloseBoxNo", 1, true, wxID_NO},
                      CloseCase{"DataPageCloseBoxYes", 1, true, wxID_YES}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(WizardTest, RefusesEveryCloseWhileInstallingWithoutAMessage) {
    Peer::SetInstalling(m_wizard, true);
    EXPECT_FALSE(m_wizard->Close(false));
    m_wizard->Close(true);  // a forced close cannot be vetoed, but is ignored
    EXPECT_TRUE(testgui::ShownMessages().empty());
    // Checked after idle processing, so the forced close did not schedule a deletion either.
    EXPECT_FALSE(Destroyed());
    Peer::SetInstalling(m_wizard, false);
    EXPECT_TRUE(m_wizard->Close(true));  // and once the install is over it goes through unasked
    EXPECT_TRUE(testgui::ShownMessages().empty());
    EXPECT_TRUE(Destroyed());
}

// Two rounds prove that each change rebuilds the page rather than adding to it: one wxPanel child
// after every move, and the welcome page back to its single picture.
TEST_F(WizardTest, BackAndNextRebuildEachPageAndRefitTheDialog) {
    const wxSize welcomeSize = m_wizard->GetSize();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click(m_wizard->NextButton());
        ASSERT_TRUE(testgui::ShownMessages().empty());
        ASSERT_EQ(m_wizard->PageIndex(), kDataPage);
        // On the data page all three buttons are enabled.
        EXPECT_EQ(Peer::Flags(m_wizard), "BNC");
        EXPECT_EQ(ButtonStates(m_wizard), "BNC");
        wxPanel* page = m_wizard->CurrentPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(m_wizard->GetSizer()->GetItem(size_t(0))->GetWindow(), page);
        EXPECT_EQ(CountChildren<wxStaticBitmap>(page, wxSize(512, 48)), 1);  // the banner
        // The dialog is refitted to the data page's width, which need not be 512.
        EXPECT_EQ(m_wizard->GetClientSize().x, page->GetSize().x);
        EXPECT_EQ(CountChildren<wxPanel>(m_wizard), 1);  // the welcome page is gone
        ExpectCentred();

        Click(m_wizard->BackButton());
        ASSERT_EQ(m_wizard->PageIndex(), kWelcomePage);
        page = m_wizard->CurrentPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetSize(), wxSize(512, 350));
        EXPECT_EQ(page->GetChildren().GetCount(), 1u);  // the picture alone, nothing of the data page
        EXPECT_EQ(CountChildren<wxPanel>(m_wizard), 1);
        // Only the dialog's rule remains among its direct bitmaps; the data page's banner went
        // with its page.
        EXPECT_EQ(CountChildren<wxStaticBitmap>(m_wizard), 1);
        EXPECT_EQ(Peer::Flags(m_wizard), "-NC");
        EXPECT_EQ(ButtonStates(m_wizard), "-NC");
        // Returning to the welcome page restores the exact first size, so refitting depends only
        // on the current page.
        EXPECT_EQ(m_wizard->GetSize(), welcomeSize);
        ExpectCentred();
    }
    Click(m_wizard->BackButton());  // Back on the welcome page stays there
    EXPECT_EQ(m_wizard->PageIndex(), kWelcomePage);
    EXPECT_EQ(m_wizard->CurrentPage()->GetSize(), wxSize(512, 350));
}

TEST_F(WizardTest, TheProgressPageReplacesTheWelcomePageWithOneRuleUnderItsBanner) {
    // Setting the index and calling ShowPage builds the progress page without going through Next,
    // so no install starts.
    Peer::SetPageIndex(m_wizard, kProgressPage);
    ASSERT_TRUE(Peer::ShowPage(m_wizard));  // a page change without the install behind it
    wxPanel* page = m_wizard->CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Peer::Flags(m_wizard), "---");
    EXPECT_EQ(ButtonStates(m_wizard), "---");
    EXPECT_EQ(CountChildren<wxPanel>(m_wizard), 1);
    // The page carries its own 512x48 banner and its own rule, besides the dialog's rule counted
    // next.
    EXPECT_EQ(CountChildren<wxStaticBitmap>(page, wxSize(512, 48)), 1);
    EXPECT_EQ(CountChildren<wxStaticBitmap>(page, wxSize(512, 2)), 1);
    EXPECT_EQ(CountChildren<wxStaticBitmap>(m_wizard, wxSize(512, 2)), 1);
    // Top to bottom: banner, rule, inner panel; the dialog shrinks to the page.
    const wxSize pageSize = page->GetSize();
    EXPECT_EQ(pageSize.x, 512);
    EXPECT_LT(pageSize.y, 350);
    // The button row is taken as Cancel's height plus 20.
    const int buttonRow = m_wizard->CancelButton()->GetSize().y + 20;
    // The client height is the page plus the 2-pixel rule plus the button row. For example, a
    // 300-high page and 30-high buttons give 512x352.
    EXPECT_EQ(m_wizard->GetClientSize(), wxSize(512, pageSize.y + 2 + buttonRow));
    EXPECT_EQ(m_wizard->GetSizer()->GetItem(size_t(0))->GetWindow(), page);
    ExpectCentred();
}

TEST_F(WizardTest, ProgressPageStartsWithEmptyStatusAndGaugesAtZero) {
    // CreatePage builds the page directly with the dialog as parent; it is not placed in the sizer
    // here.
    wxPanel* page = m_wizard->CreatePage(m_wizard, kProgressPage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Peer::Flags(m_wizard), "---");
    ASSERT_NE(m_wizard->StatusLabel(), nullptr);
    ASSERT_NE(m_wizard->StepGauge(), nullptr);
    ASSERT_NE(m_wizard->OverallGauge(), nullptr);
    EXPECT_TRUE(m_wizard->StatusLabel()->GetLabel().empty());
    EXPECT_EQ(m_wizard->StepGauge()->GetRange(), 100);
    EXPECT_EQ(m_wizard->StepGauge()->GetValue(), 0);
    // The overall gauge runs over 6 steps and the step gauge over 100, both starting at 0.
    EXPECT_EQ(m_wizard->OverallGauge()->GetRange(), 6);
    EXPECT_EQ(m_wizard->OverallGauge()->GetValue(), 0);

    // The controls live in the inner panel, in order, texts 10 pixels in and
    // the gauges 20 pixels high stretched across it less 10 pixels a side.
    wxWindow* inner = m_wizard->StatusLabel()->GetParent();
    ASSERT_EQ(inner->GetParent(), page);
    const wxWindowList& controls = inner->GetChildren();
    // Exactly five controls in creation order: heading, status, step gauge, overall caption,
    // overall gauge.
    ASSERT_EQ(controls.GetCount(), 5u);
    auto it = controls.begin();
    auto* heading = dynamic_cast<wxStaticText*>(*it++);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->GetLabel(), wxASCII_STR("Actualizando..."));
    EXPECT_EQ(*it++, m_wizard->StatusLabel());
    EXPECT_EQ(*it++, m_wizard->StepGauge());
    auto* overallText = dynamic_cast<wxStaticText*>(*it++);
    ASSERT_NE(overallText, nullptr);
    EXPECT_EQ(overallText->GetLabel(), wxASCII_STR("Progreso general:"));
    EXPECT_EQ(*it++, m_wizard->OverallGauge());
    EXPECT_EQ(inner->GetSize().x, 512);
    EXPECT_EQ(heading->GetPosition(), wxPoint(10, 10));
    for (wxGauge* gauge : {m_wizard->StepGauge(), m_wizard->OverallGauge()}) {
        // Each gauge starts at x 10, is 512 - 20 = 492 wide and 20 high; only its y position is
        // left free.
        EXPECT_EQ(gauge->GetRect(), wxRect(10, gauge->GetPosition().y, 512 - 20, 20));
    }
    const wxRect status = m_wizard->StatusLabel()->GetRect();
    // GetBottom is inclusive, so the step gauge begins 10 pixels below the status label.
    EXPECT_EQ(m_wizard->StepGauge()->GetPosition().y, status.GetBottom() + 1 + 10);
    // The page is deleted by the test itself, so the dialog holds no extra page at teardown.
    delete page;
}

// With the data in place, a second Next moves onto the progress page and runs the install during
// the click.
TEST_F(WizardTest, NextOntoTheProgressPageRunsTheInstallWhichClosesUnasked) {
    Click(m_wizard->NextButton());
    ASSERT_EQ(m_wizard->PageIndex(), kDataPage);
    // No "demo.kxp" in the store's folders: an install stops at its backups,
    // with its message, having written nothing.
    testgui::AnswerNext({wxID_OK});
    Click(m_wizard->NextButton());
    // Any number of boxes may appear, but none may be the quit question.
    for (const testgui::ShownMessage& shown : testgui::ShownMessages()) {
        EXPECT_NE(shown.style & 0xFFFF, kQuestionStyle) << shown.message;
    }
    // The install closes the dialog itself, but the deletion only happens at idle, so the state
    // checks below can still run.
    ASSERT_TRUE(m_ref);  // destruction waits for idle time
    EXPECT_EQ(m_wizard->PageIndex(), kProgressPage);
    EXPECT_NE(m_wizard->StepGauge(), nullptr);
    EXPECT_EQ(ButtonStates(m_wizard), "---");
    // The installing flag is cleared once the install stops, even after a failure.
    EXPECT_FALSE(m_wizard->Installing());
    EXPECT_TRUE(Destroyed());
}

TEST_F(WizardTest, AFailedCheckClosesWithoutTheQuestionAndKeepsTheFlags) {
    // The store now names a file never written, so the check on the first Next fails.
    m_store.MakeMissing();
    testgui::AnswerNext({wxID_OK});
    Click(m_wizard->NextButton());
    ASSERT_EQ(testgui::ShownMessages().size(), 1u);  // the check's message, no question
    EXPECT_NE(testgui::ShownMessages()[0].style & 0xFFFF, kQuestionStyle);
    // No answers are left, so the single queued OK was used by the check's box.
    EXPECT_EQ(testgui::PendingAnswers(), 0u);
    // The dialog may already have been deleted by the time the click returns, so these checks
    // apply only while it exists.
    if (m_ref) {
        EXPECT_EQ(m_wizard->CurrentPage(), nullptr);
        // A failed check leaves the welcome page's flags as they were, with the page itself
        // already removed.
        EXPECT_EQ(Peer::Flags(m_wizard), "-NC");
    }
    EXPECT_TRUE(Destroyed());
}

TEST(WizardBitmaps, LoadByNameInAnyCaseAtTheirSizes) {
    struct Case {
        const char* name;
        wxSize size;
    } cases[] = {{"Saludo", {512, 350}}, {"SALUDO", {512, 350}}, {"header", {512, 48}},
                 {"Line", {512, 2}}};
    for (const Case& c : cases) {
        wxBitmap bitmap = LoadBitmapResource(c.name);
        ASSERT_TRUE(bitmap.IsOk()) << c.name;
        EXPECT_EQ(bitmap.GetSize(), c.size) << c.name;
        EXPECT_EQ(bitmap.GetDepth(), 24) << c.name;
    }
    // A name outside the known set gives a bitmap that is not IsOk.
    EXPECT_FALSE(LoadBitmapResource("Icono").IsOk());
    const wxImage line = LoadBitmapResource("Line").ConvertToImage();
    // Samples x 0, 73, ... 511, which is eight columns including the last one, on both rows of the
    // 2-pixel rule.
    for (int x = 0; x < 512; x += 73) {
        EXPECT_EQ(line.GetRed(x, 0), 127);
        EXPECT_EQ(line.GetBlue(x, 0), 127);
        EXPECT_EQ(line.GetGreen(x, 1), 255);
    }
}

// The test main sets up the user's language as the program does: the stock
// labels that the message boxes show come from GTK's catalog (its stock
// buttons) and wx's own, in the language of the locale the tests run under.
TEST(WizardLanguage, StockLabelsInTheLanguageOfTheLocale) {
    struct Case {
        const char* locale;  // LC_ALL, as the tests are started
        const char* gtkYes;
        const char* gtkOk;
        const char* wxYes;
        const char* wxNo;
    } cases[] = {{"es_ES.UTF-8", "_Sí", "_Aceptar", "&Sí", "&No"},
                 {"C", "_Yes", "_OK", "&Yes", "&No"}};
    // An unset or empty LC_ALL counts as "C", the locale the C library falls back to.
    const char* lcAll = std::getenv("LC_ALL");
    const std::string locale = lcAll != nullptr && *lcAll != '\0' ? lcAll : "C";
    for (const Case& c : cases) {
        // Only the case for the running locale is checked; any other locale skips the test instead
        // of failing it.
        if (locale != c.locale) continue;
        // dgettext reads GTK's own catalog directly, so this checks that the catalog is installed
        // and bound for the locale.
        EXPECT_STREQ(dgettext("gtk30", "_Yes"), c.gtkYes);
        EXPECT_STREQ(dgettext("gtk30", "_OK"), c.gtkOk);
        EXPECT_EQ(wxGetStockLabel(wxID_YES).utf8_string(), c.wxYes);
        EXPECT_EQ(wxGetStockLabel(wxID_NO).utf8_string(), c.wxNo);
        return;
    }
    GTEST_SKIP() << "no labels known for the locale " << locale;
}

// Wrapped text: every line fits the width, and the words and their order
// stay (a word wider than the width is broken inside, with nothing lost).
struct WrapCase {
    const char* name;
    const char* text;
};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

// For each text, the test wraps at 200 pixels with the same measure the boxes use.
TEST_P(WrapTest, EveryLineFitsAndNothingIsLost) {
    constexpr int kWidth = 200;
    CBoxTextMeasure measure;
    wxString text = wxString::FromUTF8(GetParam().text);
    // The wrap may add line feeds and drop spaces at the breaks; the checks below allow nothing
    // else.
    wxString wrapped = WrapToWidth(measure, text, kWidth);
    // The '\0' escape argument turns off wxSplit's escaping, so every line feed splits.
    for (const wxString& line : wxSplit(wrapped, '\n', '\0'))
        EXPECT_LE(measure.Width(line), kWidth) << "line '" << line.utf8_string() << "'";
    // Removing spaces and line feeds from both sides leaves only the words. If they match, no
    // character was lost or reordered, even inside a broken word.
    wxString joined = wrapped, original = text;
    joined.Replace(wxASCII_STR("\n"), wxString());
    joined.Replace(wxASCII_STR(" "), wxString());
    original.Replace(wxASCII_STR("\n"), wxString());
    original.Replace(wxASCII_STR(" "), wxString());
    EXPECT_EQ(joined, original);
    // The wrapped text must have at least as many lines as the original. For example,
    // "LineFeedsKept" has four lines before wrapping, counting the empty one after its final line
    // feed.
    EXPECT_GE(wxSplit(wrapped, '\n', '\0').size(), wxSplit(text, '\n', '\0').size()) << "a line feed was lost";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WrapTest,
    ::testing::Values(WrapCase{"Short", "Pulse Siguiente."},
                      WrapCase{"Sentence", "No ha sido posible restaurar los siguientes archivos. Sus copias de "
                                           "seguridad se conservan en:"},
                      WrapCase{"LongPath", "\"/home/jugador/Mis juegos instalados/Quorvane Velmora Edicion "
                                           "Coleccionista/full/Modules/Render/Effects/shadow.fx\" -> /tmp/tu_1"},
                      WrapCase{"LineFeedsKept", "Se ha producido un error escribiendo el archivo\n\"/a/b\"\nNo es "
                                                "posible continuar con la actualización.\n"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

// A box with a long text and a path wider than the screen stays within the
// display's work area, its text wrapped.
TEST(BoxTest, FitsTheWorkAreaWhateverItsText) {
    wxString path = wxASCII_STR("/");
    // The path is 1 + 40 × 14 = 561 characters, one unbroken word far wider than any box.
    for (int i = 0; i < 40; ++i) path += wxASCII_STR("carpeta_larga/");
    wxString text = wxString::FromUTF8("Se ha producido un error escribiendo el archivo\n\"") + path +
                    wxString::FromUTF8("\"\nNo es posible continuar con la actualización.");
    wxRect area = wxDisplay().GetClientArea(), shown;
    // The next box is shown as a real dialog, and its screen rectangle is recorded while it is up.
    testgui::ShowNextForReal([&](wxDialog* dialog) { shown = dialog->GetScreenRect(); });
    // Nothing is queued for this box; it only has to show and close.
    ShowMessageBox(text, wxASCII_STR("ERROR"), wxICON_ERROR);
    ASSERT_EQ(testgui::ShownMessages().size(), 1u);
    // The box must lie wholly inside the work area, which leaves out panels and docks.
    EXPECT_TRUE(area.Contains(shown)) << "box at " << shown.x << "," << shown.y << " " << shown.width << "x"
                                      << shown.height;
    // A line feed right after a segment proves the path was broken at its slashes rather than cut
    // off.
    EXPECT_NE(testgui::ShownMessages()[0].message.find("carpeta_larga/\n"), std::string::npos)
        << "the path is not wrapped: " << testgui::ShownMessages()[0].message;
}

}  // namespace
