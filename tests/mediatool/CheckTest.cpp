// MediaTool check on fixture media: a clean full-installation and update medium report nothing,
// and each medium of a table, broken in one way, reports exactly the findings that fault
// causes, with their severity, file and the exit code. --json carries the same findings.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <wtypes.h>
#include <msiquery.h>
#include <msidefs.h>

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The product code the catalogue's root carries and the first patch targets; several broken cases
// find it by its exact text, so a change here must keep those edits matching.
const char kProduct[] = "{6A0D2B1C-1111-2222-3333-444455556666}";
// The second patch targets this code and one more, joined by ';', and never kProduct, so a medium
// carrying it must be rejected; PatchForAnotherProduct expects this text in the problem.
const char kOtherProduct[] = "{0C5E0A11-7E57-4000-8000-00000000ABCD}";
// Written into Setup.ini in upper case; PackageCodeInLowerCase finds it by this exact text to
// lower its letters.
const char kPackageCode[] = "{11111111-2222-3333-4444-555555555555}";

// ---- Reading its findings -------------------------------------------------------------

struct Finding {
    // One reported line split into its five parts; ParseText fills it from the text output and the
    // JSON test fills it from the members of each item.
    std::string severity, file, problem, effect, fix;
};

// Renders findings one per line for failure messages; the JSON test also compares two renderings,
// so equal text means equal fields in equal order.
std::string Show(const std::vector<Finding>& findings)
{
    std::string text;
    for (const Finding& f : findings)
        text += "  " + f.severity + " | " + f.file + " | " + f.problem + " | " + f.effect + " | " + f.fix + "\n";
    // An empty list gives "(none)" so a failure message never ends blank.
    return text.empty() ? "  (none)\n" : text;
}

// Splits on CR LF only; text after the last CR LF is not returned, so for "a\r\nb" the loop stops
// with start at 3 while the size is 4, and the expectation below fails.
std::vector<std::string> Lines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(output.substr(start, end - start));
    EXPECT_EQ(output.size(), start) << "the output does not end in CR LF: " << output;
    return lines;
}

// "severity: file: problem | Setup.exe: effect | Fix: fix" lines, then "Summary: ...".
std::vector<Finding> ParseText(const std::string& output, std::string& summary)
{
    std::vector<Finding> findings;
    std::vector<std::string> lines = Lines(output);
    // The last line is taken as the summary; an empty output gives "" and fails the check that
    // follows.
    summary = lines.empty() ? "" : lines.back();
    // rfind from position 0 returns 0 only when the line begins with the prefix, so this checks a
    // prefix, not a substring.
    EXPECT_EQ(0u, summary.rfind("Summary: ", 0)) << output;
    // i + 1 < size leaves out the summary line, and with no lines the condition is false at once
    // instead of wrapping a size_t below zero.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        Finding f;
        const size_t severityEnd = line.find(": ");
        // The file ends at the second ": ", searched from just past the first, so a file path must
        // not itself hold ": ".
        const size_t fileEnd = line.find(": ", severityEnd + 2);
        const size_t effectStart = line.find(" | Setup.exe: ");
        const size_t fixStart = line.find(" | Fix: ");
        // Besides the four separators being present, their order is checked so that none of the
        // substr lengths below can go negative and wrap.
        if (severityEnd == std::string::npos || fileEnd == std::string::npos || effectStart == std::string::npos ||
            fixStart == std::string::npos || !(fileEnd < effectStart && effectStart < fixStart)) {
            ADD_FAILURE() << "not a finding: " << line;
            continue;
        }
        f.severity = line.substr(0, severityEnd);
        f.file = line.substr(severityEnd + 2, fileEnd - severityEnd - 2);
        f.problem = line.substr(fileEnd + 2, effectStart - fileEnd - 2);
        // 14 is the length of " | Setup.exe: " and 8 that of " | Fix: ", so each part starts just
        // past its separator.
        f.effect = line.substr(effectStart + 14, fixStart - effectStart - 14);
        f.fix = line.substr(fixStart + 8);
        findings.push_back(f);
    }
    return findings;
}

// ---- Fixture media -------------------------------------------------------------------

std::string ReadFixture(const std::wstring& path)
{
    // An empty read is taken as absence, so an empty fixture file is refused too.
    const std::string bytes = ReadBytes(path);
    if (bytes.empty())
        throw std::runtime_error("fixture missing: " + Narrow(path));
    return bytes;
}

