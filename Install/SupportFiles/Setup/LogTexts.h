// The texts Setup.exe writes to its log or shows, each written once: format strings exactly as
// the run writes them. Grouped by the operation that writes them, in the order a run writes
// them; MediaTool's plan and check name them where they say what Setup.exe writes or shows.
// Each is a pointer to its literal, so that it is stored as a literal is (an array of this
// length would be padded to a wider alignment). What each logged text means, for MediaTool
// explain, stands beside them in LogMeanings.cpp: a text added here gets its meaning there.
#pragma once

// ---- InitPaths: the medium ------------------------------------------------------------------
// The folder the medium's files are taken from: Files, or the medium's own folder.
const wchar_t* const kLogSourceFolder = L"m_szSrcDir: %ls";
// Where an update medium keeps its patch and catalogue.
const wchar_t* const kLogPatchFolder = L"m_szPatchDir: %ls";
// The medium is an update medium: it has a Patches folder.
const wchar_t* const kLogPatchFolderFound = L"Information : Patch Folder Exists";
// The medium is a full-installation medium: it has no Patches folder.
const wchar_t* const kLogNoPatchFolder = L"Information : No patch Exists";
// The catalogue the run reads.
const wchar_t* const kLogCatalogue = L"Xml Used as %ls";

// ---- RunWhiteList: /whitelist ---------------------------------------------------------------
// A white-list run begins, with the arguments handed on.
const wchar_t* const kLogWhiteListRun = L"Setup invoked with WhiteList switch '%ls'";

// ---- CreateWhiteListEntries: a white-list run, a first installation or a reinstallation ------
// The code the secure-repair white list is given.
const wchar_t* const kLogWhiteListEntries = L"CreateWhiteListEntries with ProductCode '%ls'";
// The policy key could not be created or opened: nothing is written.
const wchar_t* const kLogPolicyKeyFailed = L"RegCreateKeyEx failed creating Windows Installer key";
// The white-list key could not be created or opened: the policy alone was written.
const wchar_t* const kLogWhiteListKeyFailed = L"RegCreateKeyEx failed creating SecureRepairWhiteList key";

// ---- RunWhiteList: its outcome --------------------------------------------------------------
// The white list was written: logged, and shown unless the run is silent.
const wchar_t* const kWhiteListCompleted = L"WhiteList completed successfully.";
// The white list could not be written, as the log says it.
const wchar_t* const kLogWhiteListError = L"Error Whitelisting: look at log file for more details.";
// The white list could not be written, as an interactive run shows it.
const wchar_t* const kWhiteListError = L"Error Whitelisting. Look at the log file (%TEMP%PatchInstaller.log) for more details.";
// The caption of both.
const wchar_t* const kWhiteListCaption = L"WhiteList";

// ---- The catalogue --------------------------------------------------------------------------
// The catalogue could not be loaded: shown (logged when silent), and the run ends.
const wchar_t* const kCatalogueNotLoaded = L"Could not load the markets xml file.";
// The caption of a box that has no product name to carry.
const wchar_t* const kSetupCaption = L"Setup";
// ReadProductInformation: what the catalogue names, one entry of several lines.
const wchar_t* const kLogProductInformation = L"Product Information:\r\n\tProductCode: %ls\r\n\tExeName: %ls\r\n\tProductName: "
                                         L"%ls\r\n\tBrand: %ls\r\n\tProductVer: %ls\r\n\tNextPatch Ver: %ls";

// ---- Windows Installer's queries ------------------------------------------------------------
// msi.dll could not be loaded; the system's text for why follows.
const wchar_t* const kLogMsiNotLoaded =
    L"Windows Installer (msi.dll) could not be loaded from the system folder; the product counts as not installed:";

// ---- InstallNet4: the .NET Framework 4 prerequisite -----------------------------------------
// The framework installer is started next.
const wchar_t* const kLogInvokingNet4 = L"Invoking .NET Framework 4 Install";
// What its exit code (or a failed start) means: one line each.
const wchar_t* const kLogNet4Installed = L".NET4 Installation completed successfully.";
const wchar_t* const kLogNet4NotFound = L".NET4 Installation: Installer executable file not found (2).";
const wchar_t* const kLogNet4Cancelled = L".NET4 Installation: The user canceled installation (1602).";
const wchar_t* const kLogNet4Fatal = L".NET4 Installation: A fatal error occurred during installation (1603).";
const wchar_t* const kLogNet4RestartStarted =
    L".NET4 Installation: A restart is required to complete the installation. This message indicates success (1641).";
