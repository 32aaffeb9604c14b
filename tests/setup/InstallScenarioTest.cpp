// First installation, uninstallation and reinstallation, run as a whole: the product
// comes from a real package installed with Wine's msiexec, the installer stub and,
// where a test says so, MsiExec.Exe are recording stand-ins beside Setup.exe.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;
using texts::kWhiteListKey;

namespace {


// A full-installation medium for the fixture product, in a folder with blanks.
class FullMedium : public Medium {
public:
    // Builds the medium in its folder: a market catalogue naming productCode, a Setup.ini with a
    // fixed package code, and the recording installer stub. Tests that need Setup to see the
    // medium as the installed product's own package overwrite Setup.ini afterwards.
    explicit FullMedium(const std::string& productCode = kFixtureProduct) : Medium(true)
    {
        Write(L"Files\\Markets\\Markets.xml", Catalogue(productCode));
        Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode={0C5E0A11-7E57-4000-8000-0000000000C1}\r\n");
        AddStub(kStub);
    }
    // Dir() ends in a separator, so for a folder "C:\a b\" this gives "\"C:\a
    // b\Files\_isstub.exe\"". The quotes matter because the folder has blanks, and the string must
    // match both the log line and the recorded call byte for byte.
    std::string Stub() const { return "\"" + Narrow(Dir()) + "Files\\_isstub.exe\""; }
    std::vector<std::string> StubCalls() const { return Calls(kStub); }
    // Declaring StubCalls() here hides every base overload of that name, so the base's
    // StubCalls(rel) has to be called with its class named.
    std::vector<std::string> Calls(const std::wstring& rel) const { return Narrow(Medium::StubCalls(rel)); }
};

// A file that no program can start, so that starting it fails as a damaged one would.
void AddBrokenProgram(Medium& medium, const std::wstring& rel)
{
    // Plain text under a program's name, so a start attempt finds the file but cannot run it.
    medium.Write(rel, "this is not a program");
}

} // namespace

TEST(InstallScenario, AFirstInstallationStartsTheStubWithTheArgumentsAfterTheWhiteListEntry)
{
    // The code must not be installed, so Setup takes the full-installation path rather than
    // reinstalling.
    const char code[] = "{0C5E0A11-7E57-4000-8000-0000000000C2}"; // never installed
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code));
    // Removing the entry first means the presence check after the run can only pass if Setup wrote
    // it.
    ASSERT_TRUE(entry.Delete());
    const struct {
        std::wstring args;
        std::string passedOn; // after the stub's path
    } cases[] = {
        {L"", ""},
        {L"/s", " /s"},
        {L"/S /webupdate /f", " /S "},
        {L"/v\"COUNTRY=DE\" \"INSTALLDIR=C:\\A B\" /q", " /vCOUNTRY=DE INSTALLDIR=C:\\A B /q"},
    };
    // The cases show how the arguments reach the stub: a lone switch passes unchanged. "/S
    // /webupdate /f" keeps only "/S" and a trailing blank. Quoted parts arrive with their quotes
    // removed.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.args));
        // A fresh medium per case, so the stub's record holds only this run's call.
        FullMedium medium(code);
        const LaunchResult result = medium.Run(c.args);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        EXPECT_EQ(std::vector<std::string>{medium.Stub() + c.passedOn}, medium.StubCalls());
        EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code)).present);
        // The order proves the white-list entry is written before the stub is started.
        EXPECT_TRUE(ContainsInOrder(AfterProductInformation(medium.LogLines()),
                                    {"Invoking Full Install",
                                     "CreateWhiteListEntries with ProductCode '" + std::string(code) + "'",
                                     medium.Stub() + c.passedOn}));
    }
}

TEST(InstallScenario, AStubThatCannotBeStartedIsLoggedAndTheRunEndsWithZero)
{
    const char code[] = "{0C5E0A11-7E57-4000-8000-0000000000C3}";
    RegistryValueScope entry(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code));
    FullMedium medium(code);
    // With the stub file gone, the start fails with file-not-found, yet the exit code below stays
    // 0.
    ASSERT_TRUE(DeleteTree(medium.Dir() + kStub));
    const LaunchResult result = medium.Run(L"/s");
    EXPECT_EQ(0, result.exitCode);
    const std::vector<std::string> lines = medium.LogLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"CreateWhiteListEntries with ProductCode '" + std::string(code) + "'",
                                        medium.Stub() + " /s"}));
    // The line after the command line must begin with the system's text for that error; on
    // failure, the actual line is printed.
    EXPECT_TRUE(StartsWith(LineAfter(lines, medium.Stub() + " /s"),
                                        SystemMessage(ERROR_FILE_NOT_FOUND)))
        << LineAfter(lines, medium.Stub() + " /s");
    // Written before the stub was tried.
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kWhiteListKey, Widen(code)).present);
}

