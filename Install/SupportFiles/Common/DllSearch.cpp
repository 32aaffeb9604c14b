#include "DllSearch.h"

#include "Handles.h"

#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

void HardenDllSearchPath()
{
    // The programs run elevated from download folders: a DLL planted in the current folder
    // must never be loaded. The program's own folder (VerBridge.dll) and the system
    // folder stay searchable. Both calls are looked up, since older systems lack them.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    SetDefaultDllDirectoriesFn setDefault =
        ProcAddress<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories");
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
        return;
    SetDllDirectoryFn setDllDirectory = ProcAddress<SetDllDirectoryFn>(kernel, "SetDllDirectoryW");
    if (setDllDirectory != nullptr)
        setDllDirectory(L"");
}

void TurnOnRedirectionGuard(SetMitigationPolicyFn setPolicy)
{
    // PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY: EnforceRedirectionTrust is its first flag.
    const int kProcessRedirectionTrustPolicy = 16;
    const DWORD kEnforceRedirectionTrust = 1;
    if (setPolicy == nullptr) {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr)
            return;
        setPolicy = ProcAddress<SetMitigationPolicyFn>(kernel, "SetProcessMitigationPolicy");
        if (setPolicy == nullptr)
            return;
    }
    DWORD flags = kEnforceRedirectionTrust;
    setPolicy(kProcessRedirectionTrustPolicy, &flags, sizeof flags);
}
