#pragma once

#include "Catalogue.h"
#include "Checks.h"
#include "Com.h"
#include "Decision.h"
#include "ExitCode.h"
#include "Files.h"
#include "Log.h"
#include "Messages.h"
#include "Process.h"
#include "ProductQueries.h"
#include "Text.h"

#include <msxml2.h>

bool IsWindowsXpSp3OrLater();
bool IsNet4Installed();

bool RebootSystem();

// The library that reads a market file's version, loaded from beside the program.
const wchar_t kVersionBridgeDll[] = L"VerBridge.dll";

// A market file's version, "Major.Minor.DataVersion"; empty when none could be read.
struct MarketVersionText {
    wchar_t text[kTextSize];
};

// The version rule of a market file: what happens to the installed file, given both versions.
enum class MarketCopy {
    Copy,           // the medium's is newer or equal: copied
    Overwrite,      // the installed one has no readable version: overwritten
    KeepNewer,      // the installed one is newer: kept, and the entry counts as deployed
    KeepUnreadable, // the medium's has no readable version: kept, and the entry counts as failed
};

// The version rule's answer for two version texts, and what the log says about it.
struct MarketFileVerdict {
    MarketCopy copy;
    const wchar_t* line; // what the log says about it; null for a plain copy
};

// How the version rule judged one market file entry, and what it looked at.
struct MarketFileJudgement {
    MarketCopy copy;
    bool mediumMissing;    // no file on the medium: copied (and failing)
    bool installedMissing; // none installed: copied
    MarketVersionText mediumVersion;
    MarketVersionText installedVersion;
};

// Whether a text that a silent run cannot show goes to the log or nowhere.
enum class WhenSilent { Log, Drop };

// The one object of Setup.exe that carries a run. Its fields are the only state that the
// operations share; they are public so that tests (and MediaTool) can set up and inspect a run.
class SetupDriver {
public:
    SetupDriver();
    ~SetupDriver();
    SetupDriver(const SetupDriver&) = delete;
    SetupDriver& operator=(const SetupDriver&) = delete;

    // The run: gathers what it looks at, decides, and carries the plan out.
    ExitCode Run();
    // What the run looks at. Setup.exe takes the single-run lock; a looker only checks it.
    void GatherFacts(RunFacts& facts, bool takeLock);
    // Takes the plan's steps in order; the step rules say after each whether the run goes on.
    ExitCode CarryOut(const RunPlan& plan);
    // The install location, and in it the installed market and configuration database; it only reads.
    void LocateProduct();
    void ReportUpdateOutcome(bool success);

    // Log
    void OpenLog();
    void WriteLog(const wchar_t* text);
    // Formats into a line of lineSize characters (at most 2048); a longer line is cut.
    void WriteLogFormat(size_t lineSize, const wchar_t* format, ...);
    void WriteSystemError(DWORD errorCode);

    // Medium
    void InitPaths();
    void InitPathsFrom(const wchar_t* programPath);
    // Setup.ini in the source folder; false when the path does not fit.
    bool SetupIniPath(wchar_t (&path)[kTextSize]);
    void ReadSetupIniPackageCode(wchar_t (&packageCode)[kTextSize]);

    // Command line
    void ParseCommandLine();
    void ParseCommandLineText(const wchar_t* commandLine);

    // Catalogue
    bool LoadMarketsXml();
    void ReadProductInformation();

    // Telling the user
    void ShowMessage(MessageKind kind);
    void Tell(const wchar_t* text, const wchar_t* caption, UINT icon, WhenSilent whenSilent = WhenSilent::Log);

    // Child programs
    void ReportStartFailure(const ChildRun& child);
    ChildRun StartChild(wchar_t* commandLine, bool fits, bool wait);

    // .NET Framework 4 prerequisite
    // What the framework installer achieved, as its step's outcome: Done, RestartRequired or Failed.
    StepOutcome InstallNet4();
    // Where the run looks for the .NET Framework 4 installer; false when the path does not fit.
    bool Net4InstallerPath(wchar_t (&path)[kTextSize]);
    bool BuildNet4Command(wchar_t (&commandLine)[kTextSize]);
    ChildRun InvokeNet4Install();

    // Windows Installer queries
    const WindowsInstaller& Msi();
    // The installed product's package code, read into m_szPackageCode, against the medium's
    // (Setup.ini), read into mediumPackageCode: true when they are the same.
    bool IsSamePackageInstalled(wchar_t (&mediumPackageCode)[kTextSize]);
    void ResolveInstallLocation();
    bool IsProductVersionInstalled();

