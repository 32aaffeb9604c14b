// The one way an installed file is replaced: what a replaced file keeps, what a failed rename
// leaves, and that the folders it writes in stay put meanwhile.
#include "DriverTestSupport.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

using testsupport::Contains;
using testsupport::FilesEndingWith;
using testsupport::Narrow;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// The error FailingRename returns; each test sets it before replacing.
DWORD g_renameError = 0;
// Used as the final-rename seam, so a replacement fails at its last step with the chosen error and
// no real rename takes place.
DWORD FailingRename(FinalRename&)
{
    return g_renameError;
}

// Replaces destination with source (a file when it names one, else the bytes "new"), trusting
// the destination's own folder.
DWORD Replace(const std::wstring& destination, const wchar_t* source, const ReplacementSeams* seams = nullptr)
{
    // HoldOwnFolder uses the destination's own folder as the root, whereas Hold is given its
    // roots. The Bytes form passes exactly 3 bytes, with no terminator.
    FileReplacement file(seams);
    file.HoldOwnFolder(destination.c_str());
    return file.Replace(source != nullptr ? ReplacementSource::File(source)
                                          : ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3));
}

// The rights the access list of path grants to Everyone.
DWORD EveryonesRights(const std::wstring& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    // A failed read reports no rights, so a caller checking for write rights then sees none.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &security) != ERROR_SUCCESS)
        return 0;
    PSID everyone = nullptr;
    ConvertStringSidToSidW(L"S-1-1-0", &everyone);
    DWORD rights = 0;
    // Only allow entries for Everyone are OR-ed together, and deny entries and other trustees are
    // ignored. The result is what is granted, not what is effective.
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(&ace->SidStart, everyone))
            rights |= ace->Mask;
    }
    LocalFree(everyone);
    // dacl points into the descriptor, so freeing the descriptor releases it as well.
    LocalFree(security);
    return rights;
}

// Gives Everyone the right to write path (Wine: mode 0777).
bool LetEveryoneWrite(const std::wstring& path)
{
    PSECURITY_DESCRIPTOR security = nullptr;
    // The string is parsed into a self-relative descriptor whose DACL then replaces the file's
    // DACL.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;SY)(A;;FA;;;WD)", SDDL_REVISION_1,
                                                              &security, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // The DACL pointer refers into security, so security is freed only after SetNamedSecurityInfoW
    // has used it.
    const bool set = GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted) &&
                     SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                           nullptr) == ERROR_SUCCESS;
    LocalFree(security);
    return set;
}

} // namespace

TEST(Replacement, AFailedRenameLeavesTheInstalledFileAsItWasAndNoTemporary)
{
    // What Windows' ReplaceFileW reports after it has already moved the installed file away, and
    // a plain failure: the rename here is one step, so any failure leaves the old file.
    const ReplacementSeams seams = {nullptr, FailingRename};
    TempDir dir;
    const std::wstring installed = dir.Path() + L"installed.sdf";
    const std::wstring source = dir.Path() + L"medium.sdf";
    ASSERT_TRUE(WriteBytes(source, "new"));
    // Each error is tried with both source kinds, and each attempt starts from an installed file
    // holding old.
    for (DWORD error : {static_cast<DWORD>(ERROR_UNABLE_TO_MOVE_REPLACEMENT),
                        static_cast<DWORD>(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), static_cast<DWORD>(ERROR_DISK_FULL)}) {
        for (const wchar_t* from : {source.c_str(), static_cast<const wchar_t*>(nullptr)}) {
            SCOPED_TRACE(std::to_string(error) + (from != nullptr ? ", from a file" : ", from memory"));
            ASSERT_TRUE(WriteBytes(installed, "old"));
            g_renameError = error;
            EXPECT_EQ(error, Replace(installed, from, &seams));
            EXPECT_EQ("old", ReadBytes(installed));
            // No .new~ file remains in the folder after any of the failures.
            EXPECT_EQ(std::vector<std::string>(), FilesEndingWith(dir.Path(), L".new~"));
        }
    }
}

