// Updates run as a whole on an installed fixture product: the patch through a
// recording MsiExec.Exe beside Setup.exe, the version check through Windows Installer.
#include "PlantedLink.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>

using namespace testsupport;
using texts::kUpdateInstalled;
using texts::kUpdateNotInstalled;

namespace {

// The code of the installed fixture product. Every catalogue built from it makes the run find its
// product installed.
const std::string kCode = kFixtureProduct;

// Corvia 3.9 installed once for the suite, with market DK and a configuration database;
// each test gets an update medium for it with a patch and a database.
class UpdateScenario : public InstalledCorviaSuite {
protected:
    // Filling happens in the constructor, so every test body starts with a patch, a database and
    // the recording MsiExec.Exe in place; a test that wants no patch deletes the .msp itself.
    UpdateScenario() : m_medium(true) { FillUpdateMedium(m_medium); }

    // A patch that MsiExec.Exe (a recording stand-in) applies, and a database.
    static void FillUpdateMedium(Medium& medium)
    {
        // A catalogue with no lists, so this medium deploys no common or market files.
        medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(kCode));
        medium.Write(L"Patches\\Corvia 3.10.msp", "patch");
        medium.Write(L"Patches\\OstrivelConfiguration.sdf", "database of the update");
        // Puts the recording MsiExec.Exe beside Setup.exe on the medium. Each recorded call is one
        // command line, as MsiExecCalls returns them.
        medium.AddStub(kMsiExec);
    }

    // Both paths lie in the product installed for the whole suite and do not depend on the medium,
    // which is why these members are static.
    static std::wstring Database() { return Corvia().Database(); }
    static std::wstring Config() { return Corvia().Config(); }
    // Dir() ends in a backslash, so "Patches" is appended directly; the result has no trailing
    // backslash, as the expected "\\Corvia 3.10.msp" shows.
    std::string PatchDir() const { return Narrow(m_medium.Dir()) + "Patches"; }
    std::vector<std::string> MsiExecCalls() const { return Narrow(m_medium.StubCalls(kMsiExec)); }

    Medium m_medium;
};

} // namespace

