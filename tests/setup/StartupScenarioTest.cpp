// Setup.exe's start-up checks and messages, run as a whole on fixture media.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const std::string kInstallFirst = texts::ProductMissing("Corvia");

// An update medium (a Patches folder) for a product that is not installed.
void MakeUpdateMedium(Medium& medium, const std::string& productName = "Corvia")
{
    medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(kAbsentProduct, "", productName));
}

// The run ended with 0 after one box: this text with this caption and icon, and OK.
testing::AssertionResult EndedAfterOnlyBox(const LaunchResult& result, const std::wstring& caption,
                                           const std::string& text, UINT icon)
{
    if (result.exitCode != 0)
        return testing::AssertionFailure() << "exit code " << result.exitCode;
    return OnlyBoxIs(result.boxes, caption, text, icon);
}

} // namespace

TEST(StartupScenario, AnUpdateForAProductThatIsNotInstalledAsksToInstallItFirst)
{
    Medium medium;
    MakeUpdateMedium(medium);
    LaunchResult result = medium.Run(L"");
    EXPECT_TRUE(EndedAfterOnlyBox(result, L"Corvia", kInstallFirst, MB_ICONERROR));

    // Silent: the same text, logged, and the run ends there.
    result = medium.Run(L"/s");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(kInstallFirst, medium.LogLines().back());
}

TEST(StartupScenario, WithoutAProductNameTheCaptionIsSetupAndThePlaceholderEmpty)
{
    Medium medium;
    MakeUpdateMedium(medium, "");
    const LaunchResult result = medium.Run(L"");
    EXPECT_TRUE(EndedAfterOnlyBox(result, L"Setup", texts::ProductMissing(""), MB_ICONERROR));
}

TEST(StartupScenario, TheRunningProgramStopsTheRunUnlessItIsAWebUpdate)
{
    RunningProgram corvia(L"Corvia.exe");
    Medium medium;
    MakeUpdateMedium(medium);
    const std::string close = texts::ProgramRunning("Corvia");

    LaunchResult result = medium.Run(L"");
    EXPECT_TRUE(EndedAfterOnlyBox(result, L"Corvia", close, MB_ICONERROR));

    // A web update only asks, then goes on: here to install the product.
    result = medium.Run(L"/webupdate /s");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(ContainsInOrder(AfterProductInformation(medium.LogLines()), {close, "Invoking Full Install"}));
}

TEST(StartupScenario, NoahIsAskedForOnlyInAWebUpdate)
{
    RunningProgram noah(L"Noah4.exe");
    Medium medium;
    medium.Write(L"Markets\\Markets.xml", Catalogue(kAbsentProduct));
    medium.AddStub(L"_isstub.exe");

    LaunchResult result = medium.Run(L"/webupdate");
    EXPECT_TRUE(EndedAfterOnlyBox(result, L"Corvia", texts::kNoah4Running, MB_ICONWARNING));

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
    EXPECT_TRUE(EndedAfterOnlyBox(secondResult, L"Corvia", texts::ProgramRunning("Setup.exe"), MB_ICONERROR));

    EXPECT_EQ(0, firstResult.exitCode);
    ASSERT_EQ(1u, firstResult.boxes.size());
    EXPECT_EQ(kInstallFirst, Narrow(firstResult.boxes[0].text));
}
