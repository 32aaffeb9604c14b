#include "DriverTestSupport.h"

#include <gtest/gtest.h>

using testsupport::RunningProgram;

namespace {

const std::string kNotAdmin =
    "You do not have sufficient privileges to complete this installation for all users of the machine.  Log on as "
    "an administrator and then retry this installation.";
const std::string kCloseCorvia = "Please close the application Corvia and try again.";
const std::string kCloseSetup = "Please close the application Setup.exe and try again.";
const std::string kInstallFirst = "Please install the application Corvia  before executing this update.";
const std::string kCloseNoah = "Please close Noah 4 before proceeding with this update.";

// A silent driver for the product Corvia, so that the checks' messages land in its log.
class StartupChecks : public testing::Test {
protected:
    StartupChecks()
    {
        m_driver.OpenLog();
        m_driver.m_bSilent = true;
        TextCopy(m_driver.m_szProductName, L"Corvia");
        TextCopy(m_driver.m_szExeName, L"NoSuchProgram.exe");
    }

    TempFolderScope m_temp;
    SetupDriver m_driver;
};

} // namespace

TEST_F(StartupChecks, EachVerdictShowsItsMessageAndAWebUpdateGoesOnPastARunningProgram)
{
    using V = StartupVerdict;
    const struct {
        V verdict;
        bool webUpdate, patchFolder;
        bool goOn;
        std::vector<std::string> lines;
    } cases[] = {
        {V::AnotherInstance, false, false, false, {kCloseSetup}},
        {V::AnotherInstance, true, true, false, {kCloseSetup}},
        {V::NotAdministrator, false, false, false, {kNotAdmin}},
        {V::NotAdministrator, true, false, false, {kNotAdmin}},
        {V::ProgramRunning, false, false, false, {kCloseCorvia}},
        {V::ProgramRunning, true, true, true, {kCloseCorvia}},
        {V::NotInstalled, false, true, false, {kInstallFirst}},
        {V::NotInstalled, true, true, false, {kInstallFirst}},
        {V::NotInstalled, false, false, true, {}}, // a full-installation medium installs it
        {V::NotInstalled, true, false, true, {}},
        {V::Clear, false, true, true, {}},
        {V::Clear, true, true, true, {}},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.verdict) * 100 + c.webUpdate * 10 + c.patchFolder);
        m_driver.m_bWebUpdate = c.webUpdate;
        m_driver.m_bPatchFolder = c.patchFolder;
        EXPECT_EQ(c.goOn, m_driver.ActOnStartupVerdict(c.verdict));
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(expected, m_temp.LogLines());
    }
}

TEST_F(StartupChecks, NoahIsAskedForOnlyInAWebUpdateThatGoesOn)
{
    RunningProgram noah(L"Noah4.exe");
    m_driver.m_bWebUpdate = false;
    EXPECT_TRUE(m_driver.ActOnStartupVerdict(StartupVerdict::Clear));
    EXPECT_TRUE(m_temp.LogLines().empty());

    m_driver.m_bWebUpdate = true;
    EXPECT_TRUE(m_driver.ActOnStartupVerdict(StartupVerdict::ProgramRunning));
    EXPECT_FALSE(m_driver.ActOnStartupVerdict(StartupVerdict::NotAdministrator));
    EXPECT_EQ((std::vector<std::string>{kCloseCorvia, kCloseNoah, kNotAdmin}), m_temp.LogLines());
}

TEST_F(StartupChecks, ASecondRunForTheSameProductIsTurnedAway)
{
    const wchar_t code[] = L"{0C5E0A11-7E57-4000-8000-000000000001}";
    TextCopy(m_driver.m_szProductCode, code);
    HANDLE first = CreateMutexW(nullptr, TRUE, code);
    ASSERT_NE(nullptr, first);
    EXPECT_FALSE(m_driver.RunStartupChecks());
    EXPECT_EQ(std::vector<std::string>{kCloseSetup}, m_temp.LogLines());
    CloseHandle(first);
}

TEST_F(StartupChecks, AProductThatIsNotInstalledStopsOnlyAnUpdate)
{
    TextCopy(m_driver.m_szProductCode, L"{0C5E0A11-7E57-4000-8000-000000000002}");
    EXPECT_TRUE(m_driver.RunStartupChecks());
    EXPECT_TRUE(m_temp.LogLines().empty());

    SetupDriver update;
    update.m_bSilent = true;
    update.m_bPatchFolder = true;
    TextCopy(update.m_szProductName, L"Corvia");
    TextCopy(update.m_szExeName, L"NoSuchProgram.exe");
    TextCopy(update.m_szProductCode, L"{0C5E0A11-7E57-4000-8000-000000000003}");
    update.OpenLog();
    EXPECT_FALSE(update.RunStartupChecks());
    EXPECT_EQ(std::vector<std::string>{kInstallFirst}, m_temp.LogLines());
}

TEST(ProcessSnapshot, ExeNamesAreMatchedAsSubstringsWithoutRegardToCase)
{
    RunningProgram program(L"MyCorvia.exe");
    for (const wchar_t* name : {L"MyCorvia.exe", L"mycorvia.EXE", L"Corvia.exe", L"corvia", L"My"})
        EXPECT_TRUE(IsProcessRunning(name)) << testsupport::Narrow(name);
    for (const wchar_t* name : {L"MyCorvia.exe.old", L"Corvia2.exe", L"xMyCorvia"})
        EXPECT_FALSE(IsProcessRunning(name)) << testsupport::Narrow(name);
    // An empty name is in every process's name.
    EXPECT_TRUE(IsProcessRunning(L""));
}

TEST(ProcessSnapshot, TheTestUserIsAnAdministrator)
{
    // Wine's user is an administrator; a non-administrator cannot be made here, so the
    // refusal is shown through the verdict above.
    EXPECT_TRUE(IsUserAdmin());
}