TEST(Replacement, TheProductConfigurationAndTheDatabaseSurviveAFailedRename)
{
    ComScope com;
    TempFolderScope temp;
    TempDir install;
    TempDir patches;
    const ReplacementSeams seams = {nullptr, FailingRename};
    SetupDriver driver;
    driver.OpenLog();
    driver.m_bSilent = true;
    // The seams are handed to the driver, so both its configuration save and its database copy go
    // through FailingRename.
    driver.m_replacementSeams = &seams;
    TextCopy(driver.m_szInstallLocation, install.Path().c_str());
    TextCopy(driver.m_szPatchDir, patches.Path().c_str());
    const std::wstring config = install.Path() + L"Valdane.Zeph.Config.dll.config";
    const std::wstring database = install.Path() + L"Db\\OstrivelConfiguration.sdf";
    TextCopy(driver.m_szOstrivelDbPath, database.c_str());
    TextCopy(driver.m_szNextPatchProductVersion, L"3.10");
    const std::string settings = "<configuration><appSettings><add key=\"ProductVersion\" value=\"3.9\"/>"
                                 "</appSettings></configuration>";
    ASSERT_TRUE(WriteBytes(patches.Path() + L"OstrivelConfiguration.sdf", "new database"));
    for (DWORD error : {static_cast<DWORD>(ERROR_UNABLE_TO_MOVE_REPLACEMENT),
                        static_cast<DWORD>(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)}) {
        SCOPED_TRACE(error);
        g_renameError = error;
        ASSERT_TRUE(WriteBytes(config, settings));
        ASSERT_TRUE(WriteBytes(database, "old database"));
        driver.UpdateProductVersionInConfig();
        driver.CopyConfigurationDatabase();
        // Both files keep their old bytes, and neither leaves a temporary in the install folder.
        EXPECT_EQ(settings, ReadBytes(config));
        EXPECT_EQ("old database", ReadBytes(database));
        EXPECT_EQ(std::vector<std::string>(), FilesEndingWith(install.Path(), L".new~"));
        // NewLogLines gives only this iteration's lines, so the counts below do not include
        // earlier errors.
        const std::vector<std::string> lines = temp.NewLogLines();
        EXPECT_TRUE(Contains(lines, "Error Saving '" + Narrow(config) + "'"));
        EXPECT_EQ(1u, testsupport::CountStartingWith(lines, testsupport::SystemMessage(error))) << "the database's";
    }
}