TEST_F(UpdateScenario, ThePatchCommandLineCarriesTheMarketAndForAWebUpdateTheMediaType)
{
    // Each property ends in a space, and the switches follow it. For example, "/s" gives "...
    // COUNTRY=\"DK\" /qn", and "/WEBUPDATE /v/qn" adds MEDIATYPE="WEB" and /qn, which shows that
    // the switches are matched without regard to case.
    const std::string patch = "MsiExec.Exe /update \"" + PatchDir() + "\\Corvia 3.10.msp\" PATCHSOURCE=\"" +
                              PatchDir() + "\" COUNTRY=\"DK\" ";
    const struct {
        std::wstring args;
        std::string call;
    } cases[] = {
        {L"", patch},
        {L"/s", patch + "/qn"},
        {L"/webupdate", patch + "MEDIATYPE=\"WEB\" "},
        {L"/WEBUPDATE /v/qn", patch + "MEDIATYPE=\"WEB\" /qn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.args));
        // Adding the stub again before each run lets the one-element comparison see only this
        // run's call, as the expectation below requires.
        m_medium.AddStub(kMsiExec);
        const LaunchResult result = m_medium.Run(c.args);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(result.boxes.empty()) << "without /f a patch reports nothing";
        EXPECT_EQ(std::vector<std::string>{c.call}, MsiExecCalls());
        // The exact command line also appears as a line of the log.
        EXPECT_TRUE(Contains(m_medium.LogLines(), c.call));
    }
}

TEST_F(UpdateScenario, AMarketCodeThatCannotStandInTheCommandLineIsPassedOnAsUnknown)
{
    const std::string patch = "MsiExec.Exe /update \"" + PatchDir() + "\\Corvia 3.10.msp\" PATCHSOURCE=\"" +
                              PatchDir() + "\" COUNTRY=";
    const struct {
        const char* id;      // Market.Pref's ID as its XML writes it
        std::string country; // between COUNTRY's quotes
        const char* shown;   // the market code in the log's line; null: no such line
    } cases[] = {
        {"&quot;Q1", "", "\\x22Q"},
        {"&#9;Q1", "", "\\x09Q"},
        {"Q&#10;1", "", "Q\\x0A"},
        {"A\\1", "", "A\\x5C"},
        {"&#xFF02;Q1", "", "\\uFF02Q"}, // a quote to a child that reads its command line in ANSI
        {"DK01", "DK", nullptr},
        {"&#x3A9;&#x3BB;01", "\xCE\xA9\xCE\xBB", nullptr}, // letters of another script, as ever
    };
    // The market's files are still chosen by the code as read.
    m_medium.Write(L"Patches\\Markets\\Markets.xml",
                   Catalogue(kCode, "<Markets><Market ID=\"&quot;Q\"><files><file name=\"Quoted.dat\" "
                                    "destpath=\"INSTALLLOCATION\" dest=\"Quoted.dat\"/></files></Market></Markets>"));
    // Files for the market whose code is a quote followed by Q. Only the case whose code is
    // exactly that gets Quoted.dat, which shows that the files are chosen by the code as read even
    // when COUNTRY is passed empty.
    m_medium.Write(L"Patches\\Markets\\Quoted.dat", "for the market \"Q");
    // The market code is the ID's first two characters, after the XML entities are decoded. "DK01"
    // gives DK. "A\\1" gives A followed by a backslash, which is refused, so COUNTRY is empty and
    // the log shows the code as A\x5C. A quote, tab, line feed, backslash or a character that
    // becomes a quote in ANSI is refused the same way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Rewrites the installed Market.Pref with this case's ID before the run reads it.
        ASSERT_TRUE(WriteBytes(Corvia().Path(L"DATA\\Market\\Market.Pref"), std::string("<Market ID=\"") + c.id + "\"/>"));
        // Removes any Quoted.dat left by an earlier case, so the check at the end of the loop sees
        // only this run's deployment.
        ASSERT_TRUE(DeleteTree(Corvia().Path(L"Quoted.dat")));
        m_medium.AddStub(kMsiExec);
        LaunchOptions options;
        // A run that does not finish in 30 seconds is reported through timedOut rather than
        // through its exit code.
        options.timeoutMs = 30000;
        const LaunchResult result = m_medium.Run(L"/s", options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        const std::vector<std::string> calls = MsiExecCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(patch + "\"" + c.country + "\" /qn", calls[0]);
        // SplitCommandLine splits the call as a child would read its arguments. If a quote in the
        // value opened a quoted span, /qn would end up inside it and would not be the last
        // argument.
        EXPECT_EQ("/qn", SplitCommandLine(calls[0]).back()) << "/qn inside a quoted value";
        const std::vector<std::string> lines = m_medium.LogLines();
        // There is exactly one explanatory line for a refused code and none for one that is passed
        // on.
        EXPECT_EQ(c.shown != nullptr ? 1u : 0u, CountStartingWith(lines, "The market code '"));
        if (c.shown != nullptr) {
            EXPECT_TRUE(Contains(lines, std::string("The market code '") + c.shown +
                                            "' cannot stand in a command line; it is passed on as unknown."));
        }
        EXPECT_EQ(std::string(c.id) == "&quot;Q1", IsFile(Corvia().Path(L"Quoted.dat")));
    }
    // Leaves the shared installed product without the market file, for the tests that follow.
    DeleteTree(Corvia().Path(L"Quoted.dat"));
}

TEST_F(UpdateScenario, OnlyAnAppliedPatchIsFollowedByTheDatabase)
{
    const struct {
        long code;
        bool applied;
    } cases[] = {{0, true}, {1641, true}, {3010, true}, {1602, false}, {1603, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Resets the installed database so that each case shows whether this run replaced it.
        ASSERT_TRUE(WriteBytes(Database(), "installed database"));
        m_medium.AddStub(kMsiExec, c.code);
        // With /f the outcome of an applied patch is logged; a patch that was not applied leaves
        // neither outcome message.
        const LaunchResult result = m_medium.Run(L"/s /f");
        EXPECT_EQ(0, result.exitCode);
        EXPECT_EQ(c.applied ? "database of the update" : "installed database", ReadBytes(Database()));
        const std::vector<std::string> lines = m_medium.LogLines();
        EXPECT_EQ(c.applied, Contains(lines, kUpdateInstalled));
        EXPECT_FALSE(Contains(lines, kUpdateNotInstalled));
    }
}

TEST_F(UpdateScenario, TheDatabaseReplacesAReadOnlyHiddenOneButNotOneHeldOpen)
{
    // A read-only, hidden database, like one copied from a disc, must still be replaced, and the
    // replacement carries neither attribute.
    ASSERT_TRUE(SetFileAttributesW(Database().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(0, m_medium.Run(L"/s").exitCode);
    EXPECT_EQ("database of the update", ReadBytes(Database()));
    EXPECT_EQ(0u, GetFileAttributesW(Database().c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    // Held by the running product: the copy fails, the run goes on.
    ASSERT_TRUE(WriteBytes(Database(), "installed database"));
    // The open allows other readers only, so the run can read the file but cannot overwrite or
    // replace it while it is held.
    HANDLE held = CreateFileW(Database().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // The failed database copy changes neither the exit code nor the reported success.
    EXPECT_EQ(0, m_medium.Run(L"/s /f").exitCode);
    EXPECT_TRUE(Contains(m_medium.LogLines(), kUpdateInstalled));
    CloseHandle(held);
    EXPECT_EQ("installed database", ReadBytes(Database()));
    // The temporary copy beside the database, named with .new~, does not outlive the failed
    // replace.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((Database() + L".new~").c_str()));
}

TEST_F(UpdateScenario, AWebUpdateWithoutAPatchChecksTheVersionAndMarksTheNextOne)
{
    // Without the .msp, a web update takes the version-check path instead of calling MsiExec.Exe.
    ASSERT_TRUE(DeleteTree(m_medium.Dir() + L"Patches\\Corvia 3.10.msp"));

    // The catalogue expects 3.9, which is installed.
    LaunchResult result = m_medium.Run(L"/webupdate");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(OnlyBoxIs(result.boxes, L"Corvia", kUpdateInstalled, MB_ICONINFORMATION));
    const std::string config = ReadBytes(Config());
    // The configuration is marked with ReadyToInstall false and ProductVersion 3.10; the streamed
    // config shows the whole file when either search fails.
    EXPECT_NE(std::string::npos, config.find("key=\"ReadyToInstall\" value=\"false\"")) << config;
    EXPECT_NE(std::string::npos, config.find("key=\"ProductVersion\" value=\"3.10\"")) << config;
    EXPECT_TRUE(MsiExecCalls().empty());

    // Another expected version: the update is refused with the install-first message.
    m_medium.Write(L"Patches\\Markets\\Markets.xml",
                   "<Markets ProductCode=\"" + kCode + "\" ProductName=\"Corvia\" ExeName=\"Corvia\" "
                   "ProductVersion=\"3.90\"/>");
    // "3.90" is not the installed version as text, so the run refuses the update even though the
    // number reads much the same.
    result = m_medium.Run(L"/webupdate");
    EXPECT_EQ(0, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(texts::ProductMissing("Corvia"), Narrow(result.boxes[0].text));
}

TEST_F(UpdateScenario, WithoutWebUpdateTheConfigurationIsNotTouched)
{
    ASSERT_TRUE(DeleteTree(m_medium.Dir() + L"Patches\\Corvia 3.10.msp"));
    EXPECT_EQ(0, m_medium.Run(L"/s").exitCode);
    // Byte for byte the fixture's configuration: a run without /webupdate writes nothing to it.
    EXPECT_EQ(ProductConfig(), ReadBytes(Config()));
    EXPECT_TRUE(Contains(m_medium.LogLines(), kUpdateInstalled));
}

TEST(InstallLocation, AProductWithoutOneIsLookedForUnderProgramFiles)
{
    // A fixture product that reports no install location, so the run has to build one.
    InstalledProduct product(FixturePath(L"corvia39_noloc.msi"));
    Medium medium;
    medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(Narrow(product.ProductCode())));
    const LaunchResult result = medium.Run(L"/s");
    EXPECT_EQ(0, result.exitCode);
    wchar_t programFiles[MAX_PATH] = {};
    // Asks for the same CSIDL_PROGRAM_FILES folder that the run logs, so the expected path matches
    // on any machine.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    const std::string folder = Narrow(programFiles);
    // The built location is the Program Files folder followed by a fixed product subfolder and
    // ends in a backslash.
    EXPECT_TRUE(ContainsInOrder(AfterProductInformation(medium.LogLines()),
                                {"m_szInstallLocation is empty. Getting CSIDL_PROGRAM_FILES...", folder,
                                 "m_szInstallLocation: '" + folder + "\\Valdane\\Corvia3\\'"}));
}

TEST(InstallLocation, VersionsAreComparedAsWindowsInstallerWritesThem)
{
    // The installed product reports version 3.10.
    InstalledProduct product(FixturePath(L"corvia310.msi"));
    const struct {
        const char* catalogueVersion;
        bool matches;
    } cases[] = {{"3.10", true}, {"3.1", false}, {"3.10.0", false}, {"03.10", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catalogueVersion);
        Medium medium;
        medium.Write(L"Patches\\Markets\\Markets.xml",
                     "<Markets ProductCode=\"" + Narrow(product.ProductCode()) +
                         "\" ExeName=\"Corvia\" ProductName=\"Corvia\" ProductVersion=\"" + c.catalogueVersion +
                         "\"/>");
        EXPECT_EQ(0, medium.Run(L"/s").exitCode);
        const std::vector<std::string> lines = medium.LogLines();
        EXPECT_EQ(c.matches, Contains(lines, kUpdateInstalled));
        // Each mismatch is logged with the install-first message instead of the success message.
        EXPECT_EQ(!c.matches, Contains(lines, texts::ProductMissing("Corvia")));
    }
}

TEST(InstallLocation, OneReportedWithoutItsTrailingBackslashGetsOne)
{
    InstalledProduct product(FixturePath(L"corvia39_bare.msi"));
    // The InstallLocation that Windows Installer reports for the installed product.
    const std::wstring reported = ProductInfo(product.ProductCode(), L"InstallLocation");
    ASSERT_FALSE(reported.empty());
    // A precondition of the test: without a missing trailing backslash, the appending would not be
    // exercised.
    ASSERT_NE(L'\\', reported.back());
    // A market ID of SE01 gives COUNTRY "SE", which proves the run found Market.Pref under the
    // reported folder plus one backslash.
    ASSERT_TRUE(WriteBytes(reported + L"\\DATA\\Market\\Market.Pref", "<Market ID=\"SE01\"/>"));

    Medium medium;
    medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(Narrow(product.ProductCode())));
    medium.Write(L"Patches\\Corvia.msp", "patch");
    medium.AddStub(kMsiExec);
    EXPECT_EQ(0, medium.Run(L"/s").exitCode);
    // The logged path has exactly one backslash between the reported folder and DATA.
    EXPECT_TRUE(Contains(medium.LogLines(), "Using new Market file location: " + Narrow(reported) +
                                                          "\\DATA\\Market\\Market.Pref"));
    const std::vector<std::wstring> calls = medium.StubCalls(kMsiExec);
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::wstring::npos, calls[0].find(L" COUNTRY=\"SE\" ")) << Narrow(calls[0]);
    // Removes the planted DATA folder from the fixture's install location.
    DeleteTree(reported + L"\\DATA");
}

// ---- Market files ----------------------------------------------------------------

namespace {


// One common file that goes into the common application data folder, three files for DK and one
// for SE with an empty destpath. The installed market is DK, so the SE file is never deployed, and
// ExpectDeployed checks that Markets\SE does not exist.
const std::string kLists =
    "<Files><File name=\"Common\\Audiograms.dat\" destpath=\"COMMONAPPDATAFOLDER\" "
    "dest=\"CorviaUpdateTest\\Audiograms.dat\"/></Files>"
    "<Markets>"
    "<Market ID=\"DK\"><files>"
    "<file name=\"DK\\Newer.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\DK\\Newer.mkt\"/>"
    "<file name=\"DK\\Older.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\DK\\Older.mkt\"/>"
    "<file name=\"DK\\Added.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\New\\Added.mkt\"/>"
    "</files></Market>"
    "<Market ID=\"SE\"><files><file name=\"SE\\Se.mkt\" destpath=\"\" dest=\"Markets\\SE\\Se.mkt\"/></files></Market>"
    "</Markets>";

// The update medium and the installed product with market files of mixed versions.
class MarketUpdate : public UpdateScenario {
protected:
    void SetUp() override
    {
        // MarketFixture returns an empty string for a fixture that was not built. The test is then
        // skipped locally and fails under CI.
        if (MarketFixture(L"v1.2.3").empty())
            SKIP_OR_FAIL_UNDER_CI("market fixtures were not built (openssl missing?)");
        FillMarkets(m_medium);
        // Clears the market files left by earlier tests in the shared product.
        ASSERT_TRUE(DeleteTree(Installed(L"Markets")));
        // The installed Newer.mkt at 3.0.0 is newer than the medium's 1.2.3, so it must be kept.
        ASSERT_TRUE(WriteBytes(Installed(L"Markets\\DK\\Newer.mkt"), MarketFixture(L"v3.0.0")));
        // The installed Older.mkt at 1.2.3 is older than the medium's 1.2.4, so it must be
        // replaced. Added.mkt is not installed at all and is simply deployed.
        ASSERT_TRUE(WriteBytes(Installed(L"Markets\\DK\\Older.mkt"), MarketFixture(L"v1.2.3")));
        // Common files get no folder of their own.
        ASSERT_TRUE(WriteBytes(CommonFolder() + L"\\Audiograms.dat", "old audiograms"));
    }
    // Removes the test's folder in the common data folder, so the next test starts without it.
    void TearDown() override { DeleteTree(CommonFolder()); }

    // The catalogue with its lists, the common file and the markets' files.
    static void FillMarkets(Medium& medium)
    {
        medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(kCode, kLists));
        medium.Write(L"Patches\\Markets\\Common\\Audiograms.dat", "audiograms");
        medium.Write(L"Patches\\Markets\\DK\\Newer.mkt", MarketFixture(L"v1.2.3"));
        medium.Write(L"Patches\\Markets\\DK\\Older.mkt", MarketFixture(L"v1.2.4"));
        medium.Write(L"Patches\\Markets\\DK\\Added.mkt", MarketFixture(L"v2.10.3"));
        medium.Write(L"Patches\\Markets\\SE\\Se.mkt", MarketFixture(L"v3.0.0"));
    }

    static std::wstring CommonFolder()
    {
        wchar_t folder[MAX_PATH] = {};
        SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, FALSE);
        // The common file's dest is relative to the common application data folder, so
        // Audiograms.dat lands directly in this folder.
        return std::wstring(folder) + L"\\CorviaUpdateTest";
    }
    // What the rule calls for: the newer installed file kept, the rest from the medium.
    void ExpectDeployed() const
    {
        EXPECT_EQ(MarketFixture(L"v3.0.0"), ReadBytes(Installed(L"Markets\\DK\\Newer.mkt")));
        EXPECT_EQ(MarketFixture(L"v1.2.4"), ReadBytes(Installed(L"Markets\\DK\\Older.mkt")));
        EXPECT_EQ(MarketFixture(L"v2.10.3"), ReadBytes(Installed(L"Markets\\New\\Added.mkt")));
        EXPECT_EQ("audiograms", ReadBytes(CommonFolder() + L"\\Audiograms.dat"));
        // The SE market is not installed, so its folder is never created.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Installed(L"Markets\\SE").c_str()));
    }
};

} // namespace

TEST_F(MarketUpdate, APatchedUpdateDeploysWhatTheCatalogueAndTheVersionRuleCallFor)
{
    const LaunchResult result = m_medium.Run(L"/s /webupdate");
    EXPECT_EQ(0, result.exitCode);
    ExpectDeployed();
    EXPECT_EQ("database of the update", ReadBytes(Database()));
    EXPECT_NE(std::string::npos,
              ReadBytes(Config()).find("key=\"ProductVersion\" value=\"3.10\""));
    // A patched update reports nothing without /f: no outcome after its last step, the configuration.
    const std::vector<std::string> lines = m_medium.LogLines();
    // From returns the lines from the first match onward. Saving the configuration is the last
    // step, so no outcome may follow it.
    const std::vector<std::string> fromConfig = From(lines, "Success Saving '" + Narrow(Config()) + "'");
    EXPECT_FALSE(fromConfig.empty());
    EXPECT_FALSE(Contains(fromConfig, kUpdateInstalled));
    EXPECT_FALSE(Contains(fromConfig, kUpdateNotInstalled));
    // The current market's files are copied once in the run.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "CopyCurrentMarketFiles: Current Country ID=DK"));
    // The market's files come before the database and the common files.
    const auto market = std::find(lines.begin(), lines.end(), "CopyCurrentMarketFiles: Current Country ID=DK");
    // rfind with position 0 matches the prefix only.
    const auto common = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("CopyFiles: (srcFile=Common\\Audiograms.dat", 0) == 0;
    });
    EXPECT_LT(market, common);

    // With /f the outcome is shown.
    const LaunchResult shown = m_medium.Run(L"/f");
    ASSERT_EQ(1u, shown.boxes.size());
    EXPECT_EQ(kUpdateInstalled, Narrow(shown.boxes[0].text));
}

TEST_F(MarketUpdate, WithoutAPatchTheMarketsFilesDecideTheReportedOutcome)
{
    ASSERT_TRUE(DeleteTree(m_medium.Dir() + L"Patches\\Corvia 3.10.msp"));
    LaunchResult result = m_medium.Run(L"");
    EXPECT_EQ(0, result.exitCode);
    ExpectDeployed();
    // Without a patch the installed database stays, whatever happens to the market files.
    EXPECT_EQ("installed database", ReadBytes(Database())) << "only a patch brings the database";
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(kUpdateInstalled, Narrow(result.boxes[0].text));
    EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), result.boxes[0].icon);

    // One entry that cannot be deployed makes the update fail, shown with a warning.
    m_medium.Write(L"Patches\\Markets\\Markets.xml",
                   Catalogue(kCode, "<Markets><Market ID=\"DK\"><files><file name=\"DK\\Gone.mkt\" "
                                              "destpath=\"\" dest=\"Gone.mkt\"/></files></Market></Markets>"));
    // DK\Gone.mkt does not exist on the medium, so this one entry cannot be deployed.
    result = m_medium.Run(L"");
    EXPECT_TRUE(OnlyBoxIs(result.boxes, L"Corvia", kUpdateNotInstalled, MB_ICONWARNING));
    // Silent, the same failure is only logged, and the exit code is still 0.
    EXPECT_EQ(0, m_medium.Run(L"/s").exitCode);
    EXPECT_TRUE(Contains(m_medium.LogLines(), kUpdateNotInstalled));

    // /f skips the market's files and reports success.
    EXPECT_EQ(0, m_medium.Run(L"/s /f").exitCode);
    const std::vector<std::string> lines = m_medium.LogLines();
    EXPECT_TRUE(Contains(lines, kUpdateInstalled));
    EXPECT_FALSE(Contains(lines, kUpdateNotInstalled));
    EXPECT_FALSE(Contains(lines, "CopyCurrentMarketFiles: Current Country ID=DK"));
}