// A patch stand-in: a copy of a fixture package whose summary information names the products
// it targets (PID_TEMPLATE), written with the system's msi.dll. Windows Installer reads a
// patch's targets from there, as from any package's. The package is opened as a database and
// committed: Wine does not write summary information opened by the file's path.
std::string MakePatch(const std::string& targets)
{
    // The copy is read back into memory before the function returns, so the patch bytes do not
    // depend on this folder outliving the call.
    TempDir folder(L"msp");
    const std::wstring path = folder.Path() + L"patch.msp";
    if (!CopyFileW(FixturePath(L"corvia39.msi").c_str(), path.c_str(), FALSE))
        throw std::runtime_error("corvia39.msi cannot be copied");
    MSIHANDLE database = 0;
    MSIHANDLE summary = 0;
    // MSIDBOPEN_TRANSACT opens the copy for changes that reach the file only when
    // MsiDatabaseCommit runs.
    UINT rc = MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_TRANSACT, &database);
    if (rc == ERROR_SUCCESS)
        rc = MsiGetSummaryInformationW(database, nullptr, 1, &summary);
    if (rc == ERROR_SUCCESS)
        rc = MsiSummaryInfoSetPropertyW(summary, PID_TEMPLATE, VT_LPSTR, 0, nullptr, Widen(targets).c_str());
    if (rc == ERROR_SUCCESS)
        rc = MsiSummaryInfoPersist(summary);
    // Each handle is closed whatever failed, and rc keeps the first error, since every later step
    // runs only while rc is still ERROR_SUCCESS.
    if (summary != 0)
        MsiCloseHandle(summary);
    // The summary is persisted and its handle closed before the database is committed, so the
    // commit writes the changed property.
    if (rc == ERROR_SUCCESS)
        rc = MsiDatabaseCommit(database);
    if (database != 0)
        MsiCloseHandle(database);
    if (rc != ERROR_SUCCESS)
        throw std::runtime_error("the patch's summary information cannot be written: error " + std::to_string(rc));
    return ReadBytes(path);
}

std::string MarketFixture(const std::wstring& relative)
{
    return ReadFixture(TestDataDir() + relative);
}

// Relative to the medium's own folder; Below adds Files or Patches in front.
const wchar_t kCatalogue[] = L"Markets\\Markets.xml";

// The catalogue of both base media; the update's lists name the configuration database too.
std::string CatalogueText(bool update)
{
    // The common list uses 'Files/File' and the market lists 'files/file', and several broken
    // cases swap exactly these spellings; every EditCatalogue edit must find its text here, so a
    // change to this string can make those edits throw.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Markets ProductCode=\"") + kProduct +
           "\" ExeName=\"Corvia\" ProductName=\"Corvia\" Brand=\"Valdane\" ProductVersion=\"3.9\" "
           "NextPatchProductVersion=\"3.10\">\r\n"
           "<Files><File name=\"Common\\Audiograms.dat\" destpath=\"COMMONAPPDATAFOLDER\" "
           "dest=\"Valdane\\Corvia3\\Audiograms.dat\"/>" +
           (update ? "<File name=\"Database\\Ostrivel.sdf\" destpath=\"OSTRIVELDBDIR\" dest=\"\"/>" : "") +
           "</Files>\r\n<Markets>\r\n"
           "<Market ID=\"DK\"><files><file name=\"DK\\Hearing.mkt\" destpath=\"INSTALLLOCATION\" "
           "dest=\"Markets\\DK\\Hearing.mkt\"/></files></Market>\r\n"
           "<Market ID=\"SE\"><files><file name=\"SE\\Hearing.mkt\" destpath=\"INSTALLLOCATION\" "
           "dest=\"Markets\\SE\\Hearing.mkt\"/></files></Market>\r\n"
           "</Markets>\r\n</Markets>\r\n";
}

// A medium's files by path relative to its folder, written out only when a test runs it.
struct Fixture {
    // Chooses the Patches or Files folder in Below, and BaseMedium adds a patch and database or a
    // stub and Setup.ini by it.
    bool update = false;
    // Keys carry the folder prefix, such as "Patches\\Markets\\Markets.xml"; CheckBroken reads an
    // empty value as a file the medium must lack.
    std::map<std::wstring, std::string> files;

    // The folder below which the medium's own files lie: Patches or Files.
    std::wstring Below(const std::wstring& relative) const { return (update ? L"Patches\\" : L"Files\\") + relative; }

    // Replaces the first match only and throws when there is none, so a case whose edit no longer
    // matches cannot pass on an unbroken medium; this matters most for cases that expect no
    // findings.
    void Replace(const std::wstring& relative, const std::string& from, const std::string& to)
    {
        std::string& text = files.at(relative);
        const size_t at = text.find(from);
        if (at == std::string::npos)
            throw std::runtime_error("fixture edit: '" + from + "' not in " + Narrow(relative));
        text.replace(at, from.size(), to);
    }
    void EditCatalogue(const std::string& from, const std::string& to) { Replace(Below(kCatalogue), from, to); }
    // Throws unless exactly one entry was removed, for the same reason as Replace.
    void Erase(const std::wstring& relative)
    {
        if (files.erase(relative) != 1)
            throw std::runtime_error("fixture: no " + Narrow(relative));
    }
    // Writes every entry, empty ones included; removing those is left to the caller.
    void WriteTo(Medium& medium) const
    {
        for (const auto& file : files)
            medium.Write(file.first, file.second);
    }
};

struct Patches {
    std::string forProduct;
    std::string forOtherProduct;
};

