/*
 * Tables that turn the setup run's log lines, its dialog messages and the system's error codes
 * into a plain description and, where something must be mended, a fix to offer the reader of a
 * log. kLineMeanings gives each log text its row; kUnannouncedSystemText and kChildCommandLine are
 * two meanings with no log text of their own. FixForSystemError picks a fix by failure kind and
 * Windows error, MeaningOfMessage finds a message kind's row, and OutcomeOfFailedStart maps a step
 * whose child program could not start to its outcome. All tables are constant and only read, so
 * row order is the one rule they keep: in kErrorFixes it decides which fix wins.
 */
#include "LogMeanings.h"

#include "LogTexts.h"

namespace {

// kBeforeSteps under a one-letter name; it is the first step set of the seven rows that open
// kLineMeanings: the source folder, the patch folder and its two findings, the catalogue, the
// product information and Windows Installer not loaded.
constexpr StepSet B = kBeforeSteps;
// One set per step, each holding that step's bit alone (StepBit), so a row can join several steps
// with '|' into one set; kWhiteList is both the first set of the white-list rows and part of the
// first set of the three rows about writing its key.
constexpr StepSet kWhiteList = StepBit(Step::WhiteList);
// The second step set of kCatalogueNotLoaded alone, the row logged in a silent run when the
// catalogue could not be loaded.
constexpr StepSet kCatalogueError = StepBit(Step::ReportCatalogueError);
constexpr StepSet kNet4 = StepBit(Step::InstallNet4);
constexpr StepSet kFirstInstall = StepBit(Step::FirstInstall);
constexpr StepSet kUninstall = StepBit(Step::Uninstall);
// Both step sets of the five rows about the installed product (its install location, the default
// folder, the old and new market preference files) are this one bit.
constexpr StepSet kLocate = StepBit(Step::LocateProduct);
constexpr StepSet kRemove = StepBit(Step::RemoveForReinstall);
constexpr StepSet kReinstall = StepBit(Step::Reinstall);
constexpr StepSet kPatch = StepBit(Step::ApplyPatch);
constexpr StepSet kMarketFiles = StepBit(Step::DeployMarketFiles);
// Both step sets of kLogDatabaseLinkRefused and of kUnannouncedSystemText are this bit.
constexpr StepSet kDatabase = StepBit(Step::ReplaceDatabase);
constexpr StepSet kCommonFiles = StepBit(Step::DeployCommonFiles);
constexpr StepSet kConfiguration = StepBit(Step::MarkConfiguration);
constexpr StepSet kJudge = StepBit(Step::JudgeByMarketFiles);
// The second step set of the two outcome rows, both of which show the fact silent as true.
constexpr StepSet kReport = StepBit(Step::ReportOutcome);
// The six steps that start a child program: the .NET Framework 4 installer, the installer stub for
// a first installation or a reinstallation, the uninstaller for an uninstallation or a removal
// before reinstalling, and Windows Installer for the patch. kLogCommandLineTooLong and
// kChildCommandLine carry this whole set, since a command line is built in each of these steps.
constexpr StepSet kChildren = kNet4 | kFirstInstall | kUninstall | kRemove | kReinstall | kPatch;
// The steps that deploy market files and common files and judge by market files; every per-file
// row from kLogCopyFiles to kLogCopiedToNewFolder carries this set as its first step set.
constexpr StepSet kFiles = kMarketFiles | kCommonFiles | kJudge;

// A FactShown that names no RunFacts member. In other rows a FactShown pairs a RunFacts member
// with the value the line shows it to have: kLogPatchFolderFound shows patchFolder true, and
// kLogNoPatchFolder shows it false.
const FactShown kNoFact = {nullptr, false};

// One fix shared by the three rows of a refused link: a file of the catalogue, the configuration
// database and the product's configuration. Changing it changes what all three offer.
const wchar_t kLinkFix[] =
    L"The folder named is a link (a junction or symbolic link) in a folder that a standard user may change, so "
    L"the run does not write through it: replace the link by a real folder, or let only administrators change "
    L"the folder it stands in, then run again.";

} // namespace

