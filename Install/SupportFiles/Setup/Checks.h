// What the run looks at on the machine before it does anything: the single-run lock, the
// user's rights, running programs and the Windows version.
#pragma once

#include <windows.h>

// The single-run lock is a mutex named by the product code, held until the process ends.
// Takes it; false when another run holds it already.
bool TakeSingleRunLock(const wchar_t* productCode);
// Only looks: true when some run holds it.
bool IsSingleRunLockHeld(const wchar_t* productCode);

bool IsUserAdmin();
// True when a running process's exe name contains name, letter case of A to Z ignored.
bool IsProcessRunning(const wchar_t* name);
// Windows of this version and service pack or later.
bool IsWindowsAtLeast(WORD major, WORD minor, WORD servicePack);
