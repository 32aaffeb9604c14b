// check: a medium read as Setup.exe reads it, every problem reported with its file, what
// Setup.exe would do because of it, and how to fix it. Whatever Setup.exe decides (layout,
// catalogue, lists, tokens, market files, Setup.ini, the patch) is asked of its own code;
// what is judged (Checker.h's areas) is only whether that outcome is the one a release wants.
// This file reads the command's arguments and takes the areas in turn.
#include "Commands.h"

#include "Checker.h"
#include "Paths.h"

int CheckCommand(Output& out, int argc, wchar_t** argv)
{
    const wchar_t* folderArgument = nullptr;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        if (EqualsNoCase(argv[i], L"--json")) {
            json = true;
        } else if (argv[i][0] == L'-' && argv[i][1] == L'-') {
            out.Error(L"MediaTool check: there is no option '%ls' (MediaTool check --help).", argv[i]);
            return kToolUsage;
        } else if (folderArgument != nullptr) {
            out.Error(L"MediaTool check: name one medium folder (MediaTool check --help).");
            return kToolUsage;
        } else {
            folderArgument = argv[i];
        }
    }
    if (folderArgument == nullptr || folderArgument[0] == L'\0') {
        out.Error(L"MediaTool check: name the medium's folder (MediaTool check --help).");
        return kToolUsage;
    }
    wchar_t folder[kTextSize] = {};
    wchar_t program[kTextSize] = {};
    const DWORD length = GetFullPathNameW(folderArgument, kTextSize, folder, nullptr);
    if (length == 0 || length >= kTextSize || !AppendBackslash(folder) || !JoinPath(program, folder, L"Setup.exe")) {
        out.Error(L"MediaTool check: the medium's path is too long.");
        return kToolUsage;
    }
    if (!IsExistingFolder(folder)) {
        out.Error(L"MediaTool check: %ls is no folder.", folder);
        return kToolUsage;
    }

    // The medium as Setup.exe finds it when started from that folder; its log is never opened.
    // No product is looked for: entries for the product's folder are read against the folder
    // it has by default.
    SetupDriver driver;
    driver.InitPathsFrom(program);
    wchar_t programFiles[kTextSize] = {};
    DefaultInstallLocation(programFiles, driver.m_szInstallLocation);
    Report report(out, json, driver.m_szModuleDir);
    Checker checker(driver, report);
    checker.CheckLayout();
    if (checker.CheckCatalogue()) {
        checker.CheckProductInformation();
        checker.CheckPatchTargets();
        checker.CheckLists();
    }
    checker.CheckVersionReader();
    return report.End();
}
