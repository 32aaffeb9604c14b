// MediaTool explain on the real logs of real runs: for each row of the decision that the scenario
// tests run, Setup.exe runs as they run it, and explain reads its log back. It names what the run
// did: the decision and the steps as plan names them (plan is asked first, on the same machine),
// how each step ended, and the exit code the run ended with; in text and in JSON alike. Also a log
// in German and one in Japanese (ExplainLocale, once per locale), a fallback log of three runs, and
// a log cut in the middle of a market file's copy.
#include "PlanReading.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace planreading;
using namespace testsupport;
using texts::kWhiteListKey;

namespace {

const std::string kCode = kFixtureProduct;
const wchar_t kNet4Installer[] = L"Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe";

// Latin-1 bytes, as the log holds them, in UTF-8, as MediaTool writes them.
std::string FromLatin1(const std::string& bytes)
{
    std::wstring text;
    for (char c : bytes)
        text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return Narrow(text);
}

// explain's words on one log, in JSON and in text.
struct ExplainSaid {
    long toolExit = -1;
    std::string error;
    Json::Value document;
    std::vector<std::string> text;

    const Json::Value& Runs() const { return *document.Member("runs"); }
    const Json::Value& Run(size_t i = 0) const { return Runs().items.at(i); }
    std::string Decision(size_t i = 0) const { return Run(i).Member("decision")->text; }
    std::vector<std::string> StepNames(size_t i = 0) const
    {
        std::vector<std::string> names;
        for (const Json::Value& step : Run(i).Member("steps")->items)
            names.push_back(step.Member("name")->text);
        return names;
    }
    std::map<std::string, std::string> Outcomes(size_t i = 0) const
    {
        std::map<std::string, std::string> outcomes;
        for (const Json::Value& step : Run(i).Member("steps")->items)
            outcomes[step.Member("name")->text] = step.Member("outcome")->text;
        return outcomes;
    }
    std::vector<long> ExitCodes(size_t i = 0) const
    {
        std::vector<long> codes;
        for (const Json::Value& code : Run(i).Member("exit_codes")->items)
            codes.push_back(code.number);
        return codes;
    }
    // The text's "Decision:" line of the run that comes first.
    std::string TextDecision() const
    {
        for (const std::string& line : text) {
            if (line.rfind("  Decision:", 0) == 0)
                return After(line, "Decision:");
        }
        return std::string();
    }
};

ExplainSaid ExplainLog(const std::wstring& log)
{
    ExplainSaid said;
    const ConsoleRun json = RunMediaTool(L"explain \"" + log + L"\" --json");
    said.toolExit = json.exitCode;
    said.error = json.error;
    try {
        said.document = Json(json.out).Document();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a JSON document (" << e.what() << "): " << json.out;
    }
    const ConsoleRun text = RunMediaTool(L"explain \"" + log + L"\"");
    EXPECT_EQ(json.exitCode, text.exitCode);
    said.text = text.OutLines();
    return said;
}

// One row: how the machine and the medium are prepared, the arguments, and what explain must say.
struct Row {
    const char* name;
    std::function<void(Medium&)> medium;
    std::wstring args;
    const char* decision;               // explain's JSON name of the decision
    std::vector<std::string> failed;    // the steps that fail; every other step the log shows is done
    size_t stepsShown;                  // of plan's steps, the ones the log can show (0: all)
    std::function<std::shared_ptr<void>()> machine; // held while plan and run look at the machine
    std::vector<std::string> skipped = {}; // the steps that a failed one before them left out
};

// Plan first, then the run, then explain on the run's log: the same decision, steps and exit code.
void ExpectExplainedAsRun(const Row& row)
{
    SCOPED_TRACE(row.name);
    Medium medium(true);
    row.medium(medium);
    const std::shared_ptr<void> machine = row.machine ? row.machine() : nullptr;
    const PlanSaid plan = ReadPlan(medium, row.args);
    ASSERT_EQ(0, plan.toolExit) << plan.error;
    const LaunchResult run = medium.Run(row.args);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);

