#include "SetupDriver.h"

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
        if (m_szExeName[0] != L'\0')
            TextAppendCut(m_szExeName, L".exe");
        ReadAttribute(attributes.Get(), L"ProductName", m_szProductName);
        ReadAttribute(attributes.Get(), L"Brand", m_szBrand);
        ReadAttribute(attributes.Get(), L"ProductVersion", m_szProductVersion);
        ReadAttribute(attributes.Get(), L"NextPatchProductVersion", m_szNextPatchProductVersion);
    }
    WriteLogFormat(kLongLine, kLogProductInformation, m_szProductCode, m_szExeName, m_szProductName, m_szBrand, m_szProductVersion,
                   m_szNextPatchProductVersion);
}