TEST_F(MarketUpdate, WithoutAUsableBridgeNoInstalledMarketFileIsOverwritten)
{
    // Half of the real bridge makes a truncated image. The size assertion checks that the bridge
    // read from the build output is a real DLL and not an empty or tiny file.
    const std::string bridge = ReadBytes(BinDir() + L"VerBridge.dll");
    ASSERT_GT(bridge.size(), 4096u);
    const struct {
        const char* name;
        std::string bytes; // in VerBridge.dll's place; none at all when empty
        DWORD loadError;   // whose text is logged, 0 when the DLL loads
    } cases[] = {
        {"missing", "", ERROR_MOD_NOT_FOUND},
        {"truncated", bridge.substr(0, bridge.size() / 2), ERROR_BAD_EXE_FORMAT},
        {"without the export", ReadBytes(BinDir() + L"loadmarker.dll"), 0},
    };
    const std::string source = PatchDir() + "\\Markets\\DK\\Older.mkt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the bridge from beside Setup.exe before each case; a case with empty bytes runs
        // without any bridge.
        ASSERT_TRUE(DeleteTree(m_medium.Dir() + L"VerBridge.dll"));
        if (!c.bytes.empty())
            m_medium.Write(L"VerBridge.dll", c.bytes);
        // Resets Older.mkt to 1.2.3, older than the medium's 1.2.4, so a working version
        // comparison would replace it.
        ASSERT_TRUE(WriteBytes(Installed(L"Markets\\DK\\Older.mkt"), MarketFixture(L"v1.2.3")));
        EXPECT_EQ(0, m_medium.Run(L"/s /f").exitCode);
        EXPECT_EQ(MarketFixture(L"v3.0.0"), ReadBytes(Installed(L"Markets\\DK\\Newer.mkt")));
        // With no versions to compare, the installed file is kept instead of being overwritten.
        EXPECT_EQ(MarketFixture(L"v1.2.3"), ReadBytes(Installed(L"Markets\\DK\\Older.mkt")));
        const std::vector<std::string> lines = m_medium.LogLines();
        // Two refusals, one each for Newer.mkt and Older.mkt, the two installed files whose
        // versions are needed.
        EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "Invalid or corrupt market versions; not copying..."));
        // The version is empty; a DLL that cannot be loaded is named by the system's text.
        const std::string after = LineAfter(lines, "GetMarketVersion for '" + source + "'");
        if (c.loadError == 0) {
            EXPECT_EQ("", after);
        } else {
            // The line after GetMarketVersion starts with the system's text for the load error.
            EXPECT_EQ(0u, after.rfind(SystemMessage(c.loadError), 0)) << after;
        }
        // A file that is not installed needs no version and is deployed all the same.
        EXPECT_EQ(MarketFixture(L"v2.10.3"), ReadBytes(Installed(L"Markets\\New\\Added.mkt")));
        // Removes the deployed file so that the next case shows a fresh deployment.
        ASSERT_TRUE(DeleteTree(Installed(L"Markets\\New")));
    }
}

