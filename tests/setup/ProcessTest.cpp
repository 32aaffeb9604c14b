#include "DriverTestSupport.h"

#include <gtest/gtest.h>

#include <shellapi.h>

using testsupport::BinDir;
using testsupport::Narrow;
using testsupport::TempDir;

namespace {

// stub.exe copied under name into a folder of the test, with the exit code it returns.
std::wstring PlaceStub(const TempDir& dir, const std::wstring& name, long exitCode)
{
    const std::wstring path = dir.Path() + name;
    EXPECT_TRUE(CopyFileW((BinDir() + L"stub.exe").c_str(), path.c_str(), FALSE));
    EXPECT_TRUE(testsupport::WriteBytes(path + L".exitcode", std::to_string(exitCode)));
    return path;
}

// The sleepers end by themselves; their folder can go only after that.
void WaitUntilEnded(const wchar_t* exeName)
{
    for (int i = 0; i < 100 && testsupport::IsProcessRunning(exeName); ++i)
        Sleep(100);
}

ChildRun Start(std::wstring commandLine, bool wait)
{
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    return RunProcess(buffer.data(), wait);
}

} // namespace

TEST(ProcessRunner, ExitCodesArePassedOnUnchanged)
{
    TempDir dir;
    for (long code : {0L, 1641L, 3010L, 1603L, -7L}) {
        const std::wstring stub = PlaceStub(dir, L"child.exe", code);
        const ChildRun child = Start(L"\"" + stub + L"\" /a \"b c\"", true);
        EXPECT_TRUE(child.started);
        EXPECT_EQ(0u, child.startError);
        EXPECT_EQ(static_cast<DWORD>(code), child.exitCode);
    }
    // The child got the command line as it was given.
    const std::vector<std::string> calls = testsupport::ReadLogLines(dir.Path() + L"child.exe.calls");
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ("\"" + Narrow(dir.Path()) + "child.exe\" /a \"b c\"", calls[0]);
}

TEST(ProcessRunner, AFailedStartReportsTheSystemsCode)
{
    TempDir dir;
    const struct {
        std::wstring commandLine;
        DWORD code;
    } cases[] = {
        {L"\"" + dir.Path() + L"missing.exe\" /q", ERROR_FILE_NOT_FOUND},
        {L"\"" + dir.Path() + L"no folder\\missing.exe\"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const ChildRun child = Start(c.commandLine, true);
        EXPECT_FALSE(child.started);
        EXPECT_EQ(0u, child.exitCode);
        // Wine reports a missing folder as a missing file.
        if (child.startError != ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(c.code, child.startError) << Narrow(c.commandLine);
        }
    }
}

TEST(ProcessRunner, WithoutWaitingReturnsAtOnceAndTheChildRunsOn)
{
    TempDir dir;
    const std::wstring sleeper = dir.Path() + L"RunsOn.exe";
    ASSERT_TRUE(CopyFileW((BinDir() + L"sleeper.exe").c_str(), sleeper.c_str(), FALSE));
    const ChildRun child = Start(L"\"" + sleeper + L"\" 2000", false);
    EXPECT_TRUE(child.started);
    EXPECT_EQ(0u, child.exitCode);
    EXPECT_TRUE(testsupport::IsProcessRunning(L"RunsOn.exe"));
    WaitUntilEnded(L"RunsOn.exe");
}

TEST(ProcessRunner, AQuitMessageEndsTheWaitButNotTheChild)
{
    TempDir dir;
    const std::wstring sleeper = dir.Path() + L"Outlives.exe";
    ASSERT_TRUE(CopyFileW((BinDir() + L"sleeper.exe").c_str(), sleeper.c_str(), FALSE));
    // A message posted to this thread before the wait counts as input that arrived.
    PostQuitMessage(0);
    const ChildRun child = Start(L"\"" + sleeper + L"\" 3000", true);
    EXPECT_TRUE(child.started);
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), child.exitCode);
    EXPECT_TRUE(testsupport::IsProcessRunning(L"Outlives.exe"));
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    WaitUntilEnded(L"Outlives.exe");
}

