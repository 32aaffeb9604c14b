// Tests of the scenario-test harness itself: the recording stub, the box watcher,
// media, log reading, running programs, installed products and planted DLLs.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Wraps text in double quotes without escaping any quote inside it, so a path with blanks reaches
// the launched program as one argument.
std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

// INVALID_FILE_ATTRIBUTES means the path could not be found or reached, so this is true for a file
// and for a folder alike.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Builds a showbox.exe command line from the binaries folder with every argument quoted, e.g. {
// L"A", L"B C" } gives "<bin>showbox.exe" "A" "B C".
std::wstring ShowBox(const std::vector<std::wstring>& arguments)
{
    std::wstring line = Quoted(BinDir() + L"showbox.exe");
    for (const std::wstring& argument : arguments)
        line += L" " + Quoted(argument);
    return line;
}

}  // namespace

// ---- Stub -------------------------------------------------------------------------

TEST(Stub, RecordsItsCommandLineAndReturnsTheSignedCode)
{
    Medium medium;
    // Arguments in UTF-8, so that the non-ASCII case reads as it is written.
    const struct { const wchar_t* rel; long code; const char* args; } cases[] = {
        { L"MsiExec.Exe", -3, "/p \"C:\\Some Folder\\fix 1.msp\" /qn REINSTALL=ALL" },
        { L"Net Fx\\dotNetFx40_Full_x86_x64.exe", 3010, "/q /norestart" },
        { L"_isstub.exe", 0, "" },
        { L"MsiExec.Exe", 1603, "/x {11111111-2222-3333-4444-555555555555} \"GR\xC3\x96\xC3\x9F" "E=\xE2\x82\xAC\"" },
    };
    // Each case expects the stub's exit code to equal the code it was given, negative -3 and 3010
    // included, and its record to hold the whole launch line.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.rel) + " " + c.args);
        // MsiExec.Exe is added twice across the cases; each case still expects exactly one
        // recorded call, which relies on AddStub clearing earlier calls, as the next test checks.
        medium.AddStub(c.rel, c.code);
        // Widen turns the UTF-8 arguments into UTF-16, so the euro and umlaut in the last case
        // must survive the stub's record unchanged.
        const std::wstring args = Widen(c.args);
        // No blank follows the quoted program when there are no arguments, so the expected record
        // for _isstub.exe is the quoted path alone.
        const std::wstring line = Quoted(medium.Dir() + c.rel) + (args.empty() ? L"" : L" " + args);
        LaunchResult result = LaunchAndWatch(line);
        ASSERT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(c.code, result.exitCode);
        EXPECT_EQ(std::vector<std::wstring>{ line }, medium.StubCalls(c.rel));
    }
}

TEST(Stub, AppendsCallsInOrderAndAddStubStartsAfresh)
{
    Medium medium(true);
    medium.AddStub(L"MsiExec.Exe", 0);
    const std::wstring first = Quoted(medium.Dir() + L"MsiExec.Exe") + L" /i a.msi";
    const std::wstring second = Quoted(medium.Dir() + L"MsiExec.Exe") + L" /p \"b c.msp\"";
    EXPECT_EQ(0, LaunchAndWatch(first).exitCode);
    EXPECT_EQ(0, LaunchAndWatch(second).exitCode);
    // Two launches leave two records, in the order they were made.
    EXPECT_EQ((std::vector<std::wstring>{ first, second }), medium.StubCalls(L"MsiExec.Exe"));

    // Adding the same stub again replaces it: its record is empty and its exit code becomes 5.
    medium.AddStub(L"MsiExec.Exe", 5);
    EXPECT_TRUE(medium.StubCalls(L"MsiExec.Exe").empty());
    EXPECT_EQ(5, LaunchAndWatch(first).exitCode);
}

TEST(Stub, SleepsAndIsTerminatedAtTheTimeout)
{
    Medium medium;
    // The stub is told to sleep 30000 ms, far past the 1000 ms timeout given below.
    medium.AddStub(L"slow.exe", 0, 30000);
    LaunchOptions options;
    options.timeoutMs = 1000;
    DWORD start = GetTickCount();
    LaunchResult result = LaunchAndWatch(Quoted(medium.Dir() + L"slow.exe"), options);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    // The DWORD subtraction stays right across a tick-count wrap; 15000 ms allows for a slow start
    // yet stays under the 30000 ms sleep, so the child must have been stopped.
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ(1u, medium.StubCalls(L"slow.exe").size());  // recorded before sleeping
}