    const ExplainSaid explained = ExplainLog(medium.LogPath());
    ASSERT_EQ(0, explained.toolExit) << explained.error;
    ASSERT_EQ(1u, explained.Runs().items.size());
    EXPECT_EQ(row.decision, explained.Decision());
    EXPECT_EQ(std::vector<long>{run.exitCode}, explained.ExitCodes());
    std::vector<std::string> steps = plan.steps;
    if (row.stepsShown != 0 && row.stepsShown < steps.size())
        steps.resize(row.stepsShown);
    EXPECT_EQ(steps, explained.StepNames()) << "plan's decision: " << plan.decision;
    const auto among = [](const std::vector<std::string>& steps, const std::string& step) {
        return std::find(steps.begin(), steps.end(), step) != steps.end();
    };
    for (const auto& outcome : explained.Outcomes()) {
        const char* expected = among(row.failed, outcome.first) ? "failed"
                                                                : (among(row.skipped, outcome.first) ? "skipped" : "done");
        EXPECT_EQ(expected, outcome.second) << outcome.first;
    }
    // The text names the decision in plan's words, where the run got to the product.
    if (std::string(row.decision) != "stopped-at-start" || plan.steps.empty() ||
        plan.steps.size() == steps.size()) {
        EXPECT_EQ(plan.decision, explained.TextDecision());
    }
}

// Keeps a registry value as a test set it, and gives the old one back.
template <typename Scope> std::shared_ptr<void> Held(Scope* scope)
{
    return std::shared_ptr<void>(scope, [](void* p) { delete static_cast<Scope*>(p); });
}

// A file held open without sharing, as a running program holds it, until the holder goes; null
// when it cannot be opened.
std::shared_ptr<void> HeldOpen(const std::wstring& path)
{
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::shared_ptr<void>(handle, [](void* held) { CloseHandle(held); });
}

std::function<void(Medium&)> FullMedium(const std::string& code)
{
    return [code](Medium& medium) {
        medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(code));
        medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode={0C5E0A11-7E57-4000-8000-0000000000D1}\r\n");
        medium.AddStub(kStub);
    };
}

// A machine without .NET Framework 4, its installer on the medium ending with code.
std::function<void(Medium&)> FullMediumWithFramework(const std::string& code, long installerCode)
{
    return [code, installerCode](Medium& medium) {
        FullMedium(code)(medium);
        medium.AddStub(kNet4Installer, installerCode);
    };
}

std::shared_ptr<void> WithoutFramework()
{
    Net4RegistryScope* net4 = new Net4RegistryScope;
    EXPECT_TRUE(net4->Delete());
    return Held(net4);
}

// An update medium for the installed product; its market files older and newer than installed.
std::function<void(Medium&)> UpdateMedium(const InstalledCorvia& installed, bool patch,
                                          const std::string& productVersion = "3.9")
{
    return [&installed, patch, productVersion](Medium& medium) { FillUpdate(medium, installed, patch, productVersion); };
}

class Explain : public testing::Test {
protected:
    void SetUp() override
    {
        if (MarketFixture(L"v1.2.3").empty())
            SKIP_OR_FAIL_UNDER_CI("market fixtures were not built (openssl missing?)");
    }
};

} // namespace

