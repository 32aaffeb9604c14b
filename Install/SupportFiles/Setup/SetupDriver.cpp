/*
 * Sets up and tears down the driver's shared run state. Every flag starts false except
 * m_bInstallPrereqs, which starts true. Every text field that ClearTexts lists starts empty.
 * m_replacementSeams starts null, so installed files are replaced the system's own way.
 */
#include "SetupDriver.h"

SetupDriver::SetupDriver()
    : m_bSilent(false),
      m_bUninstall(false),
      m_bPatchFolder(false),
      m_bWebUpdate(false),
      m_bPatchFound(false),
      m_bHasArgs(false),
      m_bFinalReport(false),
      m_bInstallPrereqs(true),
      m_bWhiteList(false),
      m_bRebootRequired(false),
      m_replacementSeams(nullptr)
{
    ClearTexts();
}

SetupDriver::~SetupDriver()
{
    // The log closes first; both catalogue references go before COM is shut down.
    m_ofsLog.Close();
    // The root element is released before the document it came from.
    m_pMarketsRoot.Reset();
    m_pMarketsDoc.Reset();
}

void SetupDriver::ClearTexts()
{
    TextClear(m_szModuleDir);
    TextClear(m_szSrcDir);
    TextClear(m_szPatchDir);
    TextClear(m_szProductCode);
    TextClear(m_szExeName);
    TextClear(m_szProductName);
    TextClear(m_szBrand);
    TextClear(m_szProductVersion);
    TextClear(m_szNextPatchProductVersion);
    TextClear(m_szMarketsXml);
    TextClear(m_szInstallLocation);
    TextClear(m_szCountry);
    TextClear(m_szOstrivelDbPath);
    TextClear(m_szCommonAppData);
    TextClear(m_szPackageCode);
    TextClear(m_szPatchFile);
    TextClear(m_szArgs);
}