TEST(ProcessRunner, ACommandLineThatDoesNotFitIsRefusedAndLogged)
{
    TempFolderScope temp;
    TempDir dir;
    const std::wstring stub = PlaceStub(dir, L"never.exe", 0);
    SetupDriver driver;
    driver.OpenLog();
    wchar_t commandLine[64] = L"never started";
    const ChildRun child = driver.StartChild(commandLine, false, true);
    EXPECT_FALSE(child.started);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), child.startError);
    EXPECT_TRUE(testsupport::Contains(temp.LogLines(), "The command line is too long; the program is not started."));
    EXPECT_TRUE(testsupport::ReadBytes(stub + L".calls").empty());
}

TEST(ProcessRunner, StartFailureReportLogsTheSystemText)
{
    TempFolderScope temp;
    SetupDriver driver;
    driver.OpenLog();
    driver.ReportStartFailure(ChildRun{false, ERROR_FILE_NOT_FOUND, 0});
    SetLastError(ERROR_PATH_NOT_FOUND);
    driver.ReportStartFailure(ChildRun{false, ERROR_SUCCESS, 0}); // no code: the thread's last error is reported
    // The system's text is logged as it comes, line break included.
    const std::string log = testsupport::ReadBytes(temp.LogPath());
    const size_t file = log.find("File not found");
    EXPECT_NE(std::string::npos, file) << log;
    EXPECT_NE(std::string::npos, log.find("Path not found", file)) << log;
}

TEST(ProcessRunner, AValueStandsInQuotesUnlessItHoldsAQuoteABackslashOrAControlInAnyForm)
{
    // The faults behind the rule, as the system shows them: a quote ends the value early and a
    // backslash escapes its closing quote, so the switch behind it falls inside; and a child
    // that reads its command line in ANSI (code page 1252 here) gets U+FF02 as a quote.
    const auto argumentsOf = [](const std::wstring& value) {
        int count = 0;
        LPWSTR* arguments = CommandLineToArgvW((L"x /v\"COUNTRY=" + value + L"\" /qn").c_str(), &count);
        std::vector<std::wstring> split(arguments, arguments + (arguments != nullptr ? count : 0));
        LocalFree(arguments);
        return split;
    };
    EXPECT_EQ((std::vector<std::wstring>{L"x", L"/vCOUNTRY=DK", L"/qn"}), argumentsOf(L"DK"));
    EXPECT_NE(L"/qn", argumentsOf(L"\"Q").back());
    EXPECT_NE(L"/qn", argumentsOf(L"A\\").back());
    char ansi[8] = {};
    ASSERT_EQ(2, WideCharToMultiByte(CP_ACP, 0, L"\xff02Q", 2, ansi, sizeof(ansi), nullptr, nullptr));
    ASSERT_EQ(std::string("\"Q"), std::string(ansi, 2)) << "the test needs code page 1252 (LC_ALL=C)";

    const struct {
        const wchar_t* value;
        bool stands;
        const wchar_t* shown; // as the log shows it
    } cases[] = {
        {L"DK", true, L"DK"},
        {L"", true, L""},
        {L"A B", true, L"A B"},
        {L"\x00e9" L"1", true, L"\x00e9" L"1"},
        {L"\x03a9\x03bb", true, L"\x03a9\x03bb"},
        {L"\x65e5\x672c", true, L"\x65e5\x672c"},
        {L"\"Q", false, L"\\x22Q"},
        {L"A\\", false, L"A\\x5C"},
        {L"\tQ", false, L"\\x09Q"},
        {L"\nQ", false, L"\\x0AQ"},
        {L"\x7f" L"Q", false, L"\\x7FQ"},
        {L"\x0085Q", false, L"\\x85Q"},
        {L"\xff02Q", false, L"\\uFF02Q"},
        {L"\x02ba" L"Q", false, L"\\u02BAQ"}, // a modifier letter, a quote in code page 1252
        {L"\xff3c", false, L"\\uFF3C"},       // a backslash there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.shown));
        EXPECT_EQ(c.stands, CanStandInQuotedValue(c.value));
        wchar_t shown[64] = {};
        EXPECT_TRUE(ShowUnquotable(c.value, shown));
        EXPECT_STREQ(c.shown, shown);
    }

    // A shown text that does not fit is cut, never written past its end.
    wchar_t small[6 + 4];
    wmemset(small, L'#', 10);
    EXPECT_FALSE(ShowUnquotable(L"\"\"\"", small, 6));
    EXPECT_EQ(std::wstring(L"\\x22"), small);
    EXPECT_EQ(std::wstring(4, L'#'), std::wstring(small + 6, 4));
}
