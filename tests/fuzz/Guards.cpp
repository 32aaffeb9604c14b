/*
 * Checks that a setup operation under fuzzing changes only what it is allowed to, and measures
 * heap use and DOM documents around it. GuardedDriver wraps a SetupDriver between byte canaries.
 * Allow marks the bytes the operation may change. Arm then seeds or patterns the text members and
 * snapshots the whole driver. Check reports the first fault it finds as text, or an empty string
 * when there is none. GuardedText does the same for a single text buffer between unit canaries,
 * and DocumentWatch stands in as the factory for the DOM document class so that Sweep can report
 * documents still referenced after the operation.
 */
#include "Guards.h"

#include <cwchar>

namespace {

struct TextField {
    const char* name;
    TextMember member;
};

// Index f in this table is the field number passed to Pattern, so each member gets its own pattern
// phase; Arm, Check and MemberAt all walk these same entries.
const TextField kTextFields[] = {
    {"m_szModuleDir", &SetupDriver::m_szModuleDir},
    {"m_szSrcDir", &SetupDriver::m_szSrcDir},
    {"m_szPatchDir", &SetupDriver::m_szPatchDir},
    {"m_szProductCode", &SetupDriver::m_szProductCode},
    {"m_szExeName", &SetupDriver::m_szExeName},
    {"m_szProductName", &SetupDriver::m_szProductName},
    {"m_szBrand", &SetupDriver::m_szBrand},
    {"m_szProductVersion", &SetupDriver::m_szProductVersion},
    {"m_szNextPatchProductVersion", &SetupDriver::m_szNextPatchProductVersion},
    {"m_szMarketsXml", &SetupDriver::m_szMarketsXml},
    {"m_szInstallLocation", &SetupDriver::m_szInstallLocation},
    {"m_szCountry", &SetupDriver::m_szCountry},
    {"m_szOstrivelDbPath", &SetupDriver::m_szOstrivelDbPath},
    {"m_szCommonAppData", &SetupDriver::m_szCommonAppData},
    {"m_szPackageCode", &SetupDriver::m_szPackageCode},
    {"m_szPatchFile", &SetupDriver::m_szPatchFile},
    {"m_szArgs", &SetupDriver::m_szArgs},
};

// Never NUL; block elements, outside Latin-1, so that a patterned text read by
// mistake is plain in the log as '?'.
wchar_t Pattern(size_t field, size_t index)
{
    // The field shifts the cycle by five units, so field 1 at index 2 gives 0x2580 + 7 = 0x2587.
    return static_cast<wchar_t>(0x2580 + (field * 5 + index) % 32);
}

unsigned char CanaryByte(size_t index)
{
    // Only the low byte is kept, so index 1 gives 0xA5 ^ 0x1D = 0xB8. The back canary uses indices
    // starting at kCanaryBytes, so the two canaries never hold the same sequence.
    return static_cast<unsigned char>(0xA5 ^ (index * 29));
}

wchar_t CanaryUnit(size_t index)
{
    // The back canary uses i + 1, so it is the front sequence shifted by one: unit 0 holds 0xFD00
    // in front and 0xFD01 behind.
    return static_cast<wchar_t>(0xFD00 + index % 0xF0);
}

// Byte distance of a member from the start of the driver; the member must lie inside that driver,
// or the result means nothing.
size_t OffsetIn(const SetupDriver& driver, const void* member)
{
    return static_cast<size_t>(static_cast<const unsigned char*>(member) -
                               reinterpret_cast<const unsigned char*>(&driver));
}

// The member that holds a byte of the driver, for a fault report.
std::string MemberAt(const SetupDriver& driver, size_t offset)
{
    for (const TextField& field : kTextFields) {
        // The text member decays to its first unit, so begin is the array's first byte, and the
        // bound below uses the whole array size.
        const size_t begin = OffsetIn(driver, driver.*field.member);
        if (offset >= begin && offset < begin + sizeof(driver.*field.member))
            return std::string(field.name) + " unit " + std::to_string((offset - begin) / sizeof(wchar_t));
    }
    const struct {
        const char* name;
        const void* member;
        size_t size;
    } others[] = {
        {"m_ofsLog", &driver.m_ofsLog, sizeof(driver.m_ofsLog)},
        {"m_pMarketsDoc", &driver.m_pMarketsDoc, sizeof(driver.m_pMarketsDoc)},
        {"m_pMarketsRoot", &driver.m_pMarketsRoot, sizeof(driver.m_pMarketsRoot)},
        {"m_msi", &driver.m_msi, sizeof(driver.m_msi)},
    };
    for (const auto& other : others) {
        const size_t begin = OffsetIn(driver, other.member);
        if (offset >= begin && offset < begin + other.size)
            return other.name;
    }
    // Any byte outside the texts and the four members above falls through to this label.
    return "byte " + std::to_string(offset) + " (the flags)";
}

} // namespace