// One row per log text, grouped by the part of the run that writes it. In order, a row holds: the
// text, two step sets, what the line tells (Tells), what follows it (Follows), a failure kind, a
// flag, what the line says of the outcome, a FactShown, the description and the fix. A row's
// failure kind is the kind FixForSystemError takes. Rows may share a description and fix, as both
// .NET Framework 4 restart rows do, or a description, as both market preference rows do. A nullptr
// fix offers nothing to mend.
const LineMeaning kLineMeanings[] = {
    // The medium, the catalogue and the facts the run gathers.
    {kLogSourceFolder, B, 0, Tells::RunStart, Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"A run begins: the folder it takes the product's package from.", nullptr},
    {kLogPatchFolder, B, 0, Tells::PatchFolder, Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"Where an update medium has its Patches folder.", nullptr},
    {kLogPatchFolderFound, B, 0, Tells::Progress, Follows::Nothing, Failure::None, true, kSaysNothing,
     {&RunFacts::patchFolder, true}, L"The medium is an update medium.", nullptr},
    {kLogNoPatchFolder, B, 0, Tells::Progress, Follows::Nothing, Failure::None, true, kSaysNothing,
     {&RunFacts::patchFolder, false}, L"The medium is a full-installation medium.", nullptr},
    {kLogCatalogue, B, 0, Tells::Catalogue, Follows::Folder, Failure::CommonData, true, kSaysNothing, kNoFact,
     L"The catalogue the run reads; the common application data folder follows.", nullptr},
    {kLogProductInformation,
     B, 0, Tells::ProductInformation, Follows::Nothing, Failure::None, false, kSaysNothing, {&RunFacts::catalogueLoaded, true},
     L"The catalogue was loaded: what it says about the product.", nullptr},
    {kLogMsiNotLoaded,
     B, 0, Tells::Progress, Follows::SystemText, Failure::Other, true, kSaysNothing, kNoFact,
     L"Windows Installer could not be asked about the product.",
     L"Windows Installer is damaged on this machine: repair Windows (sfc /scannow, or reinstall Windows "
     L"Installer), then run again."},

    // The catalogue that could not be loaded (logged in a silent run).
    {kCatalogueNotLoaded, 0, kCatalogueError, Tells::Progress, Follows::Nothing, Failure::None, false,
     kSaysNothing, {&RunFacts::silent, true}, L"The catalogue could not be loaded.",
     L"The catalogue named by the line 'Xml Used as' is missing or not well-formed: check the medium with "
     L"MediaTool check <medium folder> and copy it again."},

    // The white list.
    {kLogWhiteListRun, 0, kWhiteList, Tells::WhiteListArguments, Follows::Nothing,
     Failure::None, true, kSaysNothing, {&RunFacts::whiteList, true},
     L"A /whitelist run: the arguments it passes on follow in quotes.", nullptr},
    {kLogWhiteListEntries, kWhiteList | kFirstInstall | kReinstall, 0, Tells::Progress,
     Follows::CommandLine, Failure::Start, true, kSaysNothing, kNoFact,
     L"The secure-repair white list gets an entry for this code.", nullptr},
    {kLogPolicyKeyFailed, kWhiteList | kFirstInstall | kReinstall, 0,
     Tells::Progress, Follows::CommandLine, Failure::Start, false, kSaysNothing, kNoFact,
     L"The Windows Installer policy key could not be written.",
     L"Run Setup.exe as an administrator, elevated, and check that no policy or security program protects "
     L"HKLM\\Software\\Policies\\Microsoft\\Windows\\Installer."},
    {kLogWhiteListKeyFailed, kWhiteList | kFirstInstall | kReinstall, 0,
     Tells::Progress, Follows::CommandLine, Failure::Start, false, kSaysNothing, kNoFact,
     L"The policy was written, the white-list key could not be.",
     L"Check that no policy or security program protects "
     L"HKLM\\Software\\Policies\\Microsoft\\Windows\\Installer\\SecureRepairWhiteList."},
    {kWhiteListCompleted, kWhiteList, 0, Tells::Progress, Follows::Nothing, Failure::None, false,
     kSaysDone, kNoFact, L"The white list holds the entry.", nullptr},
    {kLogWhiteListError, kWhiteList, 0, Tells::Progress, Follows::Nothing,
     Failure::None, false, kSaysFailed, kNoFact, L"The white-list entry could not be written.",
     L"Run Setup.exe /whitelist again as an administrator, elevated; the line before this one names the key."},

    // .NET Framework 4.
    {kLogInvokingNet4, 0, kNet4, Tells::Progress, Follows::CommandLine, Failure::Start, true, kSaysNothing,
     {&RunFacts::net4Installed, false}, L"The .NET Framework 4 installer is started; the run waits for it.",
     nullptr},
    {kLogNet4Installed, kNet4, 0, Tells::Progress, Follows::Nothing, Failure::None, false,
     kSaysDone, kNoFact, L".NET Framework 4 was installed.", nullptr},
    {kLogNet4NotFound, kNet4, 0, Tells::Progress, Follows::Nothing,
     Failure::None, false, kSaysFailed, kNoFact, L"The .NET Framework 4 installer is not on the medium.",
     L"Put dotNetFx40_Full_x86_x64.exe into Prereq\\Net 4 below the medium's Patches folder (an update medium) "
     L"or below its Files folder, or install .NET Framework 4 first; then run again."},
    {kLogNet4Cancelled, kNet4, 0, Tells::Progress, Follows::Nothing,
     Failure::None, false, kSaysFailed, kNoFact, L"The .NET Framework 4 installation was cancelled.",
     L"Run again and let the .NET Framework 4 installation finish."},
    {kLogNet4Fatal, kNet4, 0, Tells::Progress,
     Follows::Nothing, Failure::None, false, kSaysFailed, kNoFact, L"The .NET Framework 4 installation failed.",
     L"The .NET Framework 4 installer's own logs in the temporary folder of the account that ran the run say "
     L"why; install .NET Framework 4 by hand, then run again."},
    {kLogNet4RestartStarted,
     kNet4, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysRestart, kNoFact,
     L".NET Framework 4 was installed and needs a restart before the product is installed.",
     L"Restart Windows, then run Setup.exe again."},
    {kLogNet4RestartRequired,
     kNet4, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysRestart, kNoFact,
     L".NET Framework 4 was installed and needs a restart before the product is installed.",
     L"Restart Windows, then run Setup.exe again."},
    {kLogNet4SystemRequirements, kNet4, 0,
     Tells::Progress, Follows::Nothing, Failure::None, false, kSaysFailed, kNoFact,
     L"The machine does not meet .NET Framework 4's requirements.",
     L"Bring the machine up to .NET Framework 4's requirements (service pack, Windows Installer, disk space), then "
     L"run again."},
    {kLogNet4InternalState, kNet4, 0, Tells::Progress, Follows::Nothing, Failure::None, false,
     kSaysFailed, kNoFact, L"The .NET Framework 4 installer failed in itself.",
     L"Install .NET Framework 4 by hand, then run again."},
    {kLogNet4UnknownError, kNet4, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysFailed,
     kNoFact, L"The .NET Framework 4 installer ended with this code, or could not be started (a system error code).",
     L"Check the installer on the medium (Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe), or install .NET Framework "
     L"4 by hand; then run again."},
    {kLogHandlingReboot, kNet4, 0, Tells::RestartQuestion, Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"The restart question is asked.", nullptr},
    {kLogRebooting, kNet4, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact,
     L"The user chose to restart now.", L"Once Windows has restarted, run Setup.exe again."},
    {kLogRebootLater, kNet4, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact,
     L"The user chose to restart later.", L"Restart Windows, then run Setup.exe again: the product is not "
                                          L"installed before."},

    // Installation, uninstallation, the patch.
    {kLogInvokingFullInstall, 0, kFirstInstall | kReinstall, Tells::Progress, Follows::Nothing, Failure::None, true, kSaysNothing,
     kNoFact, L"The product's installer stub is started; the run waits for it.", nullptr},
    {kLogUnquotableMarket, kReinstall | kPatch, 0,
     Tells::Progress, Follows::CommandLine, Failure::Start, true, kSaysNothing, kNoFact,
     L"The installed market's code holds a character that would break the command line: no market is passed on.",
     L"Correct the ID in the product's market preference (DATA\\Market\\Market.Pref), for example DK01, then run "
     L"again if the market matters."},
    {kLogCommandLineTooLong, kChildren, 0, Tells::Progress,
     Follows::SystemText, Failure::Start, true, kSaysNothing, kNoFact, L"The child program's command line does not fit.",
     L"Start Setup.exe from a folder with a shorter path, with fewer or shorter arguments."},
    {kLogUninstalling, 0, kUninstall | kRemove, Tells::Progress, Follows::CommandLine,
     Failure::Start, true, kSaysNothing, kNoFact, L"Windows Installer's uninstaller is started.", nullptr},
    {kLogStillInstalled, kRemove, 0,
     Tells::Progress, Follows::Nothing, Failure::None, false, kSaysStillInstalled, kNoFact,
     L"The product is still installed after its uninstaller ended.",
     L"The uninstallation was cancelled or failed: uninstall the product in Programs and Features (Windows "
     L"Installer's own log says why it fails), then run again."},
    {kLogInvokingPatch, 0, kPatch, Tells::Progress, Follows::CommandLine, Failure::Start, true, kSaysNothing,
     {&RunFacts::patchFound, true}, L"Windows Installer applies the patch; the run waits for it.", nullptr},

    // The installed product.
    {kLogInstallLocationError, kLocate, kLocate, Tells::Progress, Follows::Nothing, Failure::None, true,
     kSaysNothing, kNoFact, L"Windows Installer reports no install location: the default folder is used.",
     nullptr},
    {kLogInstallLocationEmpty, kLocate, kLocate, Tells::Progress,
     Follows::Folder, Failure::None, true, kSaysNothing, kNoFact, L"The default folder under Program Files is used.", nullptr},
    {kLogInstallLocation, kLocate, kLocate, Tells::InstallLocation, Follows::Nothing, Failure::None, false, kSaysNothing,
     kNoFact, L"The product's folder.", nullptr},
    {kLogOldMarketFile, kLocate, kLocate, Tells::Preference, Follows::Nothing, Failure::None, false,
     kSaysNothing, kNoFact, L"The installed market is read from here.", nullptr},
    {kLogNewMarketFile, kLocate, kLocate, Tells::Preference, Follows::Nothing, Failure::None, false,
     kSaysNothing, kNoFact, L"The installed market is read from here.", nullptr},

    // Files.
    {kLogCurrentCountry, 0, kMarketFiles | kJudge, Tells::Market, Follows::Nothing,
     Failure::None, false, kSaysNothing, kNoFact, L"The installed market's files are deployed.", nullptr},
    {kLogIncompleteEntry,
     kMarketFiles | kJudge, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact,
     L"An entry of the market's list lacks an attribute and is not deployed.",
     L"Correct the catalogue: every file entry of a market needs name, destpath and dest (MediaTool check "
     L"<medium folder> names it)."},
    {kLogCopyFiles, kFiles, kCommonFiles, Tells::FileEntry,
     Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact, L"A file of the catalogue is deployed.", nullptr},
    {kLogSourceFile, kFiles, 0, Tells::Progress, Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"Where the file comes from.", nullptr},
    {kLogDatabasePath, kFiles, 0, Tells::Progress, Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"The file goes to the configuration database's place.", nullptr},
    {kLogPathTooLong, kFiles, 0, Tells::Progress,
     Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact, L"A path of this entry is longer than 1023 characters.",
     L"Shorten the entry's name or dest in the catalogue, or install the product into a shorter folder."},
    {kLogCopyLinkRefused, kFiles, 0,
     Tells::Progress, Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact, L"The file is not written through a link.",
     kLinkFix},
    {kLogComparingVersions, kFiles, 0, Tells::Comparison, Follows::Nothing, Failure::None, true, kSaysNothing,
     kNoFact, L"A market file: the version rule compares the medium's with the installed one.", nullptr},
    {kLogSourceMissing, kFiles, 0, Tells::MediumMissing, Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"The medium lacks this market file; the copy fails.",
     L"Copy the medium again: it lacks a file its catalogue names (MediaTool check <medium folder> lists them)."},
    {kLogDestinationMissing, kFiles, 0, Tells::InstalledMissing, Follows::Nothing, Failure::None, true, kSaysNothing,
     kNoFact, L"None installed: the medium's file is copied.", nullptr},
    {kLogGetMarketVersion, kFiles, 0, Tells::VersionQuery, Follows::Version, Failure::Library, true, kSaysNothing, kNoFact,
     L"VerBridge.dll reads the file's version; the version follows.", nullptr},
    {kLogBadMajorVersion, kFiles, 0, Tells::Progress, Follows::Nothing, Failure::None, true,
     kSaysNothing, kNoFact, L"A version text without a full stop; it counts as 0.0.0.", nullptr},
    {kLogBadVersion, kFiles, 0, Tells::Progress, Follows::Nothing, Failure::None, true,
     kSaysNothing, kNoFact, L"A version text with one full stop; it counts as 0.0.0.", nullptr},
    {kLogSourceVersionUnreadable, kFiles, 0, Tells::KeepUnreadable,
     Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact,
     L"The medium's market file has no readable version: the installed one is kept, and the entry fails.",
     L"Check the medium's market file and VerBridge.dll beside Setup.exe (MediaTool version <file> reads it as "
     L"the run does); replace what is damaged."},
    {kLogVersionsUnreadable, kFiles, 0, Tells::KeepUnreadable, Follows::Nothing,
     Failure::None, false, kSaysNothing, kNoFact,
     L"Neither market file has a readable version: the installed one is kept, and the entry fails.",
     L"VerBridge.dll beside Setup.exe is probably missing or damaged (both versions failed): copy the medium "
     L"again, and check both files with MediaTool version."},
    {kLogTargetVersionUnreadable, kFiles, 0, Tells::Overwrite,
     Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"The installed market file has no readable version: the medium's overwrites it.", nullptr},
    {kLogTargetNewer, kFiles, 0, Tells::KeepNewer,
     Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact, L"The installed market file is newer: it is kept.", nullptr},
    {kLogCopying, kFiles, 0, Tells::Copying, Follows::SystemText, Failure::Copy, true,
     kSaysNothing, kNoFact, L"The file is copied; the result follows.", nullptr},
    {kLogCopied, kFiles, 0, Tells::Copied, Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact,
     L"The file is in place.", nullptr},
    {kLogCreatingFolder, kFiles, 0, Tells::NewFolder, Follows::SystemText,
     Failure::Copy, true, kSaysNothing, kNoFact, L"A market's new folder is made, one level deep.", nullptr},
    {kLogFolderNotCreated, kFiles, 0, Tells::FolderFailed, Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact,
     L"The market's new folder could not be made.",
     L"The system's text before this line says why: check the run's account's rights on the product's folder."},
    {kLogCopiedToNewFolder, kFiles, 0, Tells::Copied, Follows::Nothing, Failure::None, false,
     kSaysNothing, kNoFact, L"The file is in place, in its new folder.", nullptr},
    {kLogDatabaseLinkRefused,
     kDatabase, kDatabase, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysFailed, kNoFact,
     L"The configuration database is not written through a link.", kLinkFix},

    // The product's configuration.
    {kLogUpdatingConfig, 0, kConfiguration, Tells::Progress, Follows::Nothing, Failure::None, true,
     kSaysNothing, {&RunFacts::webUpdate, true}, L"A web update marks the product's configuration.", nullptr},
    {kLogMissingNextVersion, kConfiguration, 0, Tells::Progress, Follows::Nothing, Failure::None, true,
     kSaysNothing, kNoFact, L"The catalogue names no next version: ProductVersion stays as it was.",
     L"Add NextPatchProductVersion to the catalogue's root element."},
    {kLogConfigLinkRefused,
     kConfiguration, 0, Tells::Progress, Follows::Nothing, Failure::None, true, kSaysNothing, kNoFact,
     L"The product's configuration is not written through a link.", kLinkFix},
    {kLogConfigSaved, kConfiguration, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysDone,
     kNoFact, L"The product's configuration is marked.", nullptr},
    {kLogConfigNotSaved, kConfiguration, 0, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysFailed, kNoFact,
     L"The product's configuration could not be written.",
     L"Check the file and the folder it is in: a link refused (the line before), the file held by another "
     L"program, protected against the run's account, or a full disk; then run again."},

    // The outcome, logged in a silent run.
    {kUpdateInstalled, 0, kReport, Tells::Progress, Follows::Nothing, Failure::None, false, kSaysDone,
     {&RunFacts::silent, true}, L"The update reports success.", nullptr},
    {kUpdateNotInstalled, 0, kReport, Tells::Progress, Follows::Nothing, Failure::None, false,
     kSaysNothing, {&RunFacts::silent, true}, L"The update reports failure: a market file was not deployed.",
     L"The problems above name the market files that were not deployed: mend each, then run again."},

    // The system's error text, where the system had none.
    {kLogWindowsError, 0, 0, Tells::SystemText, Follows::Nothing, Failure::None, false, kSaysNothing, kNoFact,
     L"A system error without a text of its own.", nullptr},
};

