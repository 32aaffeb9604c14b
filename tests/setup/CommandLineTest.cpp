/*
 * Tests how SetupDriver::ParseCommandLineText turns a command line into flags and into the
 * argument text m_szArgs that is passed on. Each case parses with a fresh driver and compares all
 * seven flags at once through Flags, then compares the passed-on text. A second test places the
 * driver in a guarded buffer to show that overlong text is cut to m_szArgs without writing beyond
 * it, while switches after the cut are still read.
 */
#include "SetupDriver.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

// Mirrors seven driver flags; fSwitch is read from m_bFinalReport.
struct Flags {
    bool hasArgs, silent, uninstall, webUpdate, fSwitch, prereqs, whiteList;
    bool operator==(const Flags& o) const
    {
        return hasArgs == o.hasArgs && silent == o.silent && uninstall == o.uninstall &&
               webUpdate == o.webUpdate && fSwitch == o.fSwitch && prereqs == o.prereqs &&
               whiteList == o.whiteList;
    }
};

std::ostream& operator<<(std::ostream& os, const Flags& f)
{
    return os << "hasArgs=" << f.hasArgs << " silent=" << f.silent << " uninstall=" << f.uninstall
              << " webUpdate=" << f.webUpdate << " f=" << f.fSwitch << " prereqs=" << f.prereqs
              << " whiteList=" << f.whiteList;
}

struct Case {
    const wchar_t* commandLine;
    Flags flags;
    const wchar_t* args;
};

//                 hasArgs silent uninst web   f      prereqs white
const Flags kNone{false, false, false, false, false, true, false};
// kArgs differs from kNone only in hasArgs; prereqs stays true unless /noprereqs is given.
const Flags kArgs{true, false, false, false, false, true, false};
const Flags kSilent{true, true, false, false, false, true, false};

// Returns a copy of f with one member, named by a pointer to member, changed: With(kArgs,
// &Flags::uninstall, true) is kArgs with uninstall set.
Flags With(Flags f, bool Flags::*flag, bool value)
{
    f.*flag = value;
    return f;
}

TEST(CommandLine, SwitchesSetFlagsAndTheRestIsPassedOn)
{
    // Traced from the rows: switches match without regard to case and only whole, so /xy, /ss and
    // /webupdates stay plain text; /webupdate, /f, /noprereqs and /whitelist are taken out of the
    // passed-on text, while /s, /q and /x stay in it; quotes are dropped; /v/qn alone does not
    // make a run silent; removing /webupdate after '/s ' leaves its trailing blank.
    const Case cases[] = {
        {L"Setup.exe", kNone, L""},
        {L"\"C:\\My Medium\\Setup.exe\"", kNone, L""},
        {L"Setup.exe /S /Q", kSilent, L"/S /Q"},
        {L"Setup.exe /q /v/qn", kSilent, L"/q /v/qn"},
        {L"Setup.exe /V/QN", kArgs, L"/V/QN"},
        {L"Setup.exe /s /webupdate", With(kSilent, &Flags::webUpdate, true), L"/s "},
        {L"Setup.exe /webupdate /s", With(kSilent, &Flags::webUpdate, true), L"/s"},
        {L"Setup.exe /webupdate", With(kArgs, &Flags::webUpdate, true), L""},
        {L"Setup.exe /WEBUPDATE", With(kArgs, &Flags::webUpdate, true), L""},
        {L"Setup.exe /X", With(kArgs, &Flags::uninstall, true), L"/X"},
        {L"Setup.exe /F", With(kArgs, &Flags::fSwitch, true), L""},
        {L"Setup.exe /NOPREREQS", With(kArgs, &Flags::prereqs, false), L""},
        {L"Setup.exe /noPrereqs /noprereqs", With(kArgs, &Flags::prereqs, false), L""},
        {L"Setup.exe /WhiteList", With(kArgs, &Flags::whiteList, true), L""},
        {L"Setup.exe /v\"COUNTRY=DE\"", kArgs, L"/vCOUNTRY=DE"},
        {L"Setup.exe \"INSTALLDIR=C:\\Program Files\\X\" /x", With(kArgs, &Flags::uninstall, true),
         L"INSTALLDIR=C:\\Program Files\\X /x"},
        {L"Setup.exe A A /x /x", With(kArgs, &Flags::uninstall, true), L"A A /x /x"},
        {L"Setup.exe /xy /ss /webupdates", kArgs, L"/xy /ss /webupdates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::Narrow(c.commandLine));
        SetupDriver driver;
        driver.ParseCommandLineText(c.commandLine);
        const Flags flags{driver.m_bHasArgs, driver.m_bSilent,  driver.m_bUninstall, driver.m_bWebUpdate,
                          driver.m_bFinalReport, driver.m_bInstallPrereqs, driver.m_bWhiteList};
        EXPECT_EQ(c.flags, flags);
        EXPECT_STREQ(c.args, driver.m_szArgs);
    }
}

TEST(CommandLine, OverlongArgumentsAreCutAndLaterSwitchesStillCount)
{
    // m_szArgs is guarded itself, wherever it lies in the driver: every byte behind it, to the
    // driver's end and a guard area past it, must be as it was before the parse.
    const size_t guardSize = 64;
    // The storage is filled with 0xAB first, so that any write past m_szArgs changes a byte the
    // later comparison sees; placement new then builds the driver inside it.
    alignas(SetupDriver) unsigned char storage[sizeof(SetupDriver) + guardSize];
    memset(storage, 0xAB, sizeof(storage));
    SetupDriver* driver = new (storage) SetupDriver;
    // Takes kTextSize as the length of m_szArgs; the span from there to the end of storage covers
    // the rest of the driver and the 64 guard bytes.
    const unsigned char* behind = reinterpret_cast<const unsigned char*>(driver->m_szArgs + kTextSize);
    const unsigned char* end = storage + sizeof(storage);
    ASSERT_TRUE(behind > storage && behind <= storage + sizeof(SetupDriver));
    const std::vector<unsigned char> before(behind, end);

    const std::wstring huge(5000, L'A');
    // Each 5000-character run alone overflows m_szArgs, so both switches lie beyond the cut.
    const std::wstring commandLine = L"Setup.exe " + huge + L" /s " + huge + L" /webupdate";
    driver->ParseCommandLineText(commandLine.c_str());
    EXPECT_TRUE(driver->m_bSilent);
    EXPECT_TRUE(driver->m_bWebUpdate);
    EXPECT_EQ(std::wstring(kTextSize - 1, L'A'), driver->m_szArgs);
    const std::vector<unsigned char> after(behind, end);
    // A driver built by placement new needs its destructor called by hand; the storage itself is a
    // local array.
    driver->~SetupDriver();

    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(before[i], after[i]) << "written past m_szArgs at byte " << i;
}

} // namespace
