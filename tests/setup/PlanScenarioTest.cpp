// MediaTool plan against each row of the run's decision: on one machine state (a real
// product package, the real registry), plan names what Setup.exe then does — its exit code,
// each command line it starts, each message it tells — and plan itself changes nothing.
#include "PlanReading.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>

using namespace planreading;
using namespace testsupport;
using texts::kWhiteListKey;

namespace {

// The product code of the installed fixture, so catalogues written with it name the installed
// product.
const std::string kCode = kFixtureProduct;

// What a run could change: the files below these folders and the white-list entries.
struct MachineState {
    // One file snapshot per watched folder, in the order given.
    std::vector<std::map<std::wstring, std::string>> folders;
    // The value names under the white-list key, sorted.
    std::vector<std::wstring> whiteList;
    bool operator==(const MachineState& other) const
    {
        return folders == other.folders && whiteList == other.whiteList;
    }
};

// Snapshots each folder, then reads the value names of the white-list key under
// HKEY_LOCAL_MACHINE; if the key cannot be opened the list stays empty. Sorting makes the
// comparison independent of the order in which the registry lists values.
MachineState Look(const std::vector<std::wstring>& folders)
{
    MachineState state;
    for (const std::wstring& folder : folders)
        state.folders.push_back(SnapshotFiles(folder));
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWhiteListKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t name[1024];
        for (DWORD i = 0;; ++i) {
            // RegEnumValueW overwrites length with the name's length, so it is reset to the buffer
            // size before each call. The loop ends at the first call that does not succeed,
            // normally when no values are left.
            DWORD length = 1024;
            if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            state.whiteList.push_back(name);
        }
        RegCloseKey(key);
    }
    std::sort(state.whiteList.begin(), state.whiteList.end());
    return state;
}

// Plans, shows that planning changed nothing, then runs Setup.exe on the same state and shows
// that it did what the plan named. Returns the run for more checks.
LaunchResult ExpectPlanIsWhatTheRunDoes(Medium& medium, const std::wstring& args, const std::string& decision,
                                        std::vector<std::wstring> watched = {})
{
    // watched is taken by value, so the medium's folder and temporary folder are added without
    // touching the caller's list.
    watched.push_back(medium.Dir());
    watched.push_back(medium.TempPath());
    const MachineState before = Look(watched);
    const PlanSaid plan = ReadPlan(medium, args);
    EXPECT_EQ(0, plan.toolExit) << plan.error;
    // Both snapshots are taken before Setup.exe runs, so any difference came from plan.
    EXPECT_TRUE(before == Look(watched)) << "plan changed something";
    EXPECT_EQ(decision, plan.decision);

    // The same arguments go to Setup.exe on the state plan saw.
    const LaunchResult run = medium.Run(args);
    EXPECT_EQ(plan.exitCode, run.exitCode);
    const std::vector<std::string> lines = medium.LogLines();
    // Setup.exe logs each command line it starts.
    EXPECT_TRUE(ContainsInOrder(lines, plan.starts));
    std::vector<std::string> shown;
    for (const Box& box : run.boxes)
        shown.push_back(Narrow(box.text));
    // An interactive run shows its texts in boxes, which must equal plan's list in order. A silent
    // run logs them, and they must appear in the log in plan's order.
    EXPECT_TRUE(shown == plan.told || ContainsInOrder(lines, plan.told));
    return run;
}

class Plan : public testing::Test {
protected:
    // Every test here stops through SKIP_OR_FAIL_UNDER_CI when an empty market fixture shows the
    // fixtures were not built.
    void SetUp() override
    {
        if (MarketFixture(L"v1.2.3").empty())
            SKIP_OR_FAIL_UNDER_CI("market fixtures were not built (openssl missing?)");
    }
};

} // namespace

