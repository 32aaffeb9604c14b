// Setup.exe run as a whole under faults: a full disk below the installed product, inputs
// of 10,000 characters, a log held by another program, children that cannot be started.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>

using namespace testsupport;
using texts::kWhiteListKey;

namespace {

const std::string kCode = kFixtureProduct;

ULONGLONG FreeBytes(const std::wstring& folder)
{
    ULARGE_INTEGER available = {}, total = {};
    return GetDiskFreeSpaceExW(folder.c_str(), &available, &total, nullptr) ? available.QuadPart : 0;
}

} // namespace

// ---- A full disk -----------------------------------------------------------------------

namespace {

// The installed product on the 1 MiB file system that tests/wine/mounted-run.sh links in as
// %SETUP_FULL_DISK%: its market file, configuration database and configuration are bigger
// than the room left, so none of their replacements can be written; the medium lies on the
// ordinary disk.
class FullDisk : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = Environment(L"SETUP_FULL_DISK");
        if (m_root.empty())
            GTEST_SKIP() << "run by tests/wine/mounted-run.sh, which mounts the small file system";
        if (MarketFixture(L"big_v1.2.4").empty())
            SKIP_OR_FAIL_UNDER_CI("market fixtures were not built (openssl missing?)");
    }
    std::wstring m_root;
};

// Removes a file when the test ends, however it ends.
class FileScope {
public:
    explicit FileScope(std::wstring path) : m_path(std::move(path)) {}
    ~FileScope() { DeleteTree(m_path); }
    FileScope(const FileScope&) = delete;
    FileScope& operator=(const FileScope&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

const std::string kFullDiskLists =
    "<Files><File name=\"Common\\Small.dat\" destpath=\"INSTALLLOCATION\" dest=\"Small.dat\"/></Files>"
    "<Markets><Market ID=\"DK\"><files>"
    "<file name=\"DK\\Big.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\DK\\Big.mkt\"/>"
    "<file name=\"DK\\Small.mkt\" destpath=\"INSTALLLOCATION\" dest=\"Markets\\DK\\Small.mkt\"/>"
    "</files></Market></Markets>";

} // namespace

TEST_F(FullDisk, ReplacedFilesStayAsTheyWereAndWhatStillFitsIsDeployed)
{
    ULARGE_INTEGER available = {}, total = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(m_root.c_str(), &available, &total, nullptr));
    ASSERT_LE(total.QuadPart, 4ull << 20) << "not the small file system";

    const InstalledCorvia corvia(m_root);
    const std::wstring& install = corvia.Folder();
    ASSERT_TRUE(WriteBytes(corvia.Database(), std::string(160 * 1024, 'd')));
    ASSERT_TRUE(WriteBytes(corvia.Config(), ProductConfig("<!--" + std::string(120 * 1024, 'c') + "-->")));
    ASSERT_TRUE(WriteBytes(install + L"Markets\\DK\\Big.mkt", MarketFixture(L"big_v1.2.3")));

