// MediaTool's market file commands and its command line, run as a technician would: market
// files made here are compared with those openssl made at build time, byte for byte.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Runs MediaTool with the given argument line; ConsoleRun holds its exit code, standard output and
// standard error.
ConsoleRun Tool(const std::wstring& arguments)
{
    return RunMediaTool(arguments);
}

// Every path in these tests contains a blank, so each one is quoted to stay a single argument.
std::wstring Quoted(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

// A file among the market fixtures, by its whole name (a document or a market file).
std::wstring Fixture(const std::wstring& name)
{
    return TestDataDir() + L"setupmarket\\" + name;
}

class MarketTool : public testing::Test {
protected:
    void SetUp() override
    {
        // Both the plain document and the encrypted fixture must exist; either one missing means
        // the build step did not run.
        if (ReadBytes(Fixture(L"v2.10.3.xml")).empty() || MarketFixture(L"v2.10.3").empty())
            SKIP_OR_FAIL_UNDER_CI("market fixtures were not built (openssl missing?)");
    }
    TempDir m_dir{L"mkt tool"}; // a blank in every path
};

} // namespace

TEST_F(MarketTool, EncryptVersionAndDecryptGoRoundAndAgreeWithOpenssl)
{
    const std::wstring document = m_dir.Path() + L"Hearing.mkt.xml";
    const std::wstring market = m_dir.Path() + L"Hearing.mkt";
    const std::wstring back = m_dir.Path() + L"back.xml";
    ASSERT_TRUE(WriteBytes(document, ReadBytes(Fixture(L"v2.10.3.xml"))));

    // The encrypted output must match openssl's fixture byte for byte.
    ConsoleRun run = Tool(L"encrypt " + Quoted(document) + L" " + Quoted(market));
    EXPECT_EQ(0, run.exitCode) << run.error;
    // DES in ECB mode under one key is deterministic: openssl's file from the same document.
    EXPECT_EQ(MarketFixture(L"v2.10.3"), ReadBytes(market));

    // version prints one "path: major.minor.data" line per file, in argument order.
    run = Tool(L"version " + Quoted(market) + L" " + Quoted(Fixture(L"v1.2.3.mkt")));
    EXPECT_EQ(0, run.exitCode) << run.error;
    EXPECT_EQ((std::vector<std::string>{Narrow(market) + ": 2.10.3",
                                        Narrow(Fixture(L"v1.2.3.mkt")) + ": 1.2.3"}),
              run.OutLines());

    // openssl's file decrypted gives the document openssl was given.
    run = Tool(L"decrypt " + Quoted(Fixture(L"v2.10.3.mkt")) + L" " + Quoted(back));
    EXPECT_EQ(0, run.exitCode) << run.error;
    EXPECT_EQ(ReadBytes(Fixture(L"v2.10.3.xml")), ReadBytes(back));
}

TEST_F(MarketTool, AFileWithoutAVersionSaysWhy)
{
    const std::wstring plain = m_dir.Path() + L"plain.xml";
    ASSERT_TRUE(WriteBytes(plain, ReadBytes(Fixture(L"v2.10.3.xml"))));
    // One readable file, then a corrupt one, a plain unencrypted document and a missing path. Any
    // failure gives exit code 1, but each file still gets its own line.
    const ConsoleRun run = Tool(L"version " + Quoted(Fixture(L"v1.2.3.mkt")) + L" " + Quoted(Fixture(L"corrupt.mkt")) +
                                L" " + Quoted(plain) + L" " + Quoted(m_dir.Path() + L"missing.mkt"));
    EXPECT_EQ(1, run.exitCode);
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(4u, lines.size()) << run.out;
    EXPECT_EQ(Narrow(Fixture(L"v1.2.3.mkt")) + ": 1.2.3", lines[0]);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(std::string::npos, lines[i].find(": no version: ")) << lines[i];
    // Only the corrupt file is named: it fails at decryption.
    EXPECT_NE(std::string::npos, lines[1].find("Failed to decrypt the market file")) << lines[1];
}