// Counted from the array's size, so the count follows rows that are added or removed without being
// edited by hand.
const size_t kLineMeaningCount = sizeof(kLineMeanings) / sizeof(kLineMeanings[0]);

// A meaning with no log text, under the database step. Given its Failure::Database,
// FixForSystemError returns the database row's fix for any error that has no earlier row:
// ERROR_FILE_NOT_FOUND reaches Database/0, while ERROR_SHARING_VIOLATION stops first at the row
// for any failure and gives kHeldFix.
const LineMeaning kUnannouncedSystemText = {
    nullptr, kDatabase, kDatabase, Tells::SystemText, Follows::Nothing, Failure::Database, false, kSaysFailed, kNoFact,
    L"The configuration database could not be replaced.",
    L"If Corvia holds the database open, close it and run again; otherwise check the database file's rights for "
    L"the run's account."};

// The meaning of the line that holds a child's command line, for any of the six child steps. A
// system text may follow it (Follows::SystemText), and its Failure::Start sends FixForSystemError
// to the start rows: ERROR_BAD_EXE_FORMAT, for one, gets the fix for a damaged program on the
// medium.
const LineMeaning kChildCommandLine = {
    nullptr, kChildren, 0, Tells::Progress, Follows::SystemText, Failure::Start, false, kSaysNothing, kNoFact,
    L"The command line the child is started with.", nullptr};