TEST_F(Explain, EachRowOfTheDecisionOnAMachineWithoutTheProduct)
{
    const std::string absent = kAbsentProduct;
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(absent));
    const std::wstring packageCode = L"{0C5E0A11-7E57-4000-8000-0000000000D2}";
    RegistryValueScope listed(HKEY_LOCAL_MACHINE, kWhiteListKey, packageCode);
    const Row rows[] = {
        {"first installation", FullMedium(absent), L"/s", "first-installation", {}, 0, nullptr},
        {"white list",
         [&packageCode](Medium& medium) {
             medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode=" + Narrow(packageCode) + "\r\n");
         },
         L"/whitelist /s", "white-list", {}, 0, nullptr},
        {"no catalogue", [](Medium&) {}, L"/s", "stopped-at-start", {}, 0, nullptr},
        {"no product code",
         [](Medium& medium) { medium.Write(L"Files\\Markets\\Markets.xml", "<Markets ProductName=\"Corvia\"/>"); },
         L"/s", "stopped-at-start", {}, 0, nullptr},
        {"start-up check: an update for a product that is not installed",
         [absent](Medium& medium) { medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(absent)); }, L"/s",
         "stopped-at-start", {}, 0, nullptr},
        {"start-up check: the product's program runs", FullMedium(absent), L"/s", "stopped-at-start", {}, 0,
         [] { return Held(new RunningProgram(L"Corvia.exe")); }},
        {"start-up check: another run for the product", FullMedium(absent), L"/s", "stopped-at-start", {}, 0,
         [absent] {
             HANDLE lock = CreateMutexW(nullptr, TRUE, Widen(absent).c_str());
             return std::shared_ptr<void>(lock, [](void* handle) { CloseHandle(handle); });
         }},
        {".NET Framework 4 missing and /noPrereqs", FullMedium(absent), L"/s /noPrereqs", "stopped-at-start", {}, 0,
         WithoutFramework},
        {".NET Framework 4 installer that fails", FullMediumWithFramework(absent, 1603), L"/s", "stopped-at-start",
         {"Install .NET Framework 4, and wait"}, 2, WithoutFramework},
        {".NET Framework 4 installer that wants a restart", FullMediumWithFramework(absent, 3010), L"/s",
         "stopped-at-start", {}, 2, WithoutFramework},
        {".NET Framework 4 installed by the run", FullMediumWithFramework(absent, 0), L"/s", "first-installation", {},
         0, WithoutFramework},
        {"Windows older than XP SP3", FullMedium(absent), L"/s", "stopped-at-start", {}, 0,
         [] {
             auto* version = new RegistryValueScope(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Setup.exe",
                                                    L"Version");
             auto* tool = new RegistryValueScope(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\MediaTool.exe",
                                                 L"Version");
             EXPECT_TRUE(version->SetString(L"win2k") && tool->SetString(L"win2k"));
             std::shared_ptr<void> both = Held(version);
             return std::shared_ptr<void>(tool, [both](void* p) { delete static_cast<RegistryValueScope*>(p); });
         }},
    };
    for (const Row& row : rows)
        ExpectExplainedAsRun(row);
}

TEST_F(Explain, EachRowOfTheDecisionOnAMachineWithTheProduct)
{
    InstalledCorvia installed;
    const std::string samePackage = "[Startup]\r\nPackageCode=" + Narrow(installed.Product().PackageCode()) + "\r\n";
    const Row rows[] = {
        {"same package",
         [&samePackage](Medium& medium) {
             FullMedium(kCode)(medium);
             medium.Write(L"Files\\Setup.ini", samePackage);
         },
         L"/s", "stopped-at-start", {}, 0, nullptr},
        {"update with a patch, web", UpdateMedium(installed, true), L"/s /webupdate", "update-with-patch", {}, 0,
         nullptr},
        {"update with a patch, with dialogs", UpdateMedium(installed, true), L"", "update-with-patch", {}, 0, nullptr},
        {"update without a patch", UpdateMedium(installed, false), L"/s", "update-without-patch", {}, 0, nullptr},
        {"update for another version", UpdateMedium(installed, false, "3.1"), L"/s", "update-without-patch", {}, 0,
         nullptr},
        {"uninstallation",
         [](Medium& medium) {
             FullMedium(kCode)(medium);
             medium.AddStub(kMsiExec);
         },
         L"/x /s", "uninstallation", {}, 0, nullptr},
        {"reinstallation, the product still there after its uninstaller",
         [](Medium& medium) {
             FullMedium(kCode)(medium);
             medium.AddStub(kMsiExec, 1602); // cancelled: the product stays
         },
         L"", "reinstallation", {"Uninstall, and wait"}, 0, nullptr, {"Install again, with the installed market"}},
        {"reinstallation, an uninstaller that cannot be started",
         [](Medium& medium) {
             FullMedium(kCode)(medium);
             medium.Write(kMsiExec, "this is not a program");
         },
         L"/s", "reinstallation", {"Uninstall, and wait"}, 0, nullptr, {"Install again, with the installed market"}},
        // Last: Wine's own msiexec removes the product.
        {"reinstallation", FullMedium(kCode), L"/s", "reinstallation", {}, 0, nullptr},
    };
    for (const Row& row : rows)
        ExpectExplainedAsRun(row);
}

