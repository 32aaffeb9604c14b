/*
 * Tests how the setup driver deploys market files from an installation medium. Covered are reading
 * and comparing market versions, CopyFiles with and without its version rule, destination tokens,
 * creating missing folders, file attributes, paths that are too long, and the catalogue lists that
 * CopyCommonFiles and CopyCurrentMarketFiles go through. Deployment gives each test a silent
 * driver whose medium, install folder, common data folder and database path all point into folders
 * of that test. Lists adds a Markets.xml written from the test's own text. The evidence is mostly
 * the log: Log reads it whole, LogSince drops the lines an earlier step wrote, and Handed keeps
 * the entries given to CopyFiles.
 */
#include "DriverTestSupport.h"

#include <gtest/gtest.h>

using testsupport::Contains;
using testsupport::ContainsInOrder;
using testsupport::CountStartingWith;
using testsupport::From;
using testsupport::IsFile;
using testsupport::LineStartingWith;
using testsupport::MarketFixture;
using testsupport::MarketFixturePath;
using testsupport::Narrow;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// A silent driver with a full-installation medium, an install folder, a common data
// folder and a database path of the test's own.
class Deployment : public testing::Test {
protected:
    void SetUp() override
    {
        // One fixture stands for all of them; they are built at build time, so without openssl the
        // test is skipped, or failed under CI.
        if (!IsFile(MarketFixturePath(L"v1.2.3")))
            SKIP_OR_FAIL_UNDER_CI("market fixtures were not built (openssl missing?)");
        // The log is opened first so that every later step of the test leaves its lines in the
        // temporary folder log that m_temp reads.
        m_driver.OpenLog();
        m_driver.m_bSilent = true;
        // Each TempDir path ends in a backslash, so names are joined without one; the database
        // file lies in the install folder's Db folder, where OSTRIVELDBDIR copies land.
        TextCopy(m_driver.m_szSrcDir, m_medium.Path().c_str());
        TextCopy(m_driver.m_szInstallLocation, m_install.Path().c_str());
        TextCopy(m_driver.m_szCommonAppData, m_common.Path().c_str());
        TextCopy(m_driver.m_szOstrivelDbPath, (m_install.Path() + L"Db\\Config.sdf").c_str());
    }

    // Copies a fixture to a path relative to a folder of the test.
    static void Place(const std::wstring& fixture, const std::wstring& path)
    {
        // An ASSERT inside a helper returns only from the helper, so a failed write is reported
        // but the test goes on.
        ASSERT_TRUE(WriteBytes(path, MarketFixture(fixture)));
    }
    // The name given to CopyFiles is relative to the medium's Markets folder: name DK\Hearing.mkt
    // is read from <medium>Markets\DK\Hearing.mkt.
    std::wstring OnMedium(const std::wstring& rel) const { return m_medium.Path() + L"Markets\\" + rel; }
    // An empty or unknown destpath puts the file here, under the install folder.
    std::wstring Installed(const std::wstring& rel) const { return m_install.Path() + rel; }
    std::vector<std::string> Log() const { return m_temp.LogLines(); }
    // Keeps only the lines written after the first count lines; count is taken from Log().size()
    // before the step, so it never exceeds the size.
    std::vector<std::string> LogSince(size_t count) const
    {
        const std::vector<std::string> lines = Log();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(count), lines.end());
    }

    // m_driver is declared last, so it is built after the folders it points into and destroyed
    // before them.
    ComScope m_com;
    TempFolderScope m_temp;
    TempDir m_medium, m_install, m_common;
    SetupDriver m_driver;
};

} // namespace

