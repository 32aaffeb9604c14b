// Every problem check reports, as a row of data: its severity, and the texts of the problem,
// of what Setup.exe does because of it, and of the fix. A text's placeholders: {0} the exit
// code the row names, {q} the first sentence of the Setup.exe text the row quotes, {1} to {9}
// the values the check hands over (a label, a file's name, a catalogue value, a reason).
#pragma once

#include "ExitCode.h"

enum class Severity { Error, Warning };

enum class FindingId {
    // The medium's layout
    SetupMissing,
    NoPatch,
    SeveralPatches,
    StubMissing,
    SetupIniWithoutPackageCode,
    SetupIniMissing,
    PackageCodeForm,
    Net4InstallerMissingOnFullMedium,
    Net4InstallerMissingOnUpdate,
    VersionReaderMissing,
    VersionReaderMissingForMarketFiles,
    // The catalogue and what it names
    CatalogueMissing,
    CatalogueNotWellFormed,
    CataloguePathTooLong,
    ProductCodeMissing,
    ProductCodeNotGuid,
    ExeNameMissing,
    ExeNameWithExe,
    ProductVersionMissing,
    ProductVersionFormNeeded,
    ProductVersionFormNeededUnsuggested,
    ProductVersionForm,
    ProductVersionFormUnsuggested,
    NextVersionMissing,
    // The patch
    PatchTargetsUnchecked,
    PatchTargetsTooMany,
    PatchUnreadable,
    PatchForOtherProduct,
    // The lists and their entries
    CommonListMisnamed,
    CommonEntriesMisnamed,
    MarketsListMisnamed,
    MarketsEntriesMisnamed,
    MarketFilesListMisnamed,
    MarketFilesEntriesMisnamed,
    MarketEntryIncomplete,
    CommonEntryIncomplete,
    DatabaseTokenCase,
    CommonDataTokenCase,
    UnknownToken,
    EntryPathTooLong,
    DestLeavesCommonData,
    DestLeavesInstallFolder,
    MarketFileMissing,
    MarketDatabaseMissing,
    CommonFileMissing,
    CommonDatabaseMissing,
    MarketFileWithoutVersion,
    // The markets
    MarketWithoutId,
    MarketIdWithApostrophe,
    MarketIdEmpty,
    MarketIdUnreachable,
    MarketIdUnreachableUk,
    MarketsWithSameId,
};

struct FindingRow {
    FindingId id;
    Severity severity;
    ExitCode exitCode;     // {0}: the exit code the row's texts name
    const wchar_t* quoted; // {q}: the text of Setup.exe the row quotes; null when it quotes none
    const wchar_t* problem;
    const wchar_t* effect;
    const wchar_t* fix;
};

const FindingRow& RowOf(FindingId id);
