// Links that another user plants where the elevated run writes: the log, a replacement's
// temporary, the attributes it clears and the folders it writes into. Wine reports hard links
// faithfully; folder links are shown with the rule that judges them.
#include "DriverTestSupport.h"
#include "Files.h"
#include "Handles.h"
#include "PlantedLink.h"

#include <gtest/gtest.h>

using testsupport::PlantedLink;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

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
    return file.Replace(ReplacementSource::File(source.c_str()));
}

} // namespace

TEST(PlantedLink, OnlyAPlainFileOfItsOwnOnDiskIsWritten)
{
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
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        const std::wstring link = dir.Path() + (append ? L"append.log" : L"replace.log");
        PlantedLink bystander(link);
        EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPlainFileForWriting(link.c_str(), append));
        bystander.ExpectUntouched();
    }

    const std::wstring plain = dir.Path() + L"plain.log";
    ASSERT_TRUE(WriteBytes(plain, "earlier"));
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
    SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(PlantedLink, ALogPlantedInTheTemporaryFolderSendsTheRunToTheFallback)
{
    const wchar_t fallback[] = L"C:\\PatchInstaller.log";
    DeleteFileW(fallback);
    TempFolderScope temp;
    PlantedLink bystander(temp.LogPath());
    {
        SetupDriver driver;
        driver.OpenLog();
        driver.WriteLog(L"to the fallback");
    }
    bystander.ExpectUntouched();
    const std::vector<std::string> lines = testsupport::ReadLogLines(fallback);
    DeleteFileW(fallback);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("to the fallback", testsupport::StripTimestamp(lines[0]));
}

TEST(PlantedLink, AttributesOfALinkedFileAreLeftAlone)
{
    TempDir dir;
    const std::wstring link = dir.Path() + L"installed.mkt";
    PlantedLink bystander(link, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ClearFileAttributes(link.c_str());
    bystander.ExpectUntouched();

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
        PlantedLink bystander(installed + L".new~");
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Replace(source, installed));
        bystander.ExpectUntouched();
    }
    EXPECT_EQ("new", ReadBytes(installed));

    // One that stays in place (here: read-only, so its name cannot simply go) fails the copy
    // with the system's reason, as one planted between the removal and the copy would.
    ASSERT_TRUE(WriteBytes(installed, "old"));
    {
        PlantedLink bystander(installed + L".new~", FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), Replace(source, installed));
        bystander.ExpectUntouched();
    }
    EXPECT_EQ("old", ReadBytes(installed));
}