namespace {

// One row per message kind, searched by MeaningOfMessage. A nullptr fix marks the three kinds that
// need nothing mended: .NET Framework 4 missing (the run installs it), the restart question, and
// Noah 4 running during a web update.
const MessageMeaning kMessageMeanings[] = {
    {MessageKind::ProgramRunning, L"The product's program is running.",
     L"Close Corvia (on every user's session) and run again."},
    {MessageKind::NotAdministrator, L"The run's account is no administrator.",
     L"Run Setup.exe as an administrator (Run as administrator)."},
    {MessageKind::ProductMissing,
     L"An update for a product that is not installed, or not in the version the update is for.",
     L"Install the product first (from a full-installation medium), or use the update that is meant for the "
     L"installed version."},
    {MessageKind::SamePackage, L"The medium's own package is installed already.",
     L"Nothing to update; to install it once more, uninstall the product first."},
    {MessageKind::Net4Missing, L".NET Framework 4 is missing; the run installs it unless /noPrereqs was given.",
     nullptr},
    {MessageKind::WindowsTooOld, L"Windows is older than Windows XP with Service Pack 3.",
     L"Bring Windows up to Windows XP with Service Pack 3 or later, then run again."},
    {MessageKind::RestartRequired, L"The restart question.", nullptr},
    {MessageKind::Noah4Running, L"Noah 4 is running during a web update; the run goes on.", nullptr},
    {MessageKind::AnotherInstance, L"Another run of Setup.exe for this product is going on.",
     L"Let the other run finish (or end it), then run again."},
};

// One row of the fix table, chosen by a failure kind and a Windows error code; each field may
// stand for any value, as noted beside it.
struct ErrorFix {
    Failure failure; // Failure::None: any
    DWORD error;     // 0: any other
    const wchar_t* fix;
};

// Shared by the three errors of a file that something else holds: a sharing violation, a lock
// violation, and a file with a section mapped into a process.
const wchar_t kHeldFix[] =
    L"The file is held open, most likely by the running product (Corvia) or a program working with its data: "
    L"close it and run again.";
// Replacing a file that a program holds open is denied too, not only a file the account may not write.
const wchar_t kDeniedFix[] =
    L"The run's account was denied the file: a program holding it open denies its replacement, most likely the "
    L"running product (close Corvia on every user's session) or an antivirus or backup program; otherwise run "
    L"Setup.exe as an administrator, elevated, and look at what protects the file: its access list (Properties, "
    L"Security) keeping that account out, a read-only share or folder; then run again.";
// Shared by ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL, the two codes the table takes for a full
// disk.
const wchar_t kFullFix[] = L"The disk is full: free space on it and run again.";

// The first row that fits tells; the rows for any failure come last.
const ErrorFix kErrorFixes[] = {
    {Failure::Copy, ERROR_FILE_NOT_FOUND,
     L"The medium lacks the file its catalogue names: copy the medium again (MediaTool check <medium folder> lists "
     L"what is missing)."},
    {Failure::Copy, ERROR_PATH_NOT_FOUND,
     L"A folder of the file's place is missing, or the medium lacks the file: check both, then run again."},
    {Failure::Copy, ERROR_FILE_EXISTS,
     L"A temporary file beside the installed one (*.new~) could not be removed: remove it, then run again."},
    {Failure::Start, ERROR_FILE_NOT_FOUND,
     L"The program to start is not on the medium: copy the medium again, complete."},
    {Failure::Start, ERROR_PATH_NOT_FOUND,
     L"The program to start is not on the medium: copy the medium again, complete."},
    {Failure::Start, ERROR_BAD_EXE_FORMAT,
     L"The program on the medium is damaged (it is no program): copy the medium again."},
    {Failure::Start, ERROR_FILENAME_EXCED_RANGE,
     L"Start Setup.exe from a folder with a shorter path, with fewer or shorter arguments."},
    {Failure::Library, ERROR_MOD_NOT_FOUND,
     L"VerBridge.dll is missing beside Setup.exe: copy the medium again, complete."},
    {Failure::Library, ERROR_BAD_EXE_FORMAT, L"VerBridge.dll beside Setup.exe is damaged: copy the medium again."},
    {Failure::CommonData, 0,
     L"Windows could not name its common application data folder: files meant for it cannot be deployed. Check "
     L"the machine's profile settings."},
    {Failure::None, ERROR_SHARING_VIOLATION, kHeldFix},
    {Failure::None, ERROR_LOCK_VIOLATION, kHeldFix},
    {Failure::None, ERROR_USER_MAPPED_FILE, kHeldFix},
    {Failure::None, ERROR_ACCESS_DENIED, kDeniedFix},
    {Failure::None, ERROR_DISK_FULL, kFullFix},
    {Failure::None, ERROR_HANDLE_DISK_FULL, kFullFix},
    {Failure::None, ERROR_WRITE_PROTECT, L"The disk is write-protected: make it writable, then run again."},
    {Failure::Database, 0,
     L"If Corvia holds its configuration database open, close it; otherwise check the database file's rights "
     L"for the run's account; then run again."},
    {Failure::Start, 0, L"The program could not be started: the system's text says why; mend it, then run again."},
    {Failure::None, 0,
     L"The system's text says why. If the file is in use, close Corvia and run again; if access is denied, check "
     L"which account ran the run and what holds or protects the file; if the disk is full, free space."},
};

} // namespace