TEST_F(MarketUpdate, AMarketFileHeldWithoutSharingIsKeptAndTheUpdateReportsAFailure)
{
    ASSERT_TRUE(DeleteTree(m_medium.Dir() + L"Patches\\Corvia 3.10.msp"));
    const std::wstring held = Installed(L"Markets\\DK\\Older.mkt");
    // Share mode 0 denies every other open, so the run can neither read nor replace the file.
    HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    const LaunchResult result = m_medium.Run(L"/s");
    // The handle is closed right after the run, so a failed assertion below does not leave the
    // file held for later tests.
    CloseHandle(handle);

    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(MarketFixture(L"v1.2.3"), ReadBytes(held));
    // The run went on: the entry after it is deployed, nothing is left beside the held file.
    EXPECT_EQ(MarketFixture(L"v2.10.3"), ReadBytes(Installed(L"Markets\\New\\Added.mkt")));
    // The failed copy leaves no temporary .new~ file anywhere under the install folder.
    EXPECT_EQ(std::vector<std::string>(), FilesEndingWith(Corvia().Folder(), L".new~"));
    const std::vector<std::string> lines = m_medium.LogLines();
    const std::string error = LineAfter(
        lines, "Copying Src File " + PatchDir() + "\\Markets\\DK\\Older.mkt to Destination " + Narrow(held));
    // Either the sharing violation or access denied is accepted as the logged reason.
    EXPECT_TRUE(error.rfind(SystemMessage(ERROR_SHARING_VIOLATION), 0) == 0 ||
                error.rfind(SystemMessage(ERROR_ACCESS_DENIED), 0) == 0)
        << error;
    EXPECT_TRUE(Contains(lines, kUpdateNotInstalled));
}