TEST_F(MarketTool, EncryptRefusesWhatTheLibraryWouldNotReadAndWritesNothing)
{
    const struct {
        const char* name;
        std::string document;
        const char* reason;
    } cases[] = {
        {"not well-formed", "<Market><Version Major=\"1\" Minor=\"2\" DataVersion=\"3\"></Market>", "not a well-formed"},
        {"a document type declaration",
         "<!DOCTYPE Market [<!ENTITY x \"1\">]><Market><Version Major=\"1\" Minor=\"2\" DataVersion=\"3\"/></Market>",
         "document type declaration"},
        {"another root", "<Markets><Version Major=\"1\" Minor=\"2\" DataVersion=\"3\"/></Markets>", "is not Market"},
        {"no Version", "<Market><Info/></Market>", "no Version element"},
        {"no DataVersion", "<Market><Version Major=\"1\" Minor=\"2\"/></Market>", "no DataVersion attribute"},
        {"empty", "", "empty"},
    };
    // The same input and output paths serve every case, so each case must leave no output file and
    // no leftover .new~ file in the folder.
    const std::wstring document = m_dir.Path() + L"in.xml";
    const std::wstring market = m_dir.Path() + L"out.mkt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(document, c.document));
        const ConsoleRun run = Tool(L"encrypt " + Quoted(document) + L" " + Quoted(market));
        // Each refusal exits with 1 and names its reason on standard error.
        EXPECT_EQ(1, run.exitCode);
        EXPECT_NE(std::string::npos, run.error.find(c.reason)) << run.error;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(market.c_str())) << "written all the same";
        EXPECT_TRUE(FilesEndingWith(m_dir.Path(), L".new~").empty());
    }
}

TEST_F(MarketTool, NeitherCommandOverwritesItsInput)
{
    const std::wstring document = m_dir.Path() + L"Hearing.xml";
    const std::wstring market = m_dir.Path() + L"Hearing.mkt";
    ASSERT_TRUE(WriteBytes(document, ReadBytes(Fixture(L"v2.10.3.xml"))));
    ASSERT_TRUE(WriteBytes(market, MarketFixture(L"v2.10.3")));
    // The same file by another spelling, and by another name (a hard link).
    const std::wstring link = m_dir.Path() + L"link.mkt";
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), market.c_str(), nullptr));
    const std::wstring other = m_dir.Path() + L".\\HEARING.XML";
    for (const std::wstring& arguments : {L"encrypt " + Quoted(document) + L" " + Quoted(other),
                                          L"decrypt " + Quoted(market) + L" " + Quoted(link)}) {
        const ConsoleRun run = Tool(arguments);
        // Exit code 2 marks the refusal. Both inputs are then checked to be byte for byte as
        // written.
        EXPECT_EQ(2, run.exitCode) << Narrow(arguments);
        EXPECT_NE(std::string::npos, run.error.find("would overwrite the input")) << run.error;
    }
    EXPECT_EQ(ReadBytes(Fixture(L"v2.10.3.xml")), ReadBytes(document));
    EXPECT_EQ(MarketFixture(L"v2.10.3"), ReadBytes(market));
}

TEST(MediaToolCommandLine, HelpForTheToolAndEachCommandAndUsageErrorsExitWith2)
{
    const struct {
        const wchar_t* arguments;
        long exitCode;
        bool onError; // said on standard error rather than standard output
    } cases[] = {
        {L"--help", 0, false},        {L"check --help", 0, false},   {L"plan --help", 0, false},
        {L"version --help", 0, false}, {L"decrypt --help", 0, false}, {L"encrypt --help", 0, false},
        {L"", 2, true},               {L"unpack x", 2, true},        {L"plan", 2, true},
        {L"version", 2, true},        {L"decrypt only.mkt", 2, true}, {L"encrypt a b c", 2, true},
        {L"check", 2, true},
    };
    // Help for the tool or any command exits 0 and prints only on standard output. A missing,
    // extra or unknown argument exits 2 and prints only on standard error.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        const ConsoleRun run = Tool(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_FALSE((c.onError ? run.error : run.out).empty());
        EXPECT_TRUE((c.onError ? run.out : run.error).empty());
    }
}
