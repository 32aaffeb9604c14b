#include "Products.h"

#include "Boxes.h"
#include "Internal.h"

#include <msiquery.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace testsupport {

using internal::Fail;

namespace {

// Closes a Windows Installer handle on every path out of a scope.
class MsiHandle {
public:
    MsiHandle() = default;
    ~MsiHandle()
    {
        if (m_h)
            MsiCloseHandle(m_h);
    }
    MsiHandle(const MsiHandle&) = delete;
    MsiHandle& operator=(const MsiHandle&) = delete;
    MSIHANDLE Get() const { return m_h; }
    MSIHANDLE* Put() { return &m_h; }  // only for a handle not yet opened
private:
    MSIHANDLE m_h = 0;
};

bool IsKnownProduct(const std::wstring& productCode)
{
    INSTALLSTATE state = ProductState(productCode);
    return state != INSTALLSTATE_UNKNOWN && state != INSTALLSTATE_INVALIDARG;
}

std::wstring UninstallArgs(const std::wstring& productCode, const std::wstring& properties)
{
    return L"/x " + productCode + L" /qn" + (properties.empty() ? L"" : L" " + properties);
}

// Used where a failure must not replace the error being reported, or must not
// escape a destructor: what is left installed is removed before the next
// installation of the same package anyway.
void UninstallQuietly(const std::wstring& productCode, const std::wstring& properties)
{
    try {
        if (IsKnownProduct(productCode))
            MsiexecRun(UninstallArgs(productCode, properties));
    } catch (const std::exception&) {
    }
}

}  // namespace

// ---- Windows Installer -------------------------------------------------------------------

int MsiexecRun(const std::wstring& args)
{
    // The system's own msiexec by its full path: a test double named MsiExec.Exe
    // beside the test program must never answer here.
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        Fail(L"GetSystemDirectoryW failed");
    const std::wstring commandLine = L"\"" + std::wstring(system, n) + L"\\msiexec.exe\" " + args;
    LaunchOptions options;
    options.timeoutMs = 5 * 60 * 1000;
    const DWORD start = GetTickCount();
    for (;;) {
        LaunchResult result = LaunchAndWatch(commandLine, options);
        if (!result.started) {
            SetLastError(result.startError);
            Fail(L"cannot start " + commandLine);
        }
        if (result.timedOut)
            throw std::runtime_error(Narrow(commandLine) + " did not end within five minutes");
        // One installation at a time per machine: a test running beside this one
        // may hold the installer for a moment.
        if (result.exitCode != ERROR_INSTALL_ALREADY_RUNNING || GetTickCount() - start > 60000)
            return static_cast<int>(result.exitCode);
        Sleep(500);
    }
}

INSTALLSTATE ProductState(const std::wstring& productCode)
{
    return MsiQueryProductStateW(productCode.c_str());
}

std::wstring ProductInfo(const std::wstring& productCode, const std::wstring& property)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    // A value can only grow between calls if the product changes meanwhile.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        UINT rc = MsiGetProductInfoW(productCode.c_str(), property.c_str(), buffer.data(), &size);
        if (rc == ERROR_SUCCESS)
            return std::wstring(buffer.data(), std::min<size_t>(size, buffer.size() - 1));
        if (rc != ERROR_MORE_DATA)
            break;
        buffer.resize(static_cast<size_t>(size) + 1);
    }
    return std::wstring();
}

std::wstring PackageProductCode(const std::wstring& msiPath)
{
    MsiHandle database, view, record;
    wchar_t code[64] = {};
    DWORD size = ARRAYSIZE(code);
    UINT rc = MsiOpenDatabaseW(msiPath.c_str(), MSIDBOPEN_READONLY, database.Put());
    if (rc == ERROR_SUCCESS)
        rc = MsiDatabaseOpenViewW(database.Get(), L"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'",
                                  view.Put());
    if (rc == ERROR_SUCCESS)
        rc = MsiViewExecute(view.Get(), 0);
    if (rc == ERROR_SUCCESS)
        rc = MsiViewFetch(view.Get(), record.Put());  // ERROR_NO_MORE_ITEMS without the property
    if (rc == ERROR_SUCCESS)
        rc = MsiRecordGetStringW(record.Get(), 1, code, &size);
    if (rc != ERROR_SUCCESS || size == 0)
        throw std::runtime_error("cannot read the ProductCode of " + Narrow(msiPath) + ": error " +
                                 std::to_string(rc));
    return std::wstring(code, size);
}