const wchar_t* const kLogNet4RestartRequired =
    L".NET4 Installation: A restart is required to complete the installation. This message indicates success (3010).";
const wchar_t* const kLogNet4SystemRequirements =
    L".NET4 Installation: The user's computer does not meet system requirements (5100).";
const wchar_t* const kLogNet4InternalState = L".NET4 Installation: Internal state failure (5101).";
// Any other exit code, or the system's error code of a start that failed otherwise.
const wchar_t* const kLogNet4UnknownError = L".NET4 Installation: Unknown Error (%d)";

// ---- HandleReboot: the restart question after the framework asked for a restart -------------
// The question is asked.
const wchar_t* const kLogHandlingReboot = L"Handling Reboot....";
// The user answered Yes: the system restarts.
const wchar_t* const kLogRebooting = L"Rebooting.....";
// The user answered No.
const wchar_t* const kLogRebootLater = L"User opted to reboot later....";

// ---- InvokeFullInstall: a first installation, or the second half of a reinstallation --------
// The installer stub is started next (after the white list).
const wchar_t* const kLogInvokingFullInstall = L"Invoking Full Install";
// MarketForCommandLine: the installed market cannot be quoted; the child gets none.
const wchar_t* const kLogUnquotableMarket =
    L"The market code '%ls' cannot stand in a command line; it is passed on as unknown.";

// ---- StartChild and ReportStartFailure: every child program --------------------------------
// A command line that does not fit is refused (before the command line itself would be logged).
const wchar_t* const kLogCommandLineTooLong = L"The command line is too long; the program is not started.";
// WriteSystemError: an error code the system has no text for (otherwise its text is logged).
const wchar_t* const kLogWindowsError = L"Windows error %lu";

// ---- UninstallApplication: /x, or the first half of a reinstallation ------------------------
// Windows Installer's uninstaller is started next.
const wchar_t* const kLogUninstalling = L"Uninstalling Application with Parmaters";

// ---- LocateProduct: ResolveInstallLocation and LocateMarketAndDatabase ----------------------
// Windows Installer did not report the install location: its error code.
const wchar_t* const kLogInstallLocationError = L"Error retrieving InstallLocation property: '%lu'";
// No install location reported: the default folder is taken instead.
const wchar_t* const kLogInstallLocationEmpty = L"m_szInstallLocation is empty. Getting CSIDL_PROGRAM_FILES...";
// The default install location.
const wchar_t* const kLogInstallLocation = L"m_szInstallLocation: '%ls'";
// The market preference of older versions was found.
const wchar_t* const kLogOldMarketFile = L"Market file found in old location: %ls";
// The market preference is read where current versions keep it.
const wchar_t* const kLogNewMarketFile = L"Using new Market file location: %ls";

// ---- Reinstall ------------------------------------------------------------------------------
// The product is still installed after the uninstaller ended: the run ends.
const wchar_t* const kLogStillInstalled = L"Uninstall did not complete successfully; User may have cancelled. Exiting....";

// ---- InvokePatchInstall ---------------------------------------------------------------------
// MsiExec.Exe /update is started next.
const wchar_t* const kLogInvokingPatch = L"Invoking Patch Install";

// ---- CopyCurrentMarketFiles: the installed market's files -----------------------------------
// The market whose files are deployed.
const wchar_t* const kLogCurrentCountry = L"CopyCurrentMarketFiles: Current Country ID=%ls";
// An entry lacks name, destpath or dest: it is skipped, and the market's files count as failed.
const wchar_t* const kLogIncompleteEntry =
    L"CopyCurrentMarketFiles: file entry is empty or not set. Verify name/destpath/dest attributes";