TEST_F(Explain, AFallbackLogOfThreeRunsIsExplainedLastRunFirst)
{
    const std::wstring fallback = L"C:\\PatchInstaller.log";
    DeleteTree(fallback);
    const std::string absent = kAbsentProduct;
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(absent));
    Medium none;
    Medium first;
    FullMedium(absent)(first);
    Medium update;
    update.Write(L"Patches\\Markets\\Markets.xml", Catalogue(absent));
    // Each run finds its temporary folder's log held and appends to the fallback.
    const struct {
        const Medium* medium;
        long exitCode;
    } runs[] = {{&none, -1}, {&first, 0}, {&update, 0}};
    for (const auto& run : runs) {
        ASSERT_TRUE(WriteBytes(run.medium->LogPath(), "held"));
        const std::shared_ptr<void> held = HeldOpen(run.medium->LogPath());
        ASSERT_TRUE(held != nullptr);
        EXPECT_EQ(run.exitCode, run.medium->Run(L"/s").exitCode);
    }
    const ExplainSaid explained = ExplainLog(fallback);
    DeleteTree(fallback);
    ASSERT_EQ(0, explained.toolExit) << explained.error;
    EXPECT_EQ(3, explained.document.Member("runs_in_log")->number);
    ASSERT_EQ(3u, explained.Runs().items.size());
    const char* decisions[] = {"stopped-at-start", "first-installation", "stopped-at-start"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The last run first.
        EXPECT_EQ(decisions[2 - i], explained.Decision(i));
        EXPECT_EQ(std::vector<long>{runs[2 - i].exitCode}, explained.ExitCodes(i));
    }
    EXPECT_EQ(1, explained.Run(2).Member("first_line")->number);
    EXPECT_LT(explained.Run(1).Member("first_line")->number, explained.Run(0).Member("first_line")->number);
}

TEST_F(Explain, ALogCutInTheMiddleOfAMarketFilesCopySaysWhatTheNextRunDoes)
{
    InstalledCorvia installed;
    Medium medium(true);
    UpdateMedium(installed, true)(medium);
    ASSERT_EQ(0, medium.Run(L"/s /webupdate").exitCode);
    // The log as a run leaves it that is ended while it replaces the first market file.
    const std::string log = ReadBytes(medium.LogPath());
    const std::string older = Narrow(installed.Path(L"Markets\\DK\\Older.mkt"));
    const std::string copying = "Copying Src File " + Narrow(medium.Dir()) + "Patches\\Markets\\DK\\Older.mkt to "
                                "Destination " + older + "\r\n";
    const size_t cut = log.find(copying);
    ASSERT_NE(std::string::npos, cut);
    TempDir dir(L"cut");
    ASSERT_TRUE(WriteBytes(dir.Path() + L"PatchInstaller.Log", log.substr(0, cut + copying.size())));

    const ExplainSaid explained = ExplainLog(dir.Path() + L"PatchInstaller.Log");
    ASSERT_EQ(0, explained.toolExit) << explained.error;
    EXPECT_EQ("update-with-patch", explained.Decision());
    EXPECT_EQ("Deploy the installed market's files", explained.Run().Member("stopped_in")->text);
    EXPECT_TRUE(explained.ExitCodes().empty());
    const std::map<std::string, std::string> outcomes = explained.Outcomes();
    EXPECT_EQ("done", outcomes.at("Apply the patch, and wait"));
    EXPECT_EQ("failed", outcomes.at("Deploy the installed market's files"));
    EXPECT_EQ("not-reached", outcomes.at("Mark the product's configuration"));
    const Json::Value& files = *explained.Run().Member("market_files");
    ASSERT_EQ(1u, files.items.size());
    EXPECT_EQ(older, files.items[0].Member("file")->text);
    EXPECT_EQ("1.2.3", files.items[0].Member("installed")->text);
    EXPECT_EQ("1.2.4", files.items[0].Member("medium")->text);
    EXPECT_EQ("not-finished", files.items[0].Member("result")->text);
    const std::string fix = explained.Run().Member("problems")->items.back().Member("fix")->text;
    EXPECT_NE(std::string::npos, fix.find("the old one or the new one")) << fix;
    EXPECT_NE(std::string::npos, fix.find("deploys the files again")) << fix;
}

