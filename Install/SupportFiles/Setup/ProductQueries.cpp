/*
 * Queries Windows Installer about the product and works out where the product lives.
 * WindowsInstaller loads msi.dll from the system folder on first use and keeps its function
 * pointers; when a pointer is missing, its query answers as for an unknown product.
 * SetupDriver::Msi is the entry point that triggers that single load and logs any failure. The
 * driver's queries then fill m_szPackageCode and m_szInstallLocation, and compare the installed
 * version with m_szProductVersion. When Windows Installer names no install location, one is built
 * below Program Files.
 */
#include "SetupDriver.h"

#include "Handles.h"
#include "LogTexts.h"
#include "Paths.h"

#include <shlobj.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
// Given for SDK headers that lack the flag; LoadSystemMsi passes it only after finding
// AddDllDirectory exported.
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace {

const wchar_t kMsiDll[] = L"msi.dll";
const wchar_t kDefaultProductFolder[] = L"Valdane\\Corvia3\\";

// Loads msi.dll from the system folder only. LOAD_LIBRARY_SEARCH_SYSTEM32 exists where
// AddDllDirectory does; older systems get the full path instead.
HMODULE LoadSystemMsi()
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr)
        return LoadLibraryExW(kMsiDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);

    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // A length of MAX_PATH or more means the system folder did not fit. The error is set so that
    // Load can record a reason through GetLastError.
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // Source and target share one buffer; a name that no longer fits fails rather than loading a
    // cut path.
    if (!JoinPath(path, path, kMsiDll)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes msi.dll's own dependencies resolve
    // from its folder (the system folder) first.
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace

WindowsInstaller::WindowsInstaller()
    : m_module(nullptr),
      m_queryProductState(nullptr),
      m_getProductInfo(nullptr),
      m_getSummaryInformation(nullptr),
      m_summaryInfoGetProperty(nullptr),
      m_closeHandle(nullptr),
      m_attempted(false),
      m_loadError(0)
{
}

WindowsInstaller::~WindowsInstaller()
{
    if (m_module != nullptr)
        FreeLibrary(m_module);
}

bool WindowsInstaller::Load()
{
    // m_attempted is set before loading, so a failed load is never retried; later calls only
    // report whether the first one succeeded.
    if (m_attempted)
        return m_module != nullptr;
    m_attempted = true;
    m_module = LoadSystemMsi();
    if (m_module == nullptr) {
        m_loadError = GetLastError();
        return false;
    }
    m_queryProductState = ProcAddress<QueryProductStateFn>(m_module, "MsiQueryProductStateW");
    m_getProductInfo = ProcAddress<GetProductInfoFn>(m_module, "MsiGetProductInfoW");
    // Both product queries are required. Without either, the library is released and both pointers
    // cleared, so the queries fall back to their unknown-product answers, with
    // ERROR_PROC_NOT_FOUND kept as the reason.
    if (m_queryProductState == nullptr || m_getProductInfo == nullptr) {
        m_loadError = ERROR_PROC_NOT_FOUND;
        FreeLibrary(m_module);
        m_module = nullptr;
        m_queryProductState = nullptr;
        m_getProductInfo = nullptr;
        return false;
    }
    // These three may be null after a successful load; GetSummaryText checks all of them before
    // any call.
    m_getSummaryInformation = ProcAddress<GetSummaryInformationFn>(m_module, "MsiGetSummaryInformationW");
    m_summaryInfoGetProperty = ProcAddress<SummaryInfoGetPropertyFn>(m_module, "MsiSummaryInfoGetPropertyW");
    m_closeHandle = ProcAddress<CloseHandleFn>(m_module, "MsiCloseHandle");
    return true;
}

INSTALLSTATE WindowsInstaller::QueryProductState(const wchar_t* productCode) const
{
    return m_queryProductState != nullptr ? m_queryProductState(productCode) : INSTALLSTATE_UNKNOWN;
}

UINT WindowsInstaller::GetProductInfo(const wchar_t* productCode, const wchar_t* property,
                                      wchar_t* value, DWORD valueSize) const
{
    if (m_getProductInfo == nullptr)
        return ERROR_UNKNOWN_PRODUCT;
    // length goes in as the buffer size and comes back as the API's length; only result is handed
    // to the caller.
    DWORD length = valueSize;
    const UINT result = m_getProductInfo(productCode, property, value, &length);
    // For example, a value longer than valueSize returns ERROR_MORE_DATA, and value is emptied so
    // callers testing value[0] see nothing.
    if (result == ERROR_MORE_DATA && valueSize != 0)
        value[0] = L'\0';
    return result;
}

UINT WindowsInstaller::GetSummaryText(const wchar_t* path, UINT property, wchar_t* value, DWORD valueSize) const
{
    // Emptied first, so every early return leaves an empty value.
    if (valueSize != 0)
        value[0] = L'\0';
    if (m_getSummaryInformation == nullptr || m_summaryInfoGetProperty == nullptr || m_closeHandle == nullptr)
        return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
    MSIHANDLE summary = 0;
    // Opens the summary information of the file at path, with no database handle and no update
    // count.
    UINT result = m_getSummaryInformation(0, path, 0, &summary);
    if (result != ERROR_SUCCESS)
        return result;
    UINT type = VT_EMPTY;
    INT number = 0;
    FILETIME time = {};
    DWORD length = valueSize;
    result = m_summaryInfoGetProperty(summary, property, &type, &number, &time, value, &length);
    // The handle is closed before the result is judged, on success and failure alike.
    m_closeHandle(summary);
    // A successful read of a property whose type is not VT_LPSTR (a number or a time) is turned
    // into ERROR_INVALID_DATATYPE, with value emptied.
    if (result == ERROR_SUCCESS && type != VT_LPSTR) {
        result = ERROR_INVALID_DATATYPE;
        if (valueSize != 0)
            value[0] = L'\0';
    }
    if (result == ERROR_MORE_DATA && valueSize != 0)
        value[0] = L'\0';
    return result;
}

bool JoinInstalledVersion(const wchar_t* major, const wchar_t* minor, wchar_t* version, size_t versionSize)
{
    // For example, major "3" and minor "12" give "3.12". Fits() is false when the joined text was
    // cut.
    return TextBuilder(version, versionSize).Format(L"%ls.%ls", major, minor).Fits();
}

const WindowsInstaller& SetupDriver::Msi()
{
    // Load runs at most once. Its failure is logged only on that first call; later callers get the
    // unloaded object, whose queries answer as for an unknown product.
    if (!m_msi.Attempted() && !m_msi.Load()) {
        WriteLog(kLogMsiNotLoaded);
        WriteSystemError(m_msi.LoadError());
    }
    return m_msi;
}

bool IsProductInstalled(const WindowsInstaller& msi, const wchar_t* productCode)
{
    // Any other state, such as absent, advertised or unknown, counts as not installed.
    return msi.QueryProductState(productCode) == INSTALLSTATE_DEFAULT;
}

bool SetupDriver::IsSamePackageInstalled(wchar_t (&mediumPackageCode)[kTextSize])
{
    const WindowsInstaller& msi = Msi();
    // Fills m_szPackageCode, which GatherFacts copies into the facts after this returns.
    msi.GetProductInfo(m_szProductCode, INSTALLPROPERTY_PACKAGECODE, m_szPackageCode, kTextSize);
    ReadSetupIniPackageCode(mediumPackageCode);
    // An exact, case-sensitive comparison of the installed and medium package codes.
    return wcscmp(m_szPackageCode, mediumPackageCode) == 0;
}

void SetupDriver::ResolveInstallLocation()
{
    const UINT result = Msi().GetProductInfo(m_szProductCode, INSTALLPROPERTY_INSTALLLOCATION,
                                              m_szInstallLocation, kTextSize);
    if (result != ERROR_SUCCESS)
        WriteLogFormat(kLongLine, kLogInstallLocationError, static_cast<unsigned long>(result));

    if (m_szInstallLocation[0] != L'\0') {
        // File names are appended to the location: one reported without a trailing
        // backslash would otherwise run into them.
        if (!AppendBackslash(m_szInstallLocation))
            m_szInstallLocation[0] = L'\0';
        // Returns here whether or not the backslash fitted; a location that cannot take one has
        // been emptied.
        return;
    }

    WriteLog(kLogInstallLocationEmpty);
    wchar_t programFiles[kTextSize] = {};
    // programFiles may be filled even when found is false, namely when the location below it did
    // not fit.
    const bool found = DefaultInstallLocation(programFiles, m_szInstallLocation);
    // The folder the system names is logged also when the location below it does not fit.
    if (found || programFiles[0] != L'\0')
        WriteLog(programFiles);
    WriteLogFormat(kLongLine, kLogInstallLocation, m_szInstallLocation);
}

bool DefaultInstallLocation(wchar_t (&programFiles)[kTextSize], wchar_t (&location)[kTextSize])
{
    location[0] = L'\0';
    // SHGFP_TYPE_CURRENT asks for the folder's present path rather than its default path.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) {
        programFiles[0] = L'\0';
        return false;
    }
    // A location that does not fit is left empty rather than cut.
    return JoinPath(location, programFiles, kDefaultProductFolder);
}

bool SetupDriver::IsProductVersionInstalled()
{
    const WindowsInstaller& msi = Msi();
    wchar_t major[260] = {};
    wchar_t minor[260] = {};
    msi.GetProductInfo(m_szProductCode, INSTALLPROPERTY_VERSIONMAJOR, major, _countof(major));
    msi.GetProductInfo(m_szProductCode, INSTALLPROPERTY_VERSIONMINOR, minor, _countof(minor));
    // A part that is missing or did not fit its 260-character buffer comes back empty, and the
    // version then counts as not installed.
    if (major[0] == L'\0' || minor[0] == L'\0')
        return false;
    wchar_t installed[260] = {};
    if (!JoinInstalledVersion(major, minor, installed, _countof(installed)))
        return false;
    // An empty catalogue version never matches. For example, installed "3.12" matches
    // ProductVersion "3.12" but not "3.12.1".
    return m_szProductVersion[0] != L'\0' && wcscmp(m_szProductVersion, installed) == 0;
}