// ---- CopyFiles: one file entry (the market's, the common files) -----------------------------
// The entry as the catalogue gives it.
const wchar_t* const kLogCopyFiles = L"CopyFiles: (srcFile=%ls, destPath=%ls, destFile=%ls)";
// The source: first the folder it lies in, then (when the paths fit) the whole path.
const wchar_t* const kLogSourceFile = L"szSrcFile=%ls";
// The configuration database an OSTRIVELDBDIR entry replaces.
const wchar_t* const kLogDatabasePath = L"m_szOstrivelDbPath=%ls";
// A path does not fit: the file is not copied.
const wchar_t* const kLogPathTooLong = L"CopyFiles: the path does not fit its buffer; the file is not copied.";
// A folder on the way is a link a standard user could have made: the file is not copied.
const wchar_t* const kLogCopyLinkRefused =
    L"CopyFiles: %ls is a link to another place (a reparse point); the file is not copied.";
// A market file: its two versions are compared.
const wchar_t* const kLogComparingVersions = L"Comparing mkt versions: '%ls' to '%ls'";
// No such file on the medium: copied without a version test (and failing).
const wchar_t* const kLogSourceMissing = L"Src File not found: '%ls'";
// None installed: copied without a version test.
const wchar_t* const kLogDestinationMissing = L"Dest File not found: '%ls'";
// GetMarketVersion: a file's version is read through VerBridge.dll (the version is logged next).
const wchar_t* const kLogGetMarketVersion = L"GetMarketVersion for '%ls'";
// ParseMarketVersion: a version text without a full stop.
const wchar_t* const kLogBadMajorVersion = L"Invalid or corrupt market file major version: %ls";
// ParseMarketVersion: a version text with one full stop only.
const wchar_t* const kLogBadVersion = L"Invalid or corrupt market file version: %ls";
// ApplyVersionRule: the medium's version cannot be read (the installed one can): kept.
const wchar_t* const kLogSourceVersionUnreadable = L"Invalid or corrupt source market version; not copying...";
// ApplyVersionRule: neither version can be read: kept.
const wchar_t* const kLogVersionsUnreadable = L"Invalid or corrupt market versions; not copying...";
// ApplyVersionRule: the installed version cannot be read: overwritten.
const wchar_t* const kLogTargetVersionUnreadable = L"Invalid or corrupt target market version. File will be overwritten...";
// ApplyVersionRule: the installed file is newer: kept.
const wchar_t* const kLogTargetNewer = L"Target mkt version is higher than source markert version; skipping copy.";
// The copy is made next.
const wchar_t* const kLogCopying = L"Copying Src File %ls to Destination %ls";
// The copy was made (a failed one logs the system's text instead).
const wchar_t* const kLogCopied = L"File copied successfully";
// A market file's folder is missing: it is created, one level deep.
const wchar_t* const kLogCreatingFolder = L"Path not found, trying to create new market subdirectory";
// The folder could not be created (after the system's text for why).
const wchar_t* const kLogFolderNotCreated = L"Error creating directory: %ls";
// The copy into the new folder was made.
const wchar_t* const kLogCopiedToNewFolder = L"File copied to new subdirectory successfully";

// ---- CopyConfigurationDatabase --------------------------------------------------------------
// A folder on the way is a link a standard user could have made: the database is not replaced.
const wchar_t* const kLogDatabaseLinkRefused =
    L"CopyConfigurationDatabase: %ls is a link to another place (a reparse point); the database is not replaced.";

// ---- UpdateProductVersionInConfig: a web update marks the product's configuration -----------
// The configuration is marked next.
const wchar_t* const kLogUpdatingConfig = L"Updating Product Version in config...";
// The catalogue has no NextPatchProductVersion: ProductVersion is left as it is.
const wchar_t* const kLogMissingNextVersion = L"Missing NextPatchProductVersion in Markets.xml";
// A folder on the way is a link a standard user could have made: the configuration is not saved.
const wchar_t* const kLogConfigLinkRefused =
    L"UpdateProductVersionInConfig: %ls is a link to another place (a reparse point); the configuration is not saved.";
// The configuration was saved.
const wchar_t* const kLogConfigSaved = L"Success Saving '%ls'";
// The configuration was not saved.
const wchar_t* const kLogConfigNotSaved = L"Error Saving '%ls'";

// ---- ReportUpdateOutcome: the end of an update ----------------------------------------------
// Every file the update judges by was deployed: shown (logged when silent).
const wchar_t* const kUpdateInstalled = L"Update installed successfully.";
// Some file the update judges by was not deployed: shown (logged when silent).
const wchar_t* const kUpdateNotInstalled = L"Update was not installed successfully.";