TEST(MarketVersion, TextsAreReadAsThreeSignedNumbers)
{
    TempFolderScope temp;
    SetupDriver driver;
    driver.OpenLog();
    // Each row gives the text, the three numbers expected back, and the log line expected, if
    // there is one.
    const struct {
        const wchar_t* text;
        int major, minor, data;
        const char* line; // logged, or null
    } cases[] = {
        {L"2.10.3", 2, 10, 3, nullptr},
        {L"1..2", 1, 2, -1, nullptr},
        {L"1.2.3.4", 1, 2, 3, nullptr},
        {L" 7.x.3", 7, 0, 3, nullptr},
        {L"..", -1, -1, -1, nullptr},
        {L".5.6", 5, 6, -1, nullptr},
        {L"+4.-2.0", 4, -2, 0, nullptr},
        {L"99999999999.-99999999999.2147483647", 2147483647, -2147483647 - 1, 2147483647, nullptr},
        {L"1.2", -1, -1, -1, "Invalid or corrupt market file version: 1.2"},
        {L"5", -1, -1, -1, "Invalid or corrupt market file major version: 5"},
        {L"", -1, -1, -1, "Invalid or corrupt market file major version: "},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // Outputs start at -1 so that a number the parser leaves alone reads as -1; empty fields
        // are skipped, so "1..2" yields major 1, minor 2, and data stays -1.
        int major = -1, minor = -1, data = -1;
        driver.ParseMarketVersion(c.text, major, minor, data);
        EXPECT_EQ(c.major, major);
        EXPECT_EQ(c.minor, minor);
        EXPECT_EQ(c.data, data);
        // Only the texts with too few fields log a line, so the whole log must be exactly these
        // lines in table order.
        if (c.line != nullptr)
            expected.push_back(c.line);
    }
    EXPECT_EQ(expected, temp.LogLines());

    // A long text is logged cut, within the line's 260 characters.
    const std::wstring longText(2000, L'9');
    // A 2000-digit text has no dot, so it logs the major-version line; that line is cut to 259
    // characters.
    int major = 0, minor = 0, data = 0;
    driver.ParseMarketVersion(longText.c_str(), major, minor, data);
    EXPECT_EQ(259u, temp.LogLines().back().size());
}

// Versions compare as numbers, field by field: 2.10.3 beats 2.9.15 because minor 10 is above 9,
// even though "10" sorts before "9" as text.
TEST(MarketVersion, TheFirstIsAtLeastTheSecondByMajorThenMinorThenData)
{
    TempFolderScope temp;
    SetupDriver driver;
    const struct {
        const wchar_t *first, *second;
        bool atLeast;
    } cases[] = {
        {L"2.10.3", L"2.9.15", true}, {L"2.9.15", L"2.10.3", false}, {L"1.2.3", L"1.2.3", true},
        {L"1.2.3", L"1.2.4", false},  {L"3.0.0", L"2.99.99", true},  {L"-1.0.0", L"0.0.0", false},
        {L"1.2", L"0.0.1", false},     // unreadable first: (0, 0, 0)
        {L"1..5", L"1.0.4", true},     // 1..5 is (1, 5, 0)
        {L"2147483648.0.0", L"2147483647.9.9", false}, // clamped: equal majors, then the minor decides
    };
    // An unreadable text counts as (0, 0, 0), and a field beyond int range is clamped, so
    // 2147483648 equals 2147483647 and the minor decides.
    for (const auto& c : cases)
        EXPECT_EQ(c.atLeast, driver.IsMarketVersionAtLeast(c.first, c.second))
            << Narrow(c.first) << " vs " << Narrow(c.second);
}

// GetMarketVersion returns an empty text both for a file it cannot decrypt and for one that does
// not exist, and logs one line per query, naming the path.
TEST_F(Deployment, MarketVersionsAreReadThroughTheBridge)
{
    Place(L"v2.10.3", OnMedium(L"a.mkt"));
    Place(L"corrupt", OnMedium(L"b.mkt"));
    EXPECT_EQ(std::wstring(L"2.10.3"), m_driver.GetMarketVersion(OnMedium(L"a.mkt").c_str()).text);
    EXPECT_EQ(std::wstring(), m_driver.GetMarketVersion(OnMedium(L"b.mkt").c_str()).text);
    EXPECT_EQ(std::wstring(), m_driver.GetMarketVersion(OnMedium(L"none.mkt").c_str()).text);
    // The log is single-byte, so paths are narrowed before they are compared with its lines.
    const std::string medium = Narrow(m_medium.Path());
    EXPECT_TRUE(ContainsInOrder(Log(), {"GetMarketVersion for '" + medium + "Markets\\a.mkt'",
                                        "GetMarketVersion for '" + medium + "Markets\\b.mkt'",
                                        "GetMarketVersion for '" + medium + "Markets\\none.mkt'"}));
}

