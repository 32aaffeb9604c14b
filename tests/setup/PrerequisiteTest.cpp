/*
 * Checks the two prerequisite probes directly: IsNet4Installed against each kind of value that a
 * Net4RegistryScope writes or deletes, and the Windows version comparisons against the machine the
 * test runs on. Only a REG_DWORD holding 1 counts as installed; a string, a qword or binary data
 * holding 1 does not.
 */
#include "DriverTestSupport.h"
#include "Registry.h"

#include <gtest/gtest.h>

TEST(Prerequisite, FrameworkCountsAsInstalledOnlyForADwordOfOne)
{
    testsupport::Net4RegistryScope net4;
    const DWORD zero = 0, one = 1, two = 2;
    const unsigned long long wideOne = 1;
    const struct {
        const char* name;
        bool present;
        DWORD type;
        const void* data;
        DWORD size;
        bool installed;
    } cases[] = {
        {"missing", false, REG_NONE, nullptr, 0, false},
        {"dword 1", true, REG_DWORD, &one, sizeof(one), true},
        {"dword 0", true, REG_DWORD, &zero, sizeof(zero), false},
        {"dword 2", true, REG_DWORD, &two, sizeof(two), false},
        {"string 1", true, REG_SZ, L"1", 2 * sizeof(wchar_t), false},
        {"qword 1", true, REG_QWORD, &wideOne, sizeof(wideOne), false},
        {"binary 1", true, REG_BINARY, &one, sizeof(one), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row rewrites or deletes the same value, so no row depends on what the row before it
        // left.
        ASSERT_TRUE(c.present ? net4.Set(c.type, c.data, c.size) : net4.Delete());
        EXPECT_EQ(c.installed, IsNet4Installed());
    }
}

TEST(Prerequisite, WindowsVersionIsComparedInRank)
{
    // The test machine is later than XP SP3: each row asks for less than it has, or more.
    EXPECT_TRUE(IsWindowsXpSp3OrLater());
    EXPECT_TRUE(IsWindowsAtLeast(5, 1, 3));
    EXPECT_TRUE(IsWindowsAtLeast(5, 2, 99)); // a later version passes whatever its service pack
    EXPECT_FALSE(IsWindowsAtLeast(99, 0, 0));
}