    Medium medium(true);
    medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(kCode, kFullDiskLists));
    medium.Write(L"Patches\\Corvia 3.10.msp", "patch");
    medium.AddStub(kMsiExec);
    medium.Write(L"Patches\\OstrivelConfiguration.sdf", std::string(160 * 1024, 'u'));
    medium.Write(L"Patches\\Markets\\DK\\Big.mkt", MarketFixture(L"big_v1.2.4"));
    medium.Write(L"Patches\\Markets\\DK\\Small.mkt", MarketFixture(L"v2.10.3"));
    medium.Write(L"Patches\\Markets\\Common\\Small.dat", "small");

    // Fill the disk: room for the small files, not for any replacement.
    const ULONGLONG left = 64 * 1024;
    const ULONGLONG room = FreeBytes(install);
    ASSERT_GT(room, left);
    FileScope filler(install + L"filler");
    ASSERT_TRUE(WriteBytes(filler.Path(), std::string(static_cast<size_t>(room - left), 'f')));
    ASSERT_LE(FreeBytes(install), left);
    {
        // The disk is full enough: a plain copy of the medium's database does not fit.
        FileScope probe(install + L"probe.sdf");
        ASSERT_FALSE(CopyFileW((medium.Dir() + L"Patches\\OstrivelConfiguration.sdf").c_str(), probe.Path().c_str(),
                               FALSE));
        ASSERT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
    }

    const auto before = SnapshotFiles(install);
    const LaunchResult result = medium.Run(L"/s /webupdate");
    const auto after = SnapshotFiles(install);
    EXPECT_EQ(0, result.exitCode);

    // The small files after each failure fit and are deployed. Nothing else changed: the
    // market file, the database and the configuration are exactly as they were, and no
    // temporary (*.new~) is left beside them.
    EXPECT_EQ(MarketFixture(L"v2.10.3"), ReadBytes(install + L"Markets\\DK\\Small.mkt"));
    EXPECT_EQ("small", ReadBytes(install + L"Small.dat"));
    EXPECT_EQ((std::vector<std::string>{"Markets\\DK\\Small.mkt", "Small.dat"}),
              ChangedPaths(before, after));

    // Each failure is logged with the system's text.
    const std::vector<std::string> lines = medium.LogLines();
    const std::string diskFull = SystemMessage(ERROR_DISK_FULL);
    EXPECT_TRUE(StartsWith(LineAfter(lines, "Copying Src File " + Narrow(medium.Dir()) +
                                                          "Patches\\Markets\\DK\\Big.mkt to Destination " +
                                                          Narrow(install) + "Markets\\DK\\Big.mkt"),
                           diskFull));
    EXPECT_EQ(2u, CountStartingWith(lines, diskFull)) << "the market file and the database";
    EXPECT_TRUE(Contains(lines, "Error Saving '" + Narrow(corvia.Config()) + "'"));
}

// ---- A run ended hard ----------------------------------------------------------------------

namespace {

// The fixture product with a market of many files, updated without a patch: market files
// (a version read for each) and, among them, a few big files of the market (none), in whose
// replacement a run spends long enough to be ended there too.
class HardKill : public InstalledCorviaSuite {};

const int kMarketFiles = 200;
const int kBigFiles = 4;
const size_t kBigFileBytes = 16 << 20;

std::wstring MarketFileName(int i)
{
    wchar_t name[32];
    swprintf(name, 32, L"Markets\\DK\\F%03d.mkt", i);
    return name;
}

std::wstring BigFileName(int i)
{
    wchar_t name[32];
    swprintf(name, 32, L"Markets\\DK\\Sound%d.dat", i);
    return name;
}

} // namespace

