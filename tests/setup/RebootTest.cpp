/*
 * Checks SetupDriver::HandleReboot: it does nothing and logs nothing unless m_bRebootRequired is
 * set, and then it asks the restart question even in silent mode. The restart is passed in as a
 * callback that only counts its calls, and BoxAnswerer answers Yes and then No and records each
 * message box shown.
 */
#include "DriverTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Reset at the start of the test, because the count lives for the whole process.
int g_reboots = 0;

// Stands in for the restart, which would end the test machine's session.
bool RecordReboot()
{
    ++g_reboots;
    return true;
}

} // namespace

TEST(Reboot, TheQuestionIsAskedOnlyWhenARestartIsDueAndYesRestarts)
{
    TempFolderScope temp;
    SetupDriver driver;
    driver.OpenLog();
    g_reboots = 0;

    driver.HandleReboot(RecordReboot); // not due: nothing at all
    EXPECT_TRUE(temp.LogLines().empty());

    driver.m_bRebootRequired = true;
    driver.m_bSilent = true; // the question is asked all the same
    {
        testsupport::BoxAnswerer user({IDYES, IDNO});
        driver.HandleReboot(RecordReboot);
        driver.HandleReboot(RecordReboot);
        const std::vector<testsupport::Box> boxes = user.Boxes();
        ASSERT_EQ(2u, boxes.size());
        EXPECT_EQ(L"", boxes[0].caption) << "the product name, even when empty";
        EXPECT_EQ(texts::kRestartQuestion, testsupport::Narrow(boxes[0].text));
        EXPECT_EQ((std::vector<std::wstring>{L"Yes", L"No"}), boxes[0].buttons);
        EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), boxes[0].icon);
    }
    // Only the Yes answer led to a restart call.
    EXPECT_EQ(1, g_reboots);
    EXPECT_TRUE(testsupport::ContainsInOrder(temp.LogLines(), {"Handling Reboot....", "Rebooting.....",
                                                               "Handling Reboot....", "User opted to reboot later...."}));
}