TEST_F(Plan, WhiteListNoCatalogueAndNoProduct)
{
    const std::wstring code = L"{0C5E0A11-7E57-4000-8000-0000000000E1}";
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, code);
    // The entry is removed first, so finding it after the run shows the run wrote it.
    ASSERT_TRUE(entry.Delete());
    Medium whiteList;
    // Setup.ini's PackageCode is the code the white-list run records.
    whiteList.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode=" + Narrow(code) + "\r\n");
    ExpectPlanIsWhatTheRunDoes(whiteList, L"/whitelist /s", "white list: /whitelist, nothing else happens");
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, code).present);

    Medium empty;
    // This medium has no catalogue at all; the next has one that names no product code.
    ExpectPlanIsWhatTheRunDoes(empty, L"/s", "no catalogue: it could not be loaded");

    Medium noProduct;
    noProduct.Write(L"Files\\Markets\\Markets.xml", "<Markets ProductName=\"Corvia\"/>");
    ExpectPlanIsWhatTheRunDoes(noProduct, L"/s", "no product: the catalogue names no product code");
}

TEST_F(Plan, EachStartUpCheckThatStopsTheRun)
{
    const std::string absent = kAbsentProduct;
    {
        // Another run holds the product's lock.
        Medium medium;
        medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(absent));
        // A mutex named after the product code, created already owned and held through both plan
        // and run, so each finds the product's lock taken.
        HANDLE lock = CreateMutexW(nullptr, TRUE, Widen(absent).c_str());
        ASSERT_NE(nullptr, lock);
        ExpectPlanIsWhatTheRunDoes(medium, L"/s", "stopped: a start-up check stops the run");
        CloseHandle(lock);
    }
    {
        // A process with the product's program name runs through plan and run. With no /s, the
        // stop is told in a box.
        RunningProgram corvia(L"Corvia.exe");
        Medium medium;
        medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(absent));
        ExpectPlanIsWhatTheRunDoes(medium, L"", "stopped: a start-up check stops the run");
    }
    {
        // An update medium without the product.
        Medium medium;
        // The catalogue under Patches makes this an update medium, and the product it names is not
        // installed.
        medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(absent));
        ExpectPlanIsWhatTheRunDoes(medium, L"/s", "stopped: a start-up check stops the run");
    }
}

TEST_F(Plan, PrerequisitesAndAFirstInstallation)
{
    const std::string absent = kAbsentProduct;
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(absent));
    Medium medium;
    medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(absent));
    medium.AddStub(kStub);
    {
        Net4RegistryScope net4;
        // With the framework's registry entry removed and /noPrereqs, plan and run both stop on
        // the prerequisite.
        ASSERT_TRUE(net4.Delete());
        ExpectPlanIsWhatTheRunDoes(medium, L"/s /noPrereqs", "prerequisite missing");
        // The framework's installer is started, and the run goes on.
        medium.AddStub(L"Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe");
        ExpectPlanIsWhatTheRunDoes(medium, L"/s", "first installation: the product is not installed");
    }
    // Both programs get win2k as their Windows version in Wine's per-program settings, so plan and
    // run judge the same system too old. The entries are deleted again before the next run.
    RegistryValueScope version(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Setup.exe", L"Version");
    RegistryValueScope toolVersion(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\MediaTool.exe",
                                                L"Version");
    ASSERT_TRUE(version.SetString(L"win2k") && toolVersion.SetString(L"win2k"));
    ExpectPlanIsWhatTheRunDoes(medium, L"/s", "prerequisite missing");
    ASSERT_TRUE(version.Delete() && toolVersion.Delete());

    // An argument quoted for the space in it reaches the installer stub as one trailing argument,
    // without quotes.
    ExpectPlanIsWhatTheRunDoes(medium, L"/s \"COUNTRY=D E\"", "first installation: the product is not installed");
    EXPECT_EQ(L"\"" + medium.Dir() + L"Files\\_isstub.exe\" /s COUNTRY=D E", medium.StubCalls(kStub).back());
}

