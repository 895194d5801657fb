#include "tests/support/gui_test.h"

#include <deque>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "wizard/language.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Records and answers every modal dialog; registered first, so it runs after
// any hook a test installs itself.
class ScriptedModalHook : public wxModalDialogHook {
public:
    std::deque<int> answers;
    std::vector<testgui::ShownMessage> shown;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            shown.push_back({box->GetMessage().utf8_string(), box->GetCaption().utf8_string(),
                             box->GetMessageDialogStyle()});
        } else {
            ADD_FAILURE() << "unexpected modal dialog";
            return wxID_CANCEL;
        }
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message box: " << shown.back().caption << ": "
                          << shown.back().message;
            return wxID_CANCEL;
        }
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Exit(wxDialog*) override {}
};

ScriptedModalHook* g_hook = nullptr;

class ResetPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        g_hook->answers.clear();
        g_hook->shown.clear();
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
const std::vector<ShownMessage>& ShownMessages() { return g_hook->shown; }
size_t PendingAnswers() { return g_hook->answers.size(); }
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetPerTest);
    int rc = RUN_ALL_TESTS();
    hook.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