TEST(Replacement, AReplacedFileKeepsItsAccessListAndAttributesAndANewOneHasTheSources)
{
    TempDir dir;
    const std::wstring source = dir.Path() + L"medium.mkt";
    const std::wstring installed = dir.Path() + L"installed.mkt";
    ASSERT_TRUE(WriteBytes(source, "new"));
    ASSERT_TRUE(WriteBytes(installed, "old"));
    const DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA;
    // A freshly written file does not let Everyone write. Finding write rights after a replacement
    // therefore shows that the installed file's list was kept rather than the source's.
    ASSERT_EQ(0u, EveryonesRights(source) & kWrite) << "a new file of the test lets Everyone write already";
    ASSERT_TRUE(LetEveryoneWrite(installed));
    ASSERT_EQ(kWrite, EveryonesRights(installed) & kWrite);
    ASSERT_TRUE(SetFileAttributesW(installed.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // Captured after setting hidden and system, and compared after each replacement.
    const DWORD attributes = GetFileAttributesW(installed.c_str());

    for (const wchar_t* from : {source.c_str(), static_cast<const wchar_t*>(nullptr)}) {
        SCOPED_TRACE(from != nullptr ? "from a file" : "from memory");
        EXPECT_EQ(0u, Replace(installed, from));
        EXPECT_EQ("new", ReadBytes(installed));
        EXPECT_EQ(kWrite, EveryonesRights(installed) & kWrite) << "the access list set on the installed file";
        EXPECT_EQ(attributes, GetFileAttributesW(installed.c_str()));
    }

    // A file not installed before has what a plain copy of the source has.
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const std::wstring plain = dir.Path() + L"plain.mkt";
    const std::wstring added = dir.Path() + L"added.mkt";
    // CopyFileW with fail-if-exists makes the reference file. A file added by Replace must match
    // its attributes, its Everyone rights and its last write time.
    ASSERT_TRUE(CopyFileW(source.c_str(), plain.c_str(), TRUE));
    EXPECT_EQ(0u, Replace(added, source.c_str()));
    EXPECT_EQ(GetFileAttributesW(plain.c_str()), GetFileAttributesW(added.c_str()));
    EXPECT_EQ(EveryonesRights(plain), EveryonesRights(added));
    WIN32_FILE_ATTRIBUTE_DATA plainData = {};
    WIN32_FILE_ATTRIBUTE_DATA addedData = {};
    ASSERT_TRUE(GetFileAttributesExW(plain.c_str(), GetFileExInfoStandard, &plainData));
    ASSERT_TRUE(GetFileAttributesExW(added.c_str(), GetFileExInfoStandard, &addedData));
    EXPECT_EQ(0, CompareFileTime(&plainData.ftLastWriteTime, &addedData.ftLastWriteTime));
    for (const std::wstring& path : {source, installed, plain, added})
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

namespace {

// Tries, while the replacement holds its folders, to rename each of them away as another
// program would; then renames as the system does.
std::vector<std::wstring> g_chain;
// Holds one entry per folder for each replacement, 0 when the rename succeeded.
std::vector<DWORD> g_renameErrors;
DWORD RenameWhileHeld(FinalRename& rename)
{
    for (const std::wstring& folder : g_chain) {
        const std::wstring away = folder + L".away";
        // A successful rename is undone at once, so the chain is back in place before the real
        // rename.
        g_renameErrors.push_back(MoveFileExW(folder.c_str(), away.c_str(), 0) ? 0u : GetLastError());
        if (g_renameErrors.back() == 0)
            MoveFileExW(away.c_str(), folder.c_str(), 0);
    }
    // The normal final rename then runs, so the replacement itself still succeeds.
    return RenameIntoPlace(rename);
}

} // namespace

TEST(Replacement, TheFoldersOfTheChainCannotBeRenamedWhileTheReplacementHoldsThem)
{
    TempDir root;
    // Two folders, outer one first, with the file in the inner one.
    g_chain = {root.Path() + L"Markets", root.Path() + L"Markets\\DK"};
    const std::wstring installed = g_chain.back() + L"\\a.mkt";
    ASSERT_TRUE(WriteBytes(installed, "old"));
    g_renameErrors.clear();
    const ReplacementSeams seams = {nullptr, RenameWhileHeld};
    FileReplacement file(&seams);
    const wchar_t* const roots[] = {root.Path().c_str()};
    // Hold keeps both folders open during Replace, so each rename attempt must fail with a sharing
    // violation or access denied.
    file.Hold(installed.c_str(), roots);
    EXPECT_EQ(0u, file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3)));
    EXPECT_EQ("new", ReadBytes(installed));
    ASSERT_EQ(2u, g_renameErrors.size());
    for (DWORD error : g_renameErrors)
        EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << error;

    // The next file of the same folder keeps the chain, still held while it is replaced.
    const std::wstring second = g_chain.back() + L"\\b.mkt";
    g_renameErrors.clear();
    file.Hold(second.c_str(), roots);
    EXPECT_EQ(0u, file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("two"), 3)));
    EXPECT_EQ("two", ReadBytes(second));
    ASSERT_EQ(2u, g_renameErrors.size());
    for (DWORD error : g_renameErrors)
        EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << error;

    // A file elsewhere lets them go, and so does no file: then they can be renamed.
    const std::wstring elsewhere = root.Path() + L"c.mkt";
    // Holding a file directly in the root releases the chain, so the inner folder can be renamed
    // and put back.
    file.Hold(elsewhere.c_str(), roots);
    EXPECT_EQ(0u, file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3)));
    const std::wstring moved = g_chain.back() + L".away";
    EXPECT_TRUE(MoveFileExW(g_chain.back().c_str(), moved.c_str(), 0)) << GetLastError();
    EXPECT_TRUE(MoveFileExW(moved.c_str(), g_chain.back().c_str(), 0));
    // An empty destination releases everything, so even the outer folder can be moved.
    file.Hold(L"", roots);
    const std::wstring away = g_chain[0] + L".away";
    EXPECT_TRUE(MoveFileExW(g_chain[0].c_str(), away.c_str(), 0)) << GetLastError();
    EXPECT_TRUE(MoveFileExW(away.c_str(), g_chain[0].c_str(), 0));
}

TEST(Replacement, AMissingFolderIsAMissingPathAndOnlyTheDestinationsOwnIsCreated)
{
    TempDir root;
    const wchar_t* const roots[] = {root.Path().c_str()};
    FileReplacement file;
    const std::wstring one = root.Path() + L"New\\a.mkt";
    // The New folder does not exist yet, so replacing from bytes fails with path-not-found.
    file.Hold(one.c_str(), roots);
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
              file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3)));
    // The source is looked at first, as a copy does.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
              file.Replace(ReplacementSource::File((root.Path() + L"none").c_str())));
    // CreateFolder makes the held destination's folder; the destination is then held again and
    // replaced.
    EXPECT_EQ(0u, file.CreateFolder());
    file.Hold(one.c_str(), roots);
    EXPECT_EQ(0u, file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3)));
    EXPECT_EQ("new", ReadBytes(one));

    const std::wstring two = root.Path() + L"Two\\Levels\\a.mkt";
    file.Hold(two.c_str(), roots);
    // Only the destination's own folder is created: with both Two and Levels missing, the call
    // fails and creates nothing, not even Two.
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), file.CreateFolder());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((root.Path() + L"Two").c_str()));

    // No destination, or one that does not fit once made a full path, is not held.
    file.Hold(L"", roots);
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
              file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3)));
    // 1020 characters plus .mkt, appended to the root, cannot fit as a full path, so Replace
    // reports the name as too long.
    const std::wstring longName = std::wstring(1020, L'n') + L".mkt";
    file.Hold(longName.c_str(), roots);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
              file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3)));
}