TEST_F(HardKill, EveryFileIsOldOrNewWheneverARunIsEndedAndTheNextRunCompletesThem)
{
    const std::string oldMarketFile = MarketFixture(L"mid_v1.2.3");
    const std::string newMarketFile = MarketFixture(L"mid_v1.2.4");
    if (oldMarketFile.empty() || newMarketFile.empty())
        SKIP_OR_FAIL_UNDER_CI("market fixtures were not built (openssl missing?)");
    // Every installed file, its old bytes and its new ones.
    struct File {
        std::wstring name;
        const std::string* old;
        const std::string* renewed;
    };
    const std::string oldBig(kBigFileBytes, 'o');
    const std::string newBig(kBigFileBytes, 'n');
    std::vector<File> files;
    std::string entries;
    for (int i = 0; i < kMarketFiles; ++i) {
        files.push_back({MarketFileName(i), &oldMarketFile, &newMarketFile});
        entries += "<file name=\"DK\\New.mkt\" destpath=\"INSTALLLOCATION\" dest=\"" + Narrow(files.back().name) +
                   "\"/>";
        if (i % (kMarketFiles / kBigFiles) == kMarketFiles / kBigFiles / 2) {
            files.push_back({BigFileName(i), &oldBig, &newBig});
            entries += "<file name=\"DK\\Sound.dat\" destpath=\"INSTALLLOCATION\" dest=\"" +
                       Narrow(files.back().name) + "\"/>";
        }
    }
    Medium medium;
    medium.Write(L"Patches\\Markets\\Markets.xml",
                 Catalogue(kCode, "<Markets><Market ID=\"DK\"><files>" + entries + "</files></Market></Markets>"));
    medium.Write(L"Patches\\Markets\\DK\\New.mkt", newMarketFile);
    medium.Write(L"Patches\\Markets\\DK\\Sound.dat", newBig);

    const auto installOld = [&] {
        for (const File& file : files)
            ASSERT_TRUE(WriteBytes(Installed(file.name), *file.old));
    };
    // How many files are new; one that is neither old nor new fails the test.
    const auto countNew = [&] {
        size_t count = 0;
        for (const File& file : files) {
            const std::string bytes = ReadBytes(Installed(file.name));
            if (bytes == *file.renewed)
                ++count;
            else
                EXPECT_TRUE(bytes == *file.old) << Narrow(file.name) << " is neither old nor new (" << bytes.size()
                                                << " bytes)";
        }
        return count;
    };

    installOld();
    const DWORD start = GetTickCount();
    ASSERT_EQ(0, medium.Run(L"/s").exitCode);
    const DWORD duration = GetTickCount() - start;
    ASSERT_EQ(files.size(), countNew());

    // Ended at moments spread over a whole run's time: some before the files, most among them.
    const DWORD kKills = 12;
    int amongThem = 0;
    for (DWORD k = 1; k <= kKills; ++k) {
        LaunchOptions options;
        options.timeoutMs = duration * k / (kKills + 1);
        SCOPED_TRACE("ended after " + std::to_string(options.timeoutMs) + " of " + std::to_string(duration) + " ms");
        installOld();
        medium.Run(L"/s", options);
        const size_t count = countNew();
        if (count > 0 && count < files.size())
            ++amongThem;
    }
    EXPECT_GT(amongThem, 0) << "no run was ended while it replaced the files";

    // The next whole run completes the update and leaves no temporary behind.
    ASSERT_EQ(0, medium.Run(L"/s").exitCode);
    EXPECT_EQ(files.size(), countNew());
    EXPECT_EQ(std::vector<std::string>(), FilesEndingWith(Corvia().Folder(), L".new~"));
    EXPECT_TRUE(Contains(medium.LogLines(), texts::kUpdateInstalled));
    DeleteTree(Installed(L"Markets"));
}

// ---- Inputs of 10,000 characters ---------------------------------------------------------

namespace {

// The fixture product installed once for the suite; each test gets an update medium for it.
class LongInput : public InstalledCorviaSuite {};

const std::string kLong(10000, 'L');
const std::string kCut(1023, 'L');

} // namespace

TEST_F(LongInput, AnArgumentIsCutAndTheStubsCommandLineThatNoLongerFitsIsRefused)
{
    const std::string code = "{0C5E0A11-7E57-4000-8000-0000000000F1}"; // never installed
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code));
    const std::wstring longArgument = Widen(kLong);
    // Switches around the long argument still count: none of these runs shows a box.
    for (const std::wstring& args : {longArgument, L"/s " + longArgument, L"\"" + longArgument + L"\" /S"}) {
        SCOPED_TRACE(Narrow(args.substr(args.size() - 3)));
        Medium medium;
        medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(code));
        medium.AddStub(kStub);
        const LaunchResult result = medium.Run(args);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        EXPECT_TRUE(medium.StubCalls(kStub).empty());
        const std::string tooLong = "The command line is too long; the program is not started.";
        const std::vector<std::string> after = AfterProductInformation(medium.LogLines());
        EXPECT_TRUE(ContainsInOrder(
            after, {"Invoking Full Install", "CreateWhiteListEntries with ProductCode '" + code + "'", tooLong}));
        EXPECT_TRUE(StartsWith(LineAfter(after, tooLong), SystemMessage(ERROR_FILENAME_EXCED_RANGE)))
            << LineAfter(after, tooLong);
    }
}