    // Installation, patch and uninstallation
    // The installer stub that a first installation or reinstallation starts; false when the
    // path does not fit.
    bool StubPath(wchar_t (&path)[kTextSize]);
    bool BuildFullInstallCommand(bool passCountry, wchar_t (&commandLine)[kTextSize]);
    // The installed market as a child's command line carries it: m_szCountry, or the empty
    // text (an unknown market) when it cannot stand in a quoted value, which the log then says.
    // Each run builds one command line with the market, so the log says it once.
    const wchar_t* MarketForCommandLine();
    void InvokeFullInstall(bool passCountry);
    bool BuildPatchCommand(wchar_t (&commandLine)[kPatchCommandSize]);
    bool InvokePatchInstall();
    bool BuildUninstallCommand(wchar_t (&commandLine)[kTextSize]);
    // True when the uninstaller was started (and, with wait, has ended).
    bool UninstallApplication(bool wait);

    // The installed product's configuration
    void LocateMarketAndDatabase();
    void ReadMarketPreference(const wchar_t* path);
    void ReadDatabaseSetting(const wchar_t* path);
    void PrepareConfigurationForPatch();
    // The installed product's configuration file (Valdane.Zeph.Config.dll.config).
    bool ProductConfigPath(wchar_t (&path)[kTextSize]);
    // The configuration database the medium brings beside its patch; false when it has none.
    bool MediumDatabase(wchar_t (&path)[kTextSize]);
    void CopyConfigurationDatabase();
    void UpdateProductVersionInConfig();

    // Installed files: file holds the folders of path below its trusted root, the product's
    // install location or the common application data folder (else the volume's root), so that
    // it can be replaced (see FileReplacement).
    void HoldInstalledFile(FileReplacement& file, const wchar_t* path);

    // Market files
    // The folder an entry's dest is relative to, by its destpath token: the common application
    // data folder or the install location; null for the configuration database, which has none.
    const wchar_t* EntryRoot(const wchar_t* destPath) const;
    // The entry's source on the medium and its destination. False when a path does not fit.
    bool ResolveEntryPaths(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile,
                           wchar_t (&source)[kTextSize], wchar_t (&destination)[kTextSize]);
    // Applies the version rule to a market file entry's two files, saying so in the log.
    MarketFileJudgement JudgeMarketFile(const wchar_t* source, const wchar_t* destination);
    bool CopyFiles(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile, bool isMarketFile);
    // The same through a replacement that one deployment pass keeps: the folders of one file
    // stay held for the next file in the same folder.
    bool CopyFiles(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile, bool isMarketFile,
                   FileReplacement& file);
    // Hands each complete common entry to visit.
    void VisitCommonFiles(FileEntryVisit visit, void* context);
    // Hands each complete entry of the installed market's lists to visit, in document order;
    // an incomplete one is logged. True when every entry was complete and visited with success.
    bool VisitCurrentMarketFiles(FileEntryVisit visit, void* context);
    void CopyCommonFiles();
    bool CopyCurrentMarketFiles();
    MarketVersionText GetMarketVersion(const wchar_t* path);
    void ParseMarketVersion(const wchar_t* text, int& major, int& minor, int& dataVersion);
    bool IsMarketVersionAtLeast(const wchar_t* first, const wchar_t* second);
    MarketFileVerdict ApplyVersionRule(const wchar_t* mediumVersion, const wchar_t* installedVersion);

    // Secure-repair white list
    bool CreateWhiteListEntries(const wchar_t* code);
    void RunWhiteList();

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
    // /f: an update reports its outcome also after a patch, and without a patch it leaves the
    // installed market's files alone.
    bool m_bFinalReport;
    // True unless /noPrereqs: a missing .NET Framework 4 is installed from the medium.
    bool m_bInstallPrereqs;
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
    // How installed files are replaced: null for the system's own way; tests set seams.
    const ReplacementSeams* m_replacementSeams;

private:
    // Takes one step and says how it came out; JudgeByMarketFiles sets, and ReportOutcome reports,
    // whether the update succeeded.
    StepOutcome TakeStep(const PlannedStep& planned, bool& updateSucceeded);
    void ClearTexts();
    void FindPatchFile();
};
