// Market files: XML documents encrypted with DES in ECB mode, PKCS #7 padding, under the
// market key. Reading one: open, decrypt, parse, take the version of its first Version
// element below the root Market. Each step says why it failed in a MarketFailure.
#pragma once

#include "Com.h"
#include "Handles.h"
#include "MsXml.h"

#include <wincrypt.h>

// A market file is a few kilobytes; anything beyond this is not one, and reading it whole
// (it is parsed whole anyway) would only cost memory.
const DWORD kMaxMarketFileBytes = 64UL * 1024 * 1024;

// Why a step failed, in one line; long platform texts are cut, never overrun.
struct MarketFailure {
    wchar_t text[768];

    MarketFailure() noexcept { text[0] = L'\0'; }
    void Set(const wchar_t* first, const wchar_t* second = nullptr) noexcept;
    void Append(const wchar_t* more) noexcept;
    // first, then the system's text for a Windows error or HRESULT and its number.
    void SetError(const wchar_t* first, DWORD code) noexcept;
};

// The market key in a CryptoAPI provider, set up for DES-ECB with PKCS #7 padding.
class MarketKey {
public:
    MarketKey() noexcept : m_provider(0), m_key(0) {}
    ~MarketKey();
    MarketKey(const MarketKey&) = delete;
    MarketKey& operator=(const MarketKey&) = delete;

    // 0, or the Windows error of the step that failed.
    DWORD Open() noexcept;
    HCRYPTKEY Get() const noexcept { return m_key; }

private:
    HCRYPTPROV m_provider;
    HCRYPTKEY m_key;
};

// Sets the key up, saying why it could not be.
bool OpenMarketKey(MarketKey& key, MarketFailure& failure) noexcept;

// Opens a market file for reading; others may read it meanwhile but not change it.
bool OpenMarketFile(const wchar_t* path, ScopedHandle& file, MarketFailure& failure) noexcept;

// Reads size bytes from the file's current position into a new byte array.
bool ReadFileBytes(HANDLE file, DWORD size, SafeArray& bytes, MarketFailure& failure) noexcept;

// Reads the whole file and decrypts it; plain receives the document's bytes, padding removed.
bool ReadPlainText(HANDLE file, const MarketKey& key, SafeArray& plain, MarketFailure& failure) noexcept;

// Encrypts a document's bytes (at most kMaxMarketFileBytes less one block) into whole blocks,
// padding included: a market file's bytes.
bool EncryptPlainText(const MarketKey& key, const BYTE* plain, DWORD size, SafeArray& cipher,
                      MarketFailure& failure) noexcept;

// The version attributes of a market document, as they stand.
struct MarketVersionParts {
    BStr major;
    BStr minor;
    BStr dataVersion;
};

// Parses the document (bytes as in the file; the encoding follows the XML rules) and reads the
// Major, Minor and DataVersion attributes of the first Version element below the root Market,
// both in no namespace. A document type declaration is refused; nothing external is fetched.
// Needs a COM apartment.
bool ReadMarketVersionParts(SAFEARRAY* plain, MarketVersionParts& parts, MarketFailure& failure) noexcept;

// Opens, decrypts and reads a whole market file in one: plain receives the document's bytes.
bool DecryptMarketFile(const wchar_t* path, SafeArray& plain, MarketFailure& failure) noexcept;

// The whole reading of one market file: open, decrypt, parse and take the version parts, or say
// why not. Needs a COM apartment.
bool ReadMarketFileVersion(const wchar_t* path, MarketVersionParts& parts, MarketFailure& failure) noexcept;

// Why a document did not load: what, then the parser's reason where it gives one and where it
// stopped (line and position).
void DescribeParseError(IXMLDOMDocument2* document, const wchar_t* what, MarketFailure& failure) noexcept;

// "Major.Minor.DataVersion"; null when memory ran out.
BStr JoinMarketVersion(const MarketVersionParts& parts) noexcept;
