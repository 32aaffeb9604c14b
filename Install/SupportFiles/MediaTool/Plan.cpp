// plan: what Setup.exe would do on this machine with these arguments, and why. It gathers
// and decides as Setup.exe does, then only describes: no lock is taken, nothing is written
// or started, and no log is opened.
#include "Commands.h"

#include "LogTexts.h"
#include "Paths.h"
#include "SetupDriver.h"
#include "WhiteList.h"

namespace {

// Long enough for a medium's path and many arguments; a longer command line is refused.
const size_t kCommandLineSize = 8192;

const wchar_t* Yes(bool value)
{
    return value ? L"yes" : L"no";
}

const wchar_t* RowName(DecisionRow row)
{
    switch (row) {
    case DecisionRow::WhiteList: return L"white list: /whitelist, nothing else happens";
    case DecisionRow::NoCatalogue: return L"no catalogue: it could not be loaded";
    case DecisionRow::NoProduct: return L"no product: the catalogue names no product code";
    case DecisionRow::StoppedAtStartup: return L"stopped: a start-up check stops the run";
    case DecisionRow::PrerequisiteMissing: return L"prerequisite missing";
    case DecisionRow::FirstInstallation: return L"first installation: the product is not installed";
    case DecisionRow::Uninstallation: return L"uninstallation: /x";
    case DecisionRow::SamePackage: return L"same package: the installed package is this medium's";
    case DecisionRow::Reinstallation: return L"reinstallation: a full-installation medium for an installed product";
    case DecisionRow::PatchUpdate: return L"update with a patch";
    case DecisionRow::FilesUpdate: return L"update without a patch, for the installed version";
    case DecisionRow::WrongVersion: return L"update without a patch, for another version than the installed one";
    }
    return L"";
}

// Appends one argument so that the system's splitting gives it back unchanged.
bool AppendArgument(wchar_t (&line)[kCommandLineSize], const wchar_t* argument)
{
    bool fits = TextAppend(line, L" ");
    if (argument[0] != L'\0' && wcspbrk(argument, L" \t\"") == nullptr)
        return fits && TextAppend(line, argument);
    fits = fits && TextAppend(line, L"\"");
    size_t backslashes = 0;
    for (const wchar_t* p = argument; *p != L'\0' && fits; ++p) {
        wchar_t one[2] = {*p, L'\0'};
        if (*p == L'\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled, and the quote escaped.
            for (; *p == L'"' && backslashes > 0; --backslashes)
                fits = fits && TextAppend(line, L"\\");
            backslashes = 0;
            if (*p == L'"')
                fits = fits && TextAppend(line, L"\\");
        }
        fits = fits && TextAppend(line, one);
    }
    // Backslashes before the closing quote are doubled too.
    for (; backslashes > 0; --backslashes)
        fits = fits && TextAppend(line, L"\\");
    return fits && TextAppend(line, L"\"");
}

struct PlanPrinter {
    Output& out;
    SetupDriver& driver;
    int number;
    bool updateSucceeded; // what an update would report, as the run judges it

    void Step(const StepRule& rule) { out.Format(L"  %d. %ls", ++number, rule.title); }
    // The outcomes plan speaks of, in one line: what each does to the run.
    void Outcomes(const StepRule& rule)
    {
        wchar_t line[kTextSize] = {};
        for (size_t i = 0; i < rule.outcomeCount; ++i) {
            const OutcomeRule& outcome = rule.outcomes[i];
            if (outcome.words == nullptr)
                continue;
            const bool restart = outcome.effect.then == Then::AsPlanned;
            wchar_t words[kTextSize] = {};
            TextFormat(words, outcome.words, CodeOf(restart ? kRestartWhenSilent.exitCode : outcome.effect.exitCode),
                       CodeOf(restart ? kRestartWhenAsked.exitCode : outcome.effect.exitCode));
            TextAppend(line, line[0] != L'\0' ? L"; " : L"       ");
            TextAppend(line, words);
        }
        if (line[0] != L'\0')
            out.Line(line);
    }
    void Starts(const wchar_t* commandLine, bool fits)
    {
        if (fits)
            out.Format(L"       starts: %ls", commandLine);
        else
            out.Line(L"       refuses to start it: the command line is too long");
    }
    void Tells(const wchar_t* text)
    {
        out.Format(driver.m_bSilent ? L"       logs: %ls" : L"       shows: %ls", text);
    }
};

// A destination as plan names it: one whose dest climbs out of its folder is followed by the
// place the file lands.
struct NamedDestination {
    wchar_t text[2 * kTextSize + 64];