TEST(InstallScenario, TheMediumsOwnPackageIsNotInstalledAgain)
{
    InstalledCorvia corvia;
    FullMedium medium;
    // Setup.ini now names the installed product's package code, so Setup sees the medium as the
    // package already installed.
    medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode=" + Narrow(corvia.Product().PackageCode()) + "\r\n");
    // Recorded rather than run, so the /x run below cannot really remove the product.
    medium.AddStub(kMsiExec);

    LaunchResult result = medium.Run(L"");
    EXPECT_EQ(1, result.exitCode);
    // Interactive runs end with 1 and show the same-package warning.
    EXPECT_TRUE(OnlyBoxIs(result.boxes, L"Corvia", texts::kSamePackage, MB_ICONWARNING));

    result = medium.Run(L"/s /x");
    EXPECT_EQ(0, result.exitCode) << "/x comes before the package test";
    result = medium.Run(L"/s");
    // A silent run ends with the same code but shows no box and starts no stub.
    EXPECT_EQ(1, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_TRUE(medium.StubCalls().empty());

    // The package code is compared exactly: another letter case is another package.
    std::string lower = Narrow(corvia.Product().PackageCode());
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(tolower(c)); });
    medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode=" + lower + "\r\n");
    // With the code in lower case the run no longer ends with 1, so the comparison is
    // case-sensitive.
    EXPECT_NE(1, medium.Run(L"/s /f").exitCode);
}

TEST(InstallScenario, UninstallIsStartedAndNotAwaited)
{
    InstalledCorvia corvia;
    // The expected uninstall command without a UI switch. Any /s or /q, in either case and in any
    // order, adds " /qn".
    const std::string uninstall = "MsiExec.Exe /uninstall \"" + std::string(kFixtureProduct) + "\"";
    const struct {
        std::wstring args;
        std::string call;
    } cases[] = {
        {L"/x", uninstall},
        {L"/X /s", uninstall + " /qn"},
        {L"/q /x", uninstall + " /qn"},
    };
    // Each stand-in still runs when Setup has ended; the media stay until all have ended.
    std::vector<std::unique_ptr<FullMedium>> media;
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.args));
        media.push_back(std::make_unique<FullMedium>());
        FullMedium& medium = *media.back();
        // Exit code 0. The last value is set above the 2000 ms bound checked below, so Setup
        // returning within that bound shows it did not wait for the uninstaller.
        medium.AddStub(kMsiExec, 0, 2500);
        const DWORD start = GetTickCount();
        const LaunchResult result = medium.Run(c.args);
        // DWORD subtraction stays correct even if the tick count wraps between the two reads.
        EXPECT_LT(GetTickCount() - start, 2000u);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(medium.StubCalls().empty());
        EXPECT_TRUE(ContainsInOrder(AfterProductInformation(medium.LogLines()),
                                    {"Uninstalling Application with Parmaters", c.call}));
        for (int i = 0; i < 100 && medium.Calls(kMsiExec).empty(); ++i)
            Sleep(50);
        EXPECT_EQ(std::vector<std::string>{c.call}, medium.Calls(kMsiExec));
    }
    for (int i = 0; i < 100 && IsProcessRunning(kMsiExec); ++i)
        Sleep(100);

    // An uninstaller that cannot be started: -6.
    FullMedium medium;
    AddBrokenProgram(medium, kMsiExec);
    // On the plain uninstall path, an uninstaller that cannot start ends Setup with -6.
    EXPECT_EQ(-6, medium.Run(L"/x /s").exitCode);
    EXPECT_TRUE(ContainsInOrder(medium.LogLines(), {"Uninstalling Application with Parmaters", uninstall + " /qn"}));
}

