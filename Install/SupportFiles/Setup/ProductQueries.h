#pragma once

#include "Text.h"

#include <windows.h>
#include <msi.h>

// Windows Installer's query functions, taken from the system folder's msi.dll.
// msi.dll is never imported and never searched for: Setup runs elevated from folders
// that anybody may have written to, and a planted msi.dll beside it must not be loaded.
// When the library cannot be loaded, the queries answer as for an unknown product or file.
class WindowsInstaller {
public:
    WindowsInstaller();
    ~WindowsInstaller();
    WindowsInstaller(const WindowsInstaller&) = delete;
    WindowsInstaller& operator=(const WindowsInstaller&) = delete;

    // Loads the library once; returns false, with LoadError() telling why, when it cannot.
    bool Load();
    bool Attempted() const { return m_attempted; }
    DWORD LoadError() const { return m_loadError; }

    INSTALLSTATE QueryProductState(const wchar_t* productCode) const;
    // Reads one property into value (valueSize characters). A value that does not fit
    // leaves value empty and returns ERROR_MORE_DATA, so no cut text is ever used.
    UINT GetProductInfo(const wchar_t* productCode, const wchar_t* property, wchar_t* value,
                        DWORD valueSize) const;

    // Reads a text property of a package's or patch's summary information (for a patch,
    // PID_TEMPLATE lists the product codes it applies to, separated by semicolons). The same
    // contract as GetProductInfo; ERROR_INVALID_DATATYPE when the property holds no text.
    UINT GetSummaryText(const wchar_t* path, UINT property, wchar_t* value, DWORD valueSize) const;

private:
    typedef INSTALLSTATE(WINAPI* QueryProductStateFn)(LPCWSTR);
    typedef UINT(WINAPI* GetProductInfoFn)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD);
    typedef UINT(WINAPI* GetSummaryInformationFn)(MSIHANDLE, LPCWSTR, UINT, MSIHANDLE*);
    typedef UINT(WINAPI* SummaryInfoGetPropertyFn)(MSIHANDLE, UINT, UINT*, INT*, FILETIME*, LPWSTR, LPDWORD);
    typedef UINT(WINAPI* CloseHandleFn)(MSIHANDLE);

    HMODULE m_module;
    QueryProductStateFn m_queryProductState;
    GetProductInfoFn m_getProductInfo;
    // Only MediaTool reads summary information; Setup needs none, so a library without these
    // still loads.
    GetSummaryInformationFn m_getSummaryInformation;
    SummaryInfoGetPropertyFn m_summaryInfoGetProperty;
    CloseHandleFn m_closeHandle;
    bool m_attempted;
    DWORD m_loadError;
};

// The installed version as the run compares it with the catalogue's ProductVersion: Windows
// Installer's VersionMajor and VersionMinor joined by a full stop. False when it does not fit.
bool JoinInstalledVersion(const wchar_t* major, const wchar_t* minor, wchar_t* version, size_t versionSize);

// True only when Windows Installer reports the product as installed (INSTALLSTATE_DEFAULT).
bool IsProductInstalled(const WindowsInstaller& msi, const wchar_t* productCode);

// Where the product is looked for when Windows Installer reports no install location: the
// folder Valdane\Corvia3 below the Program Files folder, which programFiles receives (empty
// when the system names none), with a trailing backslash. False, and location empty, when
// there is none or it does not fit.
bool DefaultInstallLocation(wchar_t (&programFiles)[kTextSize], wchar_t (&location)[kTextSize]);
