/*
 * Checks how the setup driver finds its folders from the program's own path, and the path helpers
 * it uses. InitPathsFrom runs on media built from lists of entries and must derive the source
 * folder, patch folder, catalogue, whether a patch was found, and the lines it logs. A program
 * folder near the length limit must leave paths empty rather than cut them. AppendBackslash and
 * JoinPath either write a whole path or leave the buffer as it was. ResolveLandingPlace folds "."
 * and ".." to tell where a file lands and whether that lies outside its root.
 */
#include "DriverTestSupport.h"

#include "Paths.h"

#include <gtest/gtest.h>

using testsupport::Narrow;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// A medium folder laid out from a list of entries: a name ending in '\' is a folder.
struct MediumCase {
    // Also names the generated test, so it must be unique and usable in a test name.
    const char* name;
    // Created in the order listed, so a folder must come before the entries inside it.
    std::vector<std::wstring> entries;
    // True when the source folder is expected to be the Files subfolder rather than the program
    // folder.
    bool srcIsFiles;
    // True when Patches is expected to count as a patch folder, which also moves the catalogue
    // under it.
    bool patchFolder;
    std::vector<std::wstring> patchCandidates; // empty: no patch is found
};

// Makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const MediumCase& c, std::ostream* os)
{
    *os << c.name;
}

class MediumLayout : public testing::TestWithParam<MediumCase> {};

TEST_P(MediumLayout, FoldersCatalogueAndPatchAreDerivedFromTheProgramFolder)
{
    const MediumCase& c = GetParam();
    TempFolderScope temp;
    TempDir medium(L"Corvia Medium ");
    for (const std::wstring& entry : c.entries) {
        const std::wstring path = medium.Path() + entry;
        // A trailing backslash makes a folder, and any other entry becomes a one-byte file. So
        // "Files" written without one is a plain file, not the Files folder.
        const bool made = entry.back() == L'\\' ? CreateDirectoryW(path.c_str(), nullptr) != FALSE
                                                 : WriteBytes(path, "x");
        ASSERT_TRUE(made) << Narrow(path);
    }
    const std::wstring dir = medium.Path();
    // The program folder ends in a backslash and srcDir under Files does not, so the catalogue
    // adds one only for Files. With dir "C:\T\", srcDir is "C:\T\Files" and the catalogue is
    // "C:\T\Files\Markets\Markets.xml".
    const std::wstring srcDir = c.srcIsFiles ? dir + L"Files" : dir;
    const std::wstring catalogue =
        (c.patchFolder ? dir + L"Patches\\" : (c.srcIsFiles ? srcDir + L"\\" : srcDir)) +
        L"Markets\\Markets.xml";

    SetupDriver driver;
    driver.OpenLog();
    // No Setup.exe is written; the folders are derived from the name given.
    driver.InitPathsFrom((dir + L"Setup.exe").c_str());

    EXPECT_EQ(dir, driver.m_szModuleDir);
    EXPECT_EQ(srcDir, driver.m_szSrcDir);
    // The patch folder's name is set whether or not such a folder exists.
    EXPECT_EQ(dir + L"Patches", driver.m_szPatchDir);
    EXPECT_EQ(catalogue, driver.m_szMarketsXml);
    EXPECT_EQ(c.patchFolder, driver.m_bPatchFolder);
    EXPECT_EQ(!c.patchCandidates.empty(), driver.m_bPatchFound);
    if (c.patchCandidates.empty()) {
        EXPECT_STREQ(L"", driver.m_szPatchFile);
    } else {
        bool isCandidate = false;
        for (const std::wstring& candidate : c.patchCandidates)
            isCandidate = isCandidate || dir + L"Patches\\" + candidate == driver.m_szPatchFile;
        EXPECT_TRUE(isCandidate) << Narrow(driver.m_szPatchFile);
    }
    EXPECT_NE(L'\0', driver.m_szCommonAppData[0]);

    // InitPathsFrom logs these five lines, in this order and nothing else.
    const std::vector<std::string> expected = {
        "m_szSrcDir: " + Narrow(srcDir),
        "m_szPatchDir: " + Narrow(dir) + "Patches",
        c.patchFolder ? "Information : Patch Folder Exists" : "Information : No patch Exists",
        "Xml Used as " + Narrow(catalogue),
        Narrow(driver.m_szCommonAppData),
    };
    EXPECT_EQ(expected, temp.LogLines());
}