TEST(InstallScenario, AReinstallationRemovesTheProductAndInstallsItWithItsMarket)
{
    const struct {
        const char* name;
        std::wstring oldPreference, newPreference, args;
        std::string uiLevel, passedOn;
    } cases[] = {
        {"new place, UK", L"", L"UK01", L"/s", " /qn", " /s /v\"COUNTRY=GB\""},
        {"old place, interactive", L"DK02", L"", L"", " /qb!", " /v\"COUNTRY=DK\""},
        {"both places: the old one", L"SE01", L"DK01", L"/q", " /qn", " /q /v\"COUNTRY=SE\""},
        {"no market", L"", L"", L"/s", " /qn", " /s"},
        {"the user's own country", L"", L"DK01", L"/s /v\"COUNTRY=SE\"", " /qn", " /s /vCOUNTRY=SE"},
    };
    // The cases trace market choice. UK01 becomes GB. An old-place preference wins over a
    // new-place one (SE01 over DK01). A COUNTRY the user passes wins over both, without its
    // quotes. An interactive run uninstalls with " /qb!" and a silent one with " /qn".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh installation per case, because each run removes the product.
        const InstalledCorvia corvia;
        // Clearing DATA leaves only this case's preference files for Setup to read.
        ASSERT_TRUE(DeleteTree(corvia.Path(L"DATA")));
        if (!c.oldPreference.empty()) {
            ASSERT_TRUE(WriteBytes(corvia.Path(L"DATA\\Market.Pref"),
                                                "<M ID=\"" + Narrow(c.oldPreference) + "\"/>"));
        }
        if (!c.newPreference.empty()) {
            ASSERT_TRUE(WriteBytes(corvia.Path(L"DATA\\Market\\Market.Pref"),
                                                "<M ID=\"" + Narrow(c.newPreference) + "\"/>"));
        }
        FullMedium medium;
        const LaunchResult result = medium.Run(c.args);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        // Wine's own msiexec removed the product before the stub was started.
        EXPECT_NE(INSTALLSTATE_DEFAULT, ProductState(Widen(kFixtureProduct)));
        EXPECT_EQ(std::vector<std::string>{medium.Stub() + c.passedOn}, medium.StubCalls());

        // The full reinstallation sequence: uninstall with the UI level, then full install,
        // white-list entry and stub, in that order.
        EXPECT_TRUE(ContainsInOrder(AfterProductInformation(medium.LogLines()),
                                    {"Uninstalling Application with Parmaters",
                                     "MsiExec.Exe /uninstall \"" + std::string(kFixtureProduct) + "\"" + c.uiLevel,
                                     "Invoking Full Install",
                                     "CreateWhiteListEntries with ProductCode '" + std::string(kFixtureProduct) + "'",
                                     medium.Stub() + c.passedOn}));
    }
}

TEST(InstallScenario, AReinstallationPassesOnAMarketCodeThatCannotStandInACommandLineAsUnknown)
{
    const struct {
        const char* id;    // Market.Pref's ID as its XML writes it
        const char* shown; // the market code in the log's line
    } cases[] = {
        {"&quot;Q1", "\\x22Q"},
        {"&#127;Q1", "\\x7FQ"},
        {"A\\1", "A\\x5C"},
    };
    // Only the first two characters of the ID appear in the log, with a quote, DEL or backslash
    // shown as \xNN: "A\1" is logged as "A\x5C".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const InstalledCorvia corvia;
        ASSERT_TRUE(WriteBytes(corvia.Path(L"DATA\\Market\\Market.Pref"), std::string("<Market ID=\"") + c.id + "\"/>"));
        FullMedium medium;
        LaunchOptions options;
        // A longer timeout, so a hang shows up as timedOut rather than as a wrong exit code.
        options.timeoutMs = 60000;
        const LaunchResult result = medium.Run(L"/s /v/qn", options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        // As for a product whose market is not known: no COUNTRY, and the quiet switch stays one.
        const std::vector<std::string> calls = medium.StubCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(medium.Stub() + " /s /v/qn", calls[0]);
        // Splitting the recorded call into exactly three parts shows that no stray quote from the
        // market code entered the command line.
        EXPECT_EQ((std::vector<std::string>{Narrow(medium.Dir()) + "Files\\_isstub.exe", "/s", "/v/qn"}),
                  SplitCommandLine(calls[0]));
        const std::vector<std::string> lines = AfterProductInformation(medium.LogLines());
        const std::string why = std::string("The market code '") + c.shown +
                                "' cannot stand in a command line; it is passed on as unknown.";
        // Exactly one market line, so the code is reported once and not retried.
        EXPECT_EQ(1u, CountStartingWith(lines, "The market code '"));
        EXPECT_TRUE(ContainsInOrder(lines, {"Invoking Full Install", why, medium.Stub() + " /s /v/qn"}));
    }
}

