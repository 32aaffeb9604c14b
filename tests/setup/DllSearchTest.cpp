#include "DllSearch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Loads a library by bare name and frees it again; says whether it was found.
bool Loads(const wchar_t* name)
{
    HMODULE module = LoadLibraryW(name);
    if (module == nullptr)
        return false;
    FreeLibrary(module);
    return true;
}

TEST(DllSearch, CurrentFolderIsDroppedAndTheProgramFolderStays)
{
    testsupport::TempDir downloads(L"downloads");
    ASSERT_TRUE(CopyFileW((testsupport::BinDir() + L"VerBridge.dll").c_str(),
                          (downloads.Path() + L"Planted.dll").c_str(), FALSE));
    wchar_t previous[MAX_PATH] = {};
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, previous));
    ASSERT_TRUE(SetCurrentDirectoryW(downloads.Path().c_str()));

    const bool plantedBefore = Loads(L"Planted.dll");
    HardenDllSearchPath();
    const bool plantedAfter = Loads(L"Planted.dll");
    const bool bridgeAfter = Loads(L"VerBridge.dll");
    SetCurrentDirectoryW(previous);

    EXPECT_TRUE(plantedBefore) << "the current folder should be searched before hardening";
    EXPECT_FALSE(plantedAfter);
    EXPECT_TRUE(bridgeAfter);
}

struct PolicyCall {
    int policy;
    DWORD flags;
    SIZE_T length;
};
std::vector<PolicyCall> g_policyCalls;

BOOL WINAPI RecordPolicy(int policy, PVOID buffer, SIZE_T length)
{
    g_policyCalls.push_back({policy, length >= sizeof(DWORD) ? *static_cast<DWORD*>(buffer) : 0, length});
    return FALSE; // as a system that refuses it: nothing else may depend on it
}

// Only that it is asked for can be seen here: Wine accepts the policy and does nothing with it.
TEST(DllSearch, TheRedirectionGuardIsAskedForAsTheSystemDefinesIt)
{
    g_policyCalls.clear();
    TurnOnRedirectionGuard(RecordPolicy);
    ASSERT_EQ(1u, g_policyCalls.size());
    EXPECT_EQ(16, g_policyCalls[0].policy) << "ProcessRedirectionTrustPolicy";
    EXPECT_EQ(1u, g_policyCalls[0].flags) << "EnforceRedirectionTrust alone";
    EXPECT_EQ(sizeof(DWORD), g_policyCalls[0].length);
    TurnOnRedirectionGuard(); // the system's own, where it has one
}

} // namespace
