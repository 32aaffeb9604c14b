// What a query leaves behind: no state that changes the next result, no handle,
// no COM apartment, no open file.
#include "BridgeTestSupport.h"

#include <objbase.h>

#include <string>
#include <vector>

namespace bridgetest {
namespace {

// Wine's own services (registry caches, the crypto provider) may open a few
// handles once; a leak per call shows as hundreds.
const DWORD kHandleSlack = 8;

struct Expectation {
    std::wstring path;
    std::wstring text;  // empty: no version, buffer untouched
};

// Good and failing queries alternate, so a value or state left by one call would show in the next
// one's result. The 1023 eights fill the buffer up to its last unit, which must then hold the
// terminator. The leading blank and the non-ASCII letters must come back as they stand.
std::vector<Expectation> MixedQueries()
{
    return {{MarketFile(L"version_2_10_3"), L"2.10.3"},
            {MarketFile(L"bad_padding_mixed"), L""},
            {MarketFile(L"version_utf16"), L"3.1.9\u03A9"},
            {MarketFolder() + L"missing.mkt", L""},
            {MarketFile(L"version_blank_major"), L" 4.1.0"},
            {MarketFile(L"first_version_incomplete"), L""},
            {MarketFile(L"version_1504"), std::wstring(1023, L'8')},
            {MarketFile(L"dtd_internal"), L""},
            {MarketFile(L"version_latin1"), L"1.5.2\u00E9"},
            {MarketFile(L"not_well_formed"), L""}};
}

::testing::AssertionResult Check(GetVersionFn getVersion, const Expectation& query)
{
    // A fresh buffer filled with the pattern for each call, so nothing written by an earlier query
    // can satisfy this one.
    CallerBuffer buffer;
    getVersion(query.path.c_str(), buffer.Data());
    if (query.text.empty()) {
        // An empty expectation means the 1024 units and the guard must both still equal the
        // pattern; any write, even a lone terminator, fails.
        if (!buffer.Untouched() || !buffer.GuardIntact())
            return ::testing::AssertionFailure() << Narrow(query.path) << ": buffer changed to \""
                                                 << Narrow(buffer.Text()) << "\"";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult holds = buffer.Holds(query.text);
    // The path is appended only on failure, after the message from Holds.
    if (!holds)
        return holds << " (" << Narrow(query.path) << ")";
    return holds;
}

TEST(Resources, RepeatedCallsCarryNothingOverAndLeakNoHandles)
{
    REQUIRE_MARKET_FIXTURES();
    Bridge bridge;
    ASSERT_TRUE(bridge);
    QuietStdout quiet;
    const std::vector<Expectation> queries = MixedQueries();
    // One pass that is not measured comes first, so handles the platform opens only once are
    // already included in before.
    for (const Expectation& query : queries)
        ASSERT_TRUE(Check(bridge.Function(), query));

    const size_t before = HandleCount();
    ASSERT_NE(0u, before);
    // 40 rounds of 10 queries make 400 calls, so a leak of even one handle per call would exceed
    // the slack of 8 many times over.
    for (int round = 0; round < 40; ++round) {
        for (const Expectation& query : queries)
            ASSERT_TRUE(Check(bridge.Function(), query)) << "round " << round;
    }
    EXPECT_LE(HandleCount(), before + kHandleSlack) << "handles before: " << before;
}

TEST(Resources, LoadCallFreeForEachQueryAsSetupDoes)
{
    REQUIRE_MARKET_FIXTURES();
    QuietStdout quiet;
    const std::vector<Expectation> queries = MixedQueries();
    {
        // Loaded and freed once in its own scope, so one-time handles from the first load are
        // already in before.
        Bridge warmUp;
        ASSERT_TRUE(warmUp);
        ASSERT_TRUE(Check(warmUp.Function(), queries[0]));
    }
    const size_t before = HandleCount();
    for (int round = 0; round < 10; ++round) {
        for (const Expectation& query : queries) {
            // Each query gets its own load, call and free, 100 cycles in all, so a handle left
            // behind at unload accumulates here.
            Bridge bridge;
            ASSERT_TRUE(bridge);
            ASSERT_TRUE(Check(bridge.Function(), query)) << "round " << round;
        }
    }
    EXPECT_LE(HandleCount(), before + kHandleSlack) << "handles before: " << before;
}

struct ApartmentRun {
    DWORD apartment;  // 0: the thread never initialises COM
    GetVersionFn getVersion;
    std::wstring path;
    std::wstring text;
    // Stays E_FAIL unless the thread reaches its final CoInitializeEx, so a thread that never got
    // there fails the check.
    HRESULT afterwards = E_FAIL;
};

DWORD WINAPI ApartmentThread(void* parameter)
{
    ApartmentRun& run = *static_cast<ApartmentRun*>(parameter);
    // Only a successful initialisation is undone later, keeping the thread's own COM count
    // balanced; S_FALSE also counts as success and needs its matching CoUninitialize.
    bool initialised = run.apartment != 0 && SUCCEEDED(CoInitializeEx(nullptr, run.apartment));
    CallerBuffer buffer;
    // Zeros, so a call that writes nothing reads back as an empty text rather than as 1024 pattern
    // units.
    buffer.FillZero();
    run.getVersion(run.path.c_str(), buffer.Data());
    run.text = buffer.Text();
    if (initialised)
        CoUninitialize();
    // If the library left an apartment of its own behind, the thread could not
    // now join the multithreaded one.
    run.afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(run.afterwards))
        CoUninitialize();
    return 0;
}

TEST(Resources, ComIsBalancedWhateverTheCallersApartment)
{
    REQUIRE_MARKET_FIXTURES();
    Bridge bridge;
    ASSERT_TRUE(bridge);
    QuietStdout quiet;
    for (DWORD apartment : {DWORD(0), DWORD(COINIT_APARTMENTTHREADED), DWORD(COINIT_MULTITHREADED)}) {
        // afterwards keeps its default E_FAIL, and run stays in scope until the wait below has
        // ended the thread.
        ApartmentRun run{apartment, bridge.Function(), MarketFile(L"version_2_10_3"), L""};
        HANDLE thread = CreateThread(nullptr, 0, ApartmentThread, &run, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        // A thread still running after 60 seconds fails the test instead of hanging it.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
        CloseHandle(thread);
        EXPECT_EQ(L"2.10.3", run.text) << "apartment " << apartment;
        EXPECT_EQ(S_OK, run.afterwards) << "apartment " << apartment;
    }
}

TEST(Resources, FileIsReleasedOnEveryPath)
{
    REQUIRE_MARKET_FIXTURES();
    Bridge bridge;
    ASSERT_TRUE(bridge);
    QuietStdout quiet;
    TempDir folder;
    // Seven files of differing content go through the same call, so a handle left open on the path
    // any of them takes shows up.
    for (const wchar_t* name : {L"version_2_10_3", L"truncated", L"bad_padding_nine", L"not_well_formed",
                                L"no_version", L"dtd_external", L"empty_file"}) {
        const std::wstring copy = folder.Path() + name + L".mkt";
        // The work is done on copies in the temporary folder, so the deletion below never touches
        // the shared fixtures.
        ASSERT_TRUE(CopyFileW(MarketFile(name).c_str(), copy.c_str(), FALSE));
        CallerBuffer buffer;
        bridge.Function()(copy.c_str(), buffer.Data());
        // Nobody else may hold it open now: exclusive access and deletion succeed.
        HANDLE exclusive = CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, exclusive) << Narrow(name) << " is still open";
        if (exclusive != INVALID_HANDLE_VALUE)
            CloseHandle(exclusive);
        EXPECT_TRUE(DeleteFileW(copy.c_str())) << Narrow(name);
    }
}

TEST(Resources, FileOpenForReadingElsewhereIsStillRead)
{
    REQUIRE_MARKET_FIXTURES();
    Bridge bridge;
    ASSERT_TRUE(bridge);
    QuietStdout quiet;
    const std::wstring path = MarketFile(L"version_2_10_3");
    // This handle shares reading only, so the library's open succeeds only if it asks for read
    // access alone and itself lets others read.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    CallerBuffer buffer;
    bridge.Function()(path.c_str(), buffer.Data());
    EXPECT_TRUE(buffer.Holds(L"2.10.3"));
    // Closed only after the call, so the sharing restriction is in force for the whole query.
    CloseHandle(reader);
}

} // namespace
} // namespace bridgetest
