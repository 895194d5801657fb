// In-process GUI tests: a wx application is started once by gui_test_main.cpp
// (under Xvfb), failed wx asserts become test failures, and every message box
// is intercepted: it is recorded and answered from a script, never shown.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class wxButton;
class wxDialog;

namespace testgui {

struct ShownMessage {
    std::string message;  // UTF-8
    std::string caption;  // UTF-8
    long style;           // as the dialog reports it (wxICON_ERROR, wxYES_NO | wxICON_QUESTION, ...)
    std::string details;  // UTF-8: what a text field of the box holds, if it has one
};

// The next message boxes take these answers, in order (wxID_OK, wxID_YES,
// wxID_NO). A box shown with no answer left fails the current test and is
// answered wxID_CANCEL; an answer still left when the test ends fails it too.
void AnswerNext(std::initializer_list<int> answers);
// Until the current test ends, a box shown with no scripted answer left takes
// this one instead of failing the test: for a test that cannot know how many
// boxes a run shows (a sweep over failures).
void AnswerAnyOther(int answer);
// The next message box is recorded like the others but shown for real: once
// it is on the screen, inspect runs with it, and then it is answered wxID_OK.
// Only for the library's generic boxes: a native one fails the test instead.
void ShowNextForReal(std::function<void(wxDialog*)> inspect);
// Every message box shown since the current test began, in order.
const std::vector<ShownMessage>& ShownMessages();
// Answers not taken yet (a test that expected a box may check this is 0).
size_t PendingAnswers();

// Clicks button as the user would: its wxEVT_BUTTON, handled before this returns.
void Click(wxButton* button);

// Runs the idle processing that carries out deferred destruction of
// top-level windows (Destroy() only schedules it).
void ProcessIdle();

}  // namespace testgui
