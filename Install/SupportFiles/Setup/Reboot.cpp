#include "SetupDriver.h"

#include "Handles.h"

namespace {

// Planned; major reason application; minor reason installation.
const DWORD kRestartReason = 0x80040002;

} // namespace

void SetupDriver::HandleReboot(bool (*reboot)())
{
    if (!m_bRebootRequired)
        return;
    WriteLog(L"Handling Reboot....");
    wchar_t question[2048];
    LoadMessageText(GetMessageId(9), m_szProductName, question);
    if (MessageBoxW(nullptr, question, m_szProductName, MB_YESNO | MB_ICONERROR) == IDYES) {
        WriteLog(L"Rebooting.....");
        reboot();
    } else {
        WriteLog(L"User opted to reboot later....");
    }
}

bool RebootSystem()
{
    ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
        return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
        return false;
    // Succeeds also when the privilege is not held; only the last error tells.
    AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
    if (GetLastError() != ERROR_SUCCESS)
        return false;
    return ExitWindowsEx(EWX_REBOOT | EWX_FORCE, kRestartReason) != FALSE;
}
