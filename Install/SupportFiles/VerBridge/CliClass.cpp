#include "CliClass.h"

#include "MarketFile.h"
#include "Trace.h"

namespace VerBridge {

namespace {

// The version text, traced attribute by attribute.
bool ReadVersion(SAFEARRAY* plain, BStr& version, MarketFailure& failure) noexcept
{
    MarketVersionParts parts;
    if (!ReadMarketVersionParts(plain, parts, failure))
        return false;
    BStr text = JoinMarketVersion(parts);
    if (!text) {
        failure.SetError(L"Failed to build the version text: ", static_cast<DWORD>(E_OUTOFMEMORY));
        return false;
    }
    version = static_cast<BStr&&>(text);
    WriteTraceLine(L"Major=", parts.major.Text());
    WriteTraceLine(L"Minor=", parts.minor.Text());
    WriteTraceLine(L"DataVersion=", parts.dataVersion.Text());
    return true;
}

} // namespace

BStr CliClass::GetVersion(const wchar_t* filename) noexcept
{
    BStr result;
    {
        MarketKey key;
        ScopedHandle file;
        SafeArray plain;
        MarketFailure failure;
        bool succeeded = false;
        if (OpenMarketFile(filename, file, failure)) {
            WriteTraceLine(L"Decrypted ", filename, L" file opened successfully");
            WriteTraceLine(L"Instantiate DESCryptoServiceProvider & CryptoStream, decrypting ", filename, L"...");
            const DWORD keyError = key.Open();
            if (keyError != ERROR_SUCCESS) {
                failure.SetError(L"Failed to create DES Symmetric CryptoStream with error: ", keyError);
                file.Reset();
            } else if (ReadPlainText(file.Get(), key, plain, failure)) {
                succeeded = ReadVersion(plain.Get(), result, failure);
            }
        }
        if (!succeeded)
            WriteTraceLine(failure.text);
        WriteTraceLine(L"Closing the decrypter stream...");
    }
    return result;
}

} // namespace VerBridge
