// Stands in for a DLL planted beside a program (tests copy it as msi.dll): when
// it is loaded it creates "<its own path>.loaded", so a test sees that its code
// ran, not only that a module of that name was mapped. Only kernel32 is used, and
// it exports nothing: a program that imports from the real DLL fails to start
// when this one is loaded in its place, before this code runs. Its own name is
// one that no program loads, so that it is harmless in bin/.
#include <windows.h>

namespace {

const DWORD kPathChars = 32768;
const wchar_t kSuffix[] = L".loaded";

void CreateMarker(HINSTANCE self)
{
    wchar_t* path = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, kPathChars * sizeof(wchar_t)));
    if (!path)
        return;
    DWORD n = GetModuleFileNameW(self, path, kPathChars);
    if (n > 0 && n + ARRAYSIZE(kSuffix) <= kPathChars) {
        lstrcpyW(path + n, kSuffix);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    HeapFree(GetProcessHeap(), 0, path);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        CreateMarker(instance);
    }
    return TRUE;
}