TEST_F(Deployment, TheInstalledMarketFileIsNeverReplacedByAnOlderOrUnreadableOne)
{
    // Compared character for character with the line the driver logs when it keeps the installed
    // file.
    const std::string kept = "Target mkt version is higher than source markert version; skipping copy.";
    const struct {
        const wchar_t* source; // fixture on the medium, or null for none
        const wchar_t* target; // fixture installed, or null for none
        bool result;
        bool copied;
        // For each pair: the two version texts as read, then any decision line.
        std::vector<std::string> rule; // log lines of the rule after the comparison line
    } cases[] = {
        {L"v1.2.4", L"v1.2.3", true, true, {"1.2.4", "1.2.3"}},
        {L"v1.2.3", L"v1.2.3", true, true, {"1.2.3", "1.2.3"}},
        {L"v1.2.3", L"v1.2.4", true, false, {"1.2.3", "1.2.4", kept}},
        {L"v2.10.3", L"v2.9.15", true, true, {"2.10.3", "2.9.15"}},
        {L"v2.9.15", L"v2.10.3", true, false, {"2.9.15", "2.10.3", kept}},
        {L"v3.0.0", L"v2.10.3", true, true, {"3.0.0", "2.10.3"}},
        {L"v-1.0.0", L"v0.0.0", true, false, {"-1.0.0", "0.0.0", kept}},
        {L"corrupt", L"v1.2.3", false, false, {"", "1.2.3", "Invalid or corrupt source market version; not copying..."}},
        {L"v1.2.3", L"corrupt", true, true,
         {"1.2.3", "", "Invalid or corrupt target market version. File will be overwritten..."}},
        {L"corrupt", L"corrupt", false, false, {"", "", "Invalid or corrupt market versions; not copying..."}},
    };
    // The same source and target serve every row; Place overwrites both each time.
    const std::wstring source = OnMedium(L"DK\\Hearing.mkt");
    const std::wstring target = Installed(L"Markets\\DK\\Hearing.mkt");
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.source) + " over " + Narrow(c.target));
        Place(c.source, source);
        Place(c.target, target);
        // Read before the copy so that a kept target can be shown unchanged.
        const std::string before = ReadBytes(target);
        const size_t start = Log().size();
        // The last argument turns the version rule on. The copy fails only when the source version
        // is unreadable; keeping a newer target still counts as success.
        EXPECT_EQ(c.result, m_driver.CopyFiles(L"DK\\Hearing.mkt", L"INSTALLLOCATION", L"Markets\\DK\\Hearing.mkt", true));
        EXPECT_EQ(c.copied ? ReadBytes(source) : before, ReadBytes(target));

        // The rule's log is part of its table: from the comparison on, each version query
        // logs its own line, then the text it read; then the rule's decision.
        std::vector<std::string> expected = {
            "Comparing mkt versions: '" + Narrow(source) + "' to '" + Narrow(target) + "'",
            "GetMarketVersion for '" + Narrow(source) + "'", c.rule[0],
            "GetMarketVersion for '" + Narrow(target) + "'", c.rule[1]};
        // Any decision line follows the two versions and precedes the copy lines.
        expected.insert(expected.end(), c.rule.begin() + 2, c.rule.end());
        if (c.copied) {
            expected.push_back("Copying Src File " + Narrow(source) + " to Destination " + Narrow(target));
            expected.push_back("File copied successfully");
        }
        // The lines before the comparison line are not part of the rule, so the comparison starts
        // there.
        EXPECT_EQ(expected, From(LogSince(start), expected.front()));
    }
}

TEST_F(Deployment, AMissingFileOnEitherSideIsNotAskedForItsVersion)
{
    Place(L"v1.2.3", OnMedium(L"new.mkt"));
    // A missing destination is simply copied; no version is asked for on either side.
    EXPECT_TRUE(m_driver.CopyFiles(L"new.mkt", L"", L"new.mkt", true));
    EXPECT_EQ(MarketFixture(L"v1.2.3"), ReadBytes(Installed(L"new.mkt")));
    std::vector<std::string> lines = Log();
    EXPECT_TRUE(Contains(lines, "Dest File not found: '" + Narrow(Installed(L"new.mkt")) + "'"));
    EXPECT_EQ(0u, CountStartingWith(lines, "GetMarketVersion"));

    const size_t start = lines.size();
    // A missing source fails, yet the copy line is still logged after the not-found line, and the
    // file already installed stays as it was.
    EXPECT_FALSE(m_driver.CopyFiles(L"gone.mkt", L"", L"new.mkt", true));
    lines = LogSince(start);
    EXPECT_TRUE(ContainsInOrder(lines, {"Src File not found: '" + Narrow(OnMedium(L"gone.mkt")) + "'",
                                        "Copying Src File " + Narrow(OnMedium(L"gone.mkt")) + " to Destination " +
                                            Narrow(Installed(L"new.mkt"))}));
    EXPECT_EQ(0u, CountStartingWith(lines, "GetMarketVersion"));
    EXPECT_EQ(MarketFixture(L"v1.2.3"), ReadBytes(Installed(L"new.mkt")));
}