TEST_F(LongInput, CatalogueValuesAreCutTo1023CharactersAndPathsThatDoNotFitAreRefused)
{
    // A web update without a patch: the product's name, the next version and a market's
    // file entries are all 10,000 characters long.
    Medium medium;
    medium.Write(L"Patches\\Markets\\Markets.xml",
                 "<Markets ProductCode=\"" + kCode + "\" ExeName=\"Corvia\" ProductName=\"" + kLong +
                     "\" ProductVersion=\"3.9\" NextPatchProductVersion=\"" + kLong +
                     "\"><Markets><Market ID=\"DK\"><files>"
                     "<file name=\"" + kLong + "\" destpath=\"INSTALLLOCATION\" dest=\"a.dat\"/>"
                     "<file name=\"a.dat\" destpath=\"INSTALLLOCATION\" dest=\"" + kLong + "\"/>"
                     "</files></Market></Markets></Markets>");
    medium.Write(L"Patches\\Markets\\a.dat", "a");
    const LaunchResult result = medium.Run(L"/webupdate");
    EXPECT_EQ(0, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(Widen(kCut), result.boxes[0].caption);
    EXPECT_EQ(texts::kUpdateNotInstalled, Narrow(result.boxes[0].text));
    EXPECT_NE(std::string::npos, ReadBytes(Corvia().Config())
                                     .find("key=\"ProductVersion\" value=\"" + kCut + "\""));
    const std::vector<std::string> lines = medium.LogLines();
    EXPECT_EQ(2u, CountStartingWith(lines, "CopyFiles: the path does not fit its buffer; the file is not copied."));
    EXPECT_FALSE(SnapshotFiles(Corvia().Folder()).count(L"a.dat"));
}

TEST_F(LongInput, AProductCodeIsCutTo1023CharactersAndStillNamesTheWhiteListEntry)
{
    const std::string code = "{0C5E0A11-7E57-4000-8000-0000000000F2}" + std::string(10000 - 38, 'C');
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code.substr(0, 1023)));
    Medium medium;
    medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(code));
    medium.AddStub(kStub);
    const LaunchResult result = medium.Run(L"/s");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(std::vector<std::wstring>{L"\"" + medium.Dir() + kStub + L"\" /s"}, medium.StubCalls(kStub));
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code.substr(0, 1023))).present);
}

TEST_F(LongInput, AMarketIdYieldsItsFirstTwoLetters)
{
    ASSERT_TRUE(WriteBytes(Installed(L"DATA\\Market\\Market.Pref"), "<Market ID=\"DK" + std::string(9998, 'x') + "\"/>"));
    Medium medium;
    medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(kCode));
    medium.Write(L"Patches\\Corvia.msp", "patch");
    medium.AddStub(kMsiExec);
    EXPECT_EQ(0, medium.Run(L"/s").exitCode);
    const std::vector<std::wstring> calls = medium.StubCalls(kMsiExec);
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::wstring::npos, calls[0].find(L" COUNTRY=\"DK\" ")) << Narrow(calls[0]);
    EXPECT_TRUE(Contains(medium.LogLines(), "CopyCurrentMarketFiles: Current Country ID=DK"));
}