// Run once per system locale (LC_ALL): a silent run logs its messages in the system's language.
TEST(ExplainLocale, MessagesLoggedInTheSystemsLanguageAreRecognized)
{
    const std::string absent = kAbsentProduct;
    const struct {
        const char* name;
        std::function<void(Medium&)> medium;
        std::wstring args;
        long exitCode;
    } cases[] = {
        {"an update for a product that is not installed",
         [absent](Medium& medium) { medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(absent)); }, L"/s", 0},
        {".NET Framework 4 missing and /noPrereqs",
         [absent](Medium& medium) { medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(absent)); },
         L"/s /noPrereqs", -4},
    };
    Net4RegistryScope net4;
    ASSERT_TRUE(net4.Delete());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Medium medium;
        c.medium(medium);
        ASSERT_EQ(c.exitCode, medium.Run(c.args).exitCode);
        const std::string message = WithoutTrailingBreaks(medium.LogLines()).back();
        const ExplainSaid explained = ExplainLog(medium.LogPath());
        ASSERT_EQ(0, explained.toolExit) << explained.error;
        // Only a message the run logged tells these runs apart from ones ended at their start.
        EXPECT_EQ("stopped-at-start", explained.Decision());
        EXPECT_EQ(std::vector<long>{c.exitCode}, explained.ExitCodes());
        EXPECT_EQ(std::vector<std::string>{"Message"}, explained.StepNames());
        EXPECT_EQ("yes", explained.Run().Member("switches")->Member("silent")->text);
        // The message, as logged, is among the problems where it stops the run.
        if (c.exitCode == 0) {
            const Json::Value& problems = *explained.Run().Member("problems");
            ASSERT_FALSE(problems.items.empty());
            EXPECT_EQ(FromLatin1(message), problems.items[0].Member("text")->text);
        }
    }
}

TEST_F(Explain, WhereARunFailedItSaysWhyAndWhatToDo)
{
    InstalledCorvia installed;
    const std::wstring older = installed.Path(L"Markets\\DK\\Older.mkt");
    const struct {
        const char* name;
        bool patch;
        long patchExitCode;
        std::wstring held;                  // a file the test holds open without sharing meanwhile
        std::string failedStep;
        std::string problemStart;           // the problem's text begins so
        std::vector<std::string> fixSays;   // one of these is in its fix
        std::vector<std::string> skipped;
    } cases[] = {
        {"a market file held open", false, 0, older,
         "Deploy the installed market's files; the update succeeds when all of them are", "Copying Src File ",
         {"close it and run again", "The run's account was denied the file"}, {}},
        {"the configuration database held open", true, 0, installed.Database(), "Replace the configuration database",
         "The configuration database is not replaced: ", {"close it", "The run's account was denied the file"}, {}},
        {"a patch that Windows Installer does not apply", true, 1603, L"", "Apply the patch, and wait",
         "MsiExec.Exe /update ", {"/l*v"},
         {"Deploy the installed market's files", "Replace the configuration database", "Deploy the common files"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(installed.PutBackFiles());
        Medium medium(true);
        UpdateMedium(installed, c.patch)(medium);
        if (c.patch)
            medium.AddStub(kMsiExec, c.patchExitCode);
        std::shared_ptr<void> held;
        if (!c.held.empty()) {
            held = HeldOpen(c.held);
            ASSERT_TRUE(held != nullptr);
        }
        const LaunchResult run = medium.Run(L"/s");
        held.reset();
        ASSERT_EQ(0, run.exitCode);

        const ExplainSaid explained = ExplainLog(medium.LogPath());
        ASSERT_EQ(0, explained.toolExit) << explained.error;
        EXPECT_EQ(std::vector<long>{0}, explained.ExitCodes());
        const std::map<std::string, std::string> outcomes = explained.Outcomes();
        ASSERT_TRUE(outcomes.count(c.failedStep)) << c.failedStep;
        EXPECT_EQ("failed", outcomes.at(c.failedStep));
        for (const std::string& step : c.skipped) {
            ASSERT_TRUE(outcomes.count(step)) << step;
            EXPECT_EQ("skipped", outcomes.at(step)) << step;
        }
        bool found = false;
        for (const Json::Value& problem : explained.Run().Member("problems")->items) {
            const std::string& text = problem.Member("text")->text;
            const std::string& fix = problem.Member("fix")->text;
            if (text.rfind(c.problemStart, 0) != 0)
                continue;
            found = true;
            EXPECT_TRUE(std::any_of(c.fixSays.begin(), c.fixSays.end(),
                                    [&fix](const std::string& says) { return fix.find(says) != std::string::npos; }))
                << text << "\n" << fix;
            // The log lies in the temporary folder of the account that ran the run: it is named.
            if (fix.find("denied the file") != std::string::npos) {
                EXPECT_NE(std::string::npos, fix.find("as the log's folder tells: the user '")) << fix;
            }
        }
        EXPECT_TRUE(found) << "no problem begins with '" << c.problemStart << "'";
    }
}