// The errors that have a row of their own in kErrorFixes. Each of these thirteen codes is named
// there, and kErrorFixes names no other nonzero code, so a row added for a new error keeps the two
// in step only if the code is added here as well.
const DWORD kKnownErrors[] = {ERROR_FILE_NOT_FOUND,   ERROR_PATH_NOT_FOUND,       ERROR_ACCESS_DENIED,
                              ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,       ERROR_USER_MAPPED_FILE,
                              ERROR_DISK_FULL,        ERROR_HANDLE_DISK_FULL,     ERROR_WRITE_PROTECT,
                              ERROR_FILE_EXISTS,      ERROR_BAD_EXE_FORMAT,       ERROR_MOD_NOT_FOUND,
                              ERROR_FILENAME_EXCED_RANGE};
// Counted from the array's size, like kLineMeaningCount.
const size_t kKnownErrorCount = sizeof(kKnownErrors) / sizeof(kKnownErrors[0]);

// What a step comes to when its child program could not be started. An unstarted .NET Framework 4
// installer fails its step. An uninstaller that never ran leaves the product as it was
// (NotStarted), for a plain uninstallation and for a removal before reinstalling alike. An
// unstarted patch is NotApplied. Every other step, the stub's included, ends as Done.
StepOutcome OutcomeOfFailedStart(Step step)
{
    switch (step) {
    case Step::InstallNet4: return StepOutcome::Failed;
    case Step::Uninstall:
    case Step::RemoveForReinstall: return StepOutcome::NotStarted;
    case Step::ApplyPatch: return StepOutcome::NotApplied;
    // The default also takes every step that starts no child, so a new child step needs a case of
    // its own here, or it will end as Done.
    default: return StepOutcome::Done; // a stub that could not be started: the run ends as a started one
    }
}

