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

bool RunProcess(wchar_t* commandLine, DWORD& exitCode, bool wait)
{
    exitCode = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &info)) {
        exitCode = GetLastError();
        return false;
    }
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
            exitCode = code;
    }
    return true;
}

void SetupDriver::ReportStartFailure(DWORD exitCode)
{
    WriteSystemError(exitCode != 0 ? exitCode : GetLastError());
}

bool SetupDriver::StartChild(wchar_t* commandLine, bool fits, bool wait, DWORD& exitCode)
{
    // A cut command line would start the wrong program or pass the wrong properties.
    if (!fits) {
        WriteLog(L"The command line is too long; the program is not started.");
        exitCode = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    WriteLog(commandLine);
    return RunProcess(commandLine, exitCode, wait);
}
