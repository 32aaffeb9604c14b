// The white-list mode, run as a whole: it needs no catalogue and ends with -7.
#include "Registry.h"
#include "ScenarioSupport.h"

#include <gtest/gtest.h>

using testsupport::LaunchResult;
using testsupport::Medium;

namespace {

const wchar_t kWhiteListKey[] = L"Software\\Policies\\Microsoft\\Windows\\Installer\\SecureRepairWhiteList";
const wchar_t kPackageCode[] = L"{0C5E0A11-7E57-4000-8000-0000000000B1}";

} // namespace

TEST(WhiteListScenario, OnlyTheEntryIsMadeWhateverElseTheCommandLineSays)
{
    testsupport::RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, kPackageCode);
    Medium medium; // no catalogue
    medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode={0C5E0A11-7E57-4000-8000-0000000000B1}\r\n");
    medium.AddStub(L"Files\\_isstub.exe");

    LaunchResult result = medium.Run(L"/x /WhiteList /s /webupdate");
    EXPECT_EQ(-7, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_TRUE(testsupport::ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, kPackageCode).present);
    const std::vector<std::string> expected = {
        "Setup invoked with WhiteList switch '/x /s '",
        "CreateWhiteListEntries with ProductCode '{0C5E0A11-7E57-4000-8000-0000000000B1}'",
        "WhiteList completed successfully.",
    };
    EXPECT_EQ(expected, scenario::From(medium.LogLines(), expected[0]));
    EXPECT_TRUE(medium.StubCalls(L"Files\\_isstub.exe").empty());

    result = medium.Run(L"/whitelist");
    EXPECT_EQ(-7, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(L"WhiteList", result.boxes[0].caption);
    EXPECT_EQ(L"WhiteList completed successfully.", result.boxes[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), result.boxes[0].icon);
    EXPECT_EQ(std::vector<std::wstring>{L"OK"}, result.boxes[0].buttons);
}
