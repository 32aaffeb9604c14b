// Running a program while watching and answering the message boxes it shows, and
// answering the boxes of this process for in-process tests.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct Box {
    std::wstring caption, text;
    std::vector<std::wstring> buttons;  // texts as shown, mnemonic '&' removed, in dialog order
    UINT icon = 0;  // MB_ICONERROR / MB_ICONWARNING / MB_ICONINFORMATION / MB_ICONQUESTION, 0 if none or unknown
    std::vector<int> buttonIds;  // control ids of the buttons, same order as buttons
};

struct LaunchOptions {
    // Variables set (or replaced) for the child on top of this process's environment;
    // a later entry for the same name wins.
    std::vector<std::pair<std::wstring, std::wstring>> env;
    // Button id to press for the 1st, 2nd, ... box (IDOK, IDYES, IDNO...); when
    // exhausted the box's first button is pressed.
    std::vector<int> answers;
    DWORD timeoutMs = 60000;  // the child is terminated after this; timedOut set
    // Called with each box once it has been read, before it is answered: the child
    // waits at its box meanwhile.
    std::function<void(const Box&)> onBox;
};

struct LaunchResult {
    bool started = false;
    bool timedOut = false;
    long exitCode = 0;  // signed: -7 stays -7
    std::vector<Box> boxes;
    DWORD startError = 0;  // GetLastError of CreateProcessW when not started
};

// Starts the command line and watches the child until it ends: every top-level
// dialog (#32770) of the child's process is recorded once and answered.
LaunchResult LaunchAndWatch(const std::wstring& commandLine, const LaunchOptions& options = {});

// There is one box, and it shows this caption and text (UTF-8), this icon and these buttons.
::testing::AssertionResult OnlyBoxIs(const std::vector<Box>& boxes, const std::wstring& caption, const std::string& text,
                                     UINT icon, const std::vector<std::wstring>& buttons = {L"OK"});

// Answers the message boxes of this process from a thread of its own, as a user would,
// for in-process tests of code that shows a box and waits for it.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<int> answers);
    ~BoxAnswerer();  // stops the thread
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    std::vector<Box> Boxes() const;  // those answered so far

private:
    static DWORD WINAPI Watch(void* self);
    std::vector<int> m_answers;
    std::vector<Box> m_boxes;
    mutable CRITICAL_SECTION m_lock;
    HANDLE m_stop;
    HANDLE m_thread;
};

}  // namespace testsupport
