/*
 * Loads VerBridge.dll from BinDir and looks up GetVersion, keeping the module until the Bridge is
 * destroyed. CallerBuffer fills its 1024 units and guard with a pattern computed from each
 * position. After a call it compares the buffer against that pattern to tell which units were
 * written. Fill or FillZero sets m_zero, which Pattern reads for the first 1024 units. The market
 * helpers build fixture paths under the test data folder and report whether the fixtures exist.
 */
#include "BridgeTestSupport.h"

namespace bridgetest {

Bridge::Bridge()
{
    m_module = LoadLibraryW((BinDir() + L"VerBridge.dll").c_str());
    // A failed load leaves m_function null, so the object tests false and no call is attempted
    // through it.
    if (m_module != nullptr)
        m_function = reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "GetVersion")));
}

Bridge::~Bridge()
{
    // Copying is deleted, so each successful load is freed exactly once.
    if (m_module != nullptr)
        FreeLibrary(m_module);
}

// Index 1 gives L'B' and index 27 gives L'B' + 0x3000, so equal letters in neighbouring blocks of
// 26 still differ.
wchar_t CallerBuffer::Pattern(size_t index) const
{
    // Guard units get one fixed value even after FillZero, so writes past unit 1023 are caught in
    // both modes.
    if (index >= kChars)
        return static_cast<wchar_t>(0xFDFD);
    if (m_zero)
        return L'\0';
    // Letters and a few other units, never NUL and never a full stop.
    return static_cast<wchar_t>(L'A' + index % 26 + (index / 26 % 2) * 0x3000);
}

void CallerBuffer::Fill()
{
    m_zero = false;
    for (size_t i = 0; i < m_data.size(); ++i)
        m_data[i] = Pattern(i);
}

void CallerBuffer::FillZero()
{
    m_zero = true;
    for (size_t i = 0; i < m_data.size(); ++i)
        m_data[i] = Pattern(i);
}

bool CallerBuffer::Untouched() const
{
    for (size_t i = 0; i < kChars; ++i) {
        if (m_data[i] != Pattern(i))
            return false;
    }
    return true;
}

bool CallerBuffer::GuardIntact() const
{
    for (size_t i = kChars; i < m_data.size(); ++i) {
        if (m_data[i] != Pattern(i))
            return false;
    }
    return true;
}

::testing::AssertionResult CallerBuffer::Holds(const std::wstring& text) const
{
    if (text.size() >= kChars)
        return ::testing::AssertionFailure() << "expected text does not fit the buffer";
    // For "2.10.3", units 0 to 5 must hold the text and unit 6 the NUL; units 7 to 1023 are then
    // checked against the pattern.
    if (std::wstring(m_data.data(), text.size()) != text || m_data[text.size()] != L'\0')
        return ::testing::AssertionFailure() << "buffer holds \"" << Narrow(Text()) << "\", expected \""
                                             << Narrow(text) << "\"";
    for (size_t i = text.size() + 1; i < kChars; ++i) {
        if (m_data[i] != Pattern(i))
            return ::testing::AssertionFailure() << "unit " << i << " after the terminator was written";
    }
    if (!GuardIntact())
        return ::testing::AssertionFailure() << "written past the 1024 units";
    return ::testing::AssertionSuccess();
}

std::wstring CallerBuffer::Text() const
{
    size_t length = 0;
    // Bounded at kChars, so a buffer without a NUL yields all 1024 units and never reads into the
    // guard.
    while (length < kChars && m_data[length] != L'\0')
        ++length;
    return std::wstring(m_data.data(), length);
}

std::wstring MarketFolder()
{
    const std::wstring data = testsupport::TestDataDir();
    // Stays empty rather than becoming a bare relative "market\\" when no data folder is set.
    return data.empty() ? std::wstring() : data + L"market\\";
}

std::wstring MarketFile(const wchar_t* name)
{
    return MarketFolder() + name + L".mkt";
}

bool MarketFixturesBuilt()
{
#ifdef VERBRIDGE_NO_MARKET_FIXTURES
    return false;
#else
    // The folder check comes first, so an unset folder never probes a relative path;
    // version_2_10_3 serves as the marker file.
    return !MarketFolder().empty() &&
           GetFileAttributesW(MarketFile(L"version_2_10_3").c_str()) != INVALID_FILE_ATTRIBUTES;
#endif
}

} // namespace bridgetest