// The name generator turns each case's name into its test's name.
INSTANTIATE_TEST_SUITE_P(
    Media, MediumLayout,
    testing::Values(
        MediumCase{"Bare", {}, false, false, {}},
        MediumCase{"FilesFolder", {L"Files\\"}, true, false, {}},
        MediumCase{"FilesAndPatchesAreFiles", {L"Files", L"Patches"}, false, false, {}},
        MediumCase{"PatchWithFiles", {L"Files\\", L"Patches\\", L"Patches\\update.msp"}, true, true,
                   {L"update.msp"}},
        MediumCase{"PatchesWithoutPatch", {L"Patches\\", L"Patches\\notes.txt"}, false, true, {}},
        MediumCase{"TwoPatches", {L"Patches\\", L"Patches\\a.msp", L"Patches\\b.MSP"}, false, true,
                   {L"a.msp", L"b.MSP"}},
        MediumCase{"FolderNamedLikeAPatch", {L"Patches\\", L"Patches\\old.msp\\", L"Patches\\new.msp"},
                   false, true, {L"new.msp"}}),
    [](const testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.name); });

TEST(Paths, AProgramFolderNearTheLimitLeavesPathsEmptyRatherThanCut)
{
    TempFolderScope temp;
    // 1019 characters: the program's name still fits behind it, "Files" no longer does.
    const std::wstring folder = L"C:\\" + std::wstring(1015, L'a') + L"\\";
    // 3 characters for "C:\", 1015 letters and one backslash make 1019. With "S" and the
    // terminator the program path needs 1021 characters, while "Files" behind the folder would
    // need 1025.
    SetupDriver driver;
    driver.OpenLog();
    driver.InitPathsFrom((folder + L"S").c_str());

    EXPECT_EQ(folder, driver.m_szModuleDir);
    EXPECT_EQ(folder, driver.m_szSrcDir);          // "Files" does not fit
    EXPECT_STREQ(L"", driver.m_szPatchDir);        // nor does "Patches"
    EXPECT_STREQ(L"", driver.m_szMarketsXml);      // so no catalogue can be loaded
    EXPECT_FALSE(driver.m_bPatchFolder);
}

TEST(Paths, AppendBackslash)
{
    struct Case {
        std::wstring before, after;
        bool result;
    };
    // full has kTextSize - 1 characters, so with its terminator it fills a kTextSize buffer and
    // leaves no room for a backslash.
    const std::wstring full(kTextSize - 1, L'a');
    // Empty text becomes a lone backslash. A path already ending in one is left unchanged and
    // still counts as success. A full buffer is refused and left as it was.
    const Case cases[] = {
        {L"", L"\\", true},
        {L"C:\\Medium", L"C:\\Medium\\", true},
        {L"C:\\Medium\\", L"C:\\Medium\\", true},
        {full, full, false},
    };
    for (const Case& c : cases) {
        // Eight '#' guard characters past kTextSize reveal any write beyond the size
        // AppendBackslash is given.
        wchar_t path[kTextSize + 8];
        wmemset(path, L'#', kTextSize + 8);
        // wcscpy leaves the '#' after the terminator in place, so the guard stays intact unless
        // the call writes past the limit.
        wcscpy(path, c.before.c_str());
        EXPECT_EQ(c.result, AppendBackslash(path, kTextSize)) << Narrow(c.before);
        EXPECT_EQ(c.after, path);
        EXPECT_EQ(std::wstring(8, L'#'), std::wstring(path + kTextSize, 8)) << "written past the end";
    }
}

