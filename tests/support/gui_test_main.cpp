#include "tests/support/gui_test.h"

#include <deque>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "wizard/language.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// What a text field of the box holds ("" when it has none).
std::string FieldText(wxDialog* dialog) {
    for (wxWindow* child : dialog->GetChildren())
        if (auto* field = dynamic_cast<wxTextCtrl*>(child)) return field->GetValue().utf8_string();
    return "";
}

// Waits until a box shown for real is on the screen, lets the test look at
// it, and answers it.
class ShownBoxWatcher : public wxTimer {
public:
    static constexpr int kTickMs = 50;
    static constexpr int kSettleTicks = 4;   // ticks on screen before it is looked at
    static constexpr int kGiveUpTicks = 200;

    // details: where the box's field text is recorded once it is on screen.
    // keepDetails gets the box's text field once it is on the screen.
    void Watch(wxDialog* dialog, std::function<void(wxDialog*)> inspect,
               std::function<void(std::string)> keepDetails) {
        m_dialog = dialog;
        m_keepDetails = std::move(keepDetails);
        m_inspect = std::move(inspect);
        m_onScreen = m_ticks = 0;
        Start(kTickMs);
    }
    void Notify() override {
        if (m_dialog->IsShownOnScreen()) ++m_onScreen;
        if (m_onScreen < kSettleTicks && ++m_ticks < kGiveUpTicks) return;
        Stop();
        if (m_onScreen < kSettleTicks) ADD_FAILURE() << "the box never came on the screen";
        else {
            m_keepDetails(FieldText(m_dialog));  // a generic box makes its controls once shown
            m_inspect(m_dialog);
        }
        m_dialog->EndModal(wxID_OK);
    }

private:
    wxDialog* m_dialog = nullptr;
    std::function<void(wxDialog*)> m_inspect;
    std::function<void(std::string)> m_keepDetails;
    int m_onScreen = 0, m_ticks = 0;
};

// Records and answers every modal dialog; registered first, so it runs after
// any hook a test installs itself.
class ScriptedModalHook : public wxModalDialogHook {
public:
    std::deque<int> answers;
    int anyOther = 0;  // the answer when the script is used up; 0: none, a failure
    std::vector<testgui::ShownMessage> shown;
    std::function<void(wxDialog*)> showForReal;
    wxDialog* shownForReal = nullptr;
    ShownBoxWatcher watcher;

protected:
    int Enter(wxDialog* dialog) override {
        // A generic box shown for real meets the hook twice: its own
        // ShowModal's and the dialog's underneath.
        if (dialog == shownForReal) return wxID_NONE;
        // The native box and the library's own generic one alike.
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            shown.push_back({box->GetMessage().utf8_string(), box->GetCaption().utf8_string(),
                             box->GetMessageDialogStyle(), FieldText(dialog)});
        } else {
            ADD_FAILURE() << "unexpected modal dialog";
            return wxID_CANCEL;
        }
        // Only a box the library draws itself can be ended from here; a
        // native one would block the test.
        if (showForReal && dynamic_cast<wxGenericMessageDialog*>(dialog) == nullptr) {
            ADD_FAILURE() << "a native message box cannot be shown for real here";
            showForReal = nullptr;
        }
        if (showForReal) {
            shownForReal = dialog;
            // By index: boxes recorded while this one is on the screen may move the list.
            watcher.Watch(dialog, std::move(showForReal),
                          [this, at = shown.size() - 1](std::string text) { shown[at].details = std::move(text); });
            showForReal = nullptr;
            return wxID_NONE;
        }
        if (answers.empty() && anyOther != 0) return anyOther;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message box: " << shown.back().caption << ": "
                          << shown.back().message;
            return wxID_CANCEL;
        }
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Exit(wxDialog* dialog) override {
        if (dialog == shownForReal) shownForReal = nullptr;
    }
};

ScriptedModalHook* g_hook = nullptr;

// Each test starts with no script and no record, and ends with its script
// used up: an answer left over is a message box the test expected and that
// never appeared. (End events reach the listeners newest first, so the
// failure is the test's own, reported before its result is printed.)
class ModalExpectations : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        g_hook->answers.clear();
        g_hook->anyOther = 0;
        g_hook->shown.clear();
        g_hook->showForReal = nullptr;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!g_hook->answers.empty())
            ADD_FAILURE() << g_hook->answers.size()
                          << " answer(s) left for message boxes that never appeared";
        if (g_hook->showForReal) ADD_FAILURE() << "the box to show for real never appeared";
        g_hook->answers.clear();
        g_hook->showForReal = nullptr;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE() << "wx assert at " << file.utf8_string() << ":" << line << " in "
                  << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

}  // namespace

// LeakSanitizer: GTK's libraries keep caches and one-time initialisation until
// exit by design; these are never the program's own allocations. (The same
// list, for the real executable, is gui_leaks.supp.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libfontconfig.so\n";
}

namespace testgui {

void AnswerNext(std::initializer_list<int> answers) {
    g_hook->answers.insert(g_hook->answers.end(), answers);
}
void AnswerAnyOther(int answer) { g_hook->anyOther = answer; }
void ShowNextForReal(std::function<void(wxDialog*)> inspect) { g_hook->showForReal = std::move(inspect); }
const std::vector<ShownMessage>& ShownMessages() { return g_hook->shown; }
size_t PendingAnswers() { return g_hook->answers.size(); }
void Click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}
void ProcessIdle() {
    for (int i = 0; i < 3; ++i) wxTheApp->ProcessIdle();
}

}  // namespace testgui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // discovery needs no display
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) return 2;  // no $DISPLAY
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 2;
    }
    wxSetAssertHandler(FailOnAssert);
    SetUpUserLanguage();  // as the program does, so the texts are checked under the user's locale
    // The program's handlers run inside the main loop, and the install's
    // repaints yield to the active loop: make one active here too.
    wxGUIEventLoop loop;
    wxEventLoopActivator activeLoop(&loop);
    ScriptedModalHook hook;
    hook.Register();
    g_hook = &hook;
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalExpectations);
    int rc = RUN_ALL_TESTS();
    hook.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
