#pragma once

#include "ComRef.h"
#include "Installer.h"
#include "Log.h"
#include "Text.h"

#include <msxml2.h>

// The string-table identifier of a message kind in the system's language, -1 for none.
int GetMessageId(unsigned kind);
int MessageIdFor(unsigned kind, LCID locale);
// The string-table text id, with its one placeholder filled from argument unless that is null.
void LoadMessageText(int id, const wchar_t* argument, wchar_t (&message)[2048]);

bool IsUserAdmin();
// True when a running process's exe name contains name, letter case of A to Z ignored.
bool IsProcessRunning(const wchar_t* name);

// Starts commandLine (which the system may write into) and, with wait, waits for the child
// while watching the thread's queue. exitCode: the start's error code after a failed start,
// the child's exit code after a wait, 0 otherwise.
bool RunProcess(wchar_t* commandLine, DWORD& exitCode, bool wait);

// Windows of this version and service pack or later.
bool IsWindowsAtLeast(WORD major, WORD minor, WORD servicePack);
bool IsWindowsXpSp3OrLater();
bool IsNet4Installed();

bool IsProductInstalled(const WindowsInstaller& msi, const wchar_t* productCode);

bool RebootSystem();

// A market file's version, "Major.Minor.DataVersion"; empty when none could be read.
struct MarketVersionText {
    wchar_t text[kTextSize];
};

// What the start-up checks found, the first that applies.
enum class StartupVerdict { AnotherInstance, NotAdministrator, ProgramRunning, NotInstalled, Clear };

// The one object of Setup.exe that carries a run. Its fields are the only state that
// the operations share; they are public so that tests can set up and inspect a run.
class SetupDriver {
public:
    SetupDriver();
    ~SetupDriver();
    SetupDriver(const SetupDriver&) = delete;
    SetupDriver& operator=(const SetupDriver&) = delete;

    // Run sequence: returns the process exit code.
    int Run();
    int Reinstall();
    int Update();
    void ReportUpdateOutcome(bool success);

    // Log
    void OpenLog();
    void WriteLog(const wchar_t* text);
    void WriteLogFormat(const wchar_t* format, ...);
    void WriteSystemError(DWORD errorCode);

    // Paths of the medium
    void InitPaths();
    void InitPathsFrom(const wchar_t* programPath);

    // Command line
    void ParseCommandLine();
    void ParseCommandLineText(const wchar_t* commandLine);

    // Catalogue
    bool LoadMarketsXml();
    void ReadProductInformation();

    // Messages
    void ShowMessage(unsigned kind);

    // Start-up checks
    bool RunStartupChecks();
    bool ActOnStartupVerdict(StartupVerdict verdict);

    // Child programs
    void ReportStartFailure(DWORD exitCode);
    bool StartChild(wchar_t* commandLine, bool fits, bool wait, DWORD& exitCode);

    // .NET Framework 4 prerequisite
    bool CheckNet4Prerequisite();
    DWORD InvokeNet4Install();

    // Windows Installer queries
    const WindowsInstaller& Msi();
    void ReadSetupIniPackageCode(wchar_t (&packageCode)[kTextSize]);
    bool IsSamePackageInstalled();
    void ResolveInstallLocation();
    bool IsProductVersionInstalled();

    // Installation, patch and uninstallation
    void InvokeFullInstall(bool passCountry);
    bool InvokePatchInstall();
    int UninstallApplication(bool wait);

    // The installed product's configuration
    void LocateMarketAndDatabase();
    void ReadSettingsFile(const wchar_t* path, bool isConfiguration);
    void CopyConfigurationDatabase();
    void UpdateProductVersionInConfig();

    // Market files
    bool CopyFiles(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile, bool isMarketFile);
    void CopyCommonFiles();
    bool CopyCurrentMarketFiles();
    MarketVersionText GetMarketVersion(const wchar_t* path);
    void ParseMarketVersion(const wchar_t* text, int& major, int& minor, int& dataVersion);
    bool IsMarketVersionAtLeast(const wchar_t* first, const wchar_t* second);

    // Secure-repair white list
    bool CreateWhiteListEntries(const wchar_t* code);
    int RunWhiteList();

    // Restart: reboot is replaceable so that a test can answer Yes without restarting.
    void HandleReboot(bool (*reboot)() = RebootSystem);

    LogFile m_ofsLog;
    ComRef<IXMLDOMDocument2> m_pMarketsDoc;
    ComRef<IXMLDOMElement> m_pMarketsRoot;

    bool m_bSilent;
    bool m_bUninstall;
    bool m_bPatchFolder;
    bool m_bWebUpdate;
    bool m_bPatchFound;
    bool m_bHasArgs;
    bool m_bFSwitch;
    bool m_bPrereqs;
    bool m_bWhiteList;
    bool m_bRebootRequired;

    wchar_t m_szModuleDir[kTextSize];
    wchar_t m_szSrcDir[kTextSize];
    wchar_t m_szPatchDir[kTextSize];
    wchar_t m_szProductCode[kTextSize];
    wchar_t m_szExeName[kTextSize];
    wchar_t m_szProductName[kTextSize];
    wchar_t m_szBrand[kTextSize];
    wchar_t m_szProductVersion[kTextSize];
    wchar_t m_szNextPatchProductVersion[kTextSize];
    wchar_t m_szMarketsXml[kTextSize];
    wchar_t m_szInstallLocation[kTextSize];
    wchar_t m_szCountry[kTextSize];
    wchar_t m_szOstrivelDbPath[kTextSize];
    wchar_t m_szCommonAppData[kTextSize];
    wchar_t m_szPackageCode[kTextSize];
    wchar_t m_szPatchFile[kTextSize];
    wchar_t m_szArgs[kTextSize];

    // msi.dll, loaded at the first query and freed with the driver.
    WindowsInstaller m_msi;

private:
    void ClearTexts();
    void FindPatchFile();
};

// Drops the current folder from the DLL search path before anything else is loaded.
void HardenDllSearchPath();
