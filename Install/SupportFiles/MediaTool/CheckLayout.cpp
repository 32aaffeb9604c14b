// The medium's layout: Setup.exe and VerBridge.dll, the patch or the installer stub and
// Setup.ini, the .NET Framework 4 installer.
#include "Checker.h"

#include "CheckForms.h"
#include "Paths.h"

void Checker::CheckLayout()
{
    wchar_t program[kTextSize] = {};
    if (!JoinPath(program, m_driver.m_szModuleDir, L"Setup.exe") || !IsExistingFile(program))
        m_report.Add(FindingId::SetupMissing, program);

    // An update medium is checked for its single patch. A full medium instead needs the installer
    // stub and a package code in Setup.ini.
    if (m_driver.m_bPatchFolder) {
        wchar_t first[kTextSize] = {};
        const size_t patches = FindPatches(m_driver.m_szPatchDir, first);
        if (patches == 0) {
            m_report.Add(FindingId::NoPatch, m_driver.m_szPatchDir);
        } else if (patches > 1) {
            // Only the name after the last backslash goes in as the second value, or the whole
            // path when it has none.
            const wchar_t* name = wcsrchr(m_driver.m_szPatchFile, L'\\');
            name = name != nullptr ? name + 1 : m_driver.m_szPatchFile;
            m_report.Add(FindingId::SeveralPatches, m_driver.m_szPatchFile,
                         {Phrase(L"%lu", static_cast<unsigned long>(patches)), name});
        }
    } else {
        wchar_t stub[kTextSize] = {};
        if (!m_driver.StubPath(stub) || !IsExistingFile(stub))
            m_report.Add(FindingId::StubMissing, stub[0] != L'\0' ? stub : m_driver.m_szSrcDir);
        wchar_t packageCode[kTextSize] = {};
        wchar_t setupIni[kTextSize] = {};
        m_driver.ReadSetupIniPackageCode(packageCode);
        m_driver.SetupIniPath(setupIni);
        // A package code of a single blank is taken as none read, and whether Setup.ini exists
        // then picks the finding. A code that was read must be a braced GUID with no lower-case
        // letters.
        if (wcscmp(packageCode, L" ") == 0)
            m_report.Add(IsExistingFile(setupIni) ? FindingId::SetupIniWithoutPackageCode : FindingId::SetupIniMissing,
                         setupIni);
        else if (!IsBracedGuid(packageCode) || HasLowerCase(packageCode))
            m_report.Add(FindingId::PackageCodeForm, setupIni, {packageCode});
    }

    wchar_t installer[kTextSize] = {};
    if (!m_driver.Net4InstallerPath(installer) || !IsExistingFile(installer))
        m_report.Add(m_driver.m_bPatchFolder ? FindingId::Net4InstallerMissingOnUpdate
                                             : FindingId::Net4InstallerMissingOnFullMedium,
                     installer[0] != L'\0' ? installer : m_driver.m_szModuleDir);
}

// The finding depends on m_marketFileEntries, which CheckEntry counts, so the market-file finding
// only appears when this runs after CheckLists. It also returns quietly when the path can't be
// joined.
void Checker::CheckVersionReader()
{
    wchar_t bridge[kTextSize] = {};
    if (!JoinPath(bridge, m_driver.m_szModuleDir, kVersionBridgeDll) || IsExistingFile(bridge))
        return;
    m_report.Add(m_marketFileEntries != 0 ? FindingId::VersionReaderMissingForMarketFiles
                                          : FindingId::VersionReaderMissing,
                 bridge);
}