// Built once, on the first call, and shared by every test, since each MakePatch copies and edits a
// package; if a MakePatch throws, the static is not initialised and the next call tries again.
const Patches& PatchFixtures()
{
    static const Patches patches = {MakePatch(kProduct), MakePatch(std::string(kOtherProduct) + ";" +
                                                                   "{0C5E0A11-7E57-4000-8000-00000000ABCE}")};
    return patches;
}

// Every file a clean medium of either kind needs, in its folder; CleanMediaReportNothing checks
// that the tool reports nothing for it.
Fixture BaseMedium(bool update)
{
    Fixture fixture;
    fixture.update = update;
    fixture.files[fixture.Below(kCatalogue)] = CatalogueText(update);
    fixture.files[fixture.Below(L"Markets\\Common\\Audiograms.dat")] = "audiograms";
    fixture.files[fixture.Below(L"Markets\\DK\\Hearing.mkt")] = MarketFixture(L"setupmarket\\v1.2.3.mkt");
    fixture.files[fixture.Below(L"Markets\\SE\\Hearing.mkt")] = MarketFixture(L"setupmarket\\v1.2.4.mkt");
    fixture.files[fixture.Below(L"Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe")] = "installer";
    // An update carries the patch and the database source below Patches; a full installation
    // carries the stub and Setup.ini below Files.
    if (update) {
        fixture.files[L"Patches\\Corvia 3.10.msp"] = PatchFixtures().forProduct;
        fixture.files[L"Patches\\Database\\Ostrivel.sdf"] = "database";
    } else {
        fixture.files[L"Files\\_isstub.exe"] = "stub";
        fixture.files[L"Files\\Setup.ini"] = std::string("[Startup]\r\nPackageCode=") + kPackageCode + "\r\n";
    }
    return fixture;
}

// The fixtures this test needs were made at build time by openssl and wixl.
bool FixturesBuilt(std::string& missing)
{
    // Only these four files are probed, in this order, and the first absent one is named in the
    // message.
    for (const wchar_t* name : {L"setupmarket\\v1.2.3.mkt", L"setupmarket\\corrupt.mkt", L"market\\no_version.mkt",
                                L"corvia39.msi"}) {
        if (GetFileAttributesW((TestDataDir() + name).c_str()) == INVALID_FILE_ATTRIBUTES) {
            missing = Narrow(name);
            return false;
        }
    }
    return true;
}

// A macro rather than a function, so what SKIP_OR_FAIL_UNDER_CI does happens in the calling test's
// own body; the do/while makes it one statement.
#define REQUIRE_FIXTURES()                                                                                   \
    do {                                                                                                     \
        std::string missing;                                                                                 \
        if (!FixturesBuilt(missing))                                                                         \
            SKIP_OR_FAIL_UNDER_CI("fixture " + missing + " was not made (openssl or wixl missing at build time)"); \
    } while (0)

// Checks a medium made from the fixture; findings from the text output.
std::vector<Finding> Check(const Fixture& fixture, ConsoleRun& run, bool pathWithSpaces = false,
                           const std::wstring& parent = std::wstring())
{
    // The medium is written afresh for each call, so one Fixture can be checked in several
    // folders.
    Medium medium(pathWithSpaces, parent);
    fixture.WriteTo(medium);
    run = RunMediaTool(L"check " + FolderArgument(medium.Dir()));
    std::string summary;
    std::vector<Finding> findings = ParseText(run.out, summary);
    // The summary line must name the folder checked.
    EXPECT_NE(std::string::npos, summary.find(Narrow(medium.Dir()))) << summary;
    // A check that reports findings still writes nothing to the error stream; usage errors are the
    // ones that do.
    EXPECT_EQ("", run.error);
    return findings;
}

// ---- Tests -------------------------------------------------------------------------------

TEST(Check, CleanMediaReportNothing)
{
    REQUIRE_FIXTURES();
    // Both kinds of medium must pass, since their catalogues and own files differ.
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update medium" : "full-installation medium");
        ConsoleRun run;
        // In a folder whose name has blanks, as on a disc's label.
        const std::vector<Finding> findings = Check(BaseMedium(update), run, true);
        EXPECT_TRUE(findings.empty()) << Show(findings);
        EXPECT_EQ(0, run.exitCode) << run.out;
        // With no findings the summary is the only line, so it starts at position 0.
        EXPECT_EQ(0u, run.out.find("Summary: 0 errors, 0 warnings in ")) << run.out;
    }
}