InstalledProduct::InstalledProduct(const std::wstring& msiPath, const std::wstring& properties)
    : m_productCode(PackageProductCode(msiPath)), m_properties(properties)
{
    // A test that ended early may have left it behind; installing over it would
    // be a maintenance run, not an installation.
    if (IsKnownProduct(m_productCode) && MsiexecRun(UninstallArgs(m_productCode, m_properties)) != ERROR_SUCCESS)
        throw std::runtime_error(Narrow(m_productCode) + " was installed already and could not be removed");

    std::wstring args = L"/i \"" + msiPath + L"\" /qn";
    if (!properties.empty())
        args += L" " + properties;
    const int code = MsiexecRun(args);
    const bool done = code == ERROR_SUCCESS || code == ERROR_SUCCESS_REBOOT_REQUIRED;
    if (!done || ProductState(m_productCode) != INSTALLSTATE_DEFAULT) {
        UninstallQuietly(m_productCode, m_properties);
        throw std::runtime_error("msiexec " + Narrow(args) + " ended with exit code " + std::to_string(code) +
                                 (done ? " but the product is not installed" : ""));
    }
}

InstalledProduct::~InstalledProduct()
{
    UninstallQuietly(m_productCode, m_properties);
}

const std::wstring& InstalledProduct::ProductCode() const
{
    return m_productCode;
}

std::wstring InstalledProduct::PackageCode() const
{
    return ProductInfo(m_productCode, L"PackageCode");
}

std::wstring InstalledProduct::InstallLocation() const
{
    return ProductInfo(m_productCode, L"InstallLocation");
}

// ---- The fixture product ------------------------------------------------------------------

std::string DatabaseConfig(const std::wstring& databasePath)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><configuration><userSettings>"
           "<Valdane.Ostrivel.Properties.Settings><setting name=\"AttachDBFilename\" serializeAs=\"String\">"
           "<value>" +
           Narrow(databasePath) +
           "</value></setting></Valdane.Ostrivel.Properties.Settings></userSettings></configuration>";
}

std::string ProductConfig(const std::string& extra)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration>" + extra +
           "<appSettings><add key=\"ReadyToInstall\" value=\"true\"/><add key=\"ProductVersion\" "
           "value=\"3.9\"/></appSettings></configuration>\r\n";
}

InstalledCorvia::InstalledCorvia(const std::wstring& parent)
    : m_folder(L"corvia", parent), m_product(FixturePath(L"corvia39.msi"), L"INSTALLDIR=\"" + m_folder.Path() + L"\"")
{
    if (!PutBackFiles())
        Fail(L"cannot write the files of the product installed in " + m_folder.Path());
}

bool InstalledCorvia::PutBackFiles() const
{
    return WriteBytes(Path(L"DATA\\Market\\Market.Pref"), "<Market ID=\"DK01\"/>") &&
           WriteBytes(Path(L"Valdane.Ostrivel.Configuration.dll.config"), DatabaseConfig(Database())) &&
           WriteBytes(Database(), "installed database") && WriteBytes(Config(), ProductConfig());
}

InstalledCorvia* InstalledCorviaSuite::s_corvia = nullptr;

void InstalledCorviaSuite::SetUpTestSuite()
{
    s_corvia = new InstalledCorvia();
}

void InstalledCorviaSuite::TearDownTestSuite()
{
    delete s_corvia;
    s_corvia = nullptr;
}

InstalledCorviaSuite::InstalledCorviaSuite()
{
    EXPECT_TRUE(Corvia().PutBackFiles());
}

const InstalledCorvia& InstalledCorviaSuite::Corvia()
{
    if (s_corvia == nullptr)
        throw std::runtime_error("the suite's product was not installed");
    return *s_corvia;
}

}  // namespace testsupport