TEST(InstallScenario, AReinstallationStopsWhenTheProductIsStillThere)
{
    InstalledCorvia corvia;
    FullMedium medium;
    medium.AddStub(kMsiExec, 1602); // cancelled: the product stays
    LaunchResult result = medium.Run(L"");
    EXPECT_EQ(-6, result.exitCode);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(std::vector<std::string>{"MsiExec.Exe /uninstall \"" + std::string(kFixtureProduct) + "\" /qb!"},
              medium.Calls(kMsiExec));
    // The refusal is the last thing logged, and the stub is never started.
    EXPECT_EQ("Uninstall did not complete successfully; User may have cancelled. Exiting....",
              medium.LogLines().back());
    EXPECT_TRUE(medium.StubCalls().empty());

    // An uninstaller that cannot be started ends the reinstallation with 0.
    AddBrokenProgram(medium, kMsiExec);
    // Unlike the plain /x path, which ends with -6, a broken uninstaller here ends with 0 and
    // still starts no stub.
    result = medium.Run(L"/s");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(medium.StubCalls().empty());
}

TEST(InstallScenario, AnMsiDllPlantedBesideSetupIsNeverLoaded)
{
    InstalledCorvia corvia;
    FullMedium medium;
    // The medium's own package makes Setup end with 1 once it has asked Windows Installer, so the
    // run below exits early and predictably.
    medium.Write(L"Files\\Setup.ini", "[Startup]\r\nPackageCode=" + Narrow(corvia.Product().PackageCode()) + "\r\n");
    medium.CopyIn(BinDir() + L"loadmarker.dll", L"msi.dll");
    medium.CopyIn(BinDir() + L"loadlib.exe", L"loadlib.exe");
    // The marker's presence is how the test tells whether the planted DLL was loaded.
    const std::wstring marker = medium.Dir() + L"msi.dll.loaded";
    // Native first for msi.dll: a bare-name load in this folder takes the planted one.
    WineDllOverride plantedForLoadlib(L"loadlib.exe", L"msi");
    WineDllOverride plantedForSetup(L"Setup.exe", L"msi");
    // Proves the planted DLL does load by bare name here. Without this, the missing marker at the
    // end would prove nothing.
    ASSERT_EQ(0, LaunchAndWatch(L"\"" + medium.Dir() + L"loadlib.exe\" msi.dll").exitCode);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(marker.c_str())) << "the planted DLL should be loadable";
    // Removed so that only a load during Setup's run could recreate it.
    ASSERT_TRUE(DeleteTree(marker));

    // Setup asks the system's Windows Installer, which knows the medium's own package.
    EXPECT_EQ(1, medium.Run(L"/s").exitCode);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(marker.c_str()));
}

TEST(InstallScenario, TheFrameworkInstallerIsLookedForInThePatchFolderOnly)
{
    InstalledCorvia corvia;
    Net4RegistryScope net4;
    // With the framework's registry entry gone, Setup treats .NET 4 as missing and looks for its
    // installer.
    ASSERT_TRUE(net4.Delete());
    FullMedium medium;
    medium.AddStub(L"Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe");
    // With a catalogue under Patches, the log shows Setup building the installer path under
    // Patches.
    medium.Write(L"Patches\\Markets\\Markets.xml", Catalogue(kFixtureProduct));
    const LaunchResult result = medium.Run(L"/s");
    EXPECT_EQ(-4, result.exitCode);
    const std::string command = "\"" + Narrow(medium.Dir()) +
                                "Patches\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe\" /q /norestart";
    EXPECT_TRUE(ContainsInOrder(medium.LogLines(),
                                {command, ".NET4 Installation: Installer executable file not found (2)."}));
    // The Files copy was never started, so the Patches folder is the only place searched.
    EXPECT_TRUE(medium.Calls(L"Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe").empty());
}
