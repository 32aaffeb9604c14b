#include "SetupDriver.h"

#include "Handles.h"

#include <tlhelp32.h>

namespace {

// The standard lower-casing of the classic locale: only A to Z change.
void LowerAscii(wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        if (*text >= L'A' && *text <= L'Z')
            *text = static_cast<wchar_t>(*text - L'A' + L'a');
    }
}

} // namespace

bool SetupDriver::RunStartupChecks()
{
    // Never closed: the mutex keeps a second run for the same product out until this
    // process ends.
    SetLastError(ERROR_SUCCESS);
    CreateMutexW(nullptr, TRUE, m_szProductCode);
    const DWORD mutexError = GetLastError();

    StartupVerdict verdict = StartupVerdict::Clear;
    if (mutexError == ERROR_ALREADY_EXISTS)
        verdict = StartupVerdict::AnotherInstance;
    else if (!IsUserAdmin())
        verdict = StartupVerdict::NotAdministrator;
    else if (IsProcessRunning(m_szExeName))
        verdict = StartupVerdict::ProgramRunning;
    else if (!IsProductInstalled(Msi(), m_szProductCode))
        verdict = StartupVerdict::NotInstalled;
    return ActOnStartupVerdict(verdict);
}

bool SetupDriver::ActOnStartupVerdict(StartupVerdict verdict)
{
    switch (verdict) {
    case StartupVerdict::AnotherInstance:
        ShowMessage(11);
        return false;
    case StartupVerdict::NotAdministrator:
        ShowMessage(2);
        return false;
    case StartupVerdict::ProgramRunning:
        ShowMessage(1);
        if (!m_bWebUpdate)
            return false;
        break;
    case StartupVerdict::NotInstalled:
        // An update needs the product; a full-installation medium installs it.
        if (m_bPatchFolder) {
            ShowMessage(3);
            return false;
        }
        break;
    case StartupVerdict::Clear:
        break;
    }
    // A web update only asks for Noah 4 to be closed; the run goes on either way.
    if (m_bWebUpdate && IsProcessRunning(L"Noah4.exe"))
        ShowMessage(10);
    return true;
}

bool IsUserAdmin()
{
    ScopedHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, token.Receive()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, token.Receive()))
        return false;

    // A filtered administrator (UAC) is asked about through the full, linked token.
    ScopedHandle checked;
    if (IsWindowsAtLeast(6, 0, 0)) {
        TOKEN_ELEVATION_TYPE elevationType = TokenElevationTypeDefault;
        DWORD size = 0;
        if (!GetTokenInformation(token.Get(), TokenElevationType, &elevationType, sizeof(elevationType), &size))
            return false;
        if (elevationType == TokenElevationTypeLimited) {
            TOKEN_LINKED_TOKEN linked = {};
            if (!GetTokenInformation(token.Get(), TokenLinkedToken, &linked, sizeof(linked), &size))
                return false;
            checked.Reset(linked.LinkedToken);
        }
    }
    if (!checked.Valid() && !DuplicateToken(token.Get(), SecurityIdentification, checked.Receive()))
        return false;

    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof(sid);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize))
        return false;
    BOOL member = FALSE;
    return CheckTokenMembership(checked.Get(), sid, &member) && member;
}

bool IsProcessRunning(const wchar_t* name)
{
    wchar_t wanted[kTextSize] = {};
    TextCopy(wanted, name);
    LowerAscii(wanted);

    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid())
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot.Get(), &entry))
        return false;
    do {
        wchar_t exeName[kTextSize] = {};
        TextCopy(exeName, entry.szExeFile);
        LowerAscii(exeName);
        if (wcsstr(exeName, wanted) != nullptr)
            return true;
    } while (Process32NextW(snapshot.Get(), &entry));
    return false;
}
