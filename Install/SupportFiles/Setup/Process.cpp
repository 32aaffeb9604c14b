#include "SetupDriver.h"

#include "Handles.h"

namespace {

// The program is being closed, the session is ending or the thread is told to quit:
// stop waiting, and leave the child running.
bool IsLeaveMessage(UINT message)
{
    return message == WM_CLOSE || message == WM_QUERYENDSESSION || message == WM_QUIT;
}

} // namespace

ChildRun RunProcess(wchar_t* commandLine, bool wait)
{
    ChildRun child = {false, ERROR_SUCCESS, 0};
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &info)) {
        child.startError = GetLastError();
        return child;
    }
    child.started = true;
    ScopedHandle process(info.hProcess);
    ScopedHandle thread(info.hThread);

    if (wait) {
        for (;;) {
            const DWORD woken = MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, INFINITE, QS_ALLINPUT);
            if (woken != WAIT_OBJECT_0 + 1)
                break; // the child ended, or the wait failed
            // Messages are only looked at, never removed: they belong to the program.
            MSG message;
            if (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && IsLeaveMessage(message.message))
                break;
        }
        DWORD code = 0;
        if (GetExitCodeProcess(info.hProcess, &code))
            child.exitCode = code;
    }
    return child;
}

void SetupDriver::ReportStartFailure(const ChildRun& child)
{
    WriteSystemError(child.startError != ERROR_SUCCESS ? child.startError : GetLastError());
}

ChildRun SetupDriver::StartChild(wchar_t* commandLine, bool fits, bool wait)
{
    // A cut command line would start the wrong program or pass the wrong properties.
    if (!fits) {
        WriteLog(L"The command line is too long; the program is not started.");
        const ChildRun refused = {false, ERROR_FILENAME_EXCED_RANGE, 0};
        return refused;
    }
    WriteLog(commandLine);
    return RunProcess(commandLine, wait);
}