// A folder more than depth characters deep below the temporary folder.
std::wstring DeepFolder(const TempDir& top, size_t depth)
{
    // Appends 38-character segments until depth is reached: a 40-character temporary path becomes
    // 40 + 3 * 38 = 154 characters for a depth of 150.
    std::wstring folder = top.Path();
    while (folder.size() < depth)
        folder += L"a long folder name of a release share\\";
    // Creates each level from the first backslash past the temporary folder on; the path ends in a
    // backslash, so its last level is made too.
    for (size_t at = top.Path().size(); (at = folder.find(L'\\', at)) != std::wstring::npos; ++at) {
        // An existing level is accepted, so the 300-deep call reuses the levels the 150-deep call
        // made.
        if (!CreateDirectoryW(folder.substr(0, at).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create " + Narrow(folder.substr(0, at)));
    }
    return folder;
}

TEST(Check, LongPathsWork)
{
    REQUIRE_FIXTURES();
    TempDir top(L"long");
    // Market files whose paths are longer than MAX_PATH are found and read: one that is there
    // reports nothing, a damaged one its reason, a missing one its absence.
    Fixture fixture = BaseMedium(true);
    // A 90-character folder, added to a 150-character parent and the medium's own folders, takes
    // the market files' paths past MAX_PATH.
    const std::string folder(90, 'x');
    fixture.EditCatalogue("name=\"DK\\Hearing.mkt\"", "name=\"DK\\" + folder + "\\Hearing.mkt\"");
    fixture.EditCatalogue("name=\"SE\\Hearing.mkt\"", "name=\"SE\\" + folder + "\\Hearing.mkt\"");
    // Copied before Erase, since at() on the old key would throw once it is erased.
    fixture.files[L"Patches\\Markets\\DK\\" + Widen(folder) + L"\\Hearing.mkt"] =
        fixture.files.at(L"Patches\\Markets\\DK\\Hearing.mkt");
    fixture.Erase(L"Patches\\Markets\\DK\\Hearing.mkt");
    fixture.files[L"Patches\\Markets\\SE\\" + Widen(folder) + L"\\Hearing.mkt"] =
        MarketFixture(L"setupmarket\\corrupt.mkt");
    fixture.Erase(L"Patches\\Markets\\SE\\Hearing.mkt");
    // With the database source gone, the ordinary missing-file finding must still come out beside
    // the long-path one.
    fixture.Erase(L"Patches\\Database\\Ostrivel.sdf");
    ConsoleRun run;
    std::vector<Finding> findings = Check(fixture, run, true, DeepFolder(top, 150));
    // Findings come in catalogue order: the database entry before the market files.
    ASSERT_EQ(2u, findings.size()) << Show(findings);
    EXPECT_EQ("Patches\\Database\\Ostrivel.sdf", findings[0].file);
    EXPECT_EQ("Patches\\Markets\\SE\\" + folder + "\\Hearing.mkt", findings[1].file);
    EXPECT_NE(std::string::npos, findings[1].problem.find("decrypt")) << findings[1].problem;
    // Exit code 2 whenever any finding is an error, 1 when there are only warnings, 0 for none, as
    // the table's exitCode values show.
    EXPECT_EQ(2, run.exitCode);

    // A catalogue so deep that MSXML cannot load it (nor can Setup.exe): said so, not taken
    // for a broken document.
    findings = Check(BaseMedium(true), run, true, DeepFolder(top, 300));
    ASSERT_EQ(1u, findings.size()) << Show(findings);
    EXPECT_EQ("Patches\\Markets\\Markets.xml", findings[0].file);
    EXPECT_NE(std::string::npos, findings[0].problem.find("MSXML 3.0 loads no file by a path of 260 characters"))
        << findings[0].problem;
    EXPECT_EQ(2, run.exitCode);
}

// One broken medium: breakIt changes a fresh BaseMedium of the given kind, and the whole list of
// findings is compared with expected.
struct BrokenMedium {
    const char* name;
    bool update;
    std::function<void(Fixture&)> breakIt;
    // Every finding the fault causes, as "severity file", in the order reported.
    std::vector<std::string> expected;
    long exitCode;
    // Checked only when there is a first finding, so cases expecting none leave it empty.
    const char* problemHas;  // a part of the first finding's problem
};

// Lets gtest print a failing parameter by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const BrokenMedium& c)
{
    return out << c.name;
}

const char kUpdateCatalogue[] = "Patches\\Markets\\Markets.xml";
const char kFullCatalogue[] = "Files\\Markets\\Markets.xml";

const std::vector<BrokenMedium>& BrokenMedia()
{
    // Static, so each lambda and each patch it uses are built once; ValuesIn copies the cases into
    // the suite.
    static const std::vector<BrokenMedium> cases = {
        // The catalogue: Setup.exe ends with -1.
        {"CatalogueMissing", true, [](Fixture& f) { f.Erase(L"Patches\\Markets\\Markets.xml"); },
         {std::string("error ") + kUpdateCatalogue}, 2, "missing"},
        {"CatalogueNotWellFormed", true, [](Fixture& f) { f.EditCatalogue("</files></Market>", "</files></Markt>"); },
         {std::string("error ") + kUpdateCatalogue}, 2, "not a well-formed XML document"},
        // The root's attributes.
        {"ProductCodeMissing", true,
         [](Fixture& f) { f.EditCatalogue(std::string(" ProductCode=\"") + kProduct + "\"", ""); },
         {std::string("error ") + kUpdateCatalogue}, 2, "ProductCode is missing"},
        {"ProductCodeInOtherCase", false,
         [](Fixture& f) { f.EditCatalogue(" ProductCode=", " productCode="); },
         {std::string("error ") + kFullCatalogue}, 2, "'productCode'"},
        {"ProductCodeNoBracedGuid", false,
         [](Fixture& f) { f.EditCatalogue(kProduct, "6A0D2B1C-1111-2222-3333-444455556666"); },
         {std::string("error ") + kFullCatalogue}, 2, "not a braced GUID"},
        {"ExeNameEmpty", true, [](Fixture& f) { f.EditCatalogue("ExeName=\"Corvia\"", "ExeName=\"\""); },
         {std::string("error ") + kUpdateCatalogue}, 2, "ExeName is missing or empty"},
        {"ExeNameEndsInExe", true, [](Fixture& f) { f.EditCatalogue("ExeName=\"Corvia\"", "ExeName=\"Corvia.exe\""); },
         {std::string("warning ") + kUpdateCatalogue}, 1, "ends in .exe"},
        // ProductVersion matters only to an update without a patch.
        {"ProductVersionNotAsReportedWithPatch", true,
         [](Fixture& f) { f.EditCatalogue("ProductVersion=\"3.9\"", "ProductVersion=\"3.9.0\""); },
         {std::string("warning ") + kUpdateCatalogue}, 1, "'3.9.0'"},
        {"ProductVersionNotAsReportedWithoutPatch", true,
         [](Fixture& f) {
             // Without the patch, ProductVersion decides the update, so the folder's warning is
             // followed by an error on the catalogue.
             f.Erase(L"Patches\\Corvia 3.10.msp");
             f.EditCatalogue("ProductVersion=\"3.9\"", "ProductVersion=\"3.09\"");
         },
         {"warning Patches", std::string("error ") + kUpdateCatalogue}, 2, "no patch"},
        {"NextPatchProductVersionMissing", true,
         [](Fixture& f) { f.EditCatalogue(" NextPatchProductVersion=\"3.10\"", ""); },
         {std::string("warning ") + kUpdateCatalogue}, 1, "NextPatchProductVersion"},
        // Lists in the wrong letter case, which Setup.exe ignores.
        {"CommonListInMarketCase", true,
         [](Fixture& f) {
             // Both tags are renamed so the catalogue stays well formed and only the list's
             // spelling is at fault.
             f.EditCatalogue("<Files><File name=\"Common", "<files><file name=\"Common");
             f.EditCatalogue("/></Files>", "/></files>");
         },
         {std::string("error ") + kUpdateCatalogue}, 2, "'files/file'"},
        {"MarketListInCommonCase", true,
         [](Fixture& f) {
             f.EditCatalogue("<Market ID=\"DK\"><files><file ", "<Market ID=\"DK\"><Files><File ");
             f.EditCatalogue("DK\\Hearing.mkt\"/></files>", "DK\\Hearing.mkt\"/></Files>");
         },
         {std::string("error ") + kUpdateCatalogue}, 2, "Market 'DK' holds a list 'Files/File'"},
        {"MarketsInLowerCase", false,
         [](Fixture& f) {
             // Only the inner list is renamed; the closing edit hits the first of the two closing
             // tags, which belongs to that inner list.
             f.EditCatalogue("\r\n<Markets>\r\n", "\r\n<markets>\r\n");
             f.EditCatalogue("</Markets>\r\n</Markets>", "</markets>\r\n</Markets>");
         },
         {std::string("error ") + kFullCatalogue}, 2, "'markets/Market'"},
        // Entries.
        {"CommonEntryWithoutDest", true,
         [](Fixture& f) { f.EditCatalogue(" dest=\"Valdane\\Corvia3\\Audiograms.dat\"", ""); },
         {std::string("error ") + kUpdateCatalogue}, 2, "lacks the attribute dest"},
        {"MarketEntryWithoutDestpath", true,
         [](Fixture& f) {
             // Only the letter case of the attribute changes, so the message must name the
             // spelling it found.
             f.EditCatalogue("<file name=\"DK\\Hearing.mkt\" destpath=\"INSTALLLOCATION\"",
                             "<file name=\"DK\\Hearing.mkt\" destPath=\"INSTALLLOCATION\"");
         },
         {std::string("error ") + kUpdateCatalogue}, 2, "lacks the attribute destpath (it has 'destPath'"},
        {"MarketFileMissing", true, [](Fixture& f) { f.Erase(L"Patches\\Markets\\DK\\Hearing.mkt"); },
         {"error Patches\\Markets\\DK\\Hearing.mkt"}, 2, "Market 'DK', file entry 'DK\\Hearing.mkt'"},
        {"CommonFileMissingOnFullMedium", false, [](Fixture& f) { f.Erase(L"Files\\Markets\\Common\\Audiograms.dat"); },
         {"error Files\\Markets\\Common\\Audiograms.dat"}, 2, "not on the medium"},
        // The database's source lies beside Markets, not in it.
        {"DatabaseFileMissing", true, [](Fixture& f) { f.Erase(L"Patches\\Database\\Ostrivel.sdf"); },
         {"error Patches\\Database\\Ostrivel.sdf"}, 2, "not on the medium"},
        {"TokenInLowerCase", true,
         [](Fixture& f) { f.EditCatalogue("destpath=\"COMMONAPPDATAFOLDER\"", "destpath=\"commonappdatafolder\""); },
         {std::string("error ") + kUpdateCatalogue}, 2, "'commonappdatafolder'"},
        // In the wrong case the database entry is read from Markets, where it is not.
        {"DatabaseTokenInOtherCase", true,
         [](Fixture& f) { f.EditCatalogue("destpath=\"OSTRIVELDBDIR\"", "destpath=\"OstrivelDbDir\""); },
         {std::string("error ") + kUpdateCatalogue, "error Patches\\Markets\\Database\\Ostrivel.sdf"}, 2,
         "'OstrivelDbDir'"},
        {"UnknownToken", true,
         [](Fixture& f) { f.EditCatalogue("destpath=\"COMMONAPPDATAFOLDER\"", "destpath=\"PROGRAMDATA\""); },
         {std::string("warning ") + kUpdateCatalogue}, 1, "unknown destpath 'PROGRAMDATA'"},
        // A dest that climbs out of its folder, named by where it lands on this machine: for the
        // product's folder its default one (C:\Program Files[ (x86)]\Valdane\Corvia3\, three
        // levels deep). The database's entry uses no dest; one that climbs back in stays inside.
        {"DestLeavesTheInstallFolder", false,
         [](Fixture& f) {
             // Three '..' levels climb out of the product's three-level default folder to the
             // drive's root.
             f.EditCatalogue("dest=\"Markets\\DK\\Hearing.mkt\"", "dest=\"..\\..\\..\\Windows\\common.txt\"");
         },
         {std::string("error ") + kFullCatalogue}, 2, "Valdane\\Corvia3\\, the file lands at C:\\Windows\\common.txt."},
        {"DestLeavesTheCommonDataFolder", true,
         [](Fixture& f) {
             // '/' and '.' are resolved too: from C:\ProgramData, 'Valdane' and '..' return to it,
             // and the second '..' reaches C:\.
             f.EditCatalogue("dest=\"Valdane\\Corvia3\\Audiograms.dat\"", "dest=\"Valdane/./../../Windows/common.txt\"");
         },
         {std::string("error ") + kUpdateCatalogue}, 2,
         "common application data folder C:\\ProgramData: the file lands at C:\\Windows\\common.txt."},
        {"DatabaseEntryHasNoDestToLeaveBy", true,
         [](Fixture& f) {
             // The database entry takes no dest, so even a climbing one here must give no finding
             // at all.
             f.EditCatalogue("destpath=\"OSTRIVELDBDIR\" dest=\"\"",
                             "destpath=\"OSTRIVELDBDIR\" dest=\"..\\..\\..\\Windows\\common.txt\"");
         },
         {}, 0, ""},
        {"DestThatClimbsBackInIsInside", true,
         [](Fixture& f) {
             // Resolves to Markets\DK\Hearing.mkt: the two '..' undo 'Markets\DK' and '.' adds
             // nothing, so the file stays inside.
             f.EditCatalogue("dest=\"Markets\\DK\\Hearing.mkt\"", "dest=\"Markets\\DK\\..\\..\\Markets/DK/./Hearing.mkt\"");
         },
         {}, 0, ""},
        // Market files.
        {"MarketFileDoesNotDecrypt", true,
         [](Fixture& f) { f.files.at(L"Patches\\Markets\\DK\\Hearing.mkt") = MarketFixture(L"setupmarket\\corrupt.mkt"); },
         {"error Patches\\Markets\\DK\\Hearing.mkt"}, 2, "decrypt"},
        {"MarketFileWithoutVersion", false,
         [](Fixture& f) { f.files.at(L"Files\\Markets\\SE\\Hearing.mkt") = MarketFixture(L"market\\no_version.mkt"); },
         {"error Files\\Markets\\SE\\Hearing.mkt"}, 2, "no Version element"},
        // Markets.
        {"DuplicateMarket", true,
         [](Fixture& f) { f.EditCatalogue("<Market ID=\"SE\">", "<Market ID=\"DK\">"); },
         {std::string("warning ") + kUpdateCatalogue}, 1, "2 Market elements have the ID 'DK'"},
        {"MarketNeverMatches", true,
         [](Fixture& f) { f.EditCatalogue("<Market ID=\"SE\">", "<Market ID=\"UK\">"); },
         {std::string("warning ") + kUpdateCatalogue}, 1, "Market 'UK' can never match"},
        {"MarketWithoutId", false, [](Fixture& f) { f.EditCatalogue("<Market ID=\"SE\">", "<Market Id=\"SE\">"); },
         {std::string("warning ") + kFullCatalogue}, 1, "(it has 'Id'"},
        // The full-installation medium's own files.
        {"SetupIniWithoutPackageCode", false, [](Fixture& f) { f.files.at(L"Files\\Setup.ini") = "[Startup]\r\n"; },
         {"error Files\\Setup.ini"}, 2, "no PackageCode"},
        {"PackageCodeInLowerCase", false,
         [](Fixture& f) { f.Replace(L"Files\\Setup.ini", "{11111111-2222-3333-4444-555555555555}",
                                    "{aaaaaaaa-2222-3333-4444-555555555555}"); },
         {"warning Files\\Setup.ini"}, 1, "upper case"},
        {"StubMissing", false, [](Fixture& f) { f.Erase(L"Files\\_isstub.exe"); }, {"error Files\\_isstub.exe"}, 2,
         "_isstub.exe"},
        {"Net4InstallerMissingOnFullMedium", false,
         [](Fixture& f) { f.Erase(L"Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe"); },
         {"warning Files\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe"}, 1, ".NET Framework 4"},
        // The update medium's patch.
        {"NoPatch", true, [](Fixture& f) { f.Erase(L"Patches\\Corvia 3.10.msp"); }, {"warning Patches"}, 1,
         "no patch"},
        {"PatchForAnotherProduct", true,
         [](Fixture& f) { f.files.at(L"Patches\\Corvia 3.10.msp") = PatchFixtures().forOtherProduct; },
         {"error Patches\\Corvia 3.10.msp"}, 2, kOtherProduct},
        {"PatchNotAPackage", true, [](Fixture& f) { f.files.at(L"Patches\\Corvia 3.10.msp") = "not a patch"; },
         {"error Patches\\Corvia 3.10.msp"}, 2, "cannot be read"},
        {"Net4InstallerMissingOnUpdate", true,
         [](Fixture& f) { f.Erase(L"Patches\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe"); },
         {"warning Patches\\Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe"}, 1, ".NET Framework 4"},
        // Beside the medium's folders.
        {"VerBridgeMissing", true, [](Fixture& f) { f.files[L"VerBridge.dll"] = ""; }, {"error VerBridge.dll"}, 2,
         "VerBridge.dll"},
        {"SetupMissing", false, [](Fixture& f) { f.files[L"Setup.exe"] = ""; }, {"error Setup.exe"}, 2, "Setup.exe"},
    };
    // Names must be unique and hold only letters, digits and underscores, since the generator
    // below makes them test names.
    return cases;
}

class CheckBroken : public ::testing::TestWithParam<BrokenMedium> {};

TEST_P(CheckBroken, ReportsTheFault)
{
    REQUIRE_FIXTURES();
    const BrokenMedium& c = GetParam();
    // Each case starts from a fresh medium, so one case's edit never leaks into another.
    Fixture fixture = BaseMedium(c.update);
    c.breakIt(fixture);
    Medium medium;
    fixture.WriteTo(medium);
    // An empty text stands for a file the medium lacks (Medium puts Setup.exe and VerBridge.dll in).
    for (const auto& file : fixture.files) {
        // An empty entry is written first and then deleted, so the ASSERT fails if the file was
        // never there.
        if (file.second.empty()) {
            ASSERT_TRUE(DeleteFileW((medium.Dir() + file.first).c_str())) << Narrow(file.first);
        }
    }
    const ConsoleRun run = RunMediaTool(L"check " + FolderArgument(medium.Dir()));
    std::string summary;
    const std::vector<Finding> findings = ParseText(run.out, summary);
    std::vector<std::string> reported;
    // Compared as "severity file" pairs in a whole vector, so an extra, missing or reordered
    // finding fails the case.
    for (const Finding& f : findings)
        reported.push_back(f.severity + " " + f.file);
    EXPECT_EQ(c.expected, reported) << Show(findings);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out;
    // Every finding must come with an effect and a fix, not only a problem.
    if (!findings.empty()) {
        EXPECT_NE(std::string::npos, findings[0].problem.find(c.problemHas)) << Show(findings);
        EXPECT_FALSE(findings[0].effect.empty());
        EXPECT_FALSE(findings[0].fix.empty());
    }
}

// Each instance is named by its case, as CheckBroken/ReportsTheFault/NoPatch.
INSTANTIATE_TEST_SUITE_P(Check, CheckBroken, ::testing::ValuesIn(BrokenMedia()),
                         [](const ::testing::TestParamInfo<BrokenMedium>& info) { return std::string(info.param.name); });

TEST(Check, TwoPatchesNameTheOneTheSearchReturnsFirst)
{
    REQUIRE_FIXTURES();
    Fixture fixture = BaseMedium(true);
    // A second patch for the same product, so two packages in Patches match.
    fixture.files[L"Patches\\Another 3.10.msp"] = PatchFixtures().forProduct;
    Medium medium;
    fixture.WriteTo(medium);
    // The folder search's order is the file system's; Setup.exe applies whichever comes first.
    WIN32_FIND_DATAW found;
    // The test asks the file system which patch it lists first instead of assuming alphabetical
    // order, since the finding must name that one.
    HANDLE search = FindFirstFileW((medium.Dir() + L"Patches\\*.msp").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    const ConsoleRun run = RunMediaTool(L"check " + FolderArgument(medium.Dir()));
    std::string summary;
    const std::vector<Finding> findings = ParseText(run.out, summary);
    ASSERT_EQ(1u, findings.size()) << Show(findings);
    EXPECT_EQ("warning", findings[0].severity);
    EXPECT_EQ("Patches\\" + Narrow(found.cFileName), findings[0].file);
    // The effect must name the patch listed first as the only one applied.
    EXPECT_NE(std::string::npos, findings[0].effect.find("Applies '" + Narrow(found.cFileName) + "' only"));
    EXPECT_EQ(1, run.exitCode);
}

TEST(Check, JsonCarriesTheSameFindings)
{
    REQUIRE_FIXTURES();
    // Three findings, two of them errors, with quotes and backslashes to escape.
    Fixture fixture = BaseMedium(true);
    // Three faults: a warning and an error on the catalogue, then a market file that does not
    // decrypt.
    fixture.EditCatalogue("ExeName=\"Corvia\"", "ExeName=\"Corvia.exe\"");
    fixture.EditCatalogue("destpath=\"COMMONAPPDATAFOLDER\"", "destpath=\"commonappdatafolder\"");
    fixture.files.at(L"Patches\\Markets\\SE\\Hearing.mkt") = MarketFixture(L"setupmarket\\corrupt.mkt");
    Medium medium(true);
    fixture.WriteTo(medium);

    const ConsoleRun text = RunMediaTool(L"check " + FolderArgument(medium.Dir()));
    const ConsoleRun json = RunMediaTool(L"check --json " + FolderArgument(medium.Dir()));
    std::string summary;
    // The text output sets the expected findings; the JSON run must repeat them field for field
    // and in the same order.
    const std::vector<Finding> expected = ParseText(text.out, summary);
    ASSERT_EQ(3u, expected.size()) << Show(expected);
    EXPECT_EQ(text.exitCode, json.exitCode);
    EXPECT_EQ(2, json.exitCode);

    Json::Value document;
    try {
        // A parse failure is reported with the raw output; FAIL returns from the test so no member
        // is read from an empty document.
        document = Json(json.out).Document();
    } catch (const std::exception& e) {
        FAIL() << "not JSON (" << e.what() << "): " << json.out;
    }
    ASSERT_EQ(Json::Value::Object, document.kind);
    const Json::Value* mediumValue = document.Member("medium");
    const Json::Value* findings = document.Member("findings");
    const Json::Value* errors = document.Member("errors");
    const Json::Value* warnings = document.Member("warnings");
    ASSERT_TRUE(mediumValue && findings && errors && warnings) << json.out;
    EXPECT_EQ(Narrow(medium.Dir()), mediumValue->text);
    EXPECT_EQ(2, errors->number);
    EXPECT_EQ(1, warnings->number);
    std::vector<Finding> carried;
    // A missing member ends the test at the ASSERT, so no finding is ever built from partial
    // fields.
    for (const Json::Value& item : findings->items) {
        Finding f;
        for (auto field : {std::make_pair("severity", &f.severity), std::make_pair("file", &f.file),
                           std::make_pair("problem", &f.problem), std::make_pair("effect", &f.effect),
                           std::make_pair("fix", &f.fix)}) {
            const Json::Value* value = item.Member(field.first);
            ASSERT_TRUE(value != nullptr) << field.first;
            *field.second = value->text;
        }
        carried.push_back(f);
    }
    EXPECT_EQ(Show(expected), Show(carried));
    // The second finding is the lower-case token; its fix quotes the token, so this checks that
    // quotes survive JSON escaping.
    EXPECT_NE(std::string::npos, carried[1].fix.find("\"COMMONAPPDATAFOLDER\"")) << carried[1].fix;

    // A clean medium: an empty list.
    Medium clean;
    BaseMedium(false).WriteTo(clean);
    // --json after the folder is accepted too, so option order is free.
    const ConsoleRun none = RunMediaTool(L"check " + FolderArgument(clean.Dir()) + L" --json");
    EXPECT_EQ(0, none.exitCode);
    const Json::Value empty = Json(none.out).Document();
    ASSERT_TRUE(empty.Member("findings") != nullptr) << none.out;
    // A clean medium gives an empty findings array rather than leaving the member out.
    EXPECT_TRUE(empty.Member("findings")->items.empty());
    EXPECT_EQ(0, empty.Member("errors")->number);
}

// Usage errors exit with 2, the same as error findings, write nothing to standard output and
// explain on the error stream.
TEST(CheckUsage, AWrongArgumentIsAUsageError)
{
    TempDir folder(L"mtu");
    const struct {
        std::wstring arguments;
        const char* message;
    } cases[] = {
        {L"check", "name the medium's folder"},
        {L"check --json", "name the medium's folder"},
        {L"check \"\"", "name the medium's folder"},
        {L"check " + FolderArgument(folder.Path() + L"absent"), "is no folder"},
        {L"check " + FolderArgument(folder.Path()) + L" --yaml", "no option '--yaml'"},
        {L"check " + FolderArgument(folder.Path()) + L" " + FolderArgument(folder.Path()), "name one medium folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        const ConsoleRun run = RunMediaTool(c.arguments);
        EXPECT_EQ(2, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.error.find(c.message)) << run.error;
    }
}

}  // namespace