TEST_F(LongInput, AnInstallLocationThatDoesNotFitIsNotCut)
{
    // Windows Installer takes any length of ARPINSTALLLOCATION; the files go to INSTALLDIR.
    std::wstring location = L"C:\\Corvia";
    while (location.size() < 10000 - 11)
        location += L"\\segment-10";
    location += std::wstring(10000 - 1 - location.size(), L'x') + L"\\";
    ASSERT_EQ(10000u, location.size());
    TempDir folder(L"loc");
    InstalledProduct product(FixturePath(L"corvia39_noloc.msi"),
                             L"INSTALLDIR=\"" + folder.Path() + L"\" ARPINSTALLLOCATION=\"" + location + L"\"");
    ASSERT_EQ(location, product.InstallLocation()) << "the fixture product should report the long location";

    Medium medium;
    medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(Narrow(product.ProductCode())));
    medium.Write(L"Patches\\Corvia.msp", "patch");
    medium.AddStub(kMsiExec);
    EXPECT_EQ(0, medium.Run(L"/s").exitCode);

    // Not read at all, so the default folder takes its place, as for a product without one.
    wchar_t programFiles[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    const std::vector<std::string> after = AfterProductInformation(medium.LogLines());
    EXPECT_TRUE(ContainsInOrder(after, {"Error retrieving InstallLocation property: '" + std::to_string(ERROR_MORE_DATA) + "'",
                                        "m_szInstallLocation is empty. Getting CSIDL_PROGRAM_FILES...",
                                        Narrow(programFiles),
                                        "m_szInstallLocation: '" + Narrow(programFiles) + "\\Valdane\\Corvia3\\'"}));
    for (const std::string& line : after)
        EXPECT_EQ(std::string::npos, line.find("segment-10\\segment-10")) << line;
    EXPECT_EQ(1u, medium.StubCalls(kMsiExec).size());
}

// ---- The log -----------------------------------------------------------------------------

// The rule itself (drive C, appended, the held log untouched) is tested on the driver
// (LogTest.cpp); here Setup.exe as a whole follows it from its first line to its last.
TEST(FallbackLog, ALogHeldWithoutSharingSendsTheWholeRunToDriveC)
{
    const std::wstring fallback = L"C:\\PatchInstaller.log";
    DeleteTree(fallback);
    Medium medium; // no catalogue: the run ends with -1
    ASSERT_EQ(-1, medium.Run(L"/s").exitCode);
    const std::vector<std::string> unheld = medium.LogLines();

    ASSERT_TRUE(WriteBytes(medium.LogPath(), "held"));
    HANDLE held = CreateFileW(medium.LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const LaunchResult result = medium.Run(L"/s");
    CloseHandle(held);
    const std::vector<std::string> lines = ReadStampedLog(fallback);
    DeleteTree(fallback);

    EXPECT_EQ(-1, result.exitCode);
    EXPECT_EQ(unheld, lines);
}

namespace {

// A run of Setup.exe on another thread, so that a test can do something while it is held.
struct HeldRun {
    const Medium* medium;
    std::wstring args;
    LaunchResult result;

    static DWORD WINAPI Run(void* context)
    {
        HeldRun& run = *static_cast<HeldRun*>(context);
        run.result = run.medium->Run(run.args);
        return 0;
    }
};

} // namespace

TEST(FallbackLog, ASecondRunMeanwhileWritesTheFallbackAndEachLogHoldsItsOwnRunWhole)
{
    FileScope fallback(L"C:\\PatchInstaller.log");
    DeleteTree(fallback.Path());
    // Two products' full-installation media, neither product installed.
    const std::string firstCode = "{0C5E0A11-7E57-4000-8000-0000000000F4}";
    const std::string secondCode = "{0C5E0A11-7E57-4000-8000-0000000000F5}";
    RegistryValueScope firstEntry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(firstCode));
    RegistryValueScope secondEntry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(secondCode));
    Medium first;
    Medium second;
    first.Write(L"Files\\Markets\\Markets.xml", Catalogue(firstCode));
    second.Write(L"Files\\Markets\\Markets.xml", Catalogue(secondCode));
    first.AddStub(kStub);
    second.AddStub(kStub);
    // What each run logs when it runs alone.
    ASSERT_EQ(0, first.Run(L"/s").exitCode);
    ASSERT_EQ(0, second.Run(L"/s").exitCode);
    const std::vector<std::string> firstAlone = first.LogLines();
    const std::vector<std::string> secondAlone = second.LogLines();
    ASSERT_FALSE(IsFile(fallback.Path()));

    // The first run waits for its installer stub, which waits until the test ends it; meanwhile
    // the second runs from start to end, by the same account: in the same temporary folder.
    first.AddStub(kStub, 0, 120000);
    HeldRun held = {&first, L"/s", {}};
    HANDLE thread = CreateThread(nullptr, 0, &HeldRun::Run, &held, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    for (int i = 0; i < 400 && first.StubCalls(kStub).empty(); ++i)
        Sleep(50);
    const bool firstHeld = !first.StubCalls(kStub).empty();
    LaunchOptions sameAccount;
    sameAccount.env = {{L"TMP", first.TempPath()}, {L"TEMP", first.TempPath()}};
    const LaunchResult secondRun = second.Run(L"/s", sameAccount);
    const bool stubEnded = EndProgram(first.Dir() + kStub);
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);

    ASSERT_TRUE(firstHeld) << "the first run never started its stub";
    EXPECT_TRUE(stubEnded) << "the first run's stub ended before the second run did";
    EXPECT_EQ(0, held.result.exitCode);
    EXPECT_EQ(0, secondRun.exitCode);
    EXPECT_EQ(firstAlone, first.LogLines());
    EXPECT_EQ(secondAlone, ReadStampedLog(fallback.Path()));
}