TEST_F(MarketUpdate, APatchThatIsNotAppliedIsFollowedByNothing)
{
    const struct {
        const char* name;
        long exitCode;
        bool startable;
    } cases[] = {{"cancelled", 1602, true}, {"failed", 1603, true}, {"not startable", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.startable)
            m_medium.AddStub(kMsiExec, c.exitCode);
        else
            m_medium.Write(kMsiExec, "not a program");
        // Snapshots from before the run; ChangedPaths lists every path that differs afterwards.
        const auto installed = SnapshotFiles(Corvia().Folder());
        const auto common = SnapshotFiles(CommonFolder());
        EXPECT_EQ(0, m_medium.Run(L"/s /webupdate /f").exitCode);
        // No market file, database, common file or configuration changed.
        EXPECT_EQ(std::vector<std::string>(),
                  ChangedPaths(installed, SnapshotFiles(Corvia().Folder())));
        EXPECT_EQ(std::vector<std::string>(), ChangedPaths(common, SnapshotFiles(CommonFolder())));
        // Nothing follows the patch's command line, but for the system's text of a failed start.
        const std::string patch = "MsiExec.Exe /update \"" + PatchDir() + "\\Corvia 3.10.msp\" PATCHSOURCE=\"" +
                                  PatchDir() + "\" COUNTRY=\"DK\" MEDIATYPE=\"WEB\" /qn";
        const std::vector<std::string> lines = WithoutTrailingBreaks(m_medium.LogLines());
        ASSERT_TRUE(ContainsInOrder(lines, {"Invoking Patch Install", patch}));
        const std::vector<std::string> after = From(lines, patch);
        // From includes the matched line itself. So 1 means only the command line was logged after
        // it; 2 means it was followed by the system's text of the failed start.
        ASSERT_EQ(c.startable ? 1u : 2u, after.size()) << after.back();
        if (!c.startable) {
            EXPECT_TRUE(StartsWith(after[1], SystemMessage(ERROR_BAD_EXE_FORMAT))) << after[1];
        }
    }
}

