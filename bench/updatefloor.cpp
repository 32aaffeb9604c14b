// The floor of an update that deploys N market files: per file, the medium's version and
// the installed one read directly (DirectRead.h) and one copy, nothing else.
//   updatefloor.exe <medium folder> <installed folder> <N>
// Files are F1.mkt ... F<N>.mkt in both folders. A GUI-subsystem program, as Setup.exe is.
// Under Wine each crypto context loads crypt32.dll (and bcrypt.dll) again when nothing else
// holds them, which costs more than the rest of a small file's query; in Setup.exe's update
// Windows Installer's msi.dll holds them all along. The floor holds crypt32.dll as well, so
// that both pay the same per context and the floor stays below the product.
#include "DirectRead.h"

#include <cwchar>

// wmain in a GUI-subsystem program: the runtime splits the command line, no shell32 needed.
int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    const int count = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE crypt32 = LoadLibraryW(L"crypt32.dll");
    int failures = 0;
    for (int i = 1; i <= count; ++i) {
        wchar_t source[1024], target[1024];
        wchar_t sourceVersion[1024] = L"", targetVersion[1024] = L"";
        if (FAILED(StringCchPrintfW(source, ARRAYSIZE(source), L"%s\\F%d.mkt", argv[1], i)) ||
            FAILED(StringCchPrintfW(target, ARRAYSIZE(target), L"%s\\F%d.mkt", argv[2], i))) {
            ++failures;
            continue;
        }
        const bool read = bench::DirectVersion(source, sourceVersion, ARRAYSIZE(sourceVersion)) &&
                          bench::DirectVersion(target, targetVersion, ARRAYSIZE(targetVersion));
        if (!read || !CopyFileW(source, target, FALSE))
            ++failures;
    }
    if (crypt32 != nullptr)
        FreeLibrary(crypt32);
    if (SUCCEEDED(com))
        CoUninitialize();
    return failures == 0 ? 0 : 1;
}
