/*
 * Reads and writes market files through three stages: the whole file is read into a byte
 * SAFEARRAY, decrypted in place with a CryptoAPI DES key imported from a plain-text blob, then
 * loaded into an MSXML 3.0 document that refuses DTDs. From that document it takes three
 * attributes of the first Version element under the root Market. Every stage returns false and
 * fills the caller's MarketFailure, and callers chain the stages with &&, so the first failure
 * stops the run and its text stands. EncryptPlainText is the reverse of the decryption stage,
 * using the same MarketKey. The parse stage needs a COM apartment on the calling thread.
 */
#include "MarketFile.h"

#include "MsXml.h"
#include "SystemError.h"
#include "Text.h"
#include "XmlRead.h"

namespace {

// The market file key: the ASCII bytes of this text, used as they are (no parity
// adjustment). ECB ignores an initialisation vector; the same bytes are set as one.
const char kKeyText[] = "KELPMIX$";
// Eight bytes serve both as the DES key in the import blob and as the initialisation vector, so
// only the first eight characters of kKeyText are copied and never its terminator.
const DWORD kKeyLength = 8;
// Both the cipher text and the padded plain text are whole multiples of this block size.
const DWORD kDesBlock = 8;

// Compares a counted BSTR with a null-terminated text. For example, a value of "Ver" (length 3)
// against "Version" runs the loop without a mismatch, then fails because expected[3] is 's' and
// not the terminator. A null BSTR has length 0 and matches only an empty expected text.
bool Equals(const BStr& value, const wchar_t* expected) noexcept
{
    const UINT length = value.Length();
    const wchar_t* text = value.Text();
    for (UINT i = 0; i < length; ++i) {
        // The check for the end of expected comes first, so the loop never reads past a shorter
        // expected text. An embedded null in the value also fails here.
        if (expected[i] == L'\0' || expected[i] != text[i])
            return false;
    }
    return expected[length] == L'\0';
}

// Element with exactly this name in no namespace. The qualified name is compared too, so a
// prefix that a lenient parser left undeclared does not pass either.
bool IsElementNamed(IXMLDOMNode* node, const wchar_t* name) noexcept
{
    DOMNodeType type = NODE_INVALID;
    // Attributes, text and comments are refused before any name is read.
    if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT)
        return false;
    BStr localName;
    BStr qualifiedName;
    BStr namespaceUri;
    // If any of the three getters fails, the node counts as not matching and is not treated as an
    // error.
    if (FAILED(node->get_baseName(localName.Receive())) || FAILED(node->get_nodeName(qualifiedName.Receive())) ||
        FAILED(node->get_namespaceURI(namespaceUri.Receive())))
        return false;
    // A null namespace BSTR has length 0, so both "no namespace" forms pass.
    return Equals(localName, name) && Equals(qualifiedName, name) && namespaceUri.Length() == 0;
}

bool FindFirstChildElement(IXMLDOMNode* parent, const wchar_t* name, ComRef<IXMLDOMNode>& found) noexcept
{
    bool isFound = false;
    // The lambda answers true for a child that does not match and false once it holds a match.
    // Swap moves the child's reference into found, and isFound records that the swap happened.
    ForEachChildNode(parent, [&](ComRef<IXMLDOMNode>& child) {
        if (!IsElementNamed(child.Get(), name))
            return true;
        found.Swap(child);
        isFound = true;
        return false;
    });
    return isFound;
}

void SetProperty(IXMLDOMDocument2* document, const wchar_t* name, bool on) noexcept
{
    BStr propertyName(name);
    // If the name cannot be allocated, the property is simply not set.
    if (!propertyName)
        return;
    // A VT_BOOL VARIANT owns nothing, so it needs no VariantClear.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    // Older MSXML 3.0 builds do not know every property; the doctype check refuses a DTD
    // whatever this call achieved.
    document->setProperty(propertyName.Get(), value);
}

} // namespace

// Builds "what: reason (line L, position P)." For example, a reason of "Invalid at the top level
// of the document.\r\n" is trimmed to end at "document", so the final period is not doubled.
void DescribeParseError(IXMLDOMDocument2* document, const wchar_t* what, MarketFailure& failure) noexcept
{
    failure.Set(what);
    ComRef<IXMLDOMParseError> parseError;
    if (SUCCEEDED(document->get_parseError(parseError.Receive())) && parseError) {
        BStr reason;
        long line = 0;
        long position = 0;
        // If these calls fail, line stays 0 and no location is appended.
        parseError->get_line(&line);
        parseError->get_linepos(&position);
        if (SUCCEEDED(parseError->get_reason(reason.Receive())) && reason.Length() > 0) {
            UINT length = reason.Length();
            wchar_t* text = reason.Get();
            // The trim writes terminators into the BSTR's own buffer. SysStringLen still reports
            // the old length, but Text() is read only up to the new terminator.
            while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                                  text[length - 1] == L' ' || text[length - 1] == L'.'))
                text[--length] = L'\0';
            failure.Append(L": ");
            failure.Append(reason.Text());
        }
        if (line > 0) {
            wchar_t where[64] = L"";
            // 64 units hold the longest form with two negative 32-bit numbers, which is about 42
            // units.
            TextBuilder(where).Format(L" (line %ld, position %ld)", line, position);
            failure.Append(where);
        }
    }
    failure.Append(L".");
}