TEST_F(MarketUpdate, AReadOnlyMediumIsOnlyReadAndServesAsADisc)
{
    // Under mounted-run.sh the medium is written through one view of a folder and run from a
    // read-only bind mount of it; otherwise it is only compared before and after the run.
    const std::wstring writable = Environment(L"SETUP_MEDIUM_WRITABLE");
    // Both variables are empty outside mounted-run.sh, which leaves the run in the medium's own
    // folder.
    const std::wstring readOnly = Environment(L"SETUP_MEDIUM_READONLY");
    Medium medium(true, writable);
    FillUpdateMedium(medium);
    FillMarkets(medium);
    std::wstring runDir = medium.Dir();
    if (!readOnly.empty()) {
        // Takes the part of the medium's folder after the writable root and puts it after the
        // read-only root, giving the same folder as seen through the read-only view.
        runDir = readOnly + medium.Dir().substr(writable.size());
        medium.RunFrom(runDir);
        // Identical Setup.exe bytes confirm that both paths show the same files.
        ASSERT_EQ(ReadBytes(medium.SetupPath()), ReadBytes(runDir + L"Setup.exe")) << "not a view of the medium";
        // A write through the read-only view must fail; otherwise the check that nothing was
        // written on the medium would prove nothing.
        ASSERT_FALSE(WriteBytes(runDir + L"probe", "x")) << "the mount does not protect the medium";
    }
    // A disc's files are read-only.
    for (const auto& file : SnapshotFiles(medium.Dir())) {
        const std::wstring path = medium.Dir() + file.first;
        // Only files are marked read-only; folders keep their attributes.
        if ((GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0)
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // The stand-in MsiExec.Exe records its call beside itself, where it can.
    const auto mediumFiles = [&medium] {
        auto files = SnapshotFiles(medium.Dir());
        // The stub's record of its call is left out of the comparison, since it may be written
        // beside the stub.
        files.erase(L"MsiExec.Exe.calls");
        return files;
    };
    const auto before = mediumFiles();

    const LaunchResult result = medium.Run(L"/s /webupdate /f");
    EXPECT_EQ(0, result.exitCode);
    // Any path on the medium that the run created, changed or removed is listed here.
    EXPECT_EQ(std::vector<std::string>(), ChangedPaths(before, mediumFiles())) << "written on the medium";
    ExpectDeployed();
    // The database from a disc arrives read-only and is made writable.
    EXPECT_EQ("database of the update", ReadBytes(Database()));
    // The read-only attribute the database had on the medium is removed after the copy.
    EXPECT_EQ(0u, GetFileAttributesW(Database().c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_NE(std::string::npos,
              ReadBytes(Config()).find("key=\"ProductVersion\" value=\"3.10\""));
    const std::vector<std::string> lines = medium.LogLines();
    // The command line names the patch by the folder the run started from, which is the read-only
    // view when one is used.
    const std::string patches = Narrow(runDir) + "Patches";
    EXPECT_TRUE(Contains(lines, "MsiExec.Exe /update \"" + patches + "\\Corvia 3.10.msp\" PATCHSOURCE=\"" +
                                              patches + "\" COUNTRY=\"DK\" MEDIATYPE=\"WEB\" /qn"));
    EXPECT_TRUE(Contains(lines, kUpdateInstalled));
}

// ---- Links planted where the elevated run writes ----------------------------------------

namespace {

// The patched web update of MarketUpdate, with a link planted where the run writes.
class PlantedLinkScenario : public MarketUpdate {};

} // namespace

TEST_F(PlantedLinkScenario, ALogLinkedToAnotherFileSendsTheRunToTheFallback)
{
    // The log's fallback location at the root of C:, removed first so that the test reads only
    // this run's lines.
    const std::wstring fallback = L"C:\\PatchInstaller.log";
    DeleteTree(fallback);
    {
        // The link stands where the log would be written. The run must not write through it, and
        // ExpectUntouched checks that its target is unchanged.
        PlantedLink bystander(m_medium.LogPath());
        EXPECT_EQ(0, m_medium.Run(L"/s").exitCode);
        bystander.ExpectUntouched();
    }
    std::vector<std::string> lines = ReadLogLines(fallback);
    DeleteTree(fallback);
    // Lines read from the fallback log still carry their timestamps, so these are removed before
    // the comparison.
    for (std::string& line : lines)
        line = StripTimestamp(line);
    EXPECT_TRUE(Contains(lines, "Invoking Patch Install"));
    // Falling back for the log changes nothing else: the deployment goes on as usual.
    ExpectDeployed();
}

TEST_F(PlantedLinkScenario, ALinkAtATemporaryIsRemovedWhereItCanBeAndOtherwiseFailsThatFileAlone)
{
    const std::wstring marketFile = Installed(L"Markets\\DK\\Older.mkt");
    const std::wstring productConfig = Config();
    const struct {
        const char* name;
        std::wstring installed;
    } places[] = {{"market file", marketFile}, {"database", Database()}, {"product configuration", productConfig}};
    for (const auto& place : places) {
        for (bool removable : {true, false}) {
            SCOPED_TRACE(std::string(place.name) + (removable ? ", removable" : ", read-only"));
            ASSERT_TRUE(WriteBytes(marketFile, MarketFixture(L"v1.2.3")));
            ASSERT_TRUE(WriteBytes(Database(), "installed database"));
            ASSERT_TRUE(WriteBytes(productConfig, ProductConfig()));
            // The temporary name the run uses for each of the three files is the installed path
            // plus .new~.
            const std::wstring link = place.installed + L".new~";
            {
                // A read-only name cannot simply be removed: it stands as one planted between
                // the removal of a leftover and the copy would.
                PlantedLink bystander(link, removable ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY);
                m_medium.AddStub(kMsiExec);
                EXPECT_EQ(0, m_medium.Run(L"/s /webupdate /f").exitCode);
                bystander.ExpectUntouched();
            }
            const std::vector<std::string> lines = m_medium.LogLines();
            // Each installed file is updated unless it is the one whose temporary is blocked. For
            // example, with a read-only link at the database's temporary, the market file and the
            // configuration are still updated, but the database stays old.
            const bool marketDeployed = removable || place.installed != marketFile;
            EXPECT_EQ(MarketFixture(marketDeployed ? L"v1.2.4" : L"v1.2.3"), ReadBytes(marketFile));
            const bool databaseReplaced = removable || place.installed != Database();
            EXPECT_EQ(databaseReplaced ? "database of the update" : "installed database", ReadBytes(Database()));
            const bool configMarked = removable || place.installed != productConfig;
            EXPECT_EQ(configMarked, ReadBytes(productConfig).find("value=\"3.10\"") != std::string::npos);
            if (!removable) {
                // The log says why; the installed file is as it was.
                const std::string path = Narrow(place.installed);
                // A blocked configuration is logged as a save error, while a blocked market file
                // or database is logged with the system's text for ERROR_FILE_EXISTS, exactly
                // once.
                if (place.installed == productConfig) {
                    EXPECT_TRUE(Contains(lines, "Error Saving '" + path + "'"));
                } else {
                    EXPECT_EQ(1u, CountStartingWith(lines, SystemMessage(ERROR_FILE_EXISTS)));
                }
            }
            const std::wstring folder = Corvia().Folder();
            // A read-only link is still there afterwards, under its path relative to the install
            // folder; a removable one has been removed by the run.
            EXPECT_EQ(removable ? std::vector<std::string>() : std::vector<std::string>{Narrow(link.substr(folder.size()))},
                      FilesEndingWith(folder, L".new~"));
            // Removes the link so that the next case starts without it.
            DeleteFileW(link.c_str());
        }
    }
}

namespace {

// The patched web update of MarketUpdate, deploying into folders that are links to folders of
// another place (Elsewhere): a market's folder (Markets\DK), a folder named with '/'
// (Markets/Slashed), the database's folder (Shared\Db, named by the component configuration)
// and a common file's folder (Linked, in the common data folder's CorviaUpdateTest). The
// folders they stand in may be changed by everyone, or by administrators only.
class LinkedFolders : public MarketUpdate {
protected:
    void SetUp() override
    {
        MarketUpdate::SetUp();
        // The base SetUp may have skipped the test or failed, for example when the market fixtures
        // are missing; the links are then not made.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Replaces the catalogue so that each of the linked folders receives a file; Added.mkt is
        // named with forward slashes.
        m_medium.Write(L"Patches\\Markets\\Markets.xml",
                       Catalogue(kCode,
                                 "<Files><File name=\"Common\\Audiograms.dat\" destpath=\"COMMONAPPDATAFOLDER\" "
                                 "dest=\"CorviaUpdateTest\\Linked\\Audiograms.dat\"/></Files>"
                                 "<Markets><Market ID=\"DK\"><files>"
                                 "<file name=\"DK\\Older.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\DK\\Older.mkt\"/>"
                                 "<file name=\"DK\\Added.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets/Slashed/Added.mkt\"/>"
                                 "</files></Market></Markets>"));
        // Removes the real DK folder so that a link can take its place.
        ASSERT_TRUE(DeleteTree(Installed(L"Markets\\DK")));
        ASSERT_TRUE(CreateFolders(Installed(L"Shared")));
        // The component configuration moves the database into Shared\Db, which becomes a link.
        ASSERT_TRUE(WriteBytes(Installed(L"Valdane.Ostrivel.Configuration.dll.config"),
                               DatabaseConfig(Installed(L"Shared\\Db\\OstrivelConfiguration.sdf"))));
        for (const wchar_t* folder : {L"DK", L"Slashed", L"Db", L"Common"})
            ASSERT_TRUE(CreateFolders(Elsewhere(folder)));
        // Each FolderLink makes its first path a link to the folder in Elsewhere and removes the
        // link when it is destroyed.
        m_links.emplace_back(new FolderLink(Installed(L"Markets\\DK"), Elsewhere(L"DK")));
        m_links.emplace_back(new FolderLink(Installed(L"Markets\\Slashed"), Elsewhere(L"Slashed")));
        m_links.emplace_back(new FolderLink(Installed(L"Shared\\Db"), Elsewhere(L"Db")));
        m_links.emplace_back(new FolderLink(CommonFolder() + L"\\Linked", Elsewhere(L"Common")));
    }
    void TearDown() override
    {
        m_links.clear();
        DeleteTree(Installed(L"Shared"));
        MarketUpdate::TearDown();
    }

    // m_elsewhere.Path() ends in a separator, so rel is appended directly.
    std::wstring Elsewhere(const std::wstring& rel) const { return m_elsewhere.Path() + rel; }
    // Elsewhere as a run finds it: an old market file, an old database.
    void PutBackElsewhere()
    {
        // Removes what the previous iteration deployed, so a write through a link in this run
        // shows.
        for (const wchar_t* file : {L"DK\\Older.mkt", L"Slashed\\Added.mkt", L"Common\\Audiograms.dat"})
            ASSERT_TRUE(DeleteTree(Elsewhere(file)));
        ASSERT_TRUE(WriteBytes(Elsewhere(L"DK\\Older.mkt"), MarketFixture(L"v1.2.3")));
        ASSERT_TRUE(WriteBytes(Elsewhere(L"Db\\OstrivelConfiguration.sdf"), "installed database"));
    }
    // Who may change the folders the links stand in.
    void LetChangeTheirFolders(bool everyone)
    {
        // The folders that hold the links, not the targets, are the ones whose writers decide
        // whether a link is refused.
        for (const std::wstring& folder : {Installed(L"Markets"), Installed(L"Shared"), CommonFolder()})
            ASSERT_TRUE(SetFolderWriters(folder, everyone)) << Narrow(folder);
    }
    // The line the run logs for each link it refuses.
    std::vector<std::string> Refusals() const
    {
        const std::string install = Narrow(Corvia().Folder());
        const std::string link = " is a link to another place (a reparse point); ";
        // One refusal for each link, in the order DK, Slashed, Db, Common; the folder named with
        // '/' in the catalogue is logged with a backslash.
        return {"CopyFiles: " + install + "Markets\\DK" + link + "the file is not copied.",
                "CopyFiles: " + install + "Markets\\Slashed" + link + "the file is not copied.",
                "CopyConfigurationDatabase: " + install + "Shared\\Db" + link + "the database is not replaced.",
                "CopyFiles: " + Narrow(CommonFolder()) + "\\Linked" + link + "the file is not copied."};
    }

    TempDir m_elsewhere{L"else"};
    std::vector<std::unique_ptr<FolderLink>> m_links; // removed before the folders they stand in
};

} // namespace

TEST_F(LinkedFolders, OnlyLinksThatNoStandardUserCouldHaveMadeAreWrittenThrough)
{
    // When everyone may change the folders, all four links are refused and Elsewhere stays as it
    // was. When only administrators may, the run writes the new files through them.
    for (bool everyone : {true, false}) {
        SCOPED_TRACE(everyone ? "in folders everyone may change" : "in folders only administrators may change");
        LetChangeTheirFolders(everyone);
        PutBackElsewhere();
        const auto before = SnapshotFiles(m_elsewhere.Path());
        m_medium.AddStub(kMsiExec);
        EXPECT_EQ(0, m_medium.Run(L"/s /webupdate /f").exitCode);
        const std::vector<std::string> lines = m_medium.LogLines();
        for (const std::string& refusal : Refusals())
            EXPECT_EQ(everyone, Contains(lines, refusal)) << refusal;
        if (everyone) {
            EXPECT_EQ(std::vector<std::string>(), ChangedPaths(before, SnapshotFiles(m_elsewhere.Path())));
        } else {
            EXPECT_EQ(MarketFixture(L"v1.2.4"), ReadBytes(Elsewhere(L"DK\\Older.mkt")));
            EXPECT_EQ(MarketFixture(L"v2.10.3"), ReadBytes(Elsewhere(L"Slashed\\Added.mkt")));
            EXPECT_EQ("database of the update", ReadBytes(Elsewhere(L"Db\\OstrivelConfiguration.sdf")));
            EXPECT_EQ("audiograms", ReadBytes(Elsewhere(L"Common\\Audiograms.dat")));
        }
        // The rest of the update goes on: the product's configuration is marked either way.
        EXPECT_TRUE(Contains(lines, "Success Saving '" + Narrow(Config()) + "'"));
    }
}

TEST_F(LinkedFolders, WithoutAPatchARefusedMarketFileMakesTheUpdateFail)
{
    ASSERT_TRUE(DeleteTree(m_medium.Dir() + L"Patches\\Corvia 3.10.msp"));
    for (bool everyone : {true, false}) {
        SCOPED_TRACE(everyone ? "in folders everyone may change" : "in folders only administrators may change");
        LetChangeTheirFolders(everyone);
        PutBackElsewhere();
        EXPECT_EQ(0, m_medium.Run(L"/s").exitCode);
        const std::vector<std::string> lines = m_medium.LogLines();
        // Without a patch, a refused market file alone turns the outcome into a failure.
        EXPECT_EQ(everyone, Contains(lines, kUpdateNotInstalled));
        EXPECT_EQ(!everyone, Contains(lines, kUpdateInstalled));
        // The first refusal is the DK market folder's, the folder Older.mkt is deployed into.
        EXPECT_EQ(everyone, Contains(lines, Refusals()[0]));
        EXPECT_EQ(MarketFixture(everyone ? L"v1.2.3" : L"v1.2.4"), ReadBytes(Elsewhere(L"DK\\Older.mkt")));
    }
}
