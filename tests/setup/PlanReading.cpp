/*
 * Turns the console output of MediaTool plan into a PlanSaid, and builds the update medium the
 * scenario tests share. ReadPlan runs plan with the temporary variables pointed at the medium's
 * temporary folder. It sorts each output line, by its label or its numbering, into the decision,
 * exit code, started command lines, told texts or step names, with After stripping the labels.
 * FillUpdate writes an update catalogue with its files, plus market files on the medium and in the
 * installed folder whose versions differ.
 */
#include "PlanReading.h"

using namespace testsupport;

namespace planreading {

std::string After(const std::string& line, const std::string& label)
{
    // The label is looked for anywhere on the line and the first match is used. The blanks after
    // it are skipped, and a missing label or nothing after it gives an empty string: "Exit code:
    // 0: Every end" gives "0: Every end".
    const size_t at = line.find(label);
    if (at == std::string::npos)
        return std::string();
    const size_t text = line.find_first_not_of(' ', at + label.size());
    return text == std::string::npos ? std::string() : line.substr(text);
}

PlanSaid ReadPlan(const Medium& medium, const std::wstring& args)
{
    TempVariablesScope temp(medium.TempPath());
    const ConsoleRun run = RunMediaTool(L"plan " + FolderArgument(medium.Dir()) + L" " + args);
    PlanSaid said;
    said.toolExit = run.exitCode;
    said.error = run.error;
    // Labelled lines are tried first. A step line has two blanks, then only digits up to ". ", so
    // "  12. Copy files" gives "Copy files". Detail lines indented further fail the test on the
    // third character.
    for (const std::string& line : run.OutLines()) {
        // "  1. Name": a step; what it does is indented further.
        const size_t dot = line.find(". ");
        // For the exit code, std::stol reads the leading digits of "0: Every end" and stops at the
        // colon, giving 0; it throws if the text after the label does not start with a number.
        if (line.rfind("Decision:", 0) == 0)
            said.decision = After(line, "Decision:");
        else if (line.rfind("Exit code:", 0) == 0)
            said.exitCode = std::stol(After(line, "Exit code:"));
        else if (line.find("       starts: ") == 0)
            said.starts.push_back(After(line, "starts: "));
        else if (line.find("       shows: ") == 0)
            said.told.push_back(After(line, "shows: "));
        else if (line.find("       logs: ") == 0)
            said.told.push_back(After(line, "logs: "));
        else if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ' && dot != std::string::npos &&
                 line.find_first_not_of("0123456789", 2) == dot)
            said.steps.push_back(line.substr(dot + 2));
    }
    return said;
}

void FillUpdate(Medium& medium, const InstalledCorvia& installed, bool patch, const std::string& productVersion)
{
    const std::string lists =
        "<Files><File name=\"Common\\Audiograms.dat\" destpath=\"INSTALLLOCATION\" dest=\"Audiograms.dat\"/></Files>"
        "<Markets><Market ID=\"DK\"><files>"
        "<file name=\"DK\\Older.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\DK\\Older.mkt\"/>"
        "<file name=\"DK\\Newer.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\DK\\Newer.mkt\"/>"
        "</files></Market></Markets>";
    // Catalogue writes ProductVersion="3.9", and the 20 characters replaced are exactly that
    // attribute, so any version can be put in. If the attribute is absent, find gives npos and
    // replace throws.
    std::string catalogue = Catalogue(kFixtureProduct, lists);
    const size_t version = catalogue.find("ProductVersion=\"3.9\"");
    catalogue.replace(version, 20, "ProductVersion=\"" + productVersion + "\"");
    medium.Write(L"Patches\\Markets\\Markets.xml", catalogue);
    medium.Write(L"Patches\\Markets\\Common\\Audiograms.dat", "audiograms");
    // On the medium Older.mkt (1.2.4) is newer than the installed copy (1.2.3), so an update
    // should copy it. Newer.mkt (1.2.3) is older than the installed copy (3.0.0), so an update
    // should keep the installed one.
    medium.Write(L"Patches\\Markets\\DK\\Older.mkt", MarketFixture(L"v1.2.4"));
    medium.Write(L"Patches\\Markets\\DK\\Newer.mkt", MarketFixture(L"v1.2.3"));
    EXPECT_TRUE(WriteBytes(installed.Path(L"Markets\\DK\\Older.mkt"), MarketFixture(L"v1.2.3")));
    EXPECT_TRUE(WriteBytes(installed.Path(L"Markets\\DK\\Newer.mkt"), MarketFixture(L"v3.0.0")));
    // With a patch the medium also holds a .msp, a database for the update, and the msiexec stub
    // the run starts.
    if (patch) {
        medium.Write(L"Patches\\Corvia 3.10.msp", "patch");
        medium.Write(L"Patches\\OstrivelConfiguration.sdf", "database of the update");
        medium.AddStub(kMsiExec);
    }
}

} // namespace planreading
