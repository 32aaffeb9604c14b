// loadlib.exe <dll name>: LoadLibraryW on the rest of the command line as it is,
// unquoted (a bare name goes through the standard DLL search order, the
// program's own folder first). Exits 0 when a module was loaded, 1 when none
// was, 2 without an argument. Only kernel32 is used, so nothing but the call
// itself can bring in the named DLL; GUI subsystem, so that no console host is
// started.
#include "Arguments.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const wchar_t* p = ArgumentsOf(GetCommandLineW());
    if (!*p)
        return 2;
    HMODULE module = LoadLibraryW(p);
    if (!module)
        return 1;
    FreeLibrary(module);
    return 0;
}
