// Links that another user plants where the elevated run writes: the log, a replacement's
// temporary, the attributes it clears and the folders it writes into. Wine reports hard links
// faithfully, and shows a Unix symbolic link to a folder as a folder that is a reparse point;
// who owns a link it cannot show (it has one user), so the owner is a seam's.
#include "DriverTestSupport.h"
#include "Files.h"
#include "Handles.h"
#include "PlantedLink.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <memory>

using testsupport::ChangedPaths;
using testsupport::CreateFolders;
using testsupport::FolderLink;
using testsupport::Narrow;
using testsupport::PlantedLink;
using testsupport::SetFolderWriters;
using testsupport::SnapshotFiles;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Builds the handle information that IsPlainSingleFile inspects, with only the attributes and the
// link count filled and the rest zeroed, so each row varies just those two.
BY_HANDLE_FILE_INFORMATION Info(DWORD attributes, DWORD links)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    info.dwFileAttributes = attributes;
    info.nNumberOfLinks = links;
    return info;
}

// Replaces destination with the file source, trusting destination's own folder.
DWORD Replace(const std::wstring& source, const std::wstring& destination)
{
    FileReplacement file;
    file.HoldOwnFolder(destination.c_str());
    // The result is the replacement's own error: ERROR_SUCCESS when the file was deployed,
    // otherwise the system's reason, as the temporary cases below expect.
    return file.Replace(ReplacementSource::File(source.c_str()));
}

} // namespace

TEST(PlantedLink, OnlyAPlainFileOfItsOwnOnDiskIsWritten)
{
    // A file passes when it is on disk, has no reparse point and has at most one link; a count of
    // zero passes too, since some file systems report none. Read-only alone does not refuse it,
    // but a second link, a reparse point, a pipe or a character device does.
    const struct {
        const char* name;
        BY_HANDLE_FILE_INFORMATION info;
        DWORD type;
        bool plain;
    } cases[] = {
        {"plain", Info(FILE_ATTRIBUTE_ARCHIVE, 1), FILE_TYPE_DISK, true},
        {"read-only", Info(FILE_ATTRIBUTE_READONLY, 1), FILE_TYPE_DISK, true},
        {"no link count on its file system", Info(FILE_ATTRIBUTE_NORMAL, 0), FILE_TYPE_DISK, true},
        {"a hard link", Info(FILE_ATTRIBUTE_ARCHIVE, 2), FILE_TYPE_DISK, false},
        {"a symbolic link or junction", Info(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 1),
         FILE_TYPE_DISK, false},
        {"a pipe", Info(FILE_ATTRIBUTE_NORMAL, 1), FILE_TYPE_PIPE, false},
        {"a device", Info(FILE_ATTRIBUTE_NORMAL, 1), FILE_TYPE_CHAR, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.plain, IsPlainSingleFile(c.info, c.type)) << c.name;
}

TEST(PlantedLink, AWriteOpenRefusesAHardLinkBeforeWritingAndTakesAPlainFile)
{
    TempDir dir;
    // Each mode gets its own link name, and the bystander check shows that the refusal came before
    // any byte reached the linked file.
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        const std::wstring link = dir.Path() + (append ? L"append.log" : L"replace.log");
        // Plants a hard link at the log's name to a file of its own, whose content ExpectUntouched
        // checks afterwards.
        PlantedLink bystander(link);
        EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPlainFileForWriting(link.c_str(), append));
        bystander.ExpectUntouched();
    }

    const std::wstring plain = dir.Path() + L"plain.log";
    ASSERT_TRUE(WriteBytes(plain, "earlier"));
    // Append runs first and turns "earlier" into "earlier+", then the replacing open truncates and
    // writes "+" alone, so the final content proves that both modes opened the file.
    for (bool append : {true, false}) {
        ScopedHandle file(OpenPlainFileForWriting(plain.c_str(), append));
        ASSERT_TRUE(file.Valid());
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), "+", 1, &written, nullptr));
    }
    EXPECT_EQ("+", ReadBytes(plain)) << "appended to, then replaced";

    // A replacing open refuses a hidden file, as creating it anew would.
    ASSERT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPlainFileForWriting(plain.c_str(), false));
    EXPECT_EQ("+", ReadBytes(plain));
    // Clears the hidden attribute again before the test ends and its folder goes away.
    SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(PlantedLink, ALogPlantedInTheTemporaryFolderSendsTheRunToTheFallback)
{
    const wchar_t fallback[] = L"C:\\PatchInstaller.log";
    // The fallback sits at the root of drive C; deleting it before the run means only this run's
    // lines are read below.
    DeleteFileW(fallback);
    TempFolderScope temp;
    // The link is planted at the very path the scope gives for the log, so the driver's first
    // choice for its log is a link.
    PlantedLink bystander(temp.LogPath());
    {
        SetupDriver driver;
        driver.OpenLog();
        driver.WriteLog(L"to the fallback");
    }
    // The braces end the driver before anything is checked, so the log is no longer in use when it
    // is read.
    bystander.ExpectUntouched();
    const std::vector<std::string> lines = testsupport::ReadLogLines(fallback);
    DeleteFileW(fallback);
    // Exactly one line, once its timestamp is stripped, shows that the message went to the
    // fallback and nowhere else.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("to the fallback", testsupport::StripTimestamp(lines[0]));
}