TEST(Paths, ALandingPlaceIsWhereTheSystemPutsTheFileAndWhetherThatLeavesItsFolder)
{
    const std::wstring install = L"C:\\Program Files\\Valdane\\Corvia3\\";
    const std::wstring data = L"C:\\ProgramData"; // as the system names it: no trailing backslash
    // ".." never climbs above the drive, and "/" and "." are folded like "\". Leaving the root and
    // coming back in does not count as leaving. "CORVIA3" counts as inside, so the folder
    // comparison ignores case, while the landing keeps the spelling given. A sibling whose name
    // only begins like the root's last folder is outside, so the check compares whole folders, not
    // text prefixes.
    const struct {
        std::wstring root, dest, landing;
        bool leaves;
    } cases[] = {
        {install, L"Markets\\DK\\Hearing.mkt", install + L"Markets\\DK\\Hearing.mkt", false},
        {install, L"..\\..\\Windows\\common.txt", L"C:\\Program Files\\Windows\\common.txt", true},
        {install, L"..\\..\\..\\..\\..\\Windows\\common.txt", L"C:\\Windows\\common.txt", true}, // never above the drive
        {install, L"./Data/../../x.txt", L"C:\\Program Files\\Valdane\\x.txt", true},
        {install, L"Data\\..\\Audiograms.dat", install + L"Audiograms.dat", false},
        {install, L"..\\Corvia3\\Audiograms.dat", install + L"Audiograms.dat", false}, // out and back in
        {install, L"..\\CORVIA3\\a.dat", L"C:\\Program Files\\Valdane\\CORVIA3\\a.dat", false},
        {install, L"..\\Corvia3 Old\\a.dat", L"C:\\Program Files\\Valdane\\Corvia3 Old\\a.dat", true},
        {data, L"..\\ProgramData2\\a.dat", L"C:\\ProgramData2\\a.dat", true},
        {data, L"Valdane/./../../Windows/common.txt", L"C:\\Windows\\common.txt", true},
        {data, L"Valdane\\Corvia3\\Audiograms.dat", data + L"\\Valdane\\Corvia3\\Audiograms.dat", false},
        {data, L"Valdane\\..", data, false}, // the folder itself: nothing lands outside it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.root + L" + " + c.dest));
        wchar_t destination[kTextSize] = {};
        wchar_t landing[kTextSize] = {};
        // Starts opposite to the expected value, so the check passes only if ResolveLandingPlace
        // writes it.
        bool leaves = !c.leaves;
        // The destination is first joined from root and dest, so both roots, with and without a
        // trailing backslash, are tried.
        ASSERT_TRUE(JoinPath(destination, c.root.c_str(), c.dest.c_str()));
        EXPECT_TRUE(ResolveLandingPlace(c.root.c_str(), destination, landing, leaves));
        EXPECT_EQ(c.landing, landing);
        EXPECT_EQ(c.leaves, leaves);
    }

    // No folder (a product whose place is unknown): no landing place to name.
    wchar_t landing[kTextSize] = L"left over";
    bool leaves = true;
    // An empty root yields false, clears the landing and sets leaves to false, whatever they held
    // before.
    EXPECT_FALSE(ResolveLandingPlace(L"", L"\\a.dat", landing, leaves));
    EXPECT_STREQ(L"", landing);
    EXPECT_FALSE(leaves);
}

TEST(Paths, JoinPathNeverCutsAPath)
{
    // The 16-character buffer holds 15 characters and the terminator. "C:\a\b.txt" is 10
    // characters, while "C:\folder\longname.txt" is 22 and is refused. An empty folder still gives
    // a leading backslash. Joining into the folder's own buffer works when "C:\abc\defghijk" is
    // exactly 15 characters; one letter more is refused, and the folder is left as it was.
    wchar_t path[16];
    EXPECT_TRUE(JoinPath(path, L"C:\\a", L"b.txt"));
    EXPECT_STREQ(L"C:\\a\\b.txt", path);
    EXPECT_TRUE(JoinPath(path, L"C:\\a\\", L"b.txt"));
    EXPECT_STREQ(L"C:\\a\\b.txt", path);
    // Refused whole: the path is left as it was.
    EXPECT_FALSE(JoinPath(path, L"C:\\folder", L"longname.txt"));
    EXPECT_STREQ(L"C:\\a\\b.txt", path);
    EXPECT_TRUE(JoinPath(path, L"", L"x"));
    EXPECT_STREQ(L"\\x", path);

    // Into the folder's own buffer: exactly full, and one more.
    wchar_t folder[16] = L"C:\\abc";
    EXPECT_TRUE(JoinPath(folder, folder, L"defghijk"));
    EXPECT_STREQ(L"C:\\abc\\defghijk", folder);
    wchar_t other[16] = L"C:\\abc";
    EXPECT_FALSE(JoinPath(other, other, L"defghijkl"));
    EXPECT_STREQ(L"C:\\abc", other);
}

} // namespace
