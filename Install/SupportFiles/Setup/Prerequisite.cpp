#include "SetupDriver.h"

#include "Handles.h"
#include "Paths.h"

namespace {

const wchar_t kNet4Key[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
const wchar_t kNet4Installer[] = L"Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe";

// What the framework installer's exit code means to the run.
struct Net4Outcome {
    DWORD code;
    const wchar_t* line;
    bool goOn;
    bool restart;
};

const Net4Outcome kNet4Outcomes[] = {
    {0, L".NET4 Installation completed successfully.", true, false},
    {2, L".NET4 Installation: Installer executable file not found (2).", false, false},
    {1602, L".NET4 Installation: The user canceled installation (1602).", false, false},
    {1603, L".NET4 Installation: A fatal error occurred during installation (1603).", false, false},
    {1641, L".NET4 Installation: A restart is required to complete the installation. This message indicates success (1641).", true, true},
    {3010, L".NET4 Installation: A restart is required to complete the installation. This message indicates success (3010).", true, true},
    {5100, L".NET4 Installation: The user's computer does not meet system requirements (5100).", false, false},
    {5101, L".NET4 Installation: Internal state failure (5101).", false, false},
};

} // namespace

bool IsWindowsAtLeast(WORD major, WORD minor, WORD servicePack)
{
    OSVERSIONINFOEXW wanted = {};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = major;
    wanted.dwMinorVersion = minor;
    wanted.wServicePackMajor = servicePack;
    wanted.wServicePackMinor = 0;
    ULONGLONG conditions = 0;
    conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
    // The system compares in rank: a higher major version passes whatever its service pack.
    return VerifyVersionInfoW(&wanted,
                              VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR,
                              conditions) != FALSE;
}

bool IsWindowsXpSp3OrLater()
{
    return IsWindowsAtLeast(5, 1, 3);
}

bool IsNet4Installed()
{
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNet4Key, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return false;
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof(value);
    return RegQueryValueExW(key.Get(), L"Install", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(value) && value == 1;
}

bool SetupDriver::CheckNet4Prerequisite()
{
    if (!IsWindowsXpSp3OrLater()) {
        ShowMessage(8);
        return false;
    }
    if (IsNet4Installed())
        return true;
    ShowMessage(6);
    if (!m_bPrereqs)
        return false;

    const DWORD code = InvokeNet4Install();
    for (const Net4Outcome& outcome : kNet4Outcomes) {
        if (outcome.code == code) {
            WriteLog(outcome.line);
            if (outcome.restart)
                m_bRebootRequired = true;
            return outcome.goOn;
        }
    }
    WriteLogFormat(L".NET4 Installation: Unknown Error (%d)", static_cast<int>(code));
    return false;
}

DWORD SetupDriver::InvokeNet4Install()
{
    WriteLog(L"Invoking .NET Framework 4 Install");
    // The installer lies below the patch folder when there is one, even if it is not there.
    // Its path holds a blank, so it is quoted.
    wchar_t installer[kTextSize] = {};
    wchar_t commandLine[kTextSize] = {};
    const bool fits =
        JoinPath(installer, IsExistingFolder(m_szPatchDir) ? m_szPatchDir : m_szSrcDir, kNet4Installer) &&
        TextFormat(commandLine, L"\"%ls\" %ls", installer, m_bSilent ? L"/q /norestart" : L"/passive /norestart");
    DWORD exitCode = 0;
    StartChild(commandLine, fits, true, exitCode);
    return exitCode;
}
