/*
 * Calls SetupDriver's white-list work directly in this process, with its log in a temporary folder
 * and the registry values it touches held by RegistryValueScope objects. The tests check the
 * policy DWORD and the empty REG_SZ entry named by a code, the mode's use of the Setup.ini
 * PackageCode or a blank name, and the log line for an overlong code.
 */
#include "DriverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::ReadRegistryValue;
using testsupport::RegistryValue;
using testsupport::RegistryValueScope;
using texts::kInstallerPolicyKey;
using texts::kWhiteListKey;

namespace {

class WhiteList : public testing::Test {
protected:
    WhiteList() : m_policy(HKEY_LOCAL_MACHINE, kInstallerPolicyKey, L"SecureRepairPolicy")
    {
        // The log is opened before any test step, so each CreateWhiteListEntries call leaves a
        // line in the temporary folder's log.
        m_driver.OpenLog();
        m_driver.m_bSilent = true;
    }

    TempFolderScope m_temp;
    RegistryValueScope m_policy; // the policy value is given back as it was
    SetupDriver m_driver;
};

} // namespace

TEST_F(WhiteList, PolicyAndAnEmptyEntryNamedByTheCodeAreWrittenAndRewritten)
{
    const wchar_t code[] = L"{0C5E0A11-7E57-4000-8000-0000000000A1}";
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, code);
    // The starting values, 7 and a non-empty string, differ from what is written, so the checks
    // show that the call overwrites them: policy 2 and empty entry data.
    ASSERT_TRUE(m_policy.SetDword(7));
    ASSERT_TRUE(entry.SetString(L"old data"));

    // A second run over values it wrote itself must succeed again and log a second line.
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(m_driver.CreateWhiteListEntries(code));
        const RegistryValue policy = ReadRegistryValue(HKEY_LOCAL_MACHINE, kInstallerPolicyKey, L"SecureRepairPolicy");
        ASSERT_TRUE(policy.present);
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), policy.type);
        ASSERT_EQ(4u, policy.data.size());
        EXPECT_EQ(2u, *reinterpret_cast<const DWORD*>(policy.data.data()));

        const RegistryValue listed = ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, code);
        ASSERT_TRUE(listed.present);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), listed.type);
        EXPECT_TRUE(listed.data.empty());
    }
    const std::string line = "CreateWhiteListEntries with ProductCode '{0C5E0A11-7E57-4000-8000-0000000000A1}'";
    EXPECT_TRUE(testsupport::ContainsInOrder(m_temp.LogLines(), {line, line}));
}

TEST_F(WhiteList, ModeListsTheMediumsPackageCodeOrABlankWithoutSetupIni)
{
    testsupport::TempDir medium;
    // The source folder is empty at first, so the first RunWhiteList finds no Setup.ini; the
    // arguments appear in the log exactly as set here.
    TextCopy(m_driver.m_szSrcDir, medium.Path().c_str());
    TextCopy(m_driver.m_szArgs, L"/s /x");

    RegistryValueScope blank(HKEY_LOCAL_MACHINE, kWhiteListKey, L" ");
    // The blank name is deleted first, so finding it afterwards proves that RunWhiteList wrote it.
    ASSERT_TRUE(blank.Delete());
    m_driver.RunWhiteList();
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, L" ").present);

    const wchar_t code[] = L"{0C5E0A11-7E57-4000-8000-0000000000A2}";
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, code);
    ASSERT_TRUE(testsupport::WriteBytes(medium.Path() + L"Setup.ini",
                                        "[Startup]\r\nPackageCode={0C5E0A11-7E57-4000-8000-0000000000A2}\r\n"));
    m_driver.RunWhiteList();
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, code).present);

    EXPECT_TRUE(testsupport::ContainsInOrder(
        m_temp.LogLines(), {"Setup invoked with WhiteList switch '/s /x'", "CreateWhiteListEntries with ProductCode ' '",
                            texts::kWhiteListCompleted, "Setup invoked with WhiteList switch '/s /x'",
                            "CreateWhiteListEntries with ProductCode '{0C5E0A11-7E57-4000-8000-0000000000A2}'",
                            texts::kWhiteListCompleted}));
}

TEST_F(WhiteList, OverlongCodesAreLoggedCutAndListedWhole)
{
    // 400 characters exceed the log line's buffer, yet the registry value must still be named by
    // the whole code.
    const std::wstring code(400, L'C');
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, code);
    EXPECT_TRUE(m_driver.CreateWhiteListEntries(code.c_str()));
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, code).present);
    const std::vector<std::string> lines = m_temp.LogLines();
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return testsupport::StartsWith(l, "CreateWhiteListEntries with ProductCode 'CCC");
    });
    ASSERT_NE(lines.end(), line);
    EXPECT_EQ(259u, line->size()); // the line's 260-character buffer, terminator included
}