TEST(PlantedLink, AttributesOfALinkedFileAreLeftAlone)
{
    TempDir dir;
    const std::wstring link = dir.Path() + L"installed.mkt";
    // Planted with read-only and hidden set, so any clearing done through the link would show on
    // the bystander.
    PlantedLink bystander(link, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ClearFileAttributes(link.c_str());
    bystander.ExpectUntouched();

    // The control case: a file of its own with the same attributes loses every bit of
    // kBlockingAttributes, so the link case cannot pass merely because clearing never works.
    const std::wstring own = dir.Path() + L"own.mkt";
    ASSERT_TRUE(WriteBytes(own, "own"));
    ASSERT_TRUE(SetFileAttributesW(own.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ClearFileAttributes(own.c_str());
    EXPECT_EQ(0u, GetFileAttributesW(own.c_str()) & kBlockingAttributes);
}

TEST(PlantedLink, AReplacementsTemporaryIsNeverWrittenThrough)
{
    TempDir dir;
    const std::wstring source = dir.Path() + L"medium.mkt";
    const std::wstring installed = dir.Path() + L"installed.mkt";
    ASSERT_TRUE(WriteBytes(source, "new"));

    // A leftover link is only a name: removed, and the file is deployed.
    ASSERT_TRUE(WriteBytes(installed, "old"));
    {
        // The temporary's name is the destination plus ".new~". A plain link there is removed as a
        // name, so the bystander keeps its content while the install receives "new".
        PlantedLink bystander(installed + L".new~");
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Replace(source, installed));
        bystander.ExpectUntouched();
    }
    EXPECT_EQ("new", ReadBytes(installed));

    // One that stays in place (here: read-only, so its name cannot simply go) fails the copy
    // with the system's reason, as one planted between the removal and the copy would.
    ASSERT_TRUE(WriteBytes(installed, "old"));
    {
        // Read-only keeps the link's name from being removed, so the copy onto it fails with
        // ERROR_FILE_EXISTS and the installed file stays "old".
        PlantedLink bystander(installed + L".new~", FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), Replace(source, installed));
        bystander.ExpectUntouched();
    }
    EXPECT_EQ("old", ReadBytes(installed));
}


// ---- Folders that are links --------------------------------------------------------------

namespace {

// SIDs the rule names, and two it does not trust.
struct Sid {
    // Parses the SDDL text and copies the result into a fixed buffer, so the LocalAlloc'd SID from
    // ConvertStringSidToSidW can be freed at once. A text that does not parse fails the test and
    // leaves nothing copied.
    explicit Sid(const wchar_t* text)
    {
        PSID sid = nullptr;
        EXPECT_TRUE(ConvertStringSidToSidW(text, &sid)) << Narrow(text);
        if (sid != nullptr) {
            CopySid(sizeof bytes, bytes, sid);
            LocalFree(sid);
        }
    }
    // The pointer is into this object and is valid only while the Sid lives.
    PSID Get() { return bytes; }
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
};

const wchar_t kAdministrators[] = L"S-1-5-32-544";
const wchar_t kLocalSystem[] = L"S-1-5-18";
const wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const wchar_t kUsers[] = L"S-1-5-32-545";
const wchar_t kAuthenticatedUsers[] = L"S-1-5-11";
const wchar_t kEveryone[] = L"S-1-1-0";
const wchar_t kRunUser[] = L"S-1-5-21-7-7-7-1000";    // stands for the run's own account here
// Shares kRunUser's prefix but not its last part, so it is a different account.
const wchar_t kOtherUser[] = L"S-1-5-21-7-7-7-1001";

// An access list of one entry (or none, with no trustee).
struct AclOfOne {
    // Builds the list in its own buffer. With a null trustee it stays empty, a list that grants no
    // one anything, which is not the null list tested at the end.
    AclOfOne(const wchar_t* trustee, DWORD mask, BYTE flags = 0, bool deny = false)
    {
        EXPECT_TRUE(InitializeAcl(reinterpret_cast<ACL*>(bytes), sizeof bytes, ACL_REVISION_DS));
        if (trustee == nullptr)
            return;
        Sid sid(trustee);
        ACL* acl = reinterpret_cast<ACL*>(bytes);
        // flags become the entry's inheritance flags, which lets a row mark its entry
        // inherit-only.
        EXPECT_TRUE(deny ? AddAccessDeniedAceEx(acl, ACL_REVISION_DS, flags, mask, sid.Get())
                         : AddAccessAllowedAceEx(acl, ACL_REVISION_DS, flags, mask, sid.Get()));
    }
    const ACL* Get() const { return reinterpret_cast<const ACL*>(bytes); }
    // Aligned for the DWORD fields of the ACL header and its entry; 256 bytes hold the header and
    // one entry even with the largest SID.
    alignas(DWORD) BYTE bytes[256] = {};
};

} // namespace

TEST(LinkRule, ALinkIsAStandardUsersWhenItsFolderLetsOneChangeEntriesOrOneOwnsIt)
{
    const DWORD readAndList = FILE_GENERIC_READ | FILE_TRAVERSE; // 0x1200a9, Wine's 0755
    // By these rows a link counts as a standard user's when a trustee other than Administrators,
    // the system, TrustedInstaller or the run's account is allowed to add, delete or rewrite
    // entries, the folder or its access list, or when such an account owns it. Denials and
    // inherit-only entries grant nothing.
    const struct {
        const char* name;
        AclOfOne folder;
        const wchar_t* owner;
        bool standardUsers;
    } cases[] = {
        {"no entry at all", AclOfOne(nullptr, 0), kAdministrators, false},
        {"Everyone adds files (Wine's 0777)", AclOfOne(kEveryone, 0x1301ff), kAdministrators, true},
        {"Everyone reads (Wine's 0755)", AclOfOne(kEveryone, readAndList), kAdministrators, false},
        {"Users add files", AclOfOne(kUsers, FILE_ADD_FILE), kAdministrators, true},
        {"Users add folders", AclOfOne(kUsers, FILE_ADD_SUBDIRECTORY), kAdministrators, true},
        {"Authenticated Users remove entries", AclOfOne(kAuthenticatedUsers, FILE_DELETE_CHILD), kAdministrators,
         true},
        {"a user may delete the folder", AclOfOne(kOtherUser, DELETE), kAdministrators, true},
        {"a user may change its access list", AclOfOne(kOtherUser, WRITE_DAC), kAdministrators, true},
        {"a user may take it over", AclOfOne(kOtherUser, WRITE_OWNER), kAdministrators, true},
        {"a user may write", AclOfOne(kOtherUser, GENERIC_WRITE), kAdministrators, true},
        {"a user may do anything", AclOfOne(kOtherUser, GENERIC_ALL), kAdministrators, true},
        {"a user may only change attributes", AclOfOne(kOtherUser, FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA),
         kAdministrators, false},
        {"only for children (inherit-only)",
         AclOfOne(kUsers, FILE_ADD_FILE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE),
         kAdministrators, false},
        {"for the folder and its children", AclOfOne(kUsers, FILE_ADD_FILE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
         kAdministrators, true},
        {"a denial", AclOfOne(kEveryone, FILE_ADD_FILE, 0, true), kAdministrators, false},
        {"Administrators change it", AclOfOne(kAdministrators, FILE_ALL_ACCESS), kAdministrators, false},
        {"the system changes it", AclOfOne(kLocalSystem, FILE_ALL_ACCESS), kAdministrators, false},
        {"TrustedInstaller changes it", AclOfOne(kTrustedInstaller, FILE_ALL_ACCESS), kAdministrators, false},
        {"the run's own account changes it", AclOfOne(kRunUser, FILE_ALL_ACCESS), kAdministrators, false},
        {"owned by the system", AclOfOne(nullptr, 0), kLocalSystem, false},
        {"owned by TrustedInstaller", AclOfOne(nullptr, 0), kTrustedInstaller, false},
        {"owned by the run's own account", AclOfOne(nullptr, 0), kRunUser, false},
        {"owned by Users", AclOfOne(nullptr, 0), kUsers, true},
        {"owned by another user", AclOfOne(nullptr, 0), kOtherUser, true},
    };
    // The run's account is passed separately, so rows that name kRunUser as trustee or owner count
    // it among the trusted.
    Sid runUser(kRunUser);
    for (const auto& c : cases) {
        // Each row gets a fresh owner SID; c.folder lives in the table for the whole loop.
        Sid owner(c.owner);
        EXPECT_EQ(c.standardUsers, IsStandardUsersLink(c.folder.Get(), owner.Get(), runUser.Get())) << c.name;
    }
    // A null access list lets everyone; a link whose owner is unknown is anyone's.
    Sid administrators(kAdministrators);
    EXPECT_TRUE(IsStandardUsersLink(nullptr, administrators.Get(), runUser.Get()));
    EXPECT_TRUE(IsStandardUsersLink(AclOfOne(nullptr, 0).Get(), nullptr, runUser.Get()));
}

namespace {

// Under a folder of the test: Open, which everyone may change (mode 0777), and Closed, which
// only its owner and the system may (0755), each holding Link, a folder link to Elsewhere.
class FolderLinks : public testing::Test {
protected:
    // Open lets everyone write and Closed does not. Both links point at the same Elsewhere folder,
    // which also holds Sub so that a path can reach below a link.
    FolderLinks()
    {
        EXPECT_TRUE(CreateFolders(Root(L"Open")) && CreateFolders(Root(L"Closed")) &&
                    CreateFolders(m_elsewhere.Path() + L"Sub"));
        EXPECT_TRUE(SetFolderWriters(Root(L"Open"), true));
        EXPECT_TRUE(SetFolderWriters(Root(L"Closed"), false));
        // The links are made only after the folders and their access exist.
        m_open.reset(new FolderLink(Root(L"Open\\Link"), m_elsewhere.Path()));
        m_closed.reset(new FolderLink(Root(L"Closed\\Link"), m_elsewhere.Path()));
    }
    // rel is appended as it stands, so the root path must end in a separator; Root(L"") is the
    // root itself.
    std::wstring Root(const std::wstring& rel) const { return m_root.Path() + rel; }

    // Holds destination below roots and writes "new" there; the folder refused, if any.
    std::wstring Write(const std::wstring& destination, const std::vector<std::wstring>& roots,
                       const ReplacementSeams* seams = nullptr)
    {
        // texts borrows c_str() from roots, which stays alive for the whole call.
        std::vector<const wchar_t*> texts;
        for (const std::wstring& root : roots)
            texts.push_back(root.c_str());
        FileReplacement file(seams);
        file.Hold(destination.c_str(), texts.data(), texts.size());
        // The source is the three bytes of "new", with no terminator.
        const DWORD error = file.Replace(ReplacementSource::Bytes(reinterpret_cast<const BYTE*>("new"), 3));
        // A refused hold must make Replace return ERROR_ACCESS_DENIED and an allowed one 0, so
        // every case checks the error as well as the folder.
        EXPECT_EQ(file.Refused() ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : 0u, error) << Narrow(destination);
        // Empty when nothing was refused.
        return file.RefusedFolder();
    }

    TempDir m_root{L"links"};
    TempDir m_elsewhere{L"else"};
    // Declared after the folders: removed before them.
    std::unique_ptr<FolderLink> m_open;
    std::unique_ptr<FolderLink> m_closed;
};

// The owner a test gives every link.
BYTE g_owner[SECURITY_MAX_SID_SIZE];
// Ignores the handle and reports g_owner as the link's owner; the test sets g_owner before each
// write.
bool OwnerForTest(HANDLE, BYTE (&owner)[SECURITY_MAX_SID_SIZE])
{
    return CopySid(sizeof owner, owner, g_owner) != FALSE;
}

} // namespace

TEST_F(FolderLinks, ALinkIsFollowedOnlyWhereNoStandardUserCouldHaveMadeIt)
{
    const std::wstring none;
    // Roots are expected to be compared only after slashes are turned round and . and .. resolved,
    // and without regard to case. A root covers a path only at a whole name, so "Open\Li" does not
    // cover "Open\Link". With no root at all, the judging starts at the volume's root, and a link
    // that is itself a root is trusted.
    const struct {
        const char* name;
        std::wstring destination;
        std::vector<std::wstring> roots;
        std::wstring refused; // the folder, or empty when the file lands in Elsewhere
    } cases[] = {
        {"in a folder everyone may change", Root(L"Open\\Link\\a.dat"), {Root(L"")}, Root(L"Open\\Link")},
        {"in a folder only administrators may change", Root(L"Closed\\Link\\a.dat"), {Root(L"")}, none},
        {"written with slashes", Root(L"Open/Link/a.dat"), {Root(L"")}, Root(L"Open\\Link")},
        {"reached through ..", Root(L"Closed\\..\\Open\\.\\Link\\a.dat"), {Root(L"")}, Root(L"Open\\Link")},
        {"below an administrator's link", Root(L"Closed\\Link\\Sub\\a.dat"), {Root(L"")}, none},
        {"outside every root: judged from the volume's root", Root(L"Open\\Link\\a.dat"), {}, Root(L"Open\\Link")},
        {"the root itself: trusted as it is", Root(L"Open\\Link\\a.dat"), {Root(L"Open\\Link\\")}, none},
        {"the deepest root counts", Root(L"Open\\Link\\a.dat"), {Root(L""), Root(L"open\\link")}, none},
        {"a root named in other letters", Root(L"Closed\\Link\\a.dat"), {Root(L"CLOSED\\LINK")}, none},
        {"a root that is only a prefix of a name", Root(L"Open\\Link\\a.dat"), {Root(L"Open\\Li")},
         Root(L"Open\\Link")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshot before each write, so a refused case can prove nothing in Elsewhere changed.
        const auto before = SnapshotFiles(m_elsewhere.Path());
        EXPECT_EQ(Narrow(c.refused), Narrow(Write(c.destination, c.roots)));
        if (c.refused.empty()) {
            // Only the Sub case lands below Elsewhere's Sub. Deleting the file lets the next case
            // start from the same content.
            const std::wstring landed = c.destination.find(L"Sub") != std::wstring::npos ? L"Sub\\a.dat" : L"a.dat";
            EXPECT_EQ("new", ReadBytes(m_elsewhere.Path() + landed));
            DeleteFileW((m_elsewhere.Path() + landed).c_str());
        } else {
            EXPECT_EQ(std::vector<std::string>(), ChangedPaths(before, SnapshotFiles(m_elsewhere.Path())));
        }
    }
}

TEST_F(FolderLinks, ALinkInAnAdministratorsFolderIsFollowedOnlyWhenItsOwnerIsTrustedToo)
{
    // Within Closed only the owner decides: Administrators, the system and TrustedInstaller are
    // followed, while Users, Everyone and another user are refused.
    const struct {
        const wchar_t* owner;
        bool refused;
    } cases[] = {
        {kAdministrators, false}, {kLocalSystem, false}, {kTrustedInstaller, false},
        {kUsers, true},           {kEveryone, true},     {kOtherUser, true},
    };
    // OwnerForTest takes the place of the owner lookup; RenameIntoPlace fills the second seam.
    const ReplacementSeams seams = {OwnerForTest, RenameIntoPlace};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.owner));
        Sid owner(c.owner);
        // Set before the write, so OwnerForTest reports this row's owner.
        CopySid(sizeof g_owner, g_owner, owner.Get());
        EXPECT_EQ(c.refused ? Narrow(Root(L"Closed\\Link")) : "",
                  Narrow(Write(Root(L"Closed\\Link\\a.dat"), {Root(L"")}, &seams)));
        // An allowed write puts "new" at Elsewhere's a.dat; a refused one must leave no content
        // there.
        EXPECT_EQ(c.refused ? "" : "new", ReadBytes(m_elsewhere.Path() + L"a.dat"));
        DeleteFileW((m_elsewhere.Path() + L"a.dat").c_str());
    }
    // Without the seam the owner is the system's answer: under Wine, always the run's own.
    EXPECT_EQ("", Narrow(Write(Root(L"Closed\\Link\\a.dat"), {Root(L"")})));
}
