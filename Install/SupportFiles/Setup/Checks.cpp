#include "Checks.h"

#include "Handles.h"
#include "Text.h"

#include <tlhelp32.h>

bool TakeSingleRunLock(const wchar_t* productCode)
{
    // Never closed: the mutex keeps a second run for the same product out until this
    // process ends. A name the system refuses makes no lock and stops no run.
    SetLastError(ERROR_SUCCESS);
    CreateMutexW(nullptr, TRUE, productCode);
    return GetLastError() != ERROR_ALREADY_EXISTS;
}

bool IsSingleRunLockHeld(const wchar_t* productCode)
{
    ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, productCode));
    // An elevated run's mutex may be closed to a looker without rights: it is there all the same.
    return mutex.Valid() || GetLastError() == ERROR_ACCESS_DENIED;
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
    // A name is matched as far as it fits, as a catalogue's ExeName is kept.
    wchar_t wanted[kTextSize] = {};
    TextCopyCut(wanted, name);

    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid())
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot.Get(), &entry))
        return false;
    do {
        if (ContainsNoCase(entry.szExeFile, wanted))
            return true;
    } while (Process32NextW(snapshot.Get(), &entry));
    return false;
}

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
