/*
 * Reads the catalogue for Setup.exe: it loads the document and its root into driver members, takes
 * the product's identity from the root's attributes, reads single file entries, and builds the
 * query and market code that pick Market elements. ReadProductInformation needs the root that
 * LoadMarketsXml sets; without that root it reads nothing but still logs the fields.
 */
#include "SetupDriver.h"

#include "Catalogue.h"
#include "LogTexts.h"
#include "Xml.h"

bool SetupDriver::LoadMarketsXml()
{
    // A failure is reported by the run (its plan), so that a looker can load quietly.
    return LoadXmlRoot(m_szMarketsXml, m_pMarketsDoc, m_pMarketsRoot);
}

void SetupDriver::ReadProductInformation()
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    if (m_pMarketsRoot && SUCCEEDED(m_pMarketsRoot->get_attributes(attributes.Receive())) && attributes) {
        ReadAttribute(attributes.Get(), L"ProductCode", m_szProductCode);
        ReadAttribute(attributes.Get(), L"ExeName", m_szExeName);
        // An absent or empty ExeName stays empty instead of becoming just .exe.
        if (m_szExeName[0] != L'\0')
            TextAppendCut(m_szExeName, L".exe");
        ReadAttribute(attributes.Get(), L"ProductName", m_szProductName);
        ReadAttribute(attributes.Get(), L"Brand", m_szBrand);
        ReadAttribute(attributes.Get(), L"ProductVersion", m_szProductVersion);
        ReadAttribute(attributes.Get(), L"NextPatchProductVersion", m_szNextPatchProductVersion);
    }
    WriteLogFormat(kLongLine, kLogProductInformation, m_szProductCode, m_szExeName, m_szProductName, m_szBrand,
                   m_szProductVersion, m_szNextPatchProductVersion);
}

void ReadFileEntry(IXMLDOMNode* element, FileEntry& entry)
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    // The flags are cleared first, so unreadable attributes give an entry that is not Complete;
    // each buffer means something only where its flag is set.
    entry.hasName = entry.hasDestPath = entry.hasDest = false;
    if (FAILED(element->get_attributes(attributes.Receive())) || !attributes)
        return;
    entry.hasName = ReadAttribute(attributes.Get(), kEntryNameAttribute, entry.name, _countof(entry.name));
    entry.hasDestPath = ReadAttribute(attributes.Get(), kEntryDestPathAttribute, entry.destPath, _countof(entry.destPath));
    entry.hasDest = ReadAttribute(attributes.Get(), kEntryDestAttribute, entry.dest, _countof(entry.dest));
}

bool IsMarketFileName(const wchar_t* name)
{
    const wchar_t* component = name;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        // A colon counts as a separator only right after a drive letter; "dir.mkt\readme" ends on
        // "readme", which has no dot, so the result is false.
        if (*p == L'\\' || *p == L'/' || (*p == L':' && p == name + 1))
            component = p + 1;
    }
    const wchar_t* extension = wcsrchr(component, L'.');
    return extension != nullptr && EqualsNoCase(extension, L".mkt");
}

bool BuildMarketQuery(const wchar_t* market, wchar_t (&query)[kTextSize])
{
    // For example, "GB" gives Markets/Market[@ID='GB']; a result too long for the buffer makes
    // Fits false.
    return wcschr(market, L'\'') == nullptr &&
           TextBuilder(query).Format(L"%ls[@%ls='%ls']", kMarketsQuery, kMarketIdAttribute, market).Fits();
}

void MarketOfPreference(const wchar_t* preferenceId, wchar_t (&market)[kTextSize])
{
    // The country is the first two characters of the market identifier.
    wchar_t country[3] = {};
    TextCopyCut(country, preferenceId); // cut to two characters
    // For example, "UK01" gives GB and "FR01" gives FR; wcscmp is exact, so "uk" stays uk.
    TextCopy(market, wcscmp(country, L"UK") == 0 ? L"GB" : country);
}
