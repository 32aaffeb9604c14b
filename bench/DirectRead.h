// The version inside a market file, read with the platform's own services and nothing
// else: the work a version query cannot avoid, done once per call. Written from the
// CryptoAPI and MSXML 3.0 documentation; the benchmark divides the library's times by it.
#pragma once

#include <windows.h>
#include <wincrypt.h>
#include <ole2.h>
#include <oleauto.h>
#include <msxml2.h>
#include <strsafe.h>

namespace bench {

// MinGW-w64 ships no MSXML GUID symbols; these are the documented values.
const CLSID kClsidDomDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
const IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// A PLAINTEXTKEYBLOB: header, key length, key bytes.
struct DesKeyBlob {
    BLOBHEADER header;
    DWORD size;
    BYTE key[8];
};

inline DesKeyBlob MarketKey()
{
    DesKeyBlob blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_DES}, 8, {'K', 'E', 'L', 'P', 'M', 'I', 'X', '$'}};
    return blob;
}

// The whole file in a heap block the caller frees with HeapFree; nullptr when unreadable.
inline BYTE* ReadWholeFile(const wchar_t* path, DWORD& size)
{
    size = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER length = {};
    BYTE* data = nullptr;
    if (GetFileSizeEx(file, &length) && length.QuadPart > 0 && length.QuadPart < 64 * 1024 * 1024) {
        data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(length.QuadPart)));
        DWORD got = 0;
        if (data != nullptr && ReadFile(file, data, static_cast<DWORD>(length.QuadPart), &got, nullptr) &&
            got == static_cast<DWORD>(length.QuadPart)) {
            size = got;
        } else if (data != nullptr) {
            HeapFree(GetProcessHeap(), 0, data);
            data = nullptr;
        }
    }
    CloseHandle(file);
    return data;
}

// Decrypts in place (DES-ECB, PKCS #7 padding checked and removed by the final block);
// size becomes the plain text's length.
inline bool Decrypt(BYTE* data, DWORD& size)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return false;
    bool done = false;
    const DesKeyBlob blob = MarketKey();
    HCRYPTKEY key = 0;
    if (CryptImportKey(provider, reinterpret_cast<const BYTE*>(&blob), sizeof blob, 0, 0, &key)) {
        DWORD mode = CRYPT_MODE_ECB;
        done = CryptSetKeyParam(key, KP_MODE, reinterpret_cast<BYTE*>(&mode), 0) &&
               CryptDecrypt(key, 0, TRUE, 0, data, &size);
        CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    return done;
}

// One attribute's text appended to out after separator (none when separator is 0).
inline bool AppendAttribute(IXMLDOMElement* element, const wchar_t* name, wchar_t separator, wchar_t* out,
                            size_t capacity)
{
    BSTR attributeName = SysAllocString(name);
    if (attributeName == nullptr)
        return false;
    VARIANT value;
    VariantInit(&value);
    bool done = element->getAttribute(attributeName, &value) == S_OK && value.vt == VT_BSTR;
    if (done) {
        const wchar_t text[2] = {separator, 0};
        done = (separator == 0 || SUCCEEDED(StringCchCatW(out, capacity, text))) &&
               SUCCEEDED(StringCchCatW(out, capacity, value.bstrVal));
    }
    VariantClear(&value);
    SysFreeString(attributeName);
    return done;
}

// Major.Minor.DataVersion of /Market/Version in a plain XML document, loaded from a byte array.
inline bool VersionOfDocument(const BYTE* plain, DWORD size, wchar_t* out, size_t capacity)
{
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, size);
    if (bytes == nullptr)
        return false;
    void* target = nullptr;
    if (FAILED(SafeArrayAccessData(bytes, &target))) {
        SafeArrayDestroy(bytes);
        return false;
    }
    CopyMemory(target, plain, size);
    SafeArrayUnaccessData(bytes);

    bool done = false;
    IXMLDOMDocument2* document = nullptr;
    if (SUCCEEDED(CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument2,
                                   reinterpret_cast<void**>(&document)))) {
        VARIANT source;
        VariantInit(&source);
        source.vt = VT_ARRAY | VT_UI1;
        source.parray = bytes;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        document->put_async(VARIANT_FALSE);
        BSTR query = SysAllocString(L"/Market/Version");
        IXMLDOMNode* node = nullptr;
        if (query != nullptr && document->load(source, &loaded) == S_OK && loaded == VARIANT_TRUE &&
            document->selectSingleNode(query, &node) == S_OK) {
            IXMLDOMElement* element = nullptr;
            if (SUCCEEDED(node->QueryInterface(kIidXmlDomElement, reinterpret_cast<void**>(&element)))) {
                out[0] = 0;
                done = AppendAttribute(element, L"Major", 0, out, capacity) &&
                       AppendAttribute(element, L"Minor", L'.', out, capacity) &&
                       AppendAttribute(element, L"DataVersion", L'.', out, capacity);
                element->Release();
            }
            node->Release();
        }
        SysFreeString(query);
        document->Release();
    }
    SafeArrayDestroy(bytes);
    return done;
}

// The whole query: read, decrypt, parse, three attributes. COM must be initialised.
inline bool DirectVersion(const wchar_t* path, wchar_t* out, size_t capacity)
{
    DWORD size = 0;
    BYTE* data = ReadWholeFile(path, size);
    if (data == nullptr)
        return false;
    const bool done = Decrypt(data, size) && VersionOfDocument(data, size, out, capacity);
    HeapFree(GetProcessHeap(), 0, data);
    return done;
}

// Milliseconds from a QueryPerformanceCounter start.
inline double MillisecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

} // namespace bench