TEST_F(Plan, UninstallationSamePackageAndReinstallation)
{
    InstalledCorvia installed;
    Medium medium(true);
    medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(kCode));
    medium.AddStub(kStub);
    const std::vector<std::wstring> watched = {installed.Folder()};
    {
        Medium uninstall;
        uninstall.Write(L"Files\\Markets\\Markets.xml", Catalogue(kCode));
        uninstall.AddStub(kMsiExec);
        ExpectPlanIsWhatTheRunDoes(uninstall, L"/x /s", "uninstallation: /x", watched);
        // Not awaited: the uninstaller records its call after Setup.exe has ended.
        for (int i = 0; i < 100 && uninstall.StubCalls(kMsiExec).empty(); ++i)
            Sleep(50);
        // After up to 100 waits of 50 ms, five seconds in all, exactly one uninstaller call must
        // be on record.
        EXPECT_EQ(1u, uninstall.StubCalls(kMsiExec).size());
    }
    // Setup.ini carries the installed product's own package code, so the run finds the same
    // package.
    medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode=" + Narrow(installed.Product().PackageCode()) + "\r\n");
    ExpectPlanIsWhatTheRunDoes(medium, L"/s", "same package: the installed package is this medium's", watched);

    // Wine's msiexec removes the product for real; the stub then installs with the market.
    medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode={0C5E0A11-7E57-4000-8000-0000000000E2}\r\n");
    // A different package code makes this a reinstallation. Afterwards the stub must have been
    // started exactly once, with COUNTRY=DK.
    ExpectPlanIsWhatTheRunDoes(medium, L"/s", "reinstallation: a full-installation medium for an installed product",
                               watched);
    EXPECT_EQ(std::vector<std::wstring>{L"\"" + medium.Dir() + L"Files\\_isstub.exe\" /s /v\"COUNTRY=DK\""},
              medium.StubCalls(kStub));
}

TEST_F(Plan, UpdatesWithAndWithoutAPatchAndForAnotherVersion)
{
    InstalledCorvia installed;
    const std::vector<std::wstring> watched = {installed.Folder()};
    {
        Medium medium(true);
        FillUpdate(medium, installed, true);
        // /webupdate /f with a patch. Afterwards the installed database holds the medium's copy.
        ExpectPlanIsWhatTheRunDoes(medium, L"/s /webupdate /f", "update with a patch", watched);
        EXPECT_EQ("database of the update", ReadBytes(installed.Database()));
    }
    {
        Medium medium;
        FillUpdate(medium, installed, false);
        // Without /s the run is interactive, and the single box it shows must be the one text plan
        // named.
        const LaunchResult run = ExpectPlanIsWhatTheRunDoes(medium, L"", "update without a patch, for the installed version", watched);
        EXPECT_EQ(1u, run.boxes.size());
        // The older installed Older.mkt has been replaced by the medium's 1.2.4.
        EXPECT_EQ(MarketFixture(L"v1.2.4"), ReadBytes(installed.Folder() + L"Markets\\DK\\Older.mkt"));
    }
    {
        Medium medium;
        // A catalogue version of 3.1 differs from the installed product's version, which plan
        // reports as an update for another version.
        FillUpdate(medium, installed, false, "3.1");
        ExpectPlanIsWhatTheRunDoes(medium, L"/s", "update without a patch, for another version than the installed one",
                                   watched);
    }
}

TEST_F(Plan, AnUpdateNamesEachMarketFileWithBothVersionsAndWhatHappensToIt)
{
    InstalledCorvia installed;
    Medium medium;
    FillUpdate(medium, installed, false);
    // plan alone, with no Setup.exe run. Each market file line names the file in the installed
    // folder, both versions, and the choice.
    const ConsoleRun run = RunMediaTool(L"plan " + FolderArgument(medium.Dir()) + L" /s");
    const std::vector<std::string> lines = run.OutLines();
    const std::string folder = Narrow(installed.Folder());
    EXPECT_TRUE(Contains(lines, "       " + folder + "Markets\\DK\\Older.mkt: installed 1.2.3, medium 1.2.4: copy"));
    EXPECT_TRUE(Contains(lines, "       " + folder +
                                              "Markets\\DK\\Newer.mkt: installed 3.0.0, medium 1.2.3: keep (the "
                                              "installed one is newer)"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("Exit code:     0: Every end", 0) == 0; }));
}