TEST_F(Deployment, DestinationTokensChooseTheFolderAndTheDatabaseFile)
{
    // The same source reaches a different place for each token.
    ASSERT_TRUE(WriteBytes(OnMedium(L"Common\\a.dat"), "common"));
    ASSERT_TRUE(WriteBytes(m_medium.Path() + L"Db.sdf", "database"));
    const struct {
        const wchar_t *name, *destPath, *dest;
        std::wstring landsAt;
        std::string content;
    } cases[] = {
        {L"Common\\a.dat", L"COMMONAPPDATAFOLDER", L"Valdane\\a.dat", m_common.Path() + L"Valdane\\a.dat", "common"},
        {L"Db.sdf", L"OSTRIVELDBDIR", L"ignored\\x.sdf", Installed(L"Db\\Config.sdf"), "database"},
        {L"Common\\a.dat", L"commonappdatafolder", L"Lower\\a.dat", Installed(L"Lower\\a.dat"), "common"},
        {L"Common\\a.dat", L"ANYWHERE", L"Any\\a.dat", Installed(L"Any\\a.dat"), "common"},
        {L"Common\\a.dat", L"", L"a.dat", Installed(L"a.dat"), "common"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.destPath));
        // Common files get no folder of their own: the test makes it.
        ASSERT_TRUE(WriteBytes(c.landsAt, "old"));
        EXPECT_TRUE(m_driver.CopyFiles(c.name, c.destPath, c.dest, false));
        EXPECT_EQ(c.content, ReadBytes(c.landsAt));
    }
    const std::vector<std::string> lines = Log();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "m_szOstrivelDbPath=" + Narrow(Installed(L"Db\\Config.sdf"))));

    // Without a known database there is no destination: the copy fails.
    TextClear(m_driver.m_szOstrivelDbPath);
    // Cleared, the database path leaves OSTRIVELDBDIR with no destination.
    EXPECT_FALSE(m_driver.CopyFiles(L"Db.sdf", L"OSTRIVELDBDIR", L"x", false));
}

TEST_F(Deployment, OnlyAMarketFileGetsItsMissingFolderAndOnlyOneLevel)
{
    Place(L"v1.2.3", OnMedium(L"DK\\New.mkt"));
    ASSERT_TRUE(WriteBytes(OnMedium(L"Common\\a.dat"), "common"));

    // An ordinary file is not given a missing folder, so its copy fails and leaves nothing behind.
    EXPECT_FALSE(m_driver.CopyFiles(L"Common\\a.dat", L"", L"NewFolder\\a.dat", false));
    EXPECT_FALSE(IsFile(Installed(L"NewFolder\\a.dat")));

    size_t start = Log().size();
    // A market file (version rule on) into a missing Markets folder has that one folder made, then
    // is copied.
    EXPECT_TRUE(m_driver.CopyFiles(L"DK\\New.mkt", L"", L"Markets\\New.mkt", true));
    EXPECT_TRUE(IsFile(Installed(L"Markets\\New.mkt")));
    EXPECT_TRUE(ContainsInOrder(LogSince(start), {"Path not found, trying to create new market subdirectory",
                                                  "File copied to new subdirectory successfully"}));

    start = Log().size();
    // Two missing levels are too many: creating Two\Levels fails, and that folder is named in the
    // log.
    EXPECT_FALSE(m_driver.CopyFiles(L"DK\\New.mkt", L"", L"Two\\Levels\\New.mkt", true));
    EXPECT_TRUE(Contains(LogSince(start), "Error creating directory: " + Narrow(Installed(L"Two\\Levels"))));
    EXPECT_FALSE(IsFile(Installed(L"Two\\Levels\\New.mkt")));
}