// ---- Watcher ------------------------------------------------------------------------

TEST(Watcher, ReadsAndAnswersABox)
{
    // Each case gives showbox's arguments, the answers to press, and what the watcher must read
    // back from the box.
    const struct {
        const char* caption;
        const char* text;  // as passed to showbox: "\n" is a line break there
        UINT flags;
        std::vector<int> answers;
        std::vector<std::wstring> buttons;
        // showbox exits with the id of the button pressed, e.g. IDNO for the first case.
        long exitCode;
        // The icon the watcher should report; 0 for the case whose flags carry no icon.
        UINT icon;
    } cases[] = {
        { "Corvia Setup", "Install Corvia now?", MB_YESNO | MB_ICONQUESTION, { IDNO }, { L"Yes", L"No" }, IDNO,
          MB_ICONQUESTION },
        { "Corvia Setup", "Install Corvia now?", MB_YESNO | MB_ICONQUESTION, { IDYES }, { L"Yes", L"No" }, IDYES,
          MB_ICONQUESTION },
        { "Setup", "Could not create log file.", MB_OK | MB_ICONWARNING, {}, { L"OK" }, IDOK, MB_ICONWARNING },
        { "Fehler", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x94 Ende\\nZeile 2", MB_OKCANCEL | MB_ICONERROR, { IDCANCEL },
          { L"OK", L"Cancel" }, IDCANCEL, MB_ICONERROR },
        { "Corvia", "Done.", MB_OK | MB_ICONINFORMATION, { IDOK }, { L"OK" }, IDOK, MB_ICONINFORMATION },
        { "Corvia", "No answer given: first button", MB_RETRYCANCEL, {}, { L"Retry", L"Cancel" }, IDRETRY, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + ": " + c.text);
        LaunchOptions options;
        // With no answers left the box gets its first button, which is why the retry-cancel case
        // expects IDRETRY.
        options.answers = c.answers;
        options.timeoutMs = 20000;
        // Flags go over as decimal text, e.g. MB_YESNO | MB_ICONQUESTION is 4 | 0x20, sent as
        // "36".
        LaunchResult result =
            LaunchAndWatch(ShowBox({ Widen(c.caption), Widen(c.text), std::to_wstring(c.flags) }), options);
        ASSERT_TRUE(result.started);
        // ASSERT rather than EXPECT, so a timed-out run ends the case before the boxes are read.
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(c.exitCode, result.exitCode);
        ASSERT_EQ(1u, result.boxes.size());
        const Box& box = result.boxes[0];
        EXPECT_EQ(Widen(c.caption), box.caption);
        std::string expected = c.text;
        // Turns every two-character escape \n into a real line break, e.g. "Ende\\nZeile 2"
        // becomes "Ende", LF, "Zeile 2"; each search restarts at the front.
        for (size_t at; (at = expected.find("\\n")) != std::string::npos;)
            expected.replace(at, 2, "\n");
        EXPECT_EQ(Widen(expected), box.text);
        // Button captions in their order in the box.
        EXPECT_EQ(c.buttons, box.buttons);
        EXPECT_EQ(c.icon, box.icon);
    }
}

TEST(Watcher, AnswersBoxesInTurn)
{
    // Given two argument triples, showbox shows the boxes one after another.
    const std::wstring twoBoxes =
        ShowBox({ L"First", L"Continue?", std::to_wstring(MB_YESNO), L"Second", L"Really?", std::to_wstring(MB_YESNO) });
    LaunchOptions options;
    options.timeoutMs = 20000;
    options.answers = { IDYES, IDNO };
    LaunchResult result = LaunchAndWatch(twoBoxes, options);
    ASSERT_FALSE(result.timedOut);
    // The exit code packs both answers as first * 100 + second: IDYES 6 and IDNO 7 give 607.
    EXPECT_EQ(IDYES * 100 + IDNO, result.exitCode);
    ASSERT_EQ(2u, result.boxes.size());
    EXPECT_EQ(L"First", result.boxes[0].caption);
    EXPECT_EQ(L"Continue?", result.boxes[0].text);
    EXPECT_EQ(L"Second", result.boxes[1].caption);
    EXPECT_EQ(L"Really?", result.boxes[1].text);

    // Answers run out after the first box: the second gets its first button.
    options.answers = { IDNO };
    result = LaunchAndWatch(twoBoxes, options);
    // IDNO then the first button, IDYES, gives 7 * 100 + 6 = 706.
    EXPECT_EQ(IDNO * 100 + IDYES, result.exitCode);
    EXPECT_EQ(2u, result.boxes.size());
}