TEST_F(Plan, AMarketCodeThatCannotStandInACommandLineIsNamedAndStartedAsTheRunStartsIt)
{
    InstalledCorvia installed;
    // The installed market preference holds an ID with an escaped quote. plan must name it as
    // unusable in a command line and pass the market on as unknown.
    ASSERT_TRUE(WriteBytes(installed.Path(L"DATA\\Market\\Market.Pref"), "<Market ID=\"&quot;Q1\"/>"));
    Medium medium(true);
    FillUpdate(medium, installed, true);
    const ConsoleRun run = RunMediaTool(L"plan " + FolderArgument(medium.Dir()) + L" /s");
    EXPECT_TRUE(Contains(run.OutLines(), "       market: '\\x22Q', which cannot stand in a command line: passed on as "
                                         "unknown"));
    const PlanSaid plan = ReadPlan(medium, L"/s");
    ASSERT_EQ(1u, plan.starts.size());
    // The unusable market code is passed to msiexec as an empty quoted value.
    EXPECT_NE(std::string::npos, plan.starts[0].find(" COUNTRY=\"\" /qn")) << plan.starts[0];
    ExpectPlanIsWhatTheRunDoes(medium, L"/s", "update with a patch", {installed.Folder()});
    // The stub's recorded calls must be exactly plan's command lines.
    EXPECT_EQ(plan.starts, Narrow(medium.StubCalls(kMsiExec)));
}

TEST_F(Plan, ADestThatLeavesItsFolderIsShownWhereTheRunPutsTheFile)
{
    // The product in a folder of this test's own, so that a file climbing out of it lands here too.
    TempDir outside(L"out");
    // The expected landing places below put the install folder one level under outside's folder.
    InstalledCorvia installed(outside.Path());
    // The folder must be on drive C:, because its path minus the first three characters is
    // appended after climbing to that drive's root.
    ASSERT_EQ(0u, outside.Path().find(L"C:\\"));
    wchar_t commonData[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, commonData, CSIDL_COMMON_APPDATA, FALSE));
    // Up from the common data folder to the drive (never above it), and down into this test's folder.
    std::string climb = "Valdane/./";
    // Twelve ".." reach the drive from the subfolder of the common data folder as long as that
    // lies fewer than twelve levels deep; any beyond stop at the drive.
    for (int i = 0; i < 12; ++i)
        climb += "../";
    climb += Narrow(outside.Path().substr(3)) + "Common.dat";
    Medium medium;
    medium.Write(L"Patches\\Markets\\Markets.xml",
                 Catalogue(kCode, "<Files><File name=\"Common\\Audiograms.dat\" destpath=\"COMMONAPPDATAFOLDER\" dest=\"" +
                                      climb + "\"/></Files><Markets><Market ID=\"DK\"><files>"
                                      "<file name=\"DK\\Hearing.mkt\" destpath=\"INSTALLLOCATION\" "
                                      "dest=\"Markets\\..\\..\\Hearing.mkt\"/></files></Market></Markets>"));
    medium.Write(L"Patches\\Markets\\Common\\Audiograms.dat", "audiograms");
    medium.Write(L"Patches\\Markets\\DK\\Hearing.mkt", MarketFixture(L"v1.2.3"));

    const ConsoleRun run = RunMediaTool(L"plan " + FolderArgument(medium.Dir()) + L" /s");
    const std::string folder = Narrow(installed.Folder());
    const std::string place = Narrow(outside.Path());
    const std::vector<std::string> lines = run.OutLines();
    // The market file's dest climbs two levels from the install folder. plan prints where it
    // lands, that this is outside the install folder, and that it is copied because none is
    // installed.
    EXPECT_TRUE(Contains(lines, "       " + folder + "Markets\\..\\..\\Hearing.mkt (lands at " + place +
                                    "Hearing.mkt, outside " + folder + "): none installed: copy"));
    // The common file is named by its source and joined destination, with a landing outside the
    // common data folder.
    EXPECT_TRUE(Contains(lines, "       " + Narrow(medium.Dir()) + "Patches\\Markets\\Common\\Audiograms.dat -> " +
                                    Narrow(commonData) + "\\" + climb + " (lands at " + place +
                                    "Common.dat, outside " + Narrow(commonData) + ")"));

    // Setup.exe deploys both there, as before.
    ExpectPlanIsWhatTheRunDoes(medium, L"/s", "update without a patch, for the installed version",
                               {installed.Folder()});
    // After the run both files are in outside's folder, where plan said they would land.
    EXPECT_EQ(MarketFixture(L"v1.2.3"), ReadBytes(outside.Path() + L"Hearing.mkt"));
    EXPECT_EQ("audiograms", ReadBytes(outside.Path() + L"Common.dat"));
}
