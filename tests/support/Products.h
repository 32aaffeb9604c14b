// Products installed with Windows Installer for a test: any fixture package, and the
// fixture product as a product in the field has it (InstalledCorvia), for one test or,
// because an installation takes seconds under Wine, for a whole suite.
#pragma once

#include "FileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>

#include <string>

namespace testsupport {

// The product of the fixture package corvia39.msi.
const char kFixtureProduct[] = "{6A0D2B1C-1111-2222-3333-444455556666}";
// A product that no fixture package installs.
const char kAbsentProduct[] = "{0C5E0A11-7E57-4000-8000-00000000ABCD}";

// Runs the system's msiexec.exe with args (/i "x.msi" /qn) and returns its exit
// code; while another installation is running (1618) it tries again for up to a
// minute. Throws std::runtime_error when it cannot be started or runs for more
// than five minutes.
int MsiexecRun(const std::wstring& args);
// MsiQueryProductStateW: INSTALLSTATE_DEFAULT (5) when installed for this machine.
INSTALLSTATE ProductState(const std::wstring& productCode);
// MsiGetProductInfoW of an installed product ("PackageCode", "InstallLocation",
// "VersionString"...); empty when the product or the property is unknown.
std::wstring ProductInfo(const std::wstring& productCode, const std::wstring& property);
// The ProductCode property of a package file; throws std::runtime_error when the
// package cannot be read.
std::wstring PackageProductCode(const std::wstring& msiPath);

// A product installed from a package with msiexec /i "<msi>" /qn <properties> for
// the life of the object; properties such as INSTALLDIR="C:\A B\" are passed as
// they are. A copy left installed by an earlier test is removed first. Throws
// std::runtime_error (with msiexec's exit code) when the installation fails. On
// destruction the product is uninstalled, with the same properties, unless
// something else already did: Wine's msiexec does not find the files of a
// product installed into another INSTALLDIR unless it is told again.
class InstalledProduct {
public:
    explicit InstalledProduct(const std::wstring& msiPath, const std::wstring& properties = std::wstring());
    ~InstalledProduct();
    InstalledProduct(const InstalledProduct&) = delete;
    InstalledProduct& operator=(const InstalledProduct&) = delete;

    const std::wstring& ProductCode() const;  // "{...}" as in the package
    std::wstring PackageCode() const;         // chosen by the package's builder
    std::wstring InstallLocation() const;     // trailing backslash; empty when not reported
private:
    std::wstring m_productCode;
    std::wstring m_properties;
};

// The installed product's component configuration, naming its configuration database.
std::string DatabaseConfig(const std::wstring& databasePath);
// The installed product's own configuration, as a web update finds it; extra goes
// into the document (a comment, for instance) to give it some size.
std::string ProductConfig(const std::string& extra = "");

// Corvia 3.9 (corvia39.msi) installed into a folder of its own, a TempDir under
// parent (under %TEMP% when empty), with what a product in the field has beside its
// package's files: see PutBackFiles.
class InstalledCorvia {
public:
    explicit InstalledCorvia(const std::wstring& parent = std::wstring());
    InstalledCorvia(const InstalledCorvia&) = delete;
    InstalledCorvia& operator=(const InstalledCorvia&) = delete;

    const InstalledProduct& Product() const { return m_product; }
    const std::wstring& Folder() const { return m_folder.Path(); }          // trailing backslash
    std::wstring Path(const std::wstring& rel) const { return Folder() + rel; }
    std::wstring Database() const { return Path(L"Db\\OstrivelConfiguration.sdf"); }
    std::wstring Config() const { return Path(L"Valdane.Zeph.Config.dll.config"); }

    // Writes the market preference at its new place (market DK), the component
    // configuration naming Database(), the database ("installed database") and the
    // product's configuration (ProductConfig()), whatever a test did to them; false
    // when one cannot be written.
    bool PutBackFiles() const;

private:
    TempDir m_folder;  // declared first: removed only after the product
    InstalledProduct m_product;
};

// A suite whose tests share one InstalledCorvia, installed before its first test and
// removed after its last; each test starts with its files put back.
class InstalledCorviaSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    InstalledCorviaSuite();

    static const InstalledCorvia& Corvia();
    static std::wstring Installed(const std::wstring& rel) { return Corvia().Path(rel); }

private:
    static InstalledCorvia* s_corvia;
};

}  // namespace testsupport