void MarketFailure::Set(const wchar_t* first, const wchar_t* second) noexcept
{
    // The result is cut to the 768-unit buffer.
    TextCopyCut(text, first);
    TextAppendCut(text, second);
}

void MarketFailure::Append(const wchar_t* more) noexcept
{
    TextAppendCut(text, more);
}

void MarketFailure::SetError(const wchar_t* first, DWORD code) noexcept
{
    Set(first);
    // One line: the text without its line break, and only one that fits in 512 units.
    const SystemErrorText system(code, 0, 512, true);
    if (system.Get() != nullptr) {
        TextAppendCut(text, system.Get());
        TextAppendCut(text, L" ");
    }
    wchar_t number[32] = L"";
    // Codes up to 0xFFFF are printed as Windows errors in decimal, and larger ones as HRESULTs in
    // hex. For example, 2 gives "(error 2)" and E_OUTOFMEMORY gives "(0x8007000E)". When no system
    // text is found, only the number follows first.
    TextBuilder(number).Format(code <= 0xFFFF ? L"(error %lu)" : L"(0x%08lX)", static_cast<unsigned long>(code));
    TextAppendCut(text, number);
}

MarketKey::~MarketKey()
{
    // The key goes before its provider.
    if (m_key != 0)
        CryptDestroyKey(m_key);
    // A zero handle means the acquire or import failed; Open sets it back to 0 in that case.
    if (m_provider != 0)
        CryptReleaseContext(m_provider, 0);
}