GuardedDriver::GuardedDriver()
{
    for (size_t i = 0; i < kCanaryBytes; ++i) {
        m_front[i] = CanaryByte(i);
        m_back[i] = CanaryByte(i + kCanaryBytes);
    }
    // Until Allow is called no byte is writable, so any change to the driver is a fault.
    m_writable.assign(sizeof(SetupDriver), 0);
}

void GuardedDriver::Allow(const Writes& writes)
{
    m_writes = writes;
    // Earlier permissions are cleared first, so each call replaces the mask rather than adding to
    // it.
    m_writable.assign(sizeof(SetupDriver), 0);
    const auto allow = [this](const void* member, size_t size) {
        const size_t begin = OffsetIn(m_driver, member);
        for (size_t i = 0; i < size; ++i)
            m_writable[begin + i] = 1;
    };
    // Each whole array is allowed, including units past the terminator.
    for (TextMember text : writes.texts)
        allow(m_driver.*text, sizeof(m_driver.*text));
    for (FlagMember flag : writes.flags)
        allow(&(m_driver.*flag), sizeof(bool));
    // With catalogue set, the operation may replace both DOM pointers.
    if (writes.catalogue) {
        allow(&m_driver.m_pMarketsDoc, sizeof(m_driver.m_pMarketsDoc));
        allow(&m_driver.m_pMarketsRoot, sizeof(m_driver.m_pMarketsRoot));
    }
}

// Relies on m_writes from Allow, so Allow must come first; the snapshot taken at the end is what
// Check compares against after the operation.
void GuardedDriver::Arm(const std::vector<Setting>& reads)
{
    for (size_t f = 0; f < sizeof(kTextFields) / sizeof(kTextFields[0]); ++f) {
        wchar_t* text = m_driver.*kTextFields[f].member;
        size_t used = 0;
        bool written = false;
        // A text the operation may write starts empty, so any length it leaves came from the
        // operation.
        for (TextMember member : m_writes.texts)
            written = written || member == kTextFields[f].member;
        const Setting* read = nullptr;
        for (const Setting& setting : reads)
            read = setting.field == kTextFields[f].member ? &setting : read;
        if (written) {
            text[0] = L'\0';
            used = 1;
        } else if (read != nullptr) {
            // Values are cut to kTextSize - 1 units to leave room for the terminator. A 5-unit
            // value fills units 0 to 4, puts NUL in unit 5 and patterns from unit 6.
            used = read->value.size() < kTextSize ? read->value.size() : kTextSize - 1;
            wmemcpy(text, read->value.data(), used);
            text[used++] = L'\0';
        }
        for (size_t i = used; i < kTextSize; ++i)
            text[i] = Pattern(f, i);
        // A field neither written nor read keeps a NUL in its last unit, so it is still a
        // terminated string while the pattern fills the rest.
        if (!written && read == nullptr)
            text[kTextSize - 1] = L'\0';
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&m_driver);
    m_snapshot.assign(bytes, bytes + sizeof(SetupDriver));
}

// Checks run in order: canaries, then termination, then unwritable bytes, then flag values. Only
// the first fault is returned.
std::string GuardedDriver::Check() const
{
    for (size_t i = 0; i < kCanaryBytes; ++i) {
        if (m_front[i] != CanaryByte(i))
            return "the canary before the driver was overwritten at byte " + std::to_string(i);
        if (m_back[i] != CanaryByte(i + kCanaryBytes))
            return "the canary after the driver was overwritten at byte " + std::to_string(i);
    }
    for (const TextField& field : kTextFields) {
        // This check also covers written texts, whose bytes Allow exempted from the snapshot
        // comparison.
        if (wmemchr(m_driver.*field.member, L'\0', kTextSize) == nullptr)
            return std::string(field.name) + " is not terminated within its 1024 units";
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&m_driver);
    for (size_t i = 0; i < sizeof(SetupDriver); ++i) {
        if (m_writable[i] == 0 && bytes[i] != m_snapshot[i])
            return "the operation wrote where it may not: " + MemberAt(m_driver, i);
    }
    for (FlagMember flag : m_writes.flags) {
        // A bool is expected to hold only 0 or 1. The raw byte is read, so any other value written
        // to the flag is caught here.
        const unsigned char value = *reinterpret_cast<const unsigned char*>(&(m_driver.*flag));
        if (value > 1)
            return "a flag holds " + std::to_string(value) + ", neither true nor false";
    }
    return std::string();
}

void GuardedText::Arm()
{
    // The canary sides are 256 units each, while the check message only names the count of text
    // units.
    for (size_t i = 0; i < 256; ++i) {
        front[i] = CanaryUnit(i);
        back[i] = CanaryUnit(i + 1);
    }
    // The pattern fills every unit with no NUL, so Check reports a missing terminator unless the
    // operation wrote one.
    for (size_t i = 0; i < kTextSize; ++i)
        text[i] = Pattern(0, i);
}