// ---- Children that cannot be started --------------------------------------------------

TEST(StartFailure, EachChildThatCannotBeStartedEndsTheRunWithItsCode)
{
    const std::string net4Installer = "Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe";
    const struct {
        const char* name;
        bool installed;         // the fixture product is installed: a reinstallation (Wine's msiexec removes it)
        bool net4;              // the framework is installed
        const char* broken;     // written over the program as a file that is no program, or null
        const wchar_t* args;
        long exitCode;
        size_t boxes;
        std::string lastLine;   // the start of the log's last line with a time stamp: the run ends there
    } cases[] = {
        {"reinstallation without its stub", true, true, nullptr, L"/s", 0, 0, SystemMessage(ERROR_FILE_NOT_FOUND)},
        {"stub that is no program", false, true, "Files\\_isstub.exe", L"/s", 0, 0, SystemMessage(ERROR_BAD_EXE_FORMAT)},
        {"framework installer missing, interactive", false, false, nullptr, L"", -4, 1,
         ".NET4 Installation: Installer executable file not found (2)."},
        {"framework installer missing, silent", false, false, nullptr, L"/s", -4, 0,
         ".NET4 Installation: Installer executable file not found (2)."},
        {"framework installer that is no program", false, false, net4Installer.c_str(), L"/s", -4, 0,
         ".NET4 Installation: Unknown Error (" + std::to_string(ERROR_BAD_EXE_FORMAT) + ")"},
    };
    const std::string code = "{0C5E0A11-7E57-4000-8000-0000000000F3}"; // never installed
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code));
    RegistryValueScope fixtureEntry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(kCode));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<InstalledProduct> product;
        if (c.installed)
            product = std::make_unique<InstalledProduct>(FixturePath(L"corvia39.msi"));
        Net4RegistryScope net4;
        if (!c.net4) {
            ASSERT_TRUE(net4.Delete());
        }
        Medium medium;
        medium.Write(L"Files\\Markets\\Markets.xml", Catalogue(c.installed ? kCode : code));
        if (c.broken != nullptr)
            medium.Write(Widen(c.broken), "this is not a program");
        const LaunchResult result = medium.Run(c.args);
        EXPECT_EQ(c.exitCode, result.exitCode);
        EXPECT_EQ(c.boxes, result.boxes.size());
        const std::vector<std::string> lines = WithoutTrailingBreaks(medium.LogLines());
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(StartsWith(lines.back(), c.lastLine)) << lines.back();
    }
}
