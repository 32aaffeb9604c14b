// The floor of a start-up that ends at once: what such a run needs from the platform
// and nothing more. COM, one DOMDocument 3.0, a load of a file that is not there, one
// time-stamped line in a log in the user's temporary folder. A GUI-subsystem program,
// as Setup.exe is, so that Wine starts both the same way.
#include "DirectRead.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The missing file: Markets\Markets.xml beside this program.
    wchar_t path[MAX_PATH + 32] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = length > 0 && length < MAX_PATH ? wcsrchr(path, L'\\') : nullptr;
    if (slash != nullptr)
        slash[1] = 0;
    StringCchCatW(path, ARRAYSIZE(path), L"Markets\\Markets.xml");

    IXMLDOMDocument2* document = nullptr;
    if (SUCCEEDED(CoCreateInstance(bench::kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                   bench::kIidXmlDomDocument2, reinterpret_cast<void**>(&document)))) {
        VARIANT source;
        VariantInit(&source);
        source.vt = VT_BSTR;
        source.bstrVal = SysAllocString(path);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        document->put_async(VARIANT_FALSE);
        if (source.bstrVal != nullptr)
            document->load(source, &loaded);
        VariantClear(&source);
        document->Release();
    }

    wchar_t logPath[MAX_PATH + 32] = L"";
    const DWORD tempLength = GetTempPathW(MAX_PATH, logPath);
    if (tempLength > 0 && tempLength < MAX_PATH && SUCCEEDED(StringCchCatW(logPath, ARRAYSIZE(logPath), L"BenchFloor.Log"))) {
        HANDLE log = CreateFileW(logPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        if (log != INVALID_HANDLE_VALUE) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            char line[128];
            if (SUCCEEDED(StringCchPrintfA(line, sizeof line, "%u/%u %u:%u:%u  Catalogue could not be loaded\r\n",
                                           now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond))) {
                size_t bytes = 0;
                StringCchLengthA(line, sizeof line, &bytes);
                DWORD written = 0;
                WriteFile(log, line, static_cast<DWORD>(bytes), &written, nullptr);
            }
            CloseHandle(log);
        }
    }

    if (SUCCEEDED(com))
        CoUninitialize();
    return -1;
}
