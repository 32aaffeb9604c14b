#include "DriverTestSupport.h"

#include <gtest/gtest.h>

using testsupport::RunningProgram;

TEST(StartupChecks, TheSingleRunLockKeepsASecondRunForTheSameProductOut)
{
    const wchar_t code[] = L"{0C5E0A11-7E57-4000-8000-000000000001}";
    EXPECT_FALSE(IsSingleRunLockHeld(code));
    HANDLE first = CreateMutexW(nullptr, TRUE, code);
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(IsSingleRunLockHeld(code));
    EXPECT_FALSE(TakeSingleRunLock(code));
    CloseHandle(first);

    // Another product's lock is its own; the taker keeps its lock until it ends.
    const wchar_t other[] = L"{0C5E0A11-7E57-4000-8000-000000000002}";
    EXPECT_TRUE(TakeSingleRunLock(other));
    EXPECT_TRUE(IsSingleRunLockHeld(other));
}

TEST(ProcessSnapshot, ExeNamesAreMatchedAsSubstringsWithoutRegardToCase)
{
    RunningProgram program(L"MyCorvia.exe");
    for (const wchar_t* name : {L"MyCorvia.exe", L"mycorvia.EXE", L"Corvia.exe", L"corvia", L"My"})
        EXPECT_TRUE(IsProcessRunning(name)) << testsupport::Narrow(name);
    for (const wchar_t* name : {L"MyCorvia.exe.old", L"Corvia2.exe", L"xMyCorvia"})
        EXPECT_FALSE(IsProcessRunning(name)) << testsupport::Narrow(name);
    // An empty name is in every process's name.
    EXPECT_TRUE(IsProcessRunning(L""));
}

TEST(ProcessSnapshot, TheTestUserIsAnAdministrator)
{
    // Wine's user is an administrator; a non-administrator cannot be made here, so the
    // refusal is shown through the decision table (DecisionTest.cpp).
    EXPECT_TRUE(IsUserAdmin());
}
