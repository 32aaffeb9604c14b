/*
 * Asks the user to restart when an install needs it, and restarts on consent. HandleReboot does
 * nothing unless m_bRebootRequired is set. The restart itself is the function passed in, such as
 * RebootSystem, which enables the shutdown privilege and forces a reboot.
 */
#include "SetupDriver.h"

#include "Handles.h"
#include "LogTexts.h"

namespace {

// Records the restart as a planned one, made for an application's installation.
const DWORD kRestartReason = SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
                             SHTDN_REASON_MINOR_INSTALLATION;

} // namespace

void SetupDriver::HandleReboot(bool (*reboot)())
{
    if (!m_bRebootRequired)
        return;
    WriteLog(kLogHandlingReboot);
    wchar_t question[kMessageSize];
    LoadMessageText(MessageKind::RestartRequired, m_szProductName, question);
    if (MessageBoxW(nullptr, question, m_szProductName, MB_YESNO | MessageIcon(MessageKind::RestartRequired)) ==
        IDYES) {
        WriteLog(kLogRebooting);
        reboot();
    } else {
        WriteLog(kLogRebootLater);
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
    // ERROR_NOT_ALL_ASSIGNED here means the token lacks the shutdown privilege, so no restart is
    // tried.
    if (GetLastError() != ERROR_SUCCESS)
        return false;
    // EWX_FORCE ends applications without asking them, so their unsaved work is lost.
    return ExitWindowsEx(EWX_REBOOT | EWX_FORCE, kRestartReason) != FALSE;
}
