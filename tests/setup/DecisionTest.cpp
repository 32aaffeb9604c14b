/*
 * Tests DecideRun, which turns a RunFacts record into a RunPlan: a decision row, an exit outcome
 * and an ordered list of steps, some of them messages. Each table row is reached by changing one
 * or two facts of Installed(), often together with a fact that a later check would act on, so the
 * row shows which check comes first. EffectIn is asked about a restart requested while installing
 * .NET, and CarryOut is run on a real driver to show that a plan's messages reach the log in
 * order.
 */
#include "DriverTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A machine on which an installed product meets every check: a full-installation medium
// reinstalls it, an update medium updates it.
RunFacts Installed()
{
    // Value-initialised, so every fact not set here is false: no patch folder, not silent, no web
    // update.
    RunFacts facts = {};
    facts.installPrereqs = true;
    facts.catalogueLoaded = true;
    facts.namesProduct = true;
    facts.administrator = true;
    facts.windowsSupported = true;
    facts.net4Installed = true;
    facts.productInstalled = true;
    facts.versionInstalled = true;
    return facts;
}

// The plan's steps as words, so that a failing row reads as the decision it got.
std::string Describe(const RunPlan& plan)
{
    // Indexed by the step's numeric value, so the names must stay in the order of Step; a Message
    // step also shows its message number.
    static const char* const kSteps[] = {"WhiteList",          "ReportCatalogueError", "Message",
                                         "InstallNet4",        "FirstInstall",         "Uninstall",
                                         "LocateProduct",      "RemoveForReinstall",   "Reinstall",
                                         "ApplyPatch",         "DeployMarketFiles",    "ReplaceDatabase",
                                         "DeployCommonFiles",  "MarkConfiguration",    "JudgeByMarketFiles",
                                         "ReportOutcome"};
    std::string text;
    for (size_t i = 0; i < plan.count; ++i) {
        if (!text.empty())
            text += " ";
        text += kSteps[static_cast<int>(plan.steps[i].step)];
        if (plan.steps[i].step == Step::Message)
            text += "(" + std::to_string(static_cast<unsigned>(plan.steps[i].message)) + ")";
    }
    return text;
}

} // namespace