TEST_F(Deployment, AReadOnlyHiddenDestinationIsMadeWritableEvenWhenKept)
{
    Place(L"v1.2.3", OnMedium(L"a.mkt"));
    Place(L"v1.2.4", Installed(L"a.mkt"));
    const DWORD both = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(SetFileAttributesW(Installed(L"a.mkt").c_str(), both));
    // Here the installed v1.2.4 is kept, yet it loses both attributes; the mask shows that both
    // bits are cleared.
    EXPECT_TRUE(m_driver.CopyFiles(L"a.mkt", L"", L"a.mkt", true)); // kept: newer
    EXPECT_EQ(0u, GetFileAttributesW(Installed(L"a.mkt").c_str()) & both);

    ASSERT_TRUE(SetFileAttributesW(Installed(L"a.mkt").c_str(), both));
    // With the rule off, the older v1.2.3 replaces the installed file, which was read-only again.
    EXPECT_TRUE(m_driver.CopyFiles(L"a.mkt", L"", L"a.mkt", false)); // no version rule: replaced
    EXPECT_EQ(MarketFixture(L"v1.2.3"), ReadBytes(Installed(L"a.mkt")));
}

TEST_F(Deployment, PathsThatDoNotFitAreAFailedCopyNeverACutOne)
{
    // 1100 characters is too long for the name as source and also as destination; each refusal
    // logs one line.
    const std::wstring longName(1100, L'n');
    EXPECT_FALSE(m_driver.CopyFiles(longName.c_str(), L"", L"a.dat", false));
    EXPECT_FALSE(m_driver.CopyFiles(L"a.dat", L"", longName.c_str(), true));
    EXPECT_EQ(2u, CountStartingWith(Log(), "CopyFiles: the path does not fit its buffer; the file is not copied."));
}

// ---- The catalogue's lists --------------------------------------------------------

namespace {

// Lists writes a catalogue onto the medium and loads it into the driver before the lists are
// copied.
class Lists : public Deployment {
protected:
    // The given text goes inside a Markets root; a failed write or load ends only Load, through
    // its ASSERT.
    void Load(const std::string& lists)
    {
        const std::wstring path = m_medium.Path() + L"Markets\\Markets.xml";
        ASSERT_TRUE(WriteBytes(path, "<?xml version=\"1.0\"?><Markets ProductCode=\"{X}\">" + lists + "</Markets>"));
        TextCopy(m_driver.m_szMarketsXml, path.c_str());
        ASSERT_TRUE(m_driver.LoadMarketsXml());
    }
    // The CopyFiles lines of the log: which entries were handed over, in order.
    std::vector<std::string> Handed() const
    {
        std::vector<std::string> handed;
        for (const std::string& line : Log()) {
            // rfind from position 0 matches only at the start, so only lines that begin with the
            // prefix are kept.
            if (line.rfind("CopyFiles: (", 0) == 0)
                handed.push_back(line.substr(strlen("CopyFiles: ")));
        }
        return handed;
    }
};

} // namespace

TEST_F(Lists, CommonFilesAreCopiedWithoutAVersionTestAndIncompleteOnesSkippedSilently)
{
    Place(L"v1.2.3", OnMedium(L"C\\Common.mkt"));
    Place(L"v3.0.0", Installed(L"Common.mkt"));
    // CopyCommonFiles reads only Files/File. The lower-case list is ignored; an entry without
    // destpath is skipped and never handed over; a missing source is still handed over.
    Load("<Files>"
         "<File name=\"C\\Common.mkt\" destpath=\"\" dest=\"Common.mkt\"/>"
         "<File name=\"C\\Common.mkt\" dest=\"NoDestPath.mkt\"/>"
         "<File name=\"C\\Missing.dat\" destpath=\"\" dest=\"Missing.dat\"/>"
         "</Files><files><file name=\"lower\" destpath=\"\" dest=\"x\"/></files>");
    m_driver.CopyCommonFiles();
    // The installed v3.0.0 is replaced by v1.2.3: common files are copied without the version
    // rule, even when they are market files.
    EXPECT_EQ(MarketFixture(L"v1.2.3"), ReadBytes(Installed(L"Common.mkt"))) << "no version rule";
    EXPECT_EQ((std::vector<std::string>{"(srcFile=C\\Common.mkt, destPath=, destFile=Common.mkt)",
                                        "(srcFile=C\\Missing.dat, destPath=, destFile=Missing.dat)"}),
              Handed());
    for (const std::string& line : Log())
        EXPECT_EQ(std::string::npos, line.find("Comparing")) << line;
}

