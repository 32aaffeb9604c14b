// Version query, cold, in one process: blocks of calls through the library (load
// VerBridge.dll, GetVersion, free) alternate with blocks of the same platform work done
// directly (DirectRead.h). First in a process that holds nothing else, then again with
// crypt32.dll held, as msi.dll holds it in Setup.exe: under Wine a crypto context loads
// crypt32.dll and bcrypt.dll anew when nobody holds them, and that load is most of a
// query's time. Then a few of the platform's fixed costs, one by one, to show where a
// query's time goes.
//   querybench.exe <market file> <pairs> <calls per block> <results file>
// Results, one line each: "calls <per block>", "version <library's> <direct>",
// "pair <library ms> <direct ms>" (per call, one pair of blocks; "heldpair" with crypt32.dll
// held), "profile <name> <ms per operation> <operations>".
// Standard output goes to NUL, as for a program without a console: the library's trace
// of each call then costs what it costs there, not a terminal's time.
#include "DirectRead.h"
#include "Results.h"

#include <cstdarg>
#include <cwchar>

namespace {

typedef void(__stdcall* GetVersionFunction)(const wchar_t*, wchar_t*);
const size_t kVersionChars = 1024;

HANDLE g_results = INVALID_HANDLE_VALUE;


// Through the library, as a caller that loads it for each query.
bool LibraryVersion(const wchar_t* path, wchar_t* out)
{
    HMODULE library = LoadLibraryW(L"VerBridge.dll");
    if (library == nullptr)
        return false;
    GetVersionFunction getVersion =
        reinterpret_cast<GetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(library, "GetVersion")));
    if (getVersion != nullptr)
        getVersion(path, out);
    FreeLibrary(library);
    return getVersion != nullptr;
}

bool OneLibraryQuery(const wchar_t* path)
{
    wchar_t version[kVersionChars] = L"";
    return LibraryVersion(path, version) && version[0] != 0;
}

bool OneDirectQuery(const wchar_t* path)
{
    wchar_t version[kVersionChars] = L"";
    return bench::DirectVersion(path, version, kVersionChars);
}

// Milliseconds per call of calls calls; negative when one failed.
template <typename Query> double Block(Query query, const wchar_t* path, int calls)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    bool ok = true;
    for (int i = 0; i < calls; ++i)
        ok = query(path) && ok;
    const double elapsed = bench::MillisecondsSince(start);
    return ok ? elapsed / calls : -1.0;
}

template <typename Operation> void Profile(const char* name, int count, Operation operation)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i)
        operation();
    WriteLine(g_results, "profile %s %.4f %d\n", name, bench::MillisecondsSince(start) / count, count);
}

void AcquireContext()
{
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        CryptReleaseContext(provider, 0);
}

