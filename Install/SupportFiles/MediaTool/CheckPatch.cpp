// The patch: whether Windows Installer would apply it to the catalogue's product.
#include "Checker.h"

#include "MarketFile.h"

#include <msidefs.h>

namespace {

// A patch may name many products: 200 codes of 38 characters and their separators.
const DWORD kTargetsSize = 8192;

} // namespace

void Checker::CheckPatchTargets()
{
    if (!m_driver.m_bPatchFound || m_driver.m_szProductCode[0] == L'\0')
        return;
    const WindowsInstaller& msi = m_driver.Msi();
    if (!msi.Attempted() || msi.LoadError() != 0) {
        MarketFailure why;
        why.SetError(L"Windows Installer (msi.dll) could not be loaded from the system folder: ", msi.LoadError());
        m_report.Add(FindingId::PatchTargetsUnchecked, m_driver.m_szPatchFile, {why.text});
        return;
    }
    wchar_t targets[kTargetsSize];
    const UINT result = msi.GetSummaryText(m_driver.m_szPatchFile, PID_TEMPLATE, targets, kTargetsSize);
    if (result == ERROR_MORE_DATA) {
        m_report.Add(FindingId::PatchTargetsTooMany, m_driver.m_szPatchFile);
        return;
    }
    if (result != ERROR_SUCCESS) {
        MarketFailure why;
        why.SetError(L"", result);
        m_report.Add(FindingId::PatchUnreadable, m_driver.m_szPatchFile, {why.text});
        return;
    }
    // The targets are product codes separated by semicolons.
    bool found = false;
    for (wchar_t* code = targets; code != nullptr && !found;) {
        wchar_t* next = wcschr(code, L';');
        if (next != nullptr)
            *next++ = L'\0';
        while (*code == L' ')
            ++code;
        found = EqualsNoCase(code, m_driver.m_szProductCode);
        if (next != nullptr)
            next[-1] = L';';
        code = next;
    }
    if (!found)
        m_report.Add(FindingId::PatchForOtherProduct, m_driver.m_szPatchFile, {targets, m_driver.m_szProductCode});
}
