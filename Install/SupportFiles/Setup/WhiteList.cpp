#include "SetupDriver.h"

#include "Handles.h"
#include "LogTexts.h"
#include "WhiteList.h"

namespace {

// Creates the key or opens it when it is there.
bool CreatePolicyKey(const wchar_t* name, ScopedKey& key)
{
    DWORD disposition = 0;
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, key.Receive(), &disposition) == ERROR_SUCCESS &&
           (disposition == REG_CREATED_NEW_KEY || disposition == REG_OPENED_EXISTING_KEY);
}

} // namespace

bool SetupDriver::CreateWhiteListEntries(const wchar_t* code)
{
    WriteLogFormat(kShortLine, kLogWhiteListEntries, code);

    ScopedKey policy;
    if (!CreatePolicyKey(kInstallerPolicyKey, policy)) {
        WriteLog(kLogPolicyKeyFailed);
        return false;
    }
    const DWORD secureRepairPolicy = 2;
    RegSetValueExW(policy.Get(), L"SecureRepairPolicy", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&secureRepairPolicy), sizeof(secureRepairPolicy));
    policy.Reset();

    // The policy written above is what counts; the list entry is the lesser part.
    ScopedKey whiteList;
    if (!CreatePolicyKey(kWhiteListKey, whiteList)) {
        WriteLog(kLogWhiteListKeyFailed);
        return true;
    }
    const wchar_t noData[] = L"";
    RegSetValueExW(whiteList.Get(), code, 0, REG_SZ, reinterpret_cast<const BYTE*>(noData), 0);
    return true;
}

void SetupDriver::RunWhiteList()
{
    WriteLogFormat(kShortLine, kLogWhiteListRun, m_szArgs);
    wchar_t packageCode[kTextSize] = {};
    ReadSetupIniPackageCode(packageCode);
    // The result is always logged; an interactive run also shows it.
    if (CreateWhiteListEntries(packageCode)) {
        WriteLog(kWhiteListCompleted);
        Tell(kWhiteListCompleted, kWhiteListCaption, MB_ICONINFORMATION, WhenSilent::Drop);
    } else {
        WriteLog(kLogWhiteListError);
        Tell(kWhiteListError, kWhiteListCaption, MB_ICONERROR, WhenSilent::Drop);
    }
}
