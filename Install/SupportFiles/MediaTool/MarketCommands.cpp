// version, decrypt and encrypt: market files for data authors, read and made as Setup.exe and
// VerBridge.dll read them.
#include "Commands.h"

#include "Files.h"
#include "MarketFile.h"
#include "SetupDriver.h"

namespace {

// The same file, whatever the spelling of its path or the link that names it.
bool IsSameFile(const wchar_t* first, const wchar_t* second)
{
    wchar_t firstFull[kTextSize] = {};
    wchar_t secondFull[kTextSize] = {};
    const DWORD firstLength = GetFullPathNameW(first, kTextSize, firstFull, nullptr);
    const DWORD secondLength = GetFullPathNameW(second, kTextSize, secondFull, nullptr);
    if (firstLength != 0 && firstLength < kTextSize && secondLength != 0 && secondLength < kTextSize &&
        EqualsNoCase(firstFull, secondFull))
        return true;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ScopedHandle a(CreateFileW(first, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, 0, nullptr));
    ScopedHandle b(CreateFileW(second, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION infoA = {};
    BY_HANDLE_FILE_INFORMATION infoB = {};
    return a.Valid() && b.Valid() && GetFileInformationByHandle(a.Get(), &infoA) &&
           GetFileInformationByHandle(b.Get(), &infoB) && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// Why a market file holds no version, as the shared reader finds it.
void ExplainNoVersion(const wchar_t* path, MarketFailure& failure)
{
    MarketVersionParts parts;
    if (ReadMarketFileVersion(path, parts, failure))
        failure.Set(L"VerBridge.dll beside MediaTool.exe gave none (is it there?).");
}

// A plain document of at most a market file's size, read whole.
bool ReadDocument(const wchar_t* path, SafeArray& bytes, DWORD& size, MarketFailure& failure)
{
    ScopedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER length = {};
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &length)) {
        failure.SetError(L"Cannot read it: ", GetLastError());
        return false;
    }
    // The encryption says so when the padding would take it past a market file's size.
    if (length.QuadPart == 0 || length.QuadPart > static_cast<LONGLONG>(kMaxMarketFileBytes)) {
        failure.Set(length.QuadPart == 0 ? L"It is empty." : L"It is larger than a market file may be (64 MiB).");
        return false;
    }
    size = static_cast<DWORD>(length.QuadPart);
    return ReadFileBytes(file.Get(), size, bytes, failure);
}

// The input and output of decrypt and encrypt; false, said on standard error, when they are not
// two, or name the same file.
bool InputAndOutput(Output& out, int argc, wchar_t** argv, const wchar_t* usage, const wchar_t*& input,
                    const wchar_t*& output)
{
    if (argc != 2) {
        out.Error(L"%ls", usage);
        return false;
    }
    input = argv[0];
    output = argv[1];
    if (IsSameFile(input, output)) {
        out.Error(L"%ls: the output would overwrite the input; nothing is written.", output);
        return false;
    }
    return true;
}

// Writes all of a byte array over path, as Setup.exe replaces an installed file. The folder the
// user named is trusted as it is.
bool WriteResult(Output& out, const wchar_t* path, SAFEARRAY* bytes)
{
    LONG upper = -1;
    SafeArrayBytes data(bytes);
    DWORD error = ERROR_OUTOFMEMORY;
    if (data.Get() != nullptr && SUCCEEDED(SafeArrayGetUBound(bytes, 1, &upper))) {
        FileReplacement file;
        file.HoldOwnFolder(path);
        error = file.Replace(ReplacementSource::Bytes(data.Get(), static_cast<size_t>(upper + 1)));
    }
    if (error == ERROR_SUCCESS)
        return true;
    MarketFailure failure;
    failure.SetError(L"", error);
    out.Error(L"%ls: not written: %ls", path, failure.text);
    return false;
}

} // namespace

int VersionCommand(Output& out, int argc, wchar_t** argv)
{
    if (argc < 1) {
        out.Error(L"MediaTool version: name at least one market file (MediaTool version --help).");
        return kToolUsage;
    }
    int result = kToolSuccess;
    for (int i = 0; i < argc; ++i) {
        SetupDriver reader; // reads through VerBridge.dll exactly as Setup.exe does
        const MarketVersionText version = reader.GetMarketVersion(argv[i]);
        if (version.text[0] != L'\0') {
            out.Format(L"%ls: %ls", argv[i], version.text);
            continue;
        }
        MarketFailure why;
        ExplainNoVersion(argv[i], why);
        out.Format(L"%ls: no version: %ls", argv[i], why.text);
        result = kToolFailed;
    }
    return result;
}

int DecryptCommand(Output& out, int argc, wchar_t** argv)
{
    const wchar_t* input = nullptr;
    const wchar_t* output = nullptr;
    if (!InputAndOutput(out, argc, argv,
                        L"MediaTool decrypt: give the market file and the XML file to write (MediaTool decrypt --help).",
                        input, output))
        return kToolUsage;
    SafeArray plain;
    MarketFailure failure;
    if (!DecryptMarketFile(input, plain, failure)) {
        out.Error(L"%ls: not decrypted: %ls", input, failure.text);
        return kToolFailed;
    }
    if (!WriteResult(out, output, plain.Get()))
        return kToolFailed;
    out.Format(L"%ls: decrypted into %ls", input, output);
    return kToolSuccess;
}

int EncryptCommand(Output& out, int argc, wchar_t** argv)
{
    const wchar_t* input = nullptr;
    const wchar_t* output = nullptr;
    if (!InputAndOutput(out, argc, argv,
                        L"MediaTool encrypt: give the XML file and the market file to write (MediaTool encrypt --help).",
                        input, output))
        return kToolUsage;
    SafeArray plain;
    DWORD size = 0;
    MarketFailure failure;
    MarketVersionParts parts;
    // Only a document that VerBridge.dll reads becomes a market file.
    if (!ReadDocument(input, plain, size, failure) || !ReadMarketVersionParts(plain.Get(), parts, failure)) {
        out.Error(L"%ls: not encrypted: %ls", input, failure.text);
        return kToolFailed;
    }
    MarketKey key;
    SafeArray cipher;
    bool encrypted = false;
    if (OpenMarketKey(key, failure)) {
        SafeArrayBytes data(plain.Get());
        encrypted = data.Get() != nullptr && EncryptPlainText(key, data.Get(), size, cipher, failure);
    }
    if (!encrypted) {
        out.Error(L"%ls: not encrypted: %ls", input, failure.text);
        return kToolFailed;
    }
    if (!WriteResult(out, output, cipher.Get()))
        return kToolFailed;
    const BStr version = JoinMarketVersion(parts);
    out.Format(L"%ls: encrypted into %ls, version %ls", input, output, version.Text());
    return kToolSuccess;
}
