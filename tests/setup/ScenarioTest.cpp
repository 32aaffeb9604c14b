// Setup.exe run as a whole on fixture media.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using texts::kCatalogueNotLoaded;

namespace {

// A catalogue for the fixture product whose file and market lists are both empty, so a run finds a
// product code but has nothing of its own to deploy.
const std::string kCatalogue = Catalogue(kFixtureProduct, "  <Files/>\r\n  <Markets/>\r\n");

TEST(Scenario, MissingCatalogueShowsOneBoxAndEndsWithMinusOne)
{
    Medium medium;
    // The medium holds no Markets.xml, and an empty argument string makes this an interactive run.
    const LaunchResult result = medium.Run(L"");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(-1, result.exitCode);
    EXPECT_TRUE(OnlyBoxIs(result.boxes, L"Setup", kCatalogueNotLoaded, MB_ICONERROR));
    // In an interactive run the failure goes to the box only; the text is not also written to the
    // log.
    EXPECT_FALSE(Contains(medium.LogLines(), kCatalogueNotLoaded));
}

TEST(Scenario, MissingCatalogueInASilentRunIsOnlyLogged)
{
    // Lower and upper case /s, /q and the /v/qn form must all turn the box into a log entry.
    for (const wchar_t* silent : {L"/s", L"/S", L"/q", L"/v/qn"}) {
        SCOPED_TRACE(Narrow(silent));
        Medium medium;
        const LaunchResult result = medium.Run(silent);
        EXPECT_EQ(-1, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        // back() checks that the message is the last line written, so the run stops right after
        // logging it.
        EXPECT_EQ(kCatalogueNotLoaded, medium.LogLines().back());
    }
}

TEST(Scenario, CatalogueWithoutProductCodeEndsQuietlyWithZero)
{
    Medium medium;
    // The catalogue names the product but carries no ProductCode attribute.
    medium.Write(L"Markets\\Markets.xml", "<Markets ProductName=\"Corvia\"/>");
    const LaunchResult result = medium.Run(L"");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
    // The product information entry is the last thing written.
    const std::string log = ReadBytes(medium.LogPath());
    // The log is read as raw bytes rather than through LogLines so that the line ending is kept:
    // the entry ends in an empty version followed by CR LF.
    const std::string tail = "\tNextPatch Ver: \r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(tail, log.substr(log.size() - tail.size()));
}

TEST(Scenario, UpdateMediumInAFolderWithSpacesIsLoggedAsFound)
{
    Medium medium(true);
    medium.MakeDir(L"Files");
    medium.Write(L"Patches\\Markets\\Markets.xml", kCatalogue);
    medium.Write(L"Patches\\Corvia 3.10.msp", "patch");
    const LaunchResult result = medium.Run(L"/s");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());

    const std::string dir = Narrow(medium.Dir());
    // The lines must appear in this order, with any other lines allowed between them.
    EXPECT_TRUE(ContainsInOrder(medium.LogLines(), {"m_szSrcDir: " + dir + "Files", "m_szPatchDir: " + dir + "Patches",
                                                    "Information : Patch Folder Exists",
                                                    "Xml Used as " + dir + "Patches\\Markets\\Markets.xml",
                                                    "C:\\ProgramData", "Product Information:\r"}));
    // The product information lines end in CR CR LF, which only a search of the raw bytes can
    // match.
    EXPECT_NE(std::string::npos,
              ReadBytes(medium.LogPath())
                  .find("\tProductCode: {6A0D2B1C-1111-2222-3333-444455556666}\r\r\n\tExeName: Corvia.exe\r\r\n"));
}

TEST(Scenario, SecondRunReplacesTheLog)
{
    Medium medium;
    medium.Write(L"Markets\\Markets.xml", kCatalogue);
    EXPECT_EQ(0, medium.Run(L"/s").exitCode);
    const size_t firstRun = medium.LogLines().size();
    EXPECT_EQ(0, medium.Run(L"/s").exitCode);
    // Equal line counts show that the second run starts a fresh log instead of adding to the first
    // run's lines.
    EXPECT_EQ(firstRun, medium.LogLines().size());
}

} // namespace