TEST(Decision, EveryRowOfTheTable)
{
    // Read in order, the rows give the precedence of the checks: the white list comes before
    // everything, even /x; then the catalogue, the product code, another run (11), administrator
    // (2), program running (1), and Windows (8) before .NET (6). A web update goes on past a
    // running program and skips the missing-product check. A product that is not installed gets a
    // first installation even with /x.
    const struct {
        const char* name;
        RunFacts facts;
        DecisionRow row;
        ExitCode outcome;
        // Step names separated by blanks, as Describe writes them; an empty string is a plan with
        // no steps.
        std::string steps;
    } cases[] = {
        {"white list before anything else", [] { RunFacts f = {}; f.whiteList = true; f.uninstall = true; return f; }(),
         DecisionRow::WhiteList, ExitCode::WhiteList, "WhiteList"},
        {"no catalogue", [] { RunFacts f = Installed(); f.catalogueLoaded = false; return f; }(),
         DecisionRow::NoCatalogue, ExitCode::CatalogueNotLoaded, "ReportCatalogueError"},
        {"no product code", [] { RunFacts f = Installed(); f.namesProduct = false; return f; }(),
         DecisionRow::NoProduct, ExitCode::Done, ""},
        {"another run, first of the checks", [] { RunFacts f = Installed(); f.anotherRun = true; f.administrator = false; return f; }(),
         DecisionRow::StoppedAtStartup, ExitCode::Done, "Message(11)"},
        {"not an administrator", [] { RunFacts f = Installed(); f.administrator = false; f.programRunning = true; return f; }(),
         DecisionRow::StoppedAtStartup, ExitCode::Done, "Message(2)"},
        {"program running", [] { RunFacts f = Installed(); f.programRunning = true; f.noah4Running = true; return f; }(),
         DecisionRow::StoppedAtStartup, ExitCode::Done, "Message(1)"},
        {"program running, web update goes on and asks for Noah 4",
         [] { RunFacts f = Installed(); f.programRunning = true; f.noah4Running = true; f.webUpdate = true; return f; }(),
         DecisionRow::FilesUpdate, ExitCode::Done,
         "Message(1) Message(10) LocateProduct DeployCommonFiles MarkConfiguration JudgeByMarketFiles ReportOutcome"},
        {"update medium, product missing", [] { RunFacts f = Installed(); f.productInstalled = false; f.patchFolder = true; return f; }(),
         DecisionRow::StoppedAtStartup, ExitCode::Done, "Message(3)"},
        {"web update with the program running skips the product check",
         [] { RunFacts f = Installed(); f.productInstalled = false; f.patchFolder = true; f.programRunning = true; f.webUpdate = true; return f; }(),
         DecisionRow::FirstInstallation, ExitCode::Done, "Message(1) FirstInstall"},
        {"Windows too old", [] { RunFacts f = Installed(); f.windowsSupported = false; f.net4Installed = false; return f; }(),
         DecisionRow::PrerequisiteMissing, ExitCode::PrerequisitesMissing, "Message(8)"},
        {".NET missing with /noPrereqs", [] { RunFacts f = Installed(); f.net4Installed = false; f.installPrereqs = false; return f; }(),
         DecisionRow::PrerequisiteMissing, ExitCode::PrerequisitesMissing, "Message(6)"},
        {".NET missing is installed first", [] { RunFacts f = Installed(); f.net4Installed = false; f.productInstalled = false; return f; }(),
         DecisionRow::FirstInstallation, ExitCode::Done, "Message(6) InstallNet4 FirstInstall"},
        {"first installation", [] { RunFacts f = Installed(); f.productInstalled = false; f.uninstall = true; return f; }(),
         DecisionRow::FirstInstallation, ExitCode::Done, "FirstInstall"},
        {"/x", [] { RunFacts f = Installed(); f.uninstall = true; f.samePackage = true; f.patchFound = true; return f; }(),
         DecisionRow::Uninstallation, ExitCode::Done, "Uninstall"},
        {"same package, even with a patch", [] { RunFacts f = Installed(); f.samePackage = true; f.patchFolder = f.patchFound = true; return f; }(),
         DecisionRow::SamePackage, ExitCode::SamePackage, "Message(4)"},
        {"reinstallation", Installed(), DecisionRow::Reinstallation, ExitCode::Done,
         "LocateProduct RemoveForReinstall Reinstall"},
        {"patch", [] { RunFacts f = Installed(); f.patchFolder = f.patchFound = true; f.versionInstalled = false; return f; }(),
         DecisionRow::PatchUpdate, ExitCode::Done,
         "LocateProduct ApplyPatch DeployMarketFiles ReplaceDatabase DeployCommonFiles"},
        {"patch, web update, /f", [] { RunFacts f = Installed(); f.patchFolder = f.patchFound = f.webUpdate = f.finalReport = true; return f; }(),
         DecisionRow::PatchUpdate, ExitCode::Done,
         "LocateProduct ApplyPatch DeployMarketFiles ReplaceDatabase DeployCommonFiles MarkConfiguration ReportOutcome"},
        {"files only", [] { RunFacts f = Installed(); f.patchFolder = true; return f; }(),
         DecisionRow::FilesUpdate, ExitCode::Done, "LocateProduct DeployCommonFiles JudgeByMarketFiles ReportOutcome"},
        {"files only, /f", [] { RunFacts f = Installed(); f.patchFolder = f.finalReport = true; return f; }(),
         DecisionRow::FilesUpdate, ExitCode::Done, "LocateProduct DeployCommonFiles ReportOutcome"},
        {"files only, other version", [] { RunFacts f = Installed(); f.webUpdate = true; f.versionInstalled = false; return f; }(),
         DecisionRow::WrongVersion, ExitCode::Done, "LocateProduct Message(3)"},
    };
    // From the update rows: a found patch gives PatchUpdate even when versionInstalled is false;
    // /f without a patch drops JudgeByMarketFiles; a web update of another version stops after
    // LocateProduct with message 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunPlan plan = DecideRun(c.facts);
        EXPECT_EQ(c.row, plan.row);
        EXPECT_EQ(c.outcome, plan.outcome);
        // Comparing the described text rather than the step array makes a failure show the whole
        // plan in words.
        EXPECT_EQ(c.steps, Describe(plan));
    }
}

TEST(Decision, ARestartRequestEndsASilentRunAndIsAskedAboutOtherwise)
{
    const struct {
        bool silent;
        Then then;
        ExitCode exitCode;
    } cases[] = {
        {true, Then::End, ExitCode::RestartPending},
        {false, Then::AskRestartThenEnd, ExitCode::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silent ? "silent" : "interactive");
        // With .NET missing, the plan contains InstallNet4, so EffectIn can be asked what a
        // restart request from that step does.
        RunFacts facts = Installed();
        facts.net4Installed = false;
        facts.silent = c.silent;
        const RunPlan plan = DecideRun(facts);
        // A silent run ends at once with RestartPending; an interactive one asks about restarting
        // and then ends with Done.
        const OutcomeEffect effect = EffectIn(plan, Step::InstallNet4, StepOutcome::RestartRequired);
        EXPECT_EQ(c.then, effect.then);
        EXPECT_EQ(c.exitCode, effect.exitCode);
    }
}

TEST(Decision, CarryingOutAPlanTellsItsMessagesInOrderAndEndsWithItsOutcome)
{
    TempFolderScope temp;
    SetupDriver driver;
    driver.OpenLog();
    driver.m_bSilent = true;
    // ProgramRunning puts the product's name into its message, so the name is set before carrying
    // out the plan.
    TextCopy(driver.m_szProductName, L"Corvia");
    RunFacts facts = {};
    // No catalogue is loaded and the facts alone decide: the web update carries the run past the
    // running-program and Noah 4 messages until the unsupported Windows stops it.
    facts.catalogueLoaded = facts.namesProduct = facts.administrator = true;
    facts.programRunning = facts.webUpdate = facts.noah4Running = true;
    facts.windowsSupported = false;
    EXPECT_EQ(ExitCode::PrerequisitesMissing, driver.CarryOut(DecideRun(facts)));
    EXPECT_TRUE(testsupport::ContainsInOrder(
        temp.LogLines(), {texts::ProgramRunning("Corvia"), texts::kNoah4Running, texts::kWindowsTooOld}));
}
