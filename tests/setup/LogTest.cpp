#include "DriverTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

const wchar_t kFallbackLog[] = L"C:\\PatchInstaller.log";

// The fallback log lives in C:\ of the whole prefix; each test starts and ends without it.
class FallbackLogScope {
public:
    FallbackLogScope() { DeleteFileW(kFallbackLog); }
    ~FallbackLogScope() { DeleteFileW(kFallbackLog); }
};

// One run of the driver that opens its log and writes these lines, then ends.
void LogRun(std::initializer_list<const wchar_t*> texts)
{
    SetupDriver driver;
    driver.OpenLog();
    for (const wchar_t* text : texts)
        driver.WriteLog(text);
}

} // namespace

TEST(Log, LineHasStampWithoutLeadingZerosAndEndsInCrLf)
{
    TempFolderScope temp;
    const std::wstring path = temp.Path() + L"stamp.log";
    {
        LogFile log;
        ASSERT_TRUE(log.Open(path.c_str(), false));
        // Year, month, day of the week, day, hour, minute, second, millisecond.
        log.WriteLine(SYSTEMTIME{2026, 3, 1, 2, 9, 5, 3, 0}, L"Invoking Patch Install");
        log.WriteLine(SYSTEMTIME{2026, 12, 4, 31, 23, 59, 0, 0}, L"");
    }
    EXPECT_EQ("3/2 9:5:3  Invoking Patch Install\r\n12/31 23:59:0  \r\n", ReadBytes(path));
}

TEST(Log, CharactersBecomeSingleBytesAndWideOnesQuestionMarks)
{
    TempFolderScope temp;
    LogRun({L"Caf\u00e9 \u00ff \u00a0end", L"\u30a2\u30af\u30bb\u30b9 \u4e2d\u6587", L"pair \U0001F600 end",
            L"still written after them"});
    const std::vector<std::string> expected = {
        "Caf\xe9 \xff \xa0" "end", "???? ??", "pair ? end", "still written after them"};
    EXPECT_EQ(expected, temp.LogLines());
}

TEST(Log, LineBreaksInsideATextBecomeCrCrLfAndCarryNoStamp)
{
    TempFolderScope temp;
    LogRun({L"Product Information:\r\n\tProductCode: X\r\n\tExeName: Y", L"bare\nfeed"});
    const std::string bytes = ReadBytes(temp.LogPath());
    EXPECT_NE(std::string::npos,
              bytes.find("  Product Information:\r\r\n\tProductCode: X\r\r\n\tExeName: Y\r\n"));
    EXPECT_NE(std::string::npos, bytes.find("  bare\r\nfeed\r\n"));
    EXPECT_EQ("Product Information:\r", temp.LogLines().front());
}

TEST(Log, NextRunReplacesTheTemporaryFolderLog)
{
    TempFolderScope temp;
    ASSERT_TRUE(WriteBytes(temp.LogPath(), "1/1 1:1:1  earlier run\r\n"));
    LogRun({L"this run"});
    EXPECT_EQ(std::vector<std::string>{"this run"}, temp.LogLines());
}

TEST(Log, CreatesAMissingTemporaryFolder)
{
    TempFolderScope temp;
    const std::wstring missing = temp.Path() + L"not yet";
    SetEnvironmentVariableW(L"TMP", missing.c_str());
    LogRun({L"into a new folder"});
    const std::vector<std::string> lines = testsupport::ReadLogLines(missing + L"\\PatchInstaller.Log");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("into a new folder", testsupport::StripTimestamp(lines[0]));
}

TEST(Log, OthersCanReadTheLogWhileItIsWritten)
{
    TempFolderScope temp;
    SetupDriver driver;
    driver.OpenLog();
    driver.WriteLog(L"first line");
    // Every line is in the file when WriteLog returns.
    EXPECT_EQ(std::vector<std::string>{"first line"}, temp.LogLines());
    driver.WriteLog(L"second line");
    EXPECT_EQ(2u, temp.LogLines().size());
}

// The fallback rule; FallbackLog (a scenario) shows that a whole run of Setup.exe follows it.
TEST(Log, FallsBackToAppendingInDriveCWhenTheTemporaryLogIsHeld)
{
    TempFolderScope temp;
    FallbackLogScope fallback;
    ASSERT_TRUE(WriteBytes(kFallbackLog, "1/1 1:1:1  earlier run\r\n"));
    // Held as another run of the program would hold it: without sharing.
    ASSERT_TRUE(WriteBytes(temp.LogPath(), "held"));
    HANDLE held = CreateFileW(temp.LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    LogRun({L"first fallback run"});
    LogRun({L"second fallback run"});
    CloseHandle(held);

    // Appended, each run after the one before; the held log is not touched.
    const std::vector<std::string> lines = testsupport::ReadLogLines(kFallbackLog);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("1/1 1:1:1  earlier run", lines[0]);
    EXPECT_EQ("first fallback run", testsupport::StripTimestamp(lines[1]));
    EXPECT_EQ("second fallback run", testsupport::StripTimestamp(lines[2]));
    EXPECT_EQ("held", ReadBytes(temp.LogPath()));
}

// Another run by the same account (another product's medium) while this one writes.
TEST(Log, NoOtherRunWritesTheLogMeanwhileAndRunsThatMeetInTheFallbackEachAddTheirLines)
{
    TempFolderScope temp;
    FallbackLogScope fallback;
    SetupDriver first;
    first.OpenLog();
    first.WriteLog(L"first run");

    // Read along as ever; written by no one else.
    HANDLE reader = CreateFileW(temp.LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader);
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    HANDLE writer = CreateFileW(temp.LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);

    {
        // Two more runs meanwhile: both append to the fallback, neither over the other's lines.
        SetupDriver second;
        SetupDriver third;
        second.OpenLog();
        third.OpenLog();
        second.WriteLog(L"second run");
        third.WriteLog(L"third run");
        second.WriteLog(L"second run again");
    }
    first.WriteLog(L"first run again");

    EXPECT_EQ((std::vector<std::string>{"first run", "first run again"}), temp.LogLines());
    EXPECT_EQ((std::vector<std::string>{"second run", "third run", "second run again"}),
              testsupport::ReadStampedLog(kFallbackLog));
}

TEST(Log, LongLinesAreWrittenWhole)
{
    TempFolderScope temp;
    const std::wstring longText(5000, L'x');
    {
        SetupDriver driver;
        driver.OpenLog();
        driver.WriteLog(longText.c_str());
        driver.WriteLogFormat(kLongLine, L"formatted %ls", longText.c_str());
        driver.WriteLogFormat(kShortLine, L"short %ls", longText.c_str());
        driver.WriteLogFormat(5000, L"never beyond %ls", longText.c_str());
        driver.WriteLog(L"after");
    }
    const std::vector<std::string> lines = temp.LogLines();
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(std::string(5000, 'x'), lines[0]);
    // A formatted line is cut to its buffer, and no buffer is longer than 2048 characters.
    EXPECT_EQ("formatted " + std::string(2047 - 10, 'x'), lines[1]);
    EXPECT_EQ("short " + std::string(259 - 6, 'x'), lines[2]);
    EXPECT_EQ("never beyond " + std::string(2047 - 13, 'x'), lines[3]);
    EXPECT_EQ("after", lines[4]);
}
