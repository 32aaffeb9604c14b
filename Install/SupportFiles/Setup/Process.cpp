#include "SetupDriver.h"

#include "Handles.h"
#include "LogTexts.h"

namespace {

// The program is being closed, the session is ending or the thread is told to quit:
// stop waiting, and leave the child running.
bool IsLeaveMessage(UINT message)
{
    return message == WM_CLOSE || message == WM_QUERYENDSESSION || message == WM_QUIT;
}

bool IsControl(unsigned c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool CannotStandQuoted(wchar_t c)
{
    if (c == L'"' || c == L'\\' || IsControl(c))
        return true;
    if (c < 0x80)
        return false;
    // One byte that is a quote, a backslash or a control is what an ANSI child would see.
    char bytes[8] = {};
    const int length = WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, sizeof(bytes), nullptr, nullptr);
    const unsigned byte = static_cast<unsigned char>(bytes[0]);
    return length == 1 && (byte == '"' || byte == '\\' || byte < 0x20 || byte == 0x7F);
}

} // namespace

bool CanStandInQuotedValue(const wchar_t* text)
{
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        if (CannotStandQuoted(*p))
            return false;
    }
    return true;
}

bool ShowUnquotable(const wchar_t* text, wchar_t* shown, size_t shownSize)
{
    if (shownSize == 0)
        return false;
    shown[0] = L'\0';
    size_t length = 0;
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        wchar_t one[8] = {*p, L'\0'};
        if (CannotStandQuoted(*p))
            TextBuilder(one).Format(*p <= 0xFF ? L"\\x%02X" : L"\\u%04X", static_cast<unsigned>(*p));
        // Cut before a character's form rather than inside it.
        if (!TextCopy(shown + length, shownSize - length, one))
            return false;
        length += wcslen(one);
    }
    return true;
}

InstallerExit ClassifyInstallerExit(DWORD exitCode)
{
    switch (exitCode) {
    case ERROR_SUCCESS: return InstallerExit::Success;
    case ERROR_SUCCESS_REBOOT_INITIATED: return InstallerExit::RestartStarted;
    case ERROR_SUCCESS_REBOOT_REQUIRED: return InstallerExit::RestartRequired;
    case ERROR_INSTALL_USEREXIT: return InstallerExit::Cancelled;
    case ERROR_INSTALL_FAILURE: return InstallerExit::Fatal;
    default: return InstallerExit::Other;
    }
}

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
        WriteLog(kLogCommandLineTooLong);
        const ChildRun refused = {false, ERROR_FILENAME_EXCED_RANGE, 0};
        return refused;
    }
    WriteLog(commandLine);
    return RunProcess(commandLine, wait);
}
