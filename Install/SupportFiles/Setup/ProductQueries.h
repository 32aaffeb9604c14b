#pragma once

#include <windows.h>
#include <msi.h>

// Windows Installer's two query functions, taken from the system folder's msi.dll.
// msi.dll is never imported and never searched for: Setup runs elevated from folders
// that anybody may have written to, and a planted msi.dll beside it must not be loaded.
// When the library cannot be loaded, the queries answer as for an unknown product.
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

private:
    typedef INSTALLSTATE(WINAPI* QueryProductStateFn)(LPCWSTR);
    typedef UINT(WINAPI* GetProductInfoFn)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD);

    HMODULE m_module;
    QueryProductStateFn m_queryProductState;
    GetProductInfoFn m_getProductInfo;
    bool m_attempted;
    DWORD m_loadError;
};

// True only when Windows Installer reports the product as installed (INSTALLSTATE_DEFAULT).
bool IsProductInstalled(const WindowsInstaller& msi, const wchar_t* productCode);
