#include "DriverTestSupport.h"
#include "Registry.h"

#include <gtest/gtest.h>

using testsupport::ReadRegistryValue;
using testsupport::RegistryValue;
using testsupport::RegistryValueScope;

namespace {

const wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Windows\\Installer";
const wchar_t kWhiteListKey[] = L"Software\\Policies\\Microsoft\\Windows\\Installer\\SecureRepairWhiteList";

class WhiteList : public testing::Test {
protected:
    WhiteList() : m_policy(HKEY_LOCAL_MACHINE, kPolicyKey, L"SecureRepairPolicy")
    {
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
    ASSERT_TRUE(m_policy.SetDword(7));
    ASSERT_TRUE(entry.SetString(L"old data"));

    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(m_driver.CreateWhiteListEntries(code));
        const RegistryValue policy = ReadRegistryValue(HKEY_LOCAL_MACHINE, kPolicyKey, L"SecureRepairPolicy");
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
    EXPECT_EQ((std::vector<std::string>{line, line}), m_temp.LogLines());
}

TEST_F(WhiteList, ModeListsTheMediumsPackageCodeOrABlankWithoutSetupIni)
{
    testsupport::TempDir medium;
    TextCopy(m_driver.m_szSrcDir, medium.Path().c_str());
    TextCopy(m_driver.m_szArgs, L"/s /x");

    RegistryValueScope blank(HKEY_LOCAL_MACHINE, kWhiteListKey, L" ");
    ASSERT_TRUE(blank.Delete());
    m_driver.RunWhiteList();
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, L" ").present);

    const wchar_t code[] = L"{0C5E0A11-7E57-4000-8000-0000000000A2}";
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, code);
    ASSERT_TRUE(testsupport::WriteBytes(medium.Path() + L"Setup.ini",
                                        "[Startup]\r\nPackageCode={0C5E0A11-7E57-4000-8000-0000000000A2}\r\n"));
    m_driver.RunWhiteList();
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, code).present);

    const std::vector<std::string> expected = {
        "Setup invoked with WhiteList switch '/s /x'",
        "CreateWhiteListEntries with ProductCode ' '",
        "WhiteList completed successfully.",
        "Setup invoked with WhiteList switch '/s /x'",
        "CreateWhiteListEntries with ProductCode '{0C5E0A11-7E57-4000-8000-0000000000A2}'",
        "WhiteList completed successfully.",
    };
    EXPECT_EQ(expected, m_temp.LogLines());
}

TEST_F(WhiteList, OverlongCodesAreLoggedCutAndListedWhole)
{
    const std::wstring code(400, L'C');
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, code);
    EXPECT_TRUE(m_driver.CreateWhiteListEntries(code.c_str()));
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, code).present);
    const std::vector<std::string> lines = m_temp.LogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(259u, lines[0].size()); // the line's 260-character buffer, terminator included
}