// Searches the nine rows in order and returns the first whose kind matches; a kind with no row
// gives nullptr, which a caller must check before reading the description or fix.
const MessageMeaning* MeaningOfMessage(MessageKind kind)
{
    for (const MessageMeaning& meaning : kMessageMeanings) {
        if (meaning.kind == kind)
            return &meaning;
    }
    return nullptr;
}

// Walks kErrorFixes in order and returns the first row whose failure is the one given or
// Failure::None, and whose error is the one given or 0. Order decides the result: (Failure::Start,
// ERROR_ACCESS_DENIED) meets the row for any failure with ERROR_ACCESS_DENIED before Start/0, so
// it gets kDeniedFix, while (Failure::CommonData, ERROR_ACCESS_DENIED) meets CommonData/0 first
// and gets the common-data fix.
const wchar_t* FixForSystemError(Failure failure, DWORD error)
{
    for (const ErrorFix& row : kErrorFixes) {
        // Given Failure::None, only rows for any failure can match. For example, (Failure::None,
        // ERROR_FILE_EXISTS) passes over the Copy row for that code, the database row and Start/0,
        // and ends at the last row's general fix. (Failure::Library, ERROR_FILE_NOT_FOUND) ends at
        // that last row too, since no Library row names that code.
        if ((row.failure == failure || row.failure == Failure::None) && (row.error == error || row.error == 0))
            return row.fix;
    }
    // The last row, its index taken from the array's size: the one for any failure and any error,
    // so a new catch-all must stay at the table's end.
    return kErrorFixes[sizeof(kErrorFixes) / sizeof(kErrorFixes[0]) - 1].fix;
}
