// Setup.exe's start-up checks and messages, run as a whole on fixture media.
#include "ScenarioSupport.h"

#include <gtest/gtest.h>

using testsupport::Box;
using testsupport::LaunchOptions;
using testsupport::LaunchResult;
using testsupport::Medium;
using testsupport::RunningProgram;

namespace {

const std::wstring kInstallFirst = L"Please install the application Corvia  before executing this update.";

// An update medium (a Patches folder) for a product that is not installed.
void MakeUpdateMedium(Medium& medium, const std::string& productName = "Corvia")
{
    medium.Write(L"Patches\\Markets\\Markets.xml", scenario::Catalogue(scenario::kAbsentProduct, "", productName));
}

void ExpectBox(const Box& box, const std::wstring& caption, const std::wstring& text, UINT icon)
{
    EXPECT_EQ(caption, box.caption);
    EXPECT_EQ(text, box.text);
    EXPECT_EQ(icon, box.icon);
    EXPECT_EQ(std::vector<std::wstring>{L"OK"}, box.buttons);
}

} // namespace

TEST(StartupScenario, AnUpdateForAProductThatIsNotInstalledAsksToInstallItFirst)
{
    Medium medium;
    MakeUpdateMedium(medium);
    LaunchResult result = medium.Run(L"");
    EXPECT_EQ(0, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    ExpectBox(result.boxes[0], L"Corvia", kInstallFirst, MB_ICONERROR);

    // Silent: the same text, logged as the run's last line.
    result = medium.Run(L"/s");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(std::vector<std::string>{testsupport::Narrow(kInstallFirst)},
              scenario::AfterProductInformation(medium.LogLines()));
}

TEST(StartupScenario, WithoutAProductNameTheCaptionIsSetupAndThePlaceholderEmpty)
{
    Medium medium;
    MakeUpdateMedium(medium, "");
    const LaunchResult result = medium.Run(L"");
    ASSERT_EQ(1u, result.boxes.size());
    ExpectBox(result.boxes[0], L"Setup", L"Please install the application   before executing this update.",
              MB_ICONERROR);
}

TEST(StartupScenario, TheRunningProgramStopsTheRunUnlessItIsAWebUpdate)
{
    RunningProgram corvia(L"Corvia.exe");
    Medium medium;
    MakeUpdateMedium(medium);
    const std::wstring close = L"Please close the application Corvia and try again.";

    LaunchResult result = medium.Run(L"");
    EXPECT_EQ(0, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    ExpectBox(result.boxes[0], L"Corvia", close, MB_ICONERROR);

    // A web update only asks, then goes on to its update.
    result = medium.Run(L"/webupdate /s");
    EXPECT_EQ(0, result.exitCode);
    const std::vector<std::string> after = scenario::AfterProductInformation(medium.LogLines());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(testsupport::Narrow(close), after[0]);
    EXPECT_GT(after.size(), 1u) << "the run should go on past the message";
}

TEST(StartupScenario, NoahIsAskedForOnlyInAWebUpdate)
{
    RunningProgram noah(L"Noah4.exe");
    Medium medium;
    medium.Write(L"Markets\\Markets.xml", scenario::Catalogue(scenario::kAbsentProduct));
    medium.AddStub(L"_isstub.exe");

    LaunchResult result = medium.Run(L"/webupdate");
    EXPECT_EQ(0, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    ExpectBox(result.boxes[0], L"Corvia", L"Please close Noah 4 before proceeding with this update.", MB_ICONWARNING);

    result = medium.Run(L"");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
}

TEST(StartupScenario, ASecondRunForTheSameProductIsTurnedAwayWhileTheFirstGoesOn)
{
    Medium first;
    MakeUpdateMedium(first);
    Medium second;
    MakeUpdateMedium(second);

    // The first run waits at its message; meanwhile the second one is started.
    LaunchResult secondResult;
    LaunchOptions options;
    options.onBox = [&](const Box&) {
        if (!secondResult.started)
            secondResult = second.Run(L"");
    };
    const LaunchResult firstResult = first.Run(L"", options);

    ASSERT_TRUE(secondResult.started);
    EXPECT_EQ(0, secondResult.exitCode);
    ASSERT_EQ(1u, secondResult.boxes.size());
    ExpectBox(secondResult.boxes[0], L"Corvia", L"Please close the application Setup.exe and try again.",
              MB_ICONERROR);

    EXPECT_EQ(0, firstResult.exitCode);
    ASSERT_EQ(1u, firstResult.boxes.size());
    EXPECT_EQ(kInstallFirst, firstResult.boxes[0].text);
}
