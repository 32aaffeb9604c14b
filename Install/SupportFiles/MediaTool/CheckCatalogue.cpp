// The catalogue: whether Setup.exe can load it, and the product it names.
#include "Checker.h"

#include "CheckForms.h"
#include "MarketFile.h"
#include "Paths.h"

bool Checker::CheckCatalogue()
{
    if (!IsExistingFile(Catalogue())) {
        // With no catalogue path the finding is filed against the module folder; the argument
        // fills the fix's {1}, the folder in which the catalogue is looked for.
        m_report.Add(FindingId::CatalogueMissing, Catalogue()[0] != L'\0' ? Catalogue() : m_driver.m_szModuleDir,
                     {m_driver.m_bPatchFolder ? L"Patches\\Markets" : L"Files\\Markets"});
        return false;
    }
    // Product information is read only after a successful load; a false return makes CheckCommand
    // skip the checks that rely on it.
    if (m_driver.LoadMarketsXml()) {
        m_driver.ReadProductInformation();
        return true;
    }
    MarketFailure why;
    const size_t pathLength = wcslen(Catalogue());
    if (!m_driver.m_pMarketsDoc) {
        why.Set(L"The catalogue cannot be read: MSXML 3.0 is not available.");
    } else if (pathLength >= MAX_PATH) {
        // MSXML opens no file by so long a path, and says only that it failed.
        DescribeParseError(m_driver.m_pMarketsDoc.Get(), L"The catalogue cannot be loaded", why);
        why.Append(Phrase(L" Its path is %lu characters long; MSXML 3.0 loads no file by a path of %lu characters "
                          L"or more.",
                          static_cast<unsigned long>(pathLength), static_cast<unsigned long>(MAX_PATH)));
    } else {
        DescribeParseError(m_driver.m_pMarketsDoc.Get(), L"The catalogue is not a well-formed XML document", why);
    }
    // The finding is chosen by path length alone, whichever text why holds.
    m_report.Add(pathLength >= MAX_PATH ? FindingId::CataloguePathTooLong : FindingId::CatalogueNotWellFormed,
                 Catalogue(), {why.text});
    return false;
}

void Checker::CheckProductInformation()
{
    IXMLDOMElement* root = m_driver.m_pMarketsRoot.Get();
    wchar_t hint[kPhraseSize] = {};
    // hint fills the {1} that the row's text places right after 'missing or empty'.
    if (m_driver.m_szProductCode[0] == L'\0') {
        OtherCaseHint(root, L"ProductCode", hint);
        m_report.Add(FindingId::ProductCodeMissing, Catalogue(), {hint});
    } else if (!IsBracedGuid(m_driver.m_szProductCode)) {
        m_report.Add(FindingId::ProductCodeNotGuid, Catalogue(), {m_driver.m_szProductCode});
    }

    if (m_driver.m_szExeName[0] == L'\0') {
        OtherCaseHint(root, L"ExeName", hint);
        m_report.Add(FindingId::ExeNameMissing, Catalogue(), {hint});
    } else if (EndsWithNoCase(m_driver.m_szExeName, L".exe.exe")) {
        // As the catalogue writes it: without the .exe that the run appends.
        wchar_t written[kTextSize] = {};
        // Since the name ends in .exe.exe, dropping its last 4 units gives the written form:
        // 'App.exe.exe' becomes 'App.exe', passed as {1}, with the full name as {2}.
        TextCopy(written, m_driver.m_szExeName);
        written[wcslen(written) - 4] = L'\0';
        m_report.Add(FindingId::ExeNameWithExe, Catalogue(), {written, m_driver.m_szExeName});
    }

    // Only an update without a patch compares it with the installed version.
    const bool versionNeeded = m_driver.m_bPatchFolder && !m_driver.m_bPatchFound;
    wchar_t suggestion[64] = {};
    if (m_driver.m_szProductVersion[0] == L'\0') {
        // A missing version is reported only when needed; a malformed one is always reported, as
        // an Error row when needed and a Warning row otherwise.
        if (versionNeeded) {
            OtherCaseHint(root, L"ProductVersion", hint);
            m_report.Add(FindingId::ProductVersionMissing, Catalogue(), {hint});
        }
    } else if (!IsInstalledVersionForm(m_driver.m_szProductVersion, suggestion)) {
        // When IsInstalledVersionForm wrote no suggestion, the Unsuggested rows are used, whose
        // fix needs no {2}.
        const bool suggested = suggestion[0] != L'\0';
        m_report.Add(versionNeeded ? (suggested ? FindingId::ProductVersionFormNeeded
                                                : FindingId::ProductVersionFormNeededUnsuggested)
                                   : (suggested ? FindingId::ProductVersionForm
                                                : FindingId::ProductVersionFormUnsuggested),
                     Catalogue(), {m_driver.m_szProductVersion, suggestion});
    }

    // Only a medium with a patch folder is checked for NextPatchProductVersion; a missing one is a
    // warning, since its row's effect is on a web update's configuration.
    if (m_driver.m_bPatchFolder && m_driver.m_szNextPatchProductVersion[0] == L'\0') {
        OtherCaseHint(root, L"NextPatchProductVersion", hint);
        m_report.Add(FindingId::NextVersionMissing, Catalogue(), {hint});
    }
}