    NamedDestination(const wchar_t* root, const wchar_t* destination)
    {
        wchar_t landing[kTextSize] = {};
        bool leavesRoot = false;
        if (root != nullptr && ResolveLandingPlace(root, destination, landing, leavesRoot) && leavesRoot)
            TextFormat(text, L"%ls (lands at %ls, outside %ls)", destination, landing, root);
        else
            TextCopy(text, destination);
    }
    operator const wchar_t*() const { return text; }
};

bool DescribeCommonFile(SetupDriver& driver, const FileEntry& entry, void* context)
{
    Output& out = *static_cast<Output*>(context);
    wchar_t source[kTextSize] = {};
    wchar_t destination[kTextSize] = {};
    if (driver.ResolveEntryPaths(entry.name, entry.destPath, entry.dest, source, destination))
        out.Format(L"       %ls -> %ls", source,
                   static_cast<const wchar_t*>(NamedDestination(driver.EntryRoot(entry.destPath), destination)));
    else
        out.Format(L"       %ls: a path does not fit; not copied", entry.name);
    return true;
}

bool DescribeMarketFile(SetupDriver& driver, const FileEntry& entry, void* context)
{
    Output& out = *static_cast<Output*>(context);
    wchar_t source[kTextSize] = {};
    wchar_t destination[kTextSize] = {};
    if (!driver.ResolveEntryPaths(entry.name, entry.destPath, entry.dest, source, destination)) {
        out.Format(L"       %ls: a path does not fit; not copied (counts as failed)", entry.name);
        return false;
    }
    const NamedDestination named(driver.EntryRoot(entry.destPath), destination);
    if (!IsMarketFileName(entry.name)) {
        out.Format(L"       %ls -> %ls: copied (no market file: no version test)", source,
                   static_cast<const wchar_t*>(named));
        return true;
    }
    const MarketFileJudgement judged = driver.JudgeMarketFile(source, destination);
    // A missing file on either side is copied without a version test, as the run does.
    if (judged.mediumMissing || judged.installedMissing) {
        out.Format(L"       %ls: %ls: %ls", static_cast<const wchar_t*>(named),
                   judged.mediumMissing ? L"not on the medium" : L"none installed",
                   judged.mediumMissing ? L"copy fails (counts as failed)" : L"copy");
        return !judged.mediumMissing;
    }
    const wchar_t* medium = judged.mediumVersion.text;
    const wchar_t* installed = judged.installedVersion.text;
    const wchar_t* result = L"";
    switch (judged.copy) {
    case MarketCopy::Copy: result = L"copy"; break;
    case MarketCopy::Overwrite: result = L"overwrite (the installed version cannot be read)"; break;
    case MarketCopy::KeepNewer: result = L"keep (the installed one is newer)"; break;
    case MarketCopy::KeepUnreadable: result = L"keep (the medium's version cannot be read; counts as failed)"; break;
    }
    out.Format(L"       %ls: installed %ls, medium %ls: %ls", static_cast<const wchar_t*>(named),
               installed[0] != L'\0' ? installed : L"unreadable", medium[0] != L'\0' ? medium : L"unreadable", result);
    return judged.copy != MarketCopy::KeepUnreadable;
}

void DescribeFacts(Output& out, SetupDriver& driver, const RunFacts& facts)
{
    out.Format(L"Medium:        %ls (%ls)", driver.m_szModuleDir,
               facts.patchFolder ? L"an update medium: Patches" : L"a full-installation medium");
    if (facts.patchFolder)
        out.Format(L"Patch:         %ls", facts.patchFound ? driver.m_szPatchFile : L"none: files only");
    wchar_t switches[kTextSize] = {};
    const struct {
        bool set;
        const wchar_t* name;
    } flags[] = {{facts.silent, L"silent"},          {facts.webUpdate, L"/webupdate"}, {facts.uninstall, L"/x"},
                 {facts.finalReport, L"/f"},         {!facts.installPrereqs, L"/noPrereqs"},
                 {facts.whiteList, L"/whitelist"}};
    for (const auto& flag : flags) {
        if (flag.set) {
            if (switches[0] != L'\0')
                TextAppend(switches, L", ");
            TextAppend(switches, flag.name);
        }
    }
    out.Format(L"Switches:      %ls; passed on to the installer stub: \"%ls\"",
               switches[0] != L'\0' ? switches : L"none", driver.m_szArgs);
    if (facts.whiteList)
        return;
    out.Format(L"Catalogue:     %ls: %ls", driver.m_szMarketsXml, facts.catalogueLoaded ? L"loaded" : L"cannot be loaded");
    if (!facts.catalogueLoaded)
        return;
    out.Format(L"Product:       %ls %ls, program %ls, version %ls, next version %ls", driver.m_szProductCode,
               driver.m_szProductName, driver.m_szExeName, driver.m_szProductVersion, driver.m_szNextPatchProductVersion);
    if (!facts.namesProduct)
        return;
    out.Format(L"Start-up:      another run: %ls; administrator: %ls; %ls running: %ls; Noah 4 running: %ls",
               Yes(facts.anotherRun), Yes(facts.administrator), driver.m_szExeName, Yes(facts.programRunning),
               Yes(facts.noah4Running));
    out.Format(L"Prerequisites: Windows XP SP3 or later: %ls; .NET Framework 4 installed: %ls",
               Yes(facts.windowsSupported), Yes(facts.net4Installed));
    if (!facts.productInstalled) {
        out.Line(L"Windows Installer: the product is not installed");
        return;
    }
    wchar_t mediumPackage[kTextSize] = {};
    driver.ReadSetupIniPackageCode(mediumPackage);
    // A missing Setup.ini entry reads as one blank, which matches no package.
    out.Format(L"Windows Installer: installed, package %ls (the medium's Setup.ini: %ls); installed version is %ls: %ls",
               driver.m_szPackageCode, wcscmp(mediumPackage, L" ") == 0 ? L"none" : mediumPackage,
               driver.m_szProductVersion, Yes(facts.versionInstalled));
}

void DescribeStep(PlanPrinter& print, const PlannedStep& planned)
{
    SetupDriver& driver = print.driver;
    Output& out = print.out;
    const StepRule& rule = RuleOf(planned.step);
    print.Step(rule);
    switch (planned.step) {
    case Step::WhiteList: {
        wchar_t packageCode[kTextSize] = {};
        driver.ReadSetupIniPackageCode(packageCode);
        out.Format(L"       writes: HKLM\\%ls SecureRepairPolicy = 2, and HKLM\\%ls '%ls'", kInstallerPolicyKey,
                   kWhiteListKey, packageCode);
        print.Tells(kWhiteListCompleted);
        out.Line(L"       (where the policy key cannot be written, the error is told instead)");
        break;
    }
    case Step::ReportCatalogueError:
        print.Tells(kCatalogueNotLoaded);
        break;
    case Step::Message: {
        wchar_t message[kMessageSize];
        LoadMessageText(planned.message, driver.m_szProductName, message);
        print.Tells(message);
        break;
    }
    case Step::InstallNet4: {
        wchar_t commandLine[kTextSize] = {};
        const bool fits = driver.BuildNet4Command(commandLine);
        print.Starts(commandLine, fits);
        break;
    }
    case Step::FirstInstall:
    case Step::Reinstall: {
        out.Format(L"       writes: HKLM\\%ls '%ls' (and SecureRepairPolicy = 2)", kWhiteListKey, driver.m_szProductCode);
        wchar_t commandLine[kTextSize] = {};
        const bool fits = driver.BuildFullInstallCommand(planned.step == Step::Reinstall, commandLine);
        print.Starts(commandLine, fits);
        break;
    }
    case Step::Uninstall:
    case Step::RemoveForReinstall: {
        wchar_t commandLine[kTextSize] = {};
        const bool fits = driver.BuildUninstallCommand(commandLine);
        print.Starts(commandLine, fits);
        break;
    }
    case Step::LocateProduct:
        driver.LocateProduct(); // it only reads, and no log is open
        out.Format(L"       install location: %ls", driver.m_szInstallLocation);
        if (driver.m_szCountry[0] == L'\0') {
            out.Line(L"       market: none found");
        } else if (CanStandInQuotedValue(driver.m_szCountry)) {
            out.Format(L"       market: %ls", driver.m_szCountry);
        } else {
            wchar_t shown[kTextSize] = {};
            ShowUnquotable(driver.m_szCountry, shown);
            out.Format(L"       market: '%ls', which cannot stand in a command line: passed on as unknown", shown);
        }
        out.Format(L"       configuration database: %ls",
                   driver.m_szOstrivelDbPath[0] != L'\0' ? driver.m_szOstrivelDbPath : L"none found");
        break;
    case Step::ApplyPatch: {
        wchar_t commandLine[kPatchCommandSize] = {};
        const bool fits = driver.BuildPatchCommand(commandLine);
        print.Starts(commandLine, fits);
        break;
    }
    case Step::DeployMarketFiles:
    case Step::JudgeByMarketFiles: {
        const bool allDeployed = driver.VisitCurrentMarketFiles(DescribeMarketFile, &out);
        if (planned.step == Step::JudgeByMarketFiles)
            print.updateSucceeded = allDeployed;
        break;
    }
    case Step::ReplaceDatabase: {
        wchar_t source[kTextSize] = {};
        if (driver.MediumDatabase(source))
            out.Format(L"       %ls -> %ls", source, driver.m_szOstrivelDbPath);
        else
            out.Line(L"       nothing: the medium brings no OstrivelConfiguration.sdf");
        break;
    }
    case Step::DeployCommonFiles:
        driver.VisitCommonFiles(DescribeCommonFile, &out);
        break;
    case Step::MarkConfiguration: {
        wchar_t config[kTextSize] = {};
        driver.ProductConfigPath(config);
        out.Format(L"       %ls: ReadyToInstall = false%ls%ls", config,
                   driver.m_szNextPatchProductVersion[0] != L'\0' ? L", ProductVersion = " : L"",
                   driver.m_szNextPatchProductVersion);
        break;
    }
    case Step::ReportOutcome:
        print.Tells(print.updateSucceeded ? kUpdateInstalled : kUpdateNotInstalled);
        break;
    }
    print.Outcomes(rule);
}

} // namespace