TEST_F(Lists, EveryEntryOfEveryMatchingMarketIsTriedAndFailuresCount)
{
    Place(L"v1.2.3", OnMedium(L"DK\\One.mkt"));
    ASSERT_TRUE(WriteBytes(OnMedium(L"DK\\Two.dat"), "two"));
    // Both DK markets are used, but dk is not, so IDs match case-sensitively. Inside a market only
    // files/file is read, so Capital.dat is never handed over.
    Load("<Markets>"
         "<Market ID=\"DK\"><files>"
         "<file name=\"DK\\One.mkt\" destpath=\"\" dest=\"One.mkt\"/>"
         "<file name=\"DK\\Two.dat\" destpath=\"\"/>"
         "<file name=\"DK\\Two.dat\" destpath=\"x\" dest=\"Two.dat\"/>"
         "</files></Market>"
         "<Market ID=\"SE\"><files><file name=\"SE\\x.dat\" destpath=\"\" dest=\"x.dat\"/></files></Market>"
         "<Market ID=\"dk\"><files><file name=\"dk\\x.dat\" destpath=\"\" dest=\"x.dat\"/></files></Market>"
         "<Market ID=\"DK\"><Files><File name=\"DK\\Capital.dat\" destpath=\"\" dest=\"c.dat\"/></Files>"
         "<files><file name=\"DK\\One.MKT\" destpath=\"\" dest=\"One.mkt\"/>"
         "<file name=\"DK.mkt\\Two.dat\" destpath=\"\" dest=\"Two.dat\"/></files></Market>"
         "</Markets>");
    TextCopy(m_driver.m_szCountry, L"DK");
    // The failures do not stop the entries after them. The entry without dest is logged as
    // incomplete and DK.mkt\Two.dat is not on the medium, so the result is false.
    EXPECT_FALSE(m_driver.CopyCurrentMarketFiles()); // one entry is incomplete, one source missing
    EXPECT_EQ((std::vector<std::string>{"(srcFile=DK\\One.mkt, destPath=, destFile=One.mkt)",
                                        "(srcFile=DK\\Two.dat, destPath=x, destFile=Two.dat)",
                                        "(srcFile=DK\\One.MKT, destPath=, destFile=One.mkt)",
                                        "(srcFile=DK.mkt\\Two.dat, destPath=, destFile=Two.dat)"}),
              Handed());
    const std::vector<std::string> lines = Log();
    // The country line comes before the first entry handed over.
    EXPECT_TRUE(ContainsInOrder(lines, {"CopyCurrentMarketFiles: Current Country ID=DK", LineStartingWith("CopyFiles: (")}));
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            "CopyCurrentMarketFiles: file entry is empty or not set. Verify name/destpath/dest "
                            "attributes"));
    // .MKT is a market file; a folder named .mkt does not make one.
    EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("Comparing mkt versions", 0) == 0; }));
    // destpath x is no known token, so Two.dat lands in the install folder.
    EXPECT_EQ("two", ReadBytes(Installed(L"Two.dat")));
}

TEST_F(Lists, NoMatchingMarketOrAnUnusableIdentifierIsSuccess)
{
    // DK's market has no files, NO matches nothing, and a country with an apostrophe finds no
    // market. All three succeed and hand nothing over.
    Load("<Markets><Market ID=\"SE\"><files><file name=\"x\" destpath=\"\" dest=\"x\"/></files></Market>"
         "<Market ID=\"\"><files><file name=\"Empty.dat\" destpath=\"\" dest=\"e.dat\"/></files></Market>"
         "<Market ID=\"DK\"/></Markets>");
    for (const wchar_t* country : {L"DK", L"NO", L"a'b"}) {
        TextCopy(m_driver.m_szCountry, country);
        EXPECT_TRUE(m_driver.CopyCurrentMarketFiles()) << Narrow(country);
    }
    EXPECT_TRUE(Handed().empty());
    // An empty identifier selects only markets whose ID is present and empty.
    TextClear(m_driver.m_szCountry);
    // The empty-ID market is selected, and its Empty.dat is missing from the medium, so the step
    // fails.
    EXPECT_FALSE(m_driver.CopyCurrentMarketFiles()); // its file is not on the medium
    EXPECT_EQ(std::vector<std::string>{"(srcFile=Empty.dat, destPath=, destFile=e.dat)"}, Handed());
}

TEST_F(Lists, WithoutACatalogueNothingIsDeployedAndTheMarketStepSucceeds)
{
    // Nothing is loaded, so no catalogue is known; the market step still logs the country and
    // returns true.
    TextCopy(m_driver.m_szCountry, L"DK");
    m_driver.CopyCommonFiles();
    EXPECT_TRUE(m_driver.CopyCurrentMarketFiles());
    EXPECT_TRUE(Handed().empty());
    EXPECT_TRUE(Contains(Log(), "CopyCurrentMarketFiles: Current Country ID=DK"));
}