int ToNumber(const wchar_t* text)
{
    return static_cast<int>(std::wcstol(text, nullptr, 10));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;
    const wchar_t* path = argv[1];
    const int pairs = ToNumber(argv[2]);
    const int calls = ToNumber(argv[3]);
    g_results = CreateFileW(argv[4], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (g_results == INVALID_HANDLE_VALUE || pairs < 1 || calls < 1)
        return 2;
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    // The process hosts COM once, as Setup.exe does before it asks for versions.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // Both ways must read the same version, or the comparison means nothing.
    wchar_t viaLibrary[kVersionChars] = L"";
    wchar_t direct[kVersionChars] = L"";
    LibraryVersion(path, viaLibrary);
    bench::DirectVersion(path, direct, kVersionChars);
    char narrowLibrary[kVersionChars], narrowDirect[kVersionChars];
    WideCharToMultiByte(CP_UTF8, 0, viaLibrary, -1, narrowLibrary, sizeof narrowLibrary, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, direct, -1, narrowDirect, sizeof narrowDirect, nullptr, nullptr);
    WriteLine(g_results, "calls %d\n", calls);
    WriteLine(g_results, "version %s %s\n", narrowLibrary[0] ? narrowLibrary : "(none)", narrowDirect[0] ? narrowDirect : "(none)");

    const int count = 40;
    for (int pair = 0; pair < pairs; ++pair) {
        const double library = Block(OneLibraryQuery, path, calls);
        const double floor = Block(OneDirectQuery, path, calls);
        WriteLine(g_results, "pair %.4f %.4f\n", library, floor);
    }
    HMODULE crypt32 = LoadLibraryW(L"crypt32.dll");
    for (int pair = 0; pair < pairs; ++pair) {
        const double library = Block(OneLibraryQuery, path, calls);
        const double floor = Block(OneDirectQuery, path, calls);
        WriteLine(g_results, "heldpair %.4f %.4f\n", library, floor);
    }
    Profile("acquire_context_crypt32_held", count, AcquireContext);
    Profile("library_query_crypt32_held", count, [path] { OneLibraryQuery(path); });
    Profile("direct_query_crypt32_held", count, [path] { OneDirectQuery(path); });
    if (crypt32 != nullptr)
        FreeLibrary(crypt32);

    // Fixed costs, one at a time, in a process that holds nothing.
    Profile("acquire_context", count, AcquireContext);
    Profile("read_file", count, [path] {
        DWORD size = 0;
        BYTE* data = bench::ReadWholeFile(path, size);
        if (data != nullptr)
            HeapFree(GetProcessHeap(), 0, data);
    });
    DWORD cipherSize = 0;
    BYTE* cipher = bench::ReadWholeFile(path, cipherSize);
    BYTE* plain = cipher != nullptr ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, cipherSize)) : nullptr;
    DWORD plainSize = 0;
    if (plain != nullptr) {
        HCRYPTPROV provider = 0;
        if (CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
            Profile("import_key_decrypt", count, [&] {
                const bench::DesKeyBlob blob = bench::MarketKey();
                HCRYPTKEY key = 0;
                if (CryptImportKey(provider, reinterpret_cast<const BYTE*>(&blob), sizeof blob, 0, 0, &key)) {
                    DWORD mode = CRYPT_MODE_ECB;
                    CopyMemory(plain, cipher, cipherSize);
                    plainSize = cipherSize;
                    if (!CryptSetKeyParam(key, KP_MODE, reinterpret_cast<BYTE*>(&mode), 0) ||
                        !CryptDecrypt(key, 0, TRUE, 0, plain, &plainSize))
                        plainSize = 0;
                    CryptDestroyKey(key);
                }
            });
            CryptReleaseContext(provider, 0);
        }
    }
    Profile("create_dom_document", count, [] {
        IXMLDOMDocument2* document = nullptr;
        if (SUCCEEDED(CoCreateInstance(bench::kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                       bench::kIidXmlDomDocument2, reinterpret_cast<void**>(&document))))
            document->Release();
    });
    if (plainSize > 0) {
        Profile("dom_load_and_read", count, [&] {
            wchar_t version[kVersionChars] = L"";
            bench::VersionOfDocument(plain, plainSize, version, kVersionChars);
        });
    }
    if (plain != nullptr)
        HeapFree(GetProcessHeap(), 0, plain);
    if (cipher != nullptr)
        HeapFree(GetProcessHeap(), 0, cipher);
    Profile("library_load_free", count, [] {
        HMODULE library = LoadLibraryW(L"VerBridge.dll");
        if (library != nullptr) {
            GetProcAddress(library, "GetVersion");
            FreeLibrary(library);
        }
    });
    HMODULE held = LoadLibraryW(L"VerBridge.dll");
    GetVersionFunction getVersion =
        held != nullptr
            ? reinterpret_cast<GetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(held, "GetVersion")))
            : nullptr;
    if (getVersion != nullptr) {
        Profile("getversion_library_held", count, [&] {
            wchar_t version[kVersionChars] = L"";
            getVersion(path, version);
        });
    }
    if (held != nullptr)
        FreeLibrary(held);
    Profile("direct_query", count, [path] { OneDirectQuery(path); });

    if (SUCCEEDED(com))
        CoUninitialize();
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    CloseHandle(g_results);
    return 0;
}