int PlanCommand(Output& out, int argc, wchar_t** argv)
{
    if (argc < 1) {
        out.Error(L"MediaTool plan: name the medium's folder (MediaTool plan --help).");
        return kToolUsage;
    }
    // The medium as Setup.exe would find it, started from that folder with these arguments.
    wchar_t folder[kTextSize] = {};
    wchar_t program[kTextSize] = {};
    wchar_t commandLine[kCommandLineSize] = {};
    const DWORD length = GetFullPathNameW(argv[0], kTextSize, folder, nullptr);
    bool fits = length != 0 && length < kTextSize && JoinPath(program, folder, L"Setup.exe") &&
                TextFormat(commandLine, L"\"%ls\"", program);
    for (int i = 1; i < argc && fits; ++i)
        fits = AppendArgument(commandLine, argv[i]);
    if (!fits) {
        out.Error(L"MediaTool plan: the medium's path or the arguments are too long.");
        return kToolUsage;
    }
    if (!IsExistingFolder(folder)) {
        out.Error(L"MediaTool plan: %ls is no folder.", folder);
        return kToolUsage;
    }

    SetupDriver driver; // its log is never opened
    driver.InitPathsFrom(program);
    driver.ParseCommandLineText(commandLine);
    RunFacts facts = {};
    driver.GatherFacts(facts, false);
    const RunPlan plan = DecideRun(facts);

    DescribeFacts(out, driver, facts);
    out.Format(L"Decision:      %ls", RowName(plan.row));
    out.Line(L"Steps:");
    PlanPrinter print = {out, driver, 0, true};
    for (size_t i = 0; i < plan.count; ++i)
        DescribeStep(print, plan.steps[i]);
    if (plan.count == 0)
        out.Line(L"  none");
    out.Format(L"Exit code:     %d: %ls", CodeOf(plan.outcome), MeaningOf(plan.outcome));
    return kToolSuccess;
}