TEST(Watcher, PassesTheEnvironmentAndReportsStartFailures)
{
    // Our own value is replaced for the child, whatever the case of the name.
    ASSERT_TRUE(SetEnvironmentVariableW(L"HARNESS_CODE", L"5"));
    LaunchOptions options;
    // Windows environment names ignore case, so harness_code must replace the inherited
    // HARNESS_CODE rather than add a second entry.
    options.env = { { L"harness_code", L"-7" }, { L"HARNESS_OTHER", L"x" } };
    // cmd expands the variable before running exit, so the child's exit code is -7, read back as a
    // signed value.
    LaunchResult result = LaunchAndWatch(L"cmd.exe /c \"exit %HARNESS_CODE%\"", options);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(-7, result.exitCode);
    // Without options the inherited 5 arrives, so the override held for one launch only.
    EXPECT_EQ(5, LaunchAndWatch(L"cmd.exe /c \"exit %HARNESS_CODE%\"").exitCode);

    // A program that cannot exist fails to start; the result keeps a nonzero error instead of an
    // exit code.
    result = LaunchAndWatch(L"\"C:\\no such folder\\nothing.exe\"");
    EXPECT_FALSE(result.started);
    EXPECT_NE(0u, result.startError);
}

// ---- Medium -----------------------------------------------------------------------------

TEST(Medium, LaysOutFoldersWithSpacesAndRunsSetupQuoted)
{
    Medium medium(true);
    const std::wstring& dir = medium.Dir();
    // "\Corvia Medium 1\" is 17 characters; the size check keeps substr's start from going below
    // zero.
    ASSERT_GE(dir.size(), 17u);
    EXPECT_EQ(L"\\Corvia Medium 1\\", dir.substr(dir.size() - 17));
    EXPECT_EQ(dir + L"Setup.exe", medium.SetupPath());
    EXPECT_EQ(ReadBytes(BinDir() + L"Setup.exe"), ReadBytes(medium.SetupPath()));
    EXPECT_EQ(ReadBytes(BinDir() + L"VerBridge.dll"), ReadBytes(dir + L"VerBridge.dll"));
    EXPECT_TRUE(Exists(medium.TempPath()));
    EXPECT_EQ(medium.TempPath() + L"PatchInstaller.Log", medium.LogPath());
    // The temporary folder, which holds the log, lies outside the medium's folder.
    EXPECT_EQ(std::wstring::npos, medium.TempPath().find(L"Corvia Medium 1"));

    // Forward slashes are accepted and become backslashes, as the next check shows.
    medium.MakeDir(L"Patches/Empty");
    EXPECT_TRUE(Exists(dir + L"Patches\\Empty"));
    // Write creates the missing Data folder and stores the bytes as given.
    medium.Write(L"Data/Setup.ini", "[Setup]\r\n");
    EXPECT_EQ("[Setup]\r\n", ReadBytes(dir + L"Data\\Setup.ini"));
    medium.CopyIn(BinDir() + L"VerBridge.dll", L"Copy\\VerBridge.dll");
    EXPECT_TRUE(Exists(dir + L"Copy\\VerBridge.dll"));

    // A stub in Setup's place shows the command lines Run makes.
    medium.AddStub(L"Setup.exe", -9);
    // Empty arguments give the quoted Setup path alone, with no trailing blank, as the first
    // expected record shows.
    LaunchResult result = medium.Run(L"");
    EXPECT_EQ(-9, result.exitCode);
    // The argument text follows one blank unchanged, inner quotes included.
    medium.Run(L"/s /v\"INSTALLDIR=C:\\A B\"");
    EXPECT_EQ((std::vector<std::wstring>{ Quoted(medium.SetupPath()),
                                          Quoted(medium.SetupPath()) + L" /s /v\"INSTALLDIR=C:\\A B\"" }),
              medium.StubCalls(L"Setup.exe"));
}

