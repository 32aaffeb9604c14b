// The floor of an update that deploys N market files: per file, the medium's version and
// the installed one read directly (DirectRead.h) and one copy, nothing else.
//   updatefloor.exe <medium folder> <installed folder> <N> [complete]
// Files are F1.mkt ... F<N>.mkt in both folders. A GUI-subsystem program, as Setup.exe is.
// Under Wine each crypto context loads crypt32.dll (and bcrypt.dll) again when nothing else
// holds them, which costs more than the rest of a small file's query; in Setup.exe's update
// Windows Installer's msi.dll holds them all along. The floor holds crypt32.dll as well, so
// that both pay the same per context and the floor stays below the product.
// "complete" adds what the run must do on the platform besides: msi.dll loaded once from the
// system folder, and VerBridge.dll loaded by its bare name and freed around each version read,
// as the library's contract with Setup.exe asks (it lies beside this program, and the search
// path is the one Setup.exe sets). A missing library makes the run fail, not go faster.
#include "DirectRead.h"

#include <cwchar>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif
#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

namespace {

// One version read; in a complete floor between a load and a free of VerBridge.dll.
bool ReadVersion(bool complete, const wchar_t* path, wchar_t* out, size_t capacity)
{
    HMODULE bridge = nullptr;
    if (complete && (bridge = LoadLibraryW(L"VerBridge.dll")) == nullptr)
        return false;
    const bool read = bench::DirectVersion(path, out, capacity);
    if (bridge != nullptr)
        FreeLibrary(bridge);
    return read;
}

} // namespace

// wmain in a GUI-subsystem program: the runtime splits the command line, no shell32 needed.
int wmain(int argc, wchar_t** argv)
{
    if (argc != 4 && !(argc == 5 && lstrcmpW(argv[4], L"complete") == 0))
        return 2;
    const bool complete = argc == 5;
    const int count = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    HMODULE msi = nullptr;
    if (complete) {
        typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
        SetDefaultDllDirectoriesFn setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
        if (setDefault != nullptr)
            setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        msi = LoadLibraryExW(L"msi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (msi == nullptr)
            return 3;
    }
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
        const bool read = ReadVersion(complete, source, sourceVersion, ARRAYSIZE(sourceVersion)) &&
                          ReadVersion(complete, target, targetVersion, ARRAYSIZE(targetVersion));
        if (!read || !CopyFileW(source, target, FALSE))
            ++failures;
    }
    if (crypt32 != nullptr)
        FreeLibrary(crypt32);
    if (SUCCEEDED(com))
        CoUninitialize();
    if (msi != nullptr)
        FreeLibrary(msi);
    return failures == 0 ? 0 : 1;
}
