// The white-list mode, run as a whole: it needs no catalogue and ends with -7.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using texts::kWhiteListCompleted;
using texts::kWhiteListKey;

namespace {

// The code in the Setup.ini written below and the white-list value checked afterwards are the same
// code.
const wchar_t kPackageCode[] = L"{0C5E0A11-7E57-4000-8000-0000000000B1}";

} // namespace

TEST(WhiteListScenario, OnlyTheEntryIsMadeWhateverElseTheCommandLineSays)
{
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, kPackageCode);
    Medium medium; // no catalogue
    medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode={0C5E0A11-7E57-4000-8000-0000000000B1}\r\n");
    medium.AddStub(L"Files\\_isstub.exe");

    // Besides /WhiteList the line carries /x, /s and /webupdate; the log shows '/x /s ' as the
    // switch text, no box appears, and the stub is never called.
    LaunchResult result = medium.Run(L"/x /WhiteList /s /webupdate");
    EXPECT_EQ(-7, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, kPackageCode).present);
    EXPECT_TRUE(ContainsInOrder(
        medium.LogLines(), {"Setup invoked with WhiteList switch '/x /s '",
                            "CreateWhiteListEntries with ProductCode '{0C5E0A11-7E57-4000-8000-0000000000B1}'",
                            kWhiteListCompleted}));
    EXPECT_TRUE(medium.StubCalls(L"Files\\_isstub.exe").empty());

    // Lower-case /whitelist starts the same mode; without /s the completion text is shown in a
    // single information box.
    result = medium.Run(L"/whitelist");
    EXPECT_EQ(-7, result.exitCode);
    EXPECT_TRUE(OnlyBoxIs(result.boxes, L"WhiteList", kWhiteListCompleted, MB_ICONINFORMATION));
}
