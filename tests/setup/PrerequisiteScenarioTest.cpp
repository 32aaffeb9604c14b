// The .NET Framework 4 prerequisite and the Windows version, run as a whole.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using texts::kNet4Missing;

namespace {

// Relative to the medium's folder; it holds a space, which is why InstallerCommand quotes the
// whole path.
const wchar_t kInstaller[] = L"Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe";

// A full-installation medium for a product that is not installed, on a machine without
// the framework.
class PrereqScenario : public testing::Test {
protected:
    PrereqScenario()
    {
        // Deleting the framework's value makes every run find .NET 4 missing, and a catalogue that
        // names kAbsentProduct makes the product count as not installed.
        EXPECT_TRUE(m_net4.Delete());
        m_medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(kAbsentProduct));
    }

    std::string InstallerCommand(const std::string& switches) const
    {
        // For "/q /norestart" the result is the quoted installer path below the medium's folder, a
        // space, then the switches: the exact text the run logs and the stub receives.
        return "\"" + Narrow(m_medium.Dir()) + Narrow(kInstaller) + "\" " + switches;
    }

    Net4RegistryScope m_net4;
    Medium m_medium;
};

} // namespace

TEST_F(PrereqScenario, TheInstallersExitCodeDecidesTheRun)
{
    // 3010 and 1641 are both logged as success with a restart needed and end the run with -5; 0
    // lets the run go on and exit 0. Every other code, known or unknown, ends it with -4.
    const struct {
        long installerCode;
        long exitCode;
        std::string line;
    } cases[] = {
        {0, 0, ".NET4 Installation completed successfully."},
        {3010, -5,
         ".NET4 Installation: A restart is required to complete the installation. This message indicates success "
         "(3010)."},
        {1641, -5,
         ".NET4 Installation: A restart is required to complete the installation. This message indicates success "
         "(1641)."},
        {1602, -4, ".NET4 Installation: The user canceled installation (1602)."},
        {1603, -4, ".NET4 Installation: A fatal error occurred during installation (1603)."},
        {5100, -4, ".NET4 Installation: The user's computer does not meet system requirements (5100)."},
        {5101, -4, ".NET4 Installation: Internal state failure (5101)."},
        {1, -4, ".NET4 Installation: Unknown Error (1)"},
        {-3, -4, ".NET4 Installation: Unknown Error (-3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installerCode);
        m_medium.AddStub(kInstaller, c.installerCode);
        // A run with /s shows no boxes and calls the installer with /q /norestart.
        const LaunchResult result = m_medium.Run(L"/s");
        EXPECT_EQ(c.exitCode, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        EXPECT_EQ(std::vector<std::wstring>{Widen(InstallerCommand("/q /norestart"))}, m_medium.StubCalls(kInstaller));
        // Only lines after the product information are searched, so earlier lines cannot satisfy
        // the order.
        const std::vector<std::string> after = AfterProductInformation(m_medium.LogLines());
        EXPECT_TRUE(ContainsInOrder(
            after, {kNet4Missing, "Invoking .NET Framework 4 Install", InstallerCommand("/q /norestart"), c.line}));
        // Only a run that may go on, and needs no restart, gets past the prerequisite.
        EXPECT_EQ(c.installerCode == 0, Contains(after, "Invoking Full Install"));
    }
}

TEST_F(PrereqScenario, InteractiveRunShowsTheMessageAndAsksForTheRestart)
{
    m_medium.AddStub(kInstaller, 3010);
    LaunchOptions options;
    // Answers go to the boxes in order: OK to the missing-framework warning, then No to the
    // restart question.
    options.answers = {IDOK, IDNO};
    const LaunchResult result = m_medium.Run(L"", options);
    // Declining the restart still ends with 0, unlike the -5 that the silent run gives for 3010.
    EXPECT_EQ(0, result.exitCode);
    ASSERT_EQ(2u, result.boxes.size());
    EXPECT_EQ(kNet4Missing, Narrow(result.boxes[0].text));
    EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING), result.boxes[0].icon);

    EXPECT_EQ(L"Corvia", result.boxes[1].caption);
    EXPECT_EQ(texts::kRestartQuestion, Narrow(result.boxes[1].text));
    EXPECT_EQ((std::vector<std::wstring>{L"Yes", L"No"}), result.boxes[1].buttons);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), result.boxes[1].icon);

    // An interactive run calls the installer with /passive instead of /q.
    EXPECT_EQ(std::vector<std::wstring>{Widen(InstallerCommand("/passive /norestart"))},
              m_medium.StubCalls(kInstaller));
    EXPECT_TRUE(ContainsInOrder(m_medium.LogLines(),
                                {".NET4 Installation: A restart is required to complete the installation. This "
                                 "message indicates success (3010).",
                                 "Handling Reboot....", "User opted to reboot later...."}));
}

TEST_F(PrereqScenario, NoPrereqsShowsTheMessageAndInstallsNothing)
{
    m_medium.AddStub(kInstaller, 0);
    // With /NOPREREQS the message is shown and the run ends with -4, while the stub, though
    // present, is never called.
    const LaunchResult result = m_medium.Run(L"/NOPREREQS");
    EXPECT_EQ(-4, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(kNet4Missing, Narrow(result.boxes[0].text));
    EXPECT_TRUE(m_medium.StubCalls(kInstaller).empty());
}

TEST_F(PrereqScenario, WindowsOlderThanXpSp3IsRefused)
{
    // The framework counts as present, so only the version can refuse the run.
    ASSERT_TRUE(m_net4.SetDword(1));
    // Wine's per-program Windows version.
    RegistryValueScope version(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Setup.exe", L"Version");
    const struct {
        const wchar_t* windows;
        long exitCode;
        size_t boxes;
    } cases[] = {{L"win2k", -4, 1}, {L"winxp", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.windows));
        ASSERT_TRUE(version.SetString(c.windows));
        // The same run under each Windows version; only the version set just above differs between
        // the rows.
        const LaunchResult result = m_medium.Run(L"/f");
        EXPECT_EQ(c.exitCode, result.exitCode);
        ASSERT_EQ(c.boxes, result.boxes.size());
        if (c.boxes == 1) {
            EXPECT_EQ(texts::kWindowsTooOld, Narrow(result.boxes[0].text));
            EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING), result.boxes[0].icon);
        }
    }
}