TEST(Medium, LogLinesLoseTheirStamps)
{
    Medium medium;
    EXPECT_TRUE(medium.LogLines().empty());
    // The unstamped third line is kept, prefixed "!bad stamp: ", so a scenario that meets it fails
    // where it can be seen.
    ASSERT_TRUE(WriteBytes(medium.LogPath(), "3/2 9:5:3  Invoking Patch Install\r\n12/31 23:59:59  Done\r\nno stamp\r\n"));
    EXPECT_EQ((std::vector<std::string>{ "Invoking Patch Install", "Done", "!bad stamp: no stamp" }),
              medium.LogLines());
}

TEST(Medium, FilesAndTempDirs)
{
    // Kept past the block to check that the first TempDir's folder is gone once it is destroyed.
    std::wstring kept;
    {
        TempDir one, two(L"x");
        kept = one.Path();
        EXPECT_NE(one.Path(), two.Path());
        // A path ends in a backslash, so names are appended directly.
        EXPECT_EQ(L'\\', one.Path().back());
        EXPECT_TRUE(Exists(one.Path()));

        // Parents are created, content is replaced (not merged), bytes stay bytes.
        const std::wstring file = one.Path() + L"a\\b c\\d.bin";
        // Second write is shorter: the read must return it alone, with no tail of the first.
        ASSERT_TRUE(WriteBytes(file, "a much longer first content"));
        // Length 6 is given so the embedded NUL and the high bytes are kept.
        const std::string binary("x\0\xff\r\n\x80", 6);
        ASSERT_TRUE(WriteBytes(file, binary));
        EXPECT_EQ(binary, ReadBytes(file));
        // A missing file reads as empty rather than failing.
        EXPECT_EQ("", ReadBytes(one.Path() + L"missing"));

        // Left read-only on purpose: cleaning up must cope with it.
        ASSERT_TRUE(WriteBytes(one.Path() + L"ro\\file.txt", "r"));
        ASSERT_TRUE(SetFileAttributesW((one.Path() + L"ro\\file.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_TRUE(DeleteTree(two.Path()));
        EXPECT_FALSE(Exists(two.Path()));
        // Deleting a tree that is already gone still reports success.
        EXPECT_TRUE(DeleteTree(two.Path()));
    }
    // The first TempDir was removed at the end of the block even though it held a read-only file.
    EXPECT_FALSE(Exists(kept));
}

// ---- LogFormat ---------------------------------------------------------------------------

TEST(LogFormat, StripTimestampAcceptsOnlyTheExactStamp)
{
    // A stamp is month/day hour:minute:second without leading zeros, then exactly two blanks;
    // everything after is the text, even blanks or another stamp.
    const struct { const char* line; const char* text; } good[] = {
        { "3/2 9:5:3  Invoking Patch Install", "Invoking Patch Install" },
        { "12/31 23:59:59  x", "x" },
        { "1/1 0:0:0  ", "" },
        { "10/10 10:10:10   leading blank", " leading blank" },
        { "1/1 0:0:0  a  3/2 9:5:3  b", "a  3/2 9:5:3  b" },
    };
    for (const auto& c : good)
        EXPECT_EQ(c.text, StripTimestamp(c.line)) << c.line;

    // Each is refused: leading zeros, one blank or a tab, month 0 or 13, day 0 or 32, hour 24,
    // minute or second 60, signs, three-digit month, missing seconds, missing blanks.
    const char* bad[] = {
        "03/2 9:5:3  x", "3/02 9:5:3  x", "3/2 09:5:3  x", "3/2 9:05:3  x", "3/2 9:5:03  x",
        "3/2 9:5:3 x",   "3/2 24:0:0  x", "13/1 1:1:1  x", "0/1 1:1:1  x",  "3/0 1:1:1  x",
        "3/32 1:1:1  x", "3/2 9:60:0  x", "3/2 9:5:60  x", "3/2 9:5  x",    "3/2  9:5:3  x",
        "3/2 9:5:3",     "",              "x",             "3/2 9:5:3\t x", "3/2 -1:5:3  x",
        "3/2 +9:5:3  x", "123/2 9:5:3  x",
    };
    for (const char* line : bad)
        EXPECT_EQ(std::string("!bad stamp: ") + line, StripTimestamp(line)) << line;
}

TEST(LogFormat, ReadLogLinesSplitsAtCrLfOnly)
{
    TempDir dir;
    const struct { std::string bytes; std::vector<std::string> lines; } cases[] = {
        { "", {} },
        { "a\r\n", { "a" } },
        { "a\r\nb", { "a", "b" } },
        { "a\r\n\r\n", { "a", "" } },
        // A text with its own CR LF arrives as CR CR LF; lone LF and CR are no breaks.
        { "first\r\r\nsecond\r\n", { "first\r", "second" } },
        { "a\nb\rc\r\n", { "a\nb\rc" } },
        { std::string("caf\xe9\0z\r\n", 8), { std::string("caf\xe9\0z", 6) } },
    };
    for (const auto& c : cases) {
        // Each write replaces the file, so no case sees bytes left by the one before.
        ASSERT_TRUE(WriteBytes(dir.Path() + L"log", c.bytes));
        EXPECT_EQ(c.lines, ReadLogLines(dir.Path() + L"log")) << c.bytes;
    }
    // A missing log gives no lines.
    EXPECT_TRUE(ReadLogLines(dir.Path() + L"missing").empty());
}

TEST(LogFormat, ContainsInOrderWantsEachLineAfterThePreviousOne)
{
    // "a" appears twice and "d" once, which the pair checks with { "a", "a" } and { "d", "d" }
    // rely on.
    const std::vector<std::string> lines = { "a", "x", "b", "a", "c start", "d" };
    EXPECT_TRUE(ContainsInOrder(lines, {}));
    EXPECT_TRUE(ContainsInOrder(lines, { "a", "b", "d" }));
    EXPECT_TRUE(ContainsInOrder(lines, { "a", "a" }));
    // LineStartingWith matches by prefix: "c " matches "c start", while "start" finds nothing
    // because it is only inside a line.
    EXPECT_TRUE(ContainsInOrder(lines, { "b", LineStartingWith("c "), "d" }));
    EXPECT_TRUE(ContainsInOrder(lines, std::vector<std::string>{ "x", "a" }));

    EXPECT_FALSE(ContainsInOrder(lines, { "b", "x" }));         // before, not after
    EXPECT_FALSE(ContainsInOrder(lines, { "d", "d" }));         // once only
    EXPECT_FALSE(ContainsInOrder(lines, { "c" }));              // a whole line, unless said otherwise
    EXPECT_FALSE(ContainsInOrder(lines, { LineStartingWith("start") }));
    EXPECT_FALSE(ContainsInOrder({}, { "a" }));
    // The failure message names the line not found and the one it had to follow.
    const ::testing::AssertionResult failure = ContainsInOrder(lines, { "a", "e" });
    EXPECT_NE(std::string::npos, std::string(failure.message()).find("\"e\" not found after \"a\"")) << failure.message();
}

// ---- RunningProgram -------------------------------------------------------------------------

TEST(RunningProgram, IsInTheSnapshotUntilDestroyed)
{
    std::wstring folder;
    {
        RunningProgram program(L"Corvia.exe");
        // The program's folder is saved to check that it is removed with the program.
        folder = program.Path().substr(0, program.Path().find_last_of(L'\\'));
        ASSERT_NE(0u, program.ProcessId());
        // Names match regardless of case, with or without a process id.
        EXPECT_TRUE(IsProcessRunning(L"corvia.EXE", program.ProcessId()));
        EXPECT_TRUE(IsProcessRunning(L"Corvia.exe"));
        // The name must include the extension: "Corvia" alone matches nothing.
        EXPECT_FALSE(IsProcessRunning(L"Corvia"));
    }
    EXPECT_FALSE(IsProcessRunning(L"Corvia.exe"));
    EXPECT_FALSE(Exists(folder));
}

TEST(RunningProgram, SleeperSleepsAsToldOrUntilStopped)
{
    LaunchOptions options;
    options.timeoutMs = 20000;
    // Given 200, the sleeper ends itself with 0 well inside the timeout.
    LaunchResult result = LaunchAndWatch(Quoted(BinDir() + L"sleeper.exe") + L" 200", options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(0, result.exitCode);

    options.timeoutMs = 500;
    // With no argument it does not end within 500 ms, so the run times out.
    EXPECT_TRUE(LaunchAndWatch(Quoted(BinDir() + L"sleeper.exe"), options).timedOut);
}

// ---- Product --------------------------------------------------------------------------------

namespace {

// Product code of corvia39.msi, shared by two install cases and the leftover test.
const wchar_t kCorvia39[] = L"{6A0D2B1C-1111-2222-3333-444455556666}";

// Where ProgramFilesFolder of a 32-bit package points, for 32- and 64-bit callers alike.
std::wstring ProgramFiles32()
{
    for (const wchar_t* name : { L"ProgramFiles(x86)", L"ProgramFiles" }) {
        wchar_t value[MAX_PATH] = {};
        DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
        // A result of 0 means unset and one of MAX_PATH or more is the size needed, not a length;
        // both move on to the next name.
        if (n > 0 && n < MAX_PATH)
            return std::wstring(value, n) + L"\\";
    }
    // Empty when neither variable fits, which leaves the default folder a relative path.
    return std::wstring();
}

}  // namespace

TEST(Product, InstallsReportsAndUninstallsEachPackage)
{
#ifdef TESTSUPPORT_NO_PRODUCT_PACKAGES
    SKIP_OR_FAIL_UNDER_CI("wixl was not found on the build host: no product packages");
#endif
    TempDir custom(L"p");
    const std::wstring defaultDir = ProgramFiles32() + L"Valdane\\Corvia3\\";
    // A folder name with a blank, passed quoted as INSTALLDIR in the last case.
    const std::wstring customDir = custom.Path() + L"Corvia Custom\\";
    const struct {
        const wchar_t* msi;
        std::wstring properties;
        const wchar_t* productCode;
        const wchar_t* version;
        std::wstring folder;
        bool reportsLocation;
    } cases[] = {
        { L"corvia39.msi", L"", kCorvia39, L"3.9.0", defaultDir, true },
        { L"corvia39_noloc.msi", L"", L"{6A0D2B1C-1111-2222-3333-777788889999}", L"3.9.0", defaultDir, false },
        { L"corvia310.msi", L"", L"{6A0D2B1C-1111-2222-3333-AAAABBBBCCCC}", L"3.10.0", defaultDir, true },
        { L"corvia39.msi", L"INSTALLDIR=" + Quoted(customDir), kCorvia39, L"3.9.0", customDir, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.msi + (L" " + c.properties)));
        const std::wstring config = c.folder + L"Valdane.Zeph.Config.dll.config";
        {
            // Installed by the constructor; the checks after the block show that destruction
            // uninstalls it.
            InstalledProduct product(FixturePath(c.msi), c.properties);
            EXPECT_EQ(c.productCode, product.ProductCode());
            EXPECT_EQ(INSTALLSTATE_DEFAULT, ProductState(c.productCode));
            const std::wstring packageCode = product.PackageCode();
            // 38 characters is a GUID's 36 plus its two braces.
            EXPECT_EQ(38u, packageCode.size()) << Narrow(packageCode);
            EXPECT_NE(packageCode, product.ProductCode());
            EXPECT_EQ(c.version, ProductInfo(c.productCode, L"VersionString"));
            // The noloc package reports no install location, so an empty string is expected.
            EXPECT_EQ(c.reportsLocation ? c.folder : L"", product.InstallLocation());
            for (const wchar_t* file : { L"Corvia.exe", L"Valdane.Ostrivel.Configuration.dll.config" })
                EXPECT_TRUE(Exists(c.folder + file)) << Narrow(c.folder + file);
            EXPECT_NE(std::string::npos, ReadBytes(config).find("<add key=\"ReadyToInstall\" value=\"true\"/>"));
        }
        EXPECT_NE(INSTALLSTATE_DEFAULT, ProductState(c.productCode));
        // The config file is gone after uninstalling, not only the product's registration.
        EXPECT_FALSE(Exists(config));
    }
}

TEST(Product, ReportsFailuresAndReplacesALeftover)
{
#ifdef TESTSUPPORT_NO_PRODUCT_PACKAGES
    SKIP_OR_FAIL_UNDER_CI("wixl was not found on the build host: no product packages");
#endif
    TempDir dir(L"p");
    const std::wstring missing = dir.Path() + L"missing.msi";
    // Windows says 1619 (package not opened), Wine 2 (file not found).
    EXPECT_NE(0, MsiexecRun(L"/i " + Quoted(missing) + L" /qn"));
    // A package that cannot be installed makes the constructor throw.
    EXPECT_THROW(InstalledProduct product(missing), std::runtime_error);

    // Left behind as by a test that stopped half-way: installed again, and removed.
    ASSERT_EQ(0, MsiexecRun(L"/i " + Quoted(FixturePath(L"corvia39.msi")) + L" /qn"));
    ASSERT_EQ(INSTALLSTATE_DEFAULT, ProductState(kCorvia39));
    {
        // Constructing over the leftover succeeds, and destruction removes it although it was
        // installed beforehand.
        InstalledProduct product(FixturePath(L"corvia39.msi"));
        EXPECT_EQ(INSTALLSTATE_DEFAULT, ProductState(kCorvia39));
    }
    EXPECT_NE(INSTALLSTATE_DEFAULT, ProductState(kCorvia39));
}

// ---- DllPlanting ------------------------------------------------------------------------------

// A later test shows that Setup.exe does not load an msi.dll planted beside it.
// That test can fail only if a bare-name load in such a folder does take the
// planted DLL; under Wine it does so only with the load order "native first"
// for msi.dll, which WineDllOverride sets for one exe name.
TEST(DllPlanting, BareNameLoadTakesThePlantedDllOnlyWithTheOverride)
{
    // loadlib.exe and the marker DLL, named msi.dll, share one folder, so a bare-name search meets
    // the planted copy first.
    TempDir folder(L"d");
    const std::wstring loadlib = Quoted(folder.Path() + L"loadlib.exe");
    // loadmarker creates "<its own path>.loaded", so this file exists only if its code ran.
    const std::wstring marker = folder.Path() + L"msi.dll.loaded";
    // FALSE lets CopyFileW overwrite an existing file.
    ASSERT_TRUE(CopyFileW((BinDir() + L"loadlib.exe").c_str(), (folder.Path() + L"loadlib.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((BinDir() + L"loadmarker.dll").c_str(), (folder.Path() + L"msi.dll").c_str(), FALSE));
    LaunchOptions options;
    options.timeoutMs = 20000;
    {
        WineDllOverride nativeFirst(L"loadlib.exe", L"msi");
        EXPECT_EQ(0, LaunchAndWatch(loadlib + L" msi.dll", options).exitCode);
        EXPECT_TRUE(Exists(marker));

        // The helpers themselves: a name that is nowhere is not loaded, and the DLL
        // marks its own path whatever it is called.
        EXPECT_EQ(1, LaunchAndWatch(loadlib + L" nosuchmodule.dll", options).exitCode);
        // Without an argument loadlib exits 2; a name found nowhere gave 1.
        EXPECT_EQ(2, LaunchAndWatch(loadlib, options).exitCode);
        ASSERT_TRUE(CopyFileW((BinDir() + L"loadmarker.dll").c_str(), (folder.Path() + L"other.dll").c_str(), FALSE));
        EXPECT_EQ(0, LaunchAndWatch(loadlib + L" other.dll", options).exitCode);
        // Under another name the marker follows its own path.
        EXPECT_TRUE(Exists(folder.Path() + L"other.dll.loaded"));
    }
    // Once the override is gone, Wine's builtin msi.dll is taken again.
    ASSERT_TRUE(DeleteTree(marker));
    EXPECT_EQ(0, LaunchAndWatch(loadlib + L" msi.dll", options).exitCode);
    EXPECT_FALSE(Exists(marker));
}