DWORD MarketKey::Open() noexcept
{
    // CRYPT_VERIFYCONTEXT uses no stored key container, and CRYPT_SILENT keeps the provider from
    // showing any interface.
    if (!CryptAcquireContextW(&m_provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        m_provider = 0;
        return GetLastError();
    }

    // PLAINTEXTKEYBLOB requires this layout: the header, then the key length, then the key bytes.
    // The = {} zeroes the header's reserved field.
    struct {
        BLOBHEADER header;
        DWORD keyLength;
        BYTE key[kKeyLength];
    } blob = {};
    blob.header.bType = PLAINTEXTKEYBLOB;
    blob.header.bVersion = CUR_BLOB_VERSION;
    blob.header.aiKeyAlg = CALG_DES;
    blob.keyLength = kKeyLength;
    CopyMemory(blob.key, kKeyText, kKeyLength);
    // With zero flags the imported key cannot be exported. If a later step fails, the key and
    // provider stay set and are freed by the destructor.
    if (!CryptImportKey(m_provider, reinterpret_cast<const BYTE*>(&blob), sizeof(blob), 0, 0, &m_key)) {
        m_key = 0;
        return GetLastError();
    }

    DWORD mode = CRYPT_MODE_ECB;
    DWORD padding = PKCS5_PADDING; // PKCS #5 padding on 8-byte blocks is PKCS #7
    BYTE iv[kKeyLength];
    CopyMemory(iv, kKeyText, kKeyLength);
    if (!CryptSetKeyParam(m_key, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0) ||
        !CryptSetKeyParam(m_key, KP_PADDING, reinterpret_cast<const BYTE*>(&padding), 0) ||
        !CryptSetKeyParam(m_key, KP_IV, iv, 0))
        return GetLastError();
    return ERROR_SUCCESS;
}

bool OpenMarketFile(const wchar_t* path, ScopedHandle& file, MarketFailure& failure) noexcept
{
    // A file that is open for writing elsewhere is not opened at all.
    file.Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // The text ends with ": ", so SetError's system message follows it directly.
    if (!file.Valid()) {
        failure.SetError(L"Failed to open filestream with error: ", GetLastError());
        return false;
    }
    return true;
}

bool ReadFileBytes(HANDLE file, DWORD size, SafeArray& bytes, MarketFailure& failure) noexcept
{
    // If SafeArrayCreateVector fails, bytes holds null, data.Get() is null, and the failure is
    // reported as out of memory.
    bytes.Reset(SafeArrayCreateVector(VT_UI1, 0, size));
    SafeArrayBytes data(bytes.Get());
    if (data.Get() == nullptr) {
        failure.SetError(L"Failed to read the market file: ", static_cast<DWORD>(E_OUTOFMEMORY));
        return false;
    }
    DWORD total = 0;
    // ReadFile may return fewer bytes than asked, so the loop continues from total. A read of zero
    // bytes means the file ended early.
    while (total < size) {
        DWORD read = 0;
        if (!ReadFile(file, data.Get() + total, size - total, &read, nullptr)) {
            failure.SetError(L"Failed to read the market file: ", GetLastError());
            return false;
        }
        if (read == 0) {
            failure.Set(L"Failed to read the market file: it ended before its stated length.");
            return false;
        }
        total += read;
    }
    return true;
}

bool ReadPlainText(HANDLE file, const MarketKey& key, SafeArray& plain, MarketFailure& failure) noexcept
{
    // Pipes and devices report no meaningful size, so only disk files go on.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        failure.Set(L"The market file is not a file on disk.");
        return false;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        failure.SetError(L"Failed to read the market file: ", GetLastError());
        return false;
    }
    // The size is compared as a 64-bit value before the DWORD cast below, so that cast cannot drop
    // high bits.
    if (size.QuadPart > static_cast<LONGLONG>(kMaxMarketFileBytes)) {
        failure.Set(L"The market file is larger than 64 MiB and is not read.");
        return false;
    }
    const DWORD fileBytes = static_cast<DWORD>(size.QuadPart);
    if (fileBytes == 0) {
        failure.Set(L"The market file is empty: it holds no encrypted data.");
        return false;
    }
    // For example, a 20-byte file is refused here without being read.
    if (fileBytes % kDesBlock != 0) {
        failure.Set(L"Length of the data to decrypt is invalid: a market file is a multiple of 8 bytes.");
        return false;
    }

    if (!ReadFileBytes(file, fileBytes, plain, failure))
        return false;
    // Final: the provider checks the PKCS #7 padding of the last block and removes it.
    DWORD plainBytes = fileBytes;
    {
        // The braces release the lock before SafeArrayRedim, which cannot resize an array whose
        // data is still accessed.
        SafeArrayBytes data(plain.Get());
        if (data.Get() == nullptr) {
            failure.SetError(L"Failed to read the market file: ", static_cast<DWORD>(E_UNEXPECTED));
            return false;
        }
        if (!CryptDecrypt(key.Get(), 0, TRUE, 0, data.Get(), &plainBytes)) {
            failure.SetError(L"Failed to decrypt the market file (wrong key, damaged data or bad padding): ",
                             GetLastError());
            return false;
        }
    }
    // A file holding only one block of padding decrypts to zero bytes.
    if (plainBytes == 0) {
        failure.Set(L"The decrypted market file is empty: root element is missing.");
        return false;
    }
    SAFEARRAYBOUND bound = {plainBytes, 0};
    const HRESULT hr = SafeArrayRedim(plain.Get(), &bound);
    if (FAILED(hr)) {
        failure.SetError(L"Failed to read the market file: ", static_cast<DWORD>(hr));
        return false;
    }
    return true;
}

// Because of the limit checked at the start, capacity never goes above kMaxMarketFileBytes.
bool EncryptPlainText(const MarketKey& key, const BYTE* plain, DWORD size, SafeArray& cipher,
                      MarketFailure& failure) noexcept
{
    if (size > kMaxMarketFileBytes - kDesBlock) {
        failure.Set(L"The document is larger than a market file may be (64 MiB).");
        return false;
    }
    // The padding fills the last block, or adds one whole block.
    const DWORD capacity = (size / kDesBlock + 1) * kDesBlock;
    cipher.Reset(SafeArrayCreateVector(VT_UI1, 0, capacity));
    SafeArrayBytes data(cipher.Get());
    if (data.Get() == nullptr) {
        failure.SetError(L"Failed to encrypt the document: ", static_cast<DWORD>(E_OUTOFMEMORY));
        return false;
    }
    CopyMemory(data.Get(), plain, size);
    DWORD length = size;
    // The array's length is passed as the buffer size. Any result other than a full capacity is
    // treated as a failure.
    if (!CryptEncrypt(key.Get(), 0, TRUE, 0, data.Get(), &length, capacity) || length != capacity) {
        failure.SetError(L"Failed to encrypt the document: ", GetLastError());
        return false;
    }
    return true;
}

