/*
 * Holds one row per finding the medium check can report: its severity, the exit code and log text
 * its texts may quote, and three texts, namely the problem, what Setup.exe does because of it, and
 * the fix. RowOf turns a FindingId into its row by plain indexing, so the table must list rows in
 * FindingId order with none missing, which a compile-time check enforces. In the texts {0} takes
 * the row's exit code, {q} its log text, and {1} onward the arguments a finding is added with.
 * Texts said by more than one row are named constants, so those rows cannot drift apart.
 */
#include "CheckFindings.h"

#include "LogTexts.h"

#include <stddef.h>

namespace {

// Texts that more than one row says.
constexpr const wchar_t* kNoOwnPackage =
    L"Never recognises its own package as installed: on a machine that has it, a run uninstalls and installs it "
    L"again instead of saying so and ending with {0}; /whitelist writes a blank entry instead of the package code.";
// Fix shared by the two rows for a medium without a package code, whether Setup.ini lacks the key
// or is missing altogether; both carry ExitCode::SamePackage, which fills the {0} of
// kNoOwnPackage.
constexpr const wchar_t* kAddPackageCode =
    L"Add [Startup] PackageCode={...}, the package code of the medium's installation package.";
// Problem text of both missing .NET 4 installer rows, which share severity, exit code and effect
// as well and differ only in the folder their fix names.
constexpr const wchar_t* kNet4InstallerMissing = L"The .NET Framework 4 installer is missing.";
// {0} here is ExitCode::PrerequisitesMissing, the exit code of both rows that use this text.
constexpr const wchar_t* kNet4NotInstalled =
    L"On a machine without .NET Framework 4 it cannot install the framework and ends with {0} before the product is "
    L"touched.";
// The two VersionReaderMissing rows share this text, kNoMarketVersions and kCopyVersionReader;
// they differ only in severity, Warning or Error.
constexpr const wchar_t* kVersionReaderMissing = L"VerBridge.dll is missing beside Setup.exe.";
constexpr const wchar_t* kNoMarketVersions = L"Reads no market file's version: installed market files are kept, and "
                                             L"an update with market files counts as not installed successfully.";
constexpr const wchar_t* kCopyVersionReader = L"Copy VerBridge.dll of the same build beside Setup.exe.";
// Effect of all three catalogue rows (missing, not well formed, path too long): {q} takes their
// log text kCatalogueNotLoaded and {0} ExitCode::CatalogueNotLoaded. The problem text of the last
// two is just {1}, the description CheckCatalogue built in why.
constexpr const wchar_t* kCatalogueNotRead = L"Says '{q}' and ends with {0}: nothing is installed or updated.";
// {1} is the catalogue's ProductVersion, the first argument CheckProductInformation passes; this
// problem text goes with all four version-form rows.
constexpr const wchar_t* kVersionNotInstalledForm =
    L"ProductVersion '{1}' is not in the form Windows Installer reports: major.minor, decimal, no leading zeros, "
    L"each at most 255.";
// CheckProductInformation picks the rows with this effect, all errors, when versionNeeded holds,
// that is, a patch folder in which no patch was found; kVersionNotNeeded belongs to the warning
// rows picked otherwise.
constexpr const wchar_t* kVersionNeeded = L"Never finds the installed version fitting: every run asks to install the "
                                          L"product first and ends, deploying nothing.";
constexpr const wchar_t* kVersionNotNeeded =
    L"Nothing on this medium (it has a patch, or installs the product); a files-only update with this catalogue "
    L"would never find the installed version fitting.";
// {2} is the suggestion IsInstalledVersionForm wrote: a suggestion of 3.10 gives 'Write 3.10.'.
// When it wrote none, the Unsuggested rows use kWriteVersion, which needs no argument.
constexpr const wchar_t* kWriteSuggestion = L"Write {2}.";
constexpr const wchar_t* kWriteVersion = L"Write the version as major.minor, e.g. 3.9 or 3.10.";
// Shared by the three misnamed-list rows, which differ only in their effect text; {5} is the
// spelling that would be read, and kRenameList repeats it so the fix names that same spelling.
constexpr const wchar_t* kListMisnamed =
    L"{1} holds a list '{2}/{3}' (entries: {4}) that is not read: names are matched letter case included, and here "
    L"a list must be '{5}'.";
constexpr const wchar_t* kRenameList = L"Rename the list to {5}.";
// The entry counterpart of kListMisnamed, with the same placeholders; kRenameEntries likewise
// repeats {5}.
constexpr const wchar_t* kEntriesMisnamed =
    L"{1}: entries of the list '{2}' named '{3}' are not read ({4} of them): names are matched letter case "
    L"included, and here an entry must be '{5}'.";
constexpr const wchar_t* kRenameEntries = L"Rename the entries to {5}.";
// The three list effects follow what the list holds: common files, whole markets, or one market's
// files. Each is shared by a list row and an entries row, and only the last says the update may
// still report success.
constexpr const wchar_t* kCommonListIgnored = L"Ignores the list: these common files are never deployed.";
constexpr const wchar_t* kMarketsListIgnored = L"Ignores the list: none of these markets' files is ever deployed.";
constexpr const wchar_t* kMarketFilesListIgnored =
    L"Ignores the list: these files of the market are never deployed, and the update may still report success.";
// Problem text of both incomplete-entry rows; only the market row carries a log text,
// kLogIncompleteEntry, for its '{q}', while the common row's effect says the entry is skipped
// without a word.
constexpr const wchar_t* kEntryIncomplete = L"{1} lacks the attribute {2}{3}.";
constexpr const wchar_t* kGiveAttributes = L"Give the entry all three attributes: name, destpath and dest.";
// Shared by the two letter-case token rows; {2} is destpath as written and {3} the correctly cased
// token, which kWriteToken quotes as the fix.
constexpr const wchar_t* kTokenCase = L"{1} has destpath '{2}': tokens are matched letter case included.";
constexpr const wchar_t* kWriteToken = L"Write destpath=\"{3}\".";
// Effect and fix of both rows whose dest climbs with '..' out of its folder, either the common
// application data folder or the install folder.
constexpr const wchar_t* kLandsOutside =
    L"Copies the file there all the same: outside the folder meant for it, over any file of that name.";
constexpr const wchar_t* kDestBelow = L"Write dest as a path below that folder, without '..' that climbs above it.";
// The four missing-file rows pair this problem with one of two effects, market file or common
// file, and one of two fixes: the database rows name the entry relative to the folder above
// Markets, the others relative to Markets.
constexpr const wchar_t* kNotOnMedium = L"{1} names a file that is not on the medium.";
constexpr const wchar_t* kMarketFileFails =
    L"Fails to copy it; the update then counts as not installed successfully.";
constexpr const wchar_t* kCommonFileFails = L"Fails to copy it; only the log says so.";
constexpr const wchar_t* kAddToMarkets =
    L"Add the file, or correct the entry's name (relative to the Markets folder).";
constexpr const wchar_t* kAddAboveMarkets =
    L"Add the file, or correct the entry's name (relative to the folder above Markets).";
// Fix of the missing-ID, apostrophe and empty-ID rows; the unreachable-ID rows instead offer {3},
// an ID to write.
constexpr const wchar_t* kSetId = L"Set ID to the two letters of the installed market it serves, e.g. ID=\"DK\".";
// Problem of both unreachable-ID rows, whose effects differ only in that the UK row adds that UK
// is read as GB.
constexpr const wchar_t* kMarketNeverMatches = L"{1} can never match an installed market.";

// Rows whose texts name an exit code spell it out, even when it is ExitCode::Done; no row given
// kNone has {0} in its texts, so this value is never shown.
const ExitCode kNone = ExitCode::Done; // for rows whose texts name no exit code

// Fields in order: id, severity, the exit code for {0}, the log text for {q} (null wherever no
// text quotes one), then the problem, the effect on Setup.exe's run, and the fix. Row i must hold
// the FindingId whose value is i.
constexpr FindingRow kFindings[] = {
    {FindingId::SetupMissing, Severity::Error, kNone, nullptr, L"Setup.exe is missing.",
     L"Nothing runs: the medium has no setup program.",
     L"Copy Setup.exe (the shipping build) into the medium's root folder."},
    {FindingId::NoPatch, Severity::Warning, kNone, nullptr, L"The Patches folder holds no patch (*.msp).",
     L"Updates files only, and only a product whose installed version (major.minor) equals the catalogue's "
     L"ProductVersion; on any other it asks to install the product first.",
     L"Add the update's patch to Patches, unless a files-only update is meant."},
    {FindingId::SeveralPatches, Severity::Warning, kNone, nullptr,
     L"The Patches folder holds {1} patches; the folder search returns '{2}' first.",
     L"Applies '{2}' only; the other patches are never applied.", L"Keep exactly one patch (*.msp) in Patches."},
    {FindingId::StubMissing, Severity::Error, kNone, nullptr, L"The installer stub _isstub.exe is missing.",
     L"Cannot start the installation: a first installation installs nothing, and a reinstallation removes the "
     L"installed product and then installs nothing.",
     L"Put the installation's _isstub.exe into Files."},
    {FindingId::SetupIniWithoutPackageCode, Severity::Error, ExitCode::SamePackage, nullptr,
     L"Setup.ini has no PackageCode in its section Startup.", kNoOwnPackage, kAddPackageCode},
    {FindingId::SetupIniMissing, Severity::Error, ExitCode::SamePackage, nullptr,
     L"Setup.ini is missing, and with it the medium's PackageCode.", kNoOwnPackage, kAddPackageCode},
    {FindingId::PackageCodeForm, Severity::Warning, kNone, nullptr,
     L"PackageCode '{1}' is not a braced GUID in upper case, the form in which Windows Installer reports package "
     L"codes.",
     L"Compares it with the installed package code letter case included, so it may never recognise its own package "
     L"as installed (and reinstalls it instead).",
     L"Write the package code as Windows Installer reports it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case."},
    {FindingId::Net4InstallerMissingOnFullMedium, Severity::Warning, ExitCode::PrerequisitesMissing, nullptr,
     kNet4InstallerMissing, kNet4NotInstalled,
     L"Put dotNetFx40_Full_x86_x64.exe into Prereq\\Net 4 below the source folder (Files, when it exists)."},
    {FindingId::Net4InstallerMissingOnUpdate, Severity::Warning, ExitCode::PrerequisitesMissing, nullptr,
     kNet4InstallerMissing, kNet4NotInstalled, L"Put dotNetFx40_Full_x86_x64.exe into Prereq\\Net 4 below Patches."},
    {FindingId::VersionReaderMissing, Severity::Warning, kNone, nullptr, kVersionReaderMissing, kNoMarketVersions,
     kCopyVersionReader},
    {FindingId::VersionReaderMissingForMarketFiles, Severity::Error, kNone, nullptr, kVersionReaderMissing,
     kNoMarketVersions, kCopyVersionReader},

    {FindingId::CatalogueMissing, Severity::Error, ExitCode::CatalogueNotLoaded, kCatalogueNotLoaded,
     L"The catalogue is missing.", kCatalogueNotRead,
     L"Put the catalogue Markets.xml into {1} (a medium with a Patches folder reads it there)."},
    {FindingId::CatalogueNotWellFormed, Severity::Error, ExitCode::CatalogueNotLoaded, kCatalogueNotLoaded, L"{1}",
     kCatalogueNotRead, L"Correct the document where the parser stopped."},
    {FindingId::CataloguePathTooLong, Severity::Error, ExitCode::CatalogueNotLoaded, kCatalogueNotLoaded, L"{1}",
     kCatalogueNotRead, L"Put the medium into a folder with a shorter path."},
    {FindingId::ProductCodeMissing, Severity::Error, ExitCode::Done, nullptr, L"ProductCode is missing or empty{1}.",
     L"Does nothing: every run ends at once with {0}.", L"Set ProductCode to the product's code, a braced GUID."},
    {FindingId::ProductCodeNotGuid, Severity::Error, kNone, nullptr, L"ProductCode '{1}' is not a braced GUID.",
     L"Windows Installer knows no such product: every run takes it for not installed (an update medium asks to "
     L"install the product first; a full-installation medium starts a first installation every time).",
     L"Write the product code as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}."},
    {FindingId::ExeNameMissing, Severity::Error, kNone, nullptr, L"ExeName is missing or empty{1}.",
     L"Stops every run with the message that the program is running (a web update shows it and goes on): an empty "
     L"name is found in every running program.",
     L"Set ExeName to the product's program without .exe, e.g. ExeName=\"Corvia\"."},
    {FindingId::ExeNameWithExe, Severity::Warning, kNone, nullptr, L"ExeName '{1}' ends in .exe.",
     L"Looks for a program named '{2}', which never matches: runs go on while the product is running, and the files "
     L"it holds open cannot be replaced.",
     L"Write ExeName without .exe."},
    {FindingId::ProductVersionMissing, Severity::Error, kNone, nullptr, L"ProductVersion is missing or empty{1}.",
     kVersionNeeded, L"Set ProductVersion to the installed major.minor that this update needs, e.g. 3.9."},
    {FindingId::ProductVersionFormNeeded, Severity::Error, kNone, nullptr, kVersionNotInstalledForm, kVersionNeeded,
     kWriteSuggestion},
    {FindingId::ProductVersionFormNeededUnsuggested, Severity::Error, kNone, nullptr, kVersionNotInstalledForm,
     kVersionNeeded, kWriteVersion},
    {FindingId::ProductVersionForm, Severity::Warning, kNone, nullptr, kVersionNotInstalledForm, kVersionNotNeeded,
     kWriteSuggestion},
    {FindingId::ProductVersionFormUnsuggested, Severity::Warning, kNone, nullptr, kVersionNotInstalledForm,
     kVersionNotNeeded, kWriteVersion},
    {FindingId::NextVersionMissing, Severity::Warning, kNone, kLogMissingNextVersion,
     L"NextPatchProductVersion is missing or empty{1}.",
     L"A web update logs '{q}' and leaves the product's configuration at its old ProductVersion.",
     L"Set NextPatchProductVersion to the version the update brings, e.g. 3.10."},

    {FindingId::PatchTargetsUnchecked, Severity::Warning, kNone, nullptr,
     L"The patch's target products were not checked. {1}", L"Unknown.",
     L"Run the check on a machine with Windows Installer."},
    {FindingId::PatchTargetsTooMany, Severity::Warning, kNone, nullptr,
     L"The patch names too many target products to be checked.", L"Unknown.",
     L"Check the patch's target products with Windows Installer's own tools."},
    {FindingId::PatchUnreadable, Severity::Error, ExitCode::Done, nullptr,
     L"The patch's summary information cannot be read: {1}.",
     L"Windows Installer cannot apply it: the run ends with {0} and deploys nothing of the update.",
     L"Replace it with a Windows Installer patch built for this product."},
    {FindingId::PatchForOtherProduct, Severity::Error, ExitCode::Done, nullptr,
     L"The patch targets '{1}', not the catalogue's ProductCode {2}.",
     L"Windows Installer does not apply it to the product: the run ends with {0} and deploys nothing of the update.",
     L"Build the patch for this product, or correct the catalogue's ProductCode."},

    {FindingId::CommonListMisnamed, Severity::Error, kNone, nullptr, kListMisnamed, kCommonListIgnored, kRenameList},
    {FindingId::CommonEntriesMisnamed, Severity::Error, kNone, nullptr, kEntriesMisnamed, kCommonListIgnored,
     kRenameEntries},
    {FindingId::MarketsListMisnamed, Severity::Error, kNone, nullptr, kListMisnamed, kMarketsListIgnored,
     kRenameList},
    {FindingId::MarketsEntriesMisnamed, Severity::Error, kNone, nullptr, kEntriesMisnamed, kMarketsListIgnored,
     kRenameEntries},
    {FindingId::MarketFilesListMisnamed, Severity::Error, kNone, nullptr, kListMisnamed, kMarketFilesListIgnored,
     kRenameList},
    {FindingId::MarketFilesEntriesMisnamed, Severity::Error, kNone, nullptr, kEntriesMisnamed,
     kMarketFilesListIgnored, kRenameEntries},
    {FindingId::MarketEntryIncomplete, Severity::Error, kNone, kLogIncompleteEntry, kEntryIncomplete,
     L"Logs '{q}' and skips it; the update then counts as not installed successfully.", kGiveAttributes},
    {FindingId::CommonEntryIncomplete, Severity::Error, kNone, nullptr, kEntryIncomplete,
     L"Skips the entry without a word: the file is never deployed.", kGiveAttributes},
    {FindingId::DatabaseTokenCase, Severity::Error, kNone, nullptr, kTokenCase,
     L"Takes the file from Markets and deploys it below the product's install folder instead of replacing the "
     L"configuration database.",
     kWriteToken},
    {FindingId::CommonDataTokenCase, Severity::Error, kNone, nullptr, kTokenCase,
     L"Deploys the file below the product's install folder instead of the common application data folder.",
     kWriteToken},
    {FindingId::UnknownToken, Severity::Warning, kNone, nullptr, L"{1} has the unknown destpath '{2}'.",
     L"Deploys the file below the product's install folder, as for INSTALLLOCATION.",
     L"Write destpath=\"{3}\", \"{4}\" or \"{5}\"."},
    {FindingId::EntryPathTooLong, Severity::Error, kNone, nullptr, L"{1} makes a path longer than {2} characters.",
     L"Does not copy the file: a path is never cut.", L"Shorten the entry's name or dest, or the medium's path."},
    {FindingId::DestLeavesCommonData, Severity::Error, kNone, nullptr,
     L"{1} has dest '{2}', which leaves the common application data folder {3}: the file lands at {4}.",
     kLandsOutside, kDestBelow},
    {FindingId::DestLeavesInstallFolder, Severity::Error, kNone, nullptr,
     L"{1} has dest '{2}', which leaves the product's install folder: from the default one, {3}, the file lands at "
     L"{4}.",
     kLandsOutside, kDestBelow},
    {FindingId::MarketFileMissing, Severity::Error, kNone, nullptr, kNotOnMedium, kMarketFileFails, kAddToMarkets},
    {FindingId::MarketDatabaseMissing, Severity::Error, kNone, nullptr, kNotOnMedium, kMarketFileFails,
     kAddAboveMarkets},
    {FindingId::CommonFileMissing, Severity::Error, kNone, nullptr, kNotOnMedium, kCommonFileFails, kAddToMarkets},
    {FindingId::CommonDatabaseMissing, Severity::Error, kNone, nullptr, kNotOnMedium, kCommonFileFails,
     kAddAboveMarkets},
    {FindingId::MarketFileWithoutVersion, Severity::Error, kNone, nullptr, L"{1} has no version: {2}",
     L"Keeps the installed file (a market file is never replaced by one without a version) and counts the update as "
     L"not installed successfully; where none is installed, copies this unreadable one.",
     L"Make the market file again from its XML (MediaTool encrypt) and check it with MediaTool version."},

    {FindingId::MarketWithoutId, Severity::Warning, kNone, nullptr, L"{1} has no ID{2}.",
     L"Never deploys its files: a market's files are chosen by its ID.", kSetId},
    {FindingId::MarketIdWithApostrophe, Severity::Warning, kNone, nullptr, L"{1}: its ID holds an apostrophe.",
     L"Never deploys its files: no query can name such a market.", kSetId},
    {FindingId::MarketIdEmpty, Severity::Warning, kNone, nullptr, L"{1} has an empty ID.",
     L"Deploys its files only where the installed market cannot be read.", kSetId},
    {FindingId::MarketIdUnreachable, Severity::Warning, kNone, nullptr, kMarketNeverMatches,
     L"Never deploys its files: the installed market is the first two letters of its market preference, never "
     L"'{2}'.",
     L"Write ID=\"{3}\"."},
    {FindingId::MarketIdUnreachableUk, Severity::Warning, kNone, nullptr, kMarketNeverMatches,
     L"Never deploys its files: the installed market is the first two letters of its market preference, UK read as "
     L"GB, never '{2}'.",
     L"Write ID=\"{3}\"."},
    {FindingId::MarketsWithSameId, Severity::Warning, kNone, nullptr, L"{1} Market elements have the ID '{2}'.",
     L"Deploys the files of every one of them, in document order: a later entry for the same file replaces an "
     L"earlier one.",
     L"Merge them into one Market element."},
};

// Evaluated by the compiler: every row's id must equal its index, so a row moved or inserted out
// of place stops the build.
constexpr bool InIdOrder()
{
    for (size_t i = 0; i < sizeof(kFindings) / sizeof(kFindings[0]); ++i) {
        if (kFindings[i].id != static_cast<FindingId>(i))
            return false;
    }
    // The loop alone would pass a table that stops early; the count catches that, with
    // MarketsWithSameId taken as the last FindingId. Were its row dropped, every remaining id
    // would still match its index, but the count would be one short.
    return sizeof(kFindings) / sizeof(kFindings[0]) == static_cast<size_t>(FindingId::MarketsWithSameId) + 1;
}
static_assert(InIdOrder(), "one row for each finding, in the order of FindingId");

} // namespace

// Plain indexing by the id's value, with no range check: it holds for each id from 0 through
// MarketsWithSameId, the range for which the static_assert guarantees a row.
const FindingRow& RowOf(FindingId id)
{
    return kFindings[static_cast<size_t>(id)];
}