std::string GuardedText::Check() const
{
    for (size_t i = 0; i < 256; ++i) {
        if (front[i] != CanaryUnit(i))
            return "written before the buffer, at unit " + std::to_string(i);
        if (back[i] != CanaryUnit(i + 1))
            return "written past the buffer's 1024 units, at unit " + std::to_string(i);
    }
    if (wmemchr(text, L'\0', kTextSize) == nullptr)
        return "the buffer is not terminated within its 1024 units";
    return std::string();
}

size_t HeapBytesInUse()
{
    HANDLE heaps[256];
    // GetProcessHeaps returns the total heap count, which can exceed the array, so the loop below
    // is capped at 256 and skips any further heaps.
    const DWORD count = GetProcessHeaps(256, heaps);
    size_t bytes = 0;
    for (DWORD h = 0; h < count && h < 256; ++h) {
        // A heap that cannot be locked is skipped, so the total can undercount.
        if (!HeapLock(heaps[h]))
            continue;
        // A zeroed entry makes HeapWalk start from the first block of the heap.
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[h], &entry)) {
            // Only allocated blocks are counted, by their data size and not counting headers.
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
                bytes += entry.cbData;
        }
        HeapUnlock(heaps[h]);
    }
    return bytes;
}

namespace {

// MSXML 3.0's DOMDocument, the class both Setup and VerBridge create.
const CLSID kClsidDomDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

} // namespace

// The reference count starts at 1 and never frees the object, as AddRef and Release below show.
DocumentWatch::DocumentWatch() : m_real(nullptr), m_cookie(0), m_created(0), m_references(1) {}

DocumentWatch::~DocumentWatch()
{
    Stop();
}

bool DocumentWatch::Start()
{
    // The real factory is taken before this object is registered, so it still points at the real
    // class and not at this wrapper.
    if (FAILED(CoGetClassObject(kClsidDomDocument30, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&m_real))) ||
        m_real == nullptr)
        return false;
    // After registration, in-process creations of the class go through CreateInstance below. If
    // registration fails, the real factory is released and the watch stays inactive.
    if (FAILED(CoRegisterClassObject(kClsidDomDocument30, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &m_cookie))) {
        m_real->Release();
        m_real = nullptr;
        return false;
    }
    return true;
}

void DocumentWatch::Stop()
{
    // Revoking first stops new creations before the held documents are released. Because every
    // field is reset, a second call does nothing.
    if (m_cookie != 0) {
        CoRevokeClassObject(m_cookie);
        m_cookie = 0;
    }
    for (IUnknown* held : m_held)
        held->Release();
    m_held.clear();
    if (m_real != nullptr) {
        m_real->Release();
        m_real = nullptr;
    }
}

ULONG DocumentWatch::References(IUnknown* object)
{
    // Returns the count that Release reports, leaving the object's count as it was.
    object->AddRef();
    return object->Release();
}

std::string DocumentWatch::Sweep(IUnknown* kept)
{
    IUnknown* keptIdentity = nullptr;
    // COM identity pointers are stable, so the identity can be released at once and still compared
    // with the entries in m_held.
    if (kept != nullptr && SUCCEEDED(kept->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&keptIdentity))))
        keptIdentity->Release(); // only compared, never used
    std::string fault;
    std::vector<IUnknown*> stillKept;
    for (IUnknown* held : m_held) {
        if (held == keptIdentity) {
            stillKept.push_back(held);
            continue;
        }
        // Each held entry is this watch's own reference, so any count left after releasing it
        // belongs to someone else.
        const ULONG left = held->Release();
        if (left != 0)
            fault += (fault.empty() ? "" : "; ") + std::string("a DOM document is still referenced ") +
                     std::to_string(left) + " time(s) after the operation";
    }
    // Kept documents stay held until a later Sweep or Stop releases them.
    m_held.swap(stillKept);
    return fault;
}

HRESULT STDMETHODCALLTYPE DocumentWatch::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // Only IUnknown and IClassFactory are answered, and both return the same pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The watch lives as long as the run; COM's references only count.
ULONG STDMETHODCALLTYPE DocumentWatch::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG STDMETHODCALLTYPE DocumentWatch::Release()
{
    return static_cast<ULONG>(InterlockedDecrement(&m_references));
}

HRESULT STDMETHODCALLTYPE DocumentWatch::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (m_real == nullptr)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The outer object and the interface request pass through unchanged, so callers get the real
    // document.
    const HRESULT hr = m_real->CreateInstance(outer, riid, object);
    if (SUCCEEDED(hr) && object != nullptr && *object != nullptr) {
        IUnknown* identity = nullptr;
        // The identity reference taken here is the one Sweep or Stop later releases.
        if (SUCCEEDED(static_cast<IUnknown*>(*object)->QueryInterface(IID_IUnknown,
                                                                        reinterpret_cast<void**>(&identity))))
            m_held.push_back(identity);
        // The count rises on every successful creation, even when the identity could not be
        // recorded.
        ++m_created;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE DocumentWatch::LockServer(BOOL lock)
{
    // Without a real factory there is no server to lock, so success is reported.
    return m_real != nullptr ? m_real->LockServer(lock) : S_OK;
}
