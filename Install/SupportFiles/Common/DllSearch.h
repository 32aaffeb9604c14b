#pragma once

#include <windows.h>

// Drops the current folder from the DLL search path. Called first thing by every program
// that may run elevated from a folder that others can write to.
void HardenDllSearchPath();

// SetProcessMitigationPolicy, as the system exports it from Windows 8 on.
typedef BOOL(WINAPI* SetMitigationPolicyFn)(int policy, PVOID buffer, SIZE_T length);

// Asks the system to follow, in this process, only links that no standard user made (the
// redirection guard, ProcessRedirectionTrustPolicy), beside the DLL search hardening. A system
// without it, or one that refuses, changes nothing: the run judges every link it writes through
// itself (FileReplacement). setPolicy stands in for the system's call; null looks it up.
void TurnOnRedirectionGuard(SetMitigationPolicyFn setPolicy = nullptr);
