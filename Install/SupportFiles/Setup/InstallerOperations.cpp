#include "SetupDriver.h"

#include "LogTexts.h"
#include "Paths.h"

namespace {

const wchar_t kWindowsInstaller[] = L"MsiExec.Exe";

// A patch is applied when Windows Installer is done: with or without a restart, started or due.
bool IsPatchApplied(DWORD exitCode)
{
    switch (ClassifyInstallerExit(exitCode)) {
    case InstallerExit::Success:
    case InstallerExit::RestartStarted:
    case InstallerExit::RestartRequired: return true;
    case InstallerExit::Cancelled:
    case InstallerExit::Fatal:
    case InstallerExit::Other: return false;
    }
    return false;
}

} // namespace

bool SetupDriver::StubPath(wchar_t (&path)[kTextSize])
{
    return JoinPath(path, m_szSrcDir, L"_isstub.exe");
}

bool SetupDriver::BuildFullInstallCommand(bool passCountry, wchar_t (&commandLine)[kTextSize])
{
    // The stub's folder may hold blanks, so its path is quoted.
    wchar_t stub[kTextSize] = {};
    TextBuilder line(commandLine);
    line.Require(StubPath(stub)).Format(L"\"%ls\"", stub);
    if (m_bHasArgs)
        line.Add(L" ").Add(m_szArgs);
    // A COUNTRY of the user's own wins over the installed market.
    if (passCountry && m_szCountry[0] != L'\0' && wcsstr(m_szArgs, L"COUNTRY") == nullptr) {
        const wchar_t* market = MarketForCommandLine();
        // The property is made in a buffer of its own, and must fit there too.
        wchar_t country[260] = {};
        if (market[0] != L'\0')
            line.Require(TextBuilder(country).Format(L" /v\"COUNTRY=%ls\"", market).Fits()).Add(country);
    }
    return line.Fits();
}

const wchar_t* SetupDriver::MarketForCommandLine()
{
    if (CanStandInQuotedValue(m_szCountry))
        return m_szCountry;
    // A quote in it would end the value early and put the switches behind it inside: a silent
    // Windows Installer would show its full interface and wait for nobody.
    wchar_t shown[kTextSize] = {};
    ShowUnquotable(m_szCountry, shown);
    WriteLogFormat(kLongLine, kLogUnquotableMarket, shown);
    return L"";
}

void SetupDriver::InvokeFullInstall(bool passCountry)
{
    WriteLog(kLogInvokingFullInstall);
    CreateWhiteListEntries(m_szProductCode);
    wchar_t commandLine[kTextSize] = {};
    const bool fits = BuildFullInstallCommand(passCountry, commandLine);
    const ChildRun stub = StartChild(commandLine, fits, true);
    if (!stub.started)
        ReportStartFailure(stub);
}

bool SetupDriver::BuildPatchCommand(wchar_t (&commandLine)[kPatchCommandSize])
{
    const wchar_t* market = MarketForCommandLine();
    TextBuilder line(commandLine);
    line.Format(L"%ls /update \"%ls\" %ls=\"%ls\" %ls=\"%ls\" ", kWindowsInstaller, m_szPatchFile, L"PATCHSOURCE",
                m_szPatchDir, L"COUNTRY", market);
    if (m_bWebUpdate)
        line.Format(L"%ls=\"%ls\" ", L"MEDIATYPE", L"WEB");
    if (m_bSilent)
        line.Add(L"/qn");
    return line.Fits();
}

bool SetupDriver::InvokePatchInstall()
{
    WriteLog(kLogInvokingPatch);
    wchar_t commandLine[kPatchCommandSize] = {};
    const bool fits = BuildPatchCommand(commandLine);
    const ChildRun patch = StartChild(commandLine, fits, true);
    if (!patch.started) {
        ReportStartFailure(patch);
        return false;
    }
    return IsPatchApplied(patch.exitCode);
}

bool SetupDriver::BuildUninstallCommand(wchar_t (&commandLine)[kTextSize])
{
    // Silent: no user interface; /x: Windows Installer's own; a reinstallation: basic, no cancel.
    const wchar_t* userInterface = m_bSilent ? L" /qn" : (m_bUninstall ? L"" : L" /qb!");
    return TextBuilder(commandLine)
        .Format(L"%ls /uninstall \"%ls\"%ls", kWindowsInstaller, m_szProductCode, userInterface)
        .Fits();
}

bool SetupDriver::UninstallApplication(bool wait)
{
    WriteLog(kLogUninstalling);
    wchar_t commandLine[kTextSize] = {};
    const bool fits = BuildUninstallCommand(commandLine);
    const ChildRun uninstaller = StartChild(commandLine, fits, wait);
    if (!uninstaller.started)
        ReportStartFailure(uninstaller);
    return uninstaller.started;
}
