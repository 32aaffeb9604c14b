#include "SetupDriver.h"

#include "Xml.h"

namespace {

const wchar_t kLoadFailed[] = L"Could not load the markets xml file.";

} // namespace

bool SetupDriver::LoadMarketsXml()
{
    const bool loaded = SUCCEEDED(CreateXmlDocument(m_pMarketsDoc)) &&
                        LoadXmlFile(m_pMarketsDoc.Get(), m_szMarketsXml) &&
                        m_pMarketsDoc->get_documentElement(m_pMarketsRoot.Receive()) == S_OK && m_pMarketsRoot;
    if (!loaded) {
        if (m_bSilent)
            WriteLog(kLoadFailed);
        else
            MessageBoxW(nullptr, kLoadFailed, L"Setup", MB_OK | MB_ICONERROR);
    }
    return loaded;
}

void SetupDriver::ReadProductInformation()
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    if (m_pMarketsRoot && SUCCEEDED(m_pMarketsRoot->get_attributes(attributes.Receive())) &&
        attributes) {
        ReadAttribute(attributes.Get(), L"ProductCode", m_szProductCode);
        ReadAttribute(attributes.Get(), L"ExeName", m_szExeName);
        if (m_szExeName[0] != L'\0')
            TextAppend(m_szExeName, L".exe");
        ReadAttribute(attributes.Get(), L"ProductName", m_szProductName);
        ReadAttribute(attributes.Get(), L"Brand", m_szBrand);
        ReadAttribute(attributes.Get(), L"ProductVersion", m_szProductVersion);
        ReadAttribute(attributes.Get(), L"NextPatchProductVersion", m_szNextPatchProductVersion);
    }
    WriteLogFormat(L"Product Information:\r\n\tProductCode: %ls\r\n\tExeName: %ls\r\n\tProductName: "
                   L"%ls\r\n\tBrand: %ls\r\n\tProductVer: %ls\r\n\tNextPatch Ver: %ls",
                   m_szProductCode, m_szExeName, m_szProductName, m_szBrand, m_szProductVersion,
                   m_szNextPatchProductVersion);
}
