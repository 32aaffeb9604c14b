#include "DriverTestSupport.h"

#include <gtest/gtest.h>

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