bool ReadMarketVersionParts(SAFEARRAY* plain, MarketVersionParts& parts, MarketFailure& failure) noexcept
{
    ComRef<IXMLDOMDocument2> document;
    // In-process only: the DOM runs in this process.
    HRESULT hr = CreateDomDocument30(CLSCTX_INPROC_SERVER, document);
    if (FAILED(hr)) {
        failure.SetError(L"Failed to create the XML document: ", static_cast<DWORD>(hr));
        return false;
    }
    // The file comes from a medium: parse only what it holds, fetch nothing.
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    SetProperty(document.Get(), L"ProhibitDTD", true);

    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = plain; // still owned by the caller
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // Loading from a byte array lets the parser pick the encoding from the bytes. Because source
    // never owns the array, it is not cleared.
    hr = document->load(source, &loaded);
    if (FAILED(hr) || loaded != VARIANT_TRUE) {
        DescribeParseError(document.Get(), L"The market file is not a well-formed XML document", failure);
        return false;
    }

    ComRef<IXMLDOMDocumentType> doctype;
    // A failed query counts as a refusal, just like a declaration that is present.
    if (FAILED(document->get_doctype(doctype.Receive())) || doctype) {
        failure.Set(L"The market file has a document type declaration, which is not accepted.");
        return false;
    }
    ComRef<IXMLDOMElement> root;
    // S_FALSE, which means no root element, is refused together with any failure.
    if (document->get_documentElement(root.Receive()) != S_OK || !root || !IsElementNamed(root.Get(), L"Market")) {
        failure.Set(L"The root element of the market file is not Market.");
        return false;
    }
    ComRef<IXMLDOMNode> versionElement;
    // Only the first Version child counts; any later ones are ignored.
    if (!FindFirstChildElement(root.Get(), L"Version", versionElement)) {
        failure.Set(L"The Market element has no Version element.");
        return false;
    }
    ComRef<IXMLDOMNamedNodeMap> attributes;
    if (versionElement->get_attributes(attributes.Receive()) != S_OK || !attributes) {
        failure.Set(L"The Version element has no attributes.");
        return false;
    }
    // When a later attribute is missing, the parts already read stay filled in the caller's
    // struct.
    if (!ReadAttribute(attributes.Get(), L"Major", parts.major)) {
        failure.Set(L"The Version element has no Major attribute.");
        return false;
    }
    if (!ReadAttribute(attributes.Get(), L"Minor", parts.minor)) {
        failure.Set(L"The Version element has no Minor attribute.");
        return false;
    }
    if (!ReadAttribute(attributes.Get(), L"DataVersion", parts.dataVersion)) {
        failure.Set(L"The Version element has no DataVersion attribute.");
        return false;
    }
    return true;
}

BStr JoinMarketVersion(const MarketVersionParts& parts) noexcept
{
    const UINT length = parts.major.Length() + 1 + parts.minor.Length() + 1 + parts.dataVersion.Length();
    // A null source gives an uninitialised buffer of length units plus its terminator. The three
    // copies and two dots below fill every unit. For example, "1", "2" and "30" give length 6 and
    // the text "1.2.30"; empty parts give "..".
    BStr text = BStr::Adopt(SysAllocStringLen(nullptr, length));
    if (!text)
        return text;
    wchar_t* out = text.Get();
    CopyMemory(out, parts.major.Text(), parts.major.Length() * sizeof(wchar_t));
    out += parts.major.Length();
    *out++ = L'.';
    CopyMemory(out, parts.minor.Text(), parts.minor.Length() * sizeof(wchar_t));
    out += parts.minor.Length();
    *out++ = L'.';
    CopyMemory(out, parts.dataVersion.Text(), parts.dataVersion.Length() * sizeof(wchar_t));
    return text;
}

bool OpenMarketKey(MarketKey& key, MarketFailure& failure) noexcept
{
    const DWORD error = key.Open();
    if (error != ERROR_SUCCESS)
        failure.SetError(L"The market key could not be set up: ", error);
    return error == ERROR_SUCCESS;
}

bool DecryptMarketFile(const wchar_t* path, SafeArray& plain, MarketFailure& failure) noexcept
{
    MarketKey key;
    ScopedHandle file;
    // The file is opened before the key is set up, so a missing file is reported without calling
    // CryptoAPI. The key and handle are released on return, while plain keeps the bytes.
    return OpenMarketFile(path, file, failure) && OpenMarketKey(key, failure) &&
           ReadPlainText(file.Get(), key, plain, failure);
}

bool ReadMarketFileVersion(const wchar_t* path, MarketVersionParts& parts, MarketFailure& failure) noexcept
{
    SafeArray plain;
    // The decrypted array is destroyed on return; parts keeps its own BSTRs.
    return DecryptMarketFile(path, plain, failure) && ReadMarketVersionParts(plain.Get(), parts, failure);
}
