#include "SetupDriver.h"

#include "Paths.h"

SetupDriver::SetupDriver()
    : m_bSilent(false),
      m_bUninstall(false),
      m_bPatchFolder(false),
      m_bWebUpdate(false),
      m_bPatchFound(false),
      m_bHasArgs(false),
      m_bFSwitch(false),
      m_bPrereqs(true),
      m_bWhiteList(false),
      m_bRebootRequired(false)
{
    ClearTexts();
}

SetupDriver::~SetupDriver()
{
    // The log closes first; both catalogue references go before COM is shut down.
    m_ofsLog.Close();
    m_pMarketsRoot.Reset();
    m_pMarketsDoc.Reset();
}

int SetupDriver::Run()
{
    InitPaths();
    ParseCommandLine();
    if (m_bWhiteList)
        return RunWhiteList();

    if (!LoadMarketsXml())
        return -1;
    ReadProductInformation();
    if (m_szProductCode[0] == L'\0')
        return 0;

    if (!RunStartupChecks())
        return 0;
    if (!CheckNet4Prerequisite())
        return -4;
    if (m_bRebootRequired) {
        // The framework must be completed by a restart before the product is installed.
        if (m_bSilent)
            return -5;
        HandleReboot();
        return 0;
    }

    if (!IsProductInstalled(Msi(), m_szProductCode)) {
        InvokeFullInstall(false);
        return 0;
    }
    if (m_bUninstall)
        return UninstallApplication(false);
    if (IsSamePackageInstalled()) {
        ShowMessage(4);
        return 1;
    }

    ResolveInstallLocation();
    if (IsExistingFolder(m_szInstallLocation))
        LocateMarketAndDatabase();
    if (!m_bWebUpdate && !m_bPatchFolder)
        return Reinstall();
    return Update();
}

int SetupDriver::Reinstall()
{
    if (UninstallApplication(true) != 0)
        return 0;
    if (IsProductInstalled(Msi(), m_szProductCode)) {
        WriteLog(L"Uninstall did not complete successfully; User may have cancelled. Exiting....");
        return -6;
    }
    InvokeFullInstall(true);
    return 0;
}

int SetupDriver::Update()
{
    if (m_bPatchFound) {
        // A failed patch is only logged: nothing of the update is deployed after it.
        if (!InvokePatchInstall()) {
            HandleReboot();
            return 0;
        }
        CopyCurrentMarketFiles();
        CopyConfigurationDatabase();
    } else if (!IsProductVersionInstalled()) {
        ShowMessage(3);
        HandleReboot();
        return 0;
    }

    CopyCommonFiles();
    if (m_bWebUpdate)
        UpdateProductVersionInConfig();

    // After a patch the market's files are deployed already; without one, /f skips them.
    const bool success = m_bPatchFound || m_bFSwitch || CopyCurrentMarketFiles();
    if (m_bPatchFound && !m_bFSwitch) {
        HandleReboot();
        return 0;
    }
    ReportUpdateOutcome(success);
    HandleReboot();
    return 0;
}

void SetupDriver::ReportUpdateOutcome(bool success)
{
    const wchar_t* text = success ? L"Update installed successfully." : L"Update was not installed successfully.";
    if (m_bSilent)
        WriteLog(text);
    else
        MessageBoxW(nullptr, text, m_szProductName, MB_OK | (success ? MB_ICONINFORMATION : MB_ICONWARNING));
}
