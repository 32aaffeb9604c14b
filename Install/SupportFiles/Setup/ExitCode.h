// The exit codes of Setup.exe. Deployment tools decide from them alone, so each keeps its
// value and meaning for good: a retired code is never given a new meaning (-2 and -3 are
// not used). kExitCodes below is the one place where each code's meaning is written down.
#pragma once

enum class ExitCode : int {
    Done = 0,
    SamePackage = 1,
    CatalogueNotLoaded = -1,
    PrerequisitesMissing = -4,
    RestartPending = -5,
    UninstallFailed = -6,
    WhiteList = -7,
};

struct ExitCodeMeaning {
    ExitCode code;
    const wchar_t* meaning;
};

const ExitCodeMeaning kExitCodes[] = {
    {ExitCode::Done,
     L"Every end not listed below: a first installation or reinstallation was started, an update finished "
     L"(successfully or not), the uninstaller was started for /x, a start-up check stopped the run, the catalogue "
     L"names no product, or the installed version does not fit the update."},
    {ExitCode::SamePackage, L"The installed product's package is the very package of this medium."},
    {ExitCode::CatalogueNotLoaded, L"The catalogue could not be loaded."},
    {ExitCode::PrerequisitesMissing,
     L"The prerequisites are not met: Windows is too old, or .NET Framework 4 is missing and was not installed."},
    {ExitCode::RestartPending, L"The .NET Framework 4 installation requires a restart and the run is silent."},
    {ExitCode::UninstallFailed,
     L"For /x: the uninstaller could not be started. For a reinstallation: the product is still installed after "
     L"the uninstaller ended."},
    {ExitCode::WhiteList, L"The run was a white-list run (/whitelist), whatever its outcome."},
};

// The number a process ends with.
inline int CodeOf(ExitCode code)
{
    return static_cast<int>(code);
}

inline const wchar_t* MeaningOf(ExitCode code)
{
    for (const ExitCodeMeaning& entry : kExitCodes) {
        if (entry.code == code)
            return entry.meaning;
    }
    return L"";
}
