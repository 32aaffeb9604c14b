// plan: what Setup.exe would do on this machine with these arguments, and why. It gathers
// and decides as Setup.exe does, then looks at what the plan's steps would take (the
// product's place, the command lines, the files and their versions), and only then
// describes: no lock is taken, nothing is written or started, and no log is opened.
#include "Commands.h"

#include "LogTexts.h"
#include "Paths.h"
#include "RowNames.h"
#include "SetupDriver.h"
#include "WhiteList.h"

namespace {

// Long enough for a medium's path and many arguments; a longer command line is refused.
const size_t kCommandLineSize = 8192;

const wchar_t* Yes(bool value)
{
    return value ? L"yes" : L"no";
}

// Adds one argument so that the system's splitting gives it back unchanged.
void AddArgument(TextBuilder& line, const wchar_t* argument)
{
    line.Add(L" ");
    // Each argument follows one space. An argument that is not empty and holds no space, tab or
    // quote is added bare; any other is quoted, so an empty argument becomes a pair of quotes.
    if (argument[0] != L'\0' && wcspbrk(argument, L" \t\"") == nullptr) {
        line.Add(argument);
        return;
    }
    // Example: for a, backslash, quote, b, the run of one backslash gains a second and the quote
    // gets a third, so a, three backslashes, quote, b goes inside the quotes; splitting turns the
    // first two backslashes into one and the third into a literal quote.
    line.Add(L"\"");
    size_t backslashes = 0;
    // Copying stops once the builder no longer fits, which PlanCommand then refuses as too long.
    // Backslashes are only counted while they are copied, because their meaning depends on what
    // follows them.
    for (const wchar_t* p = argument; *p != L'\0' && line.Fits(); ++p) {
        const wchar_t one[2] = {*p, L'\0'};
        if (*p == L'\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled, and the quote escaped.
            for (; *p == L'"' && backslashes > 0; --backslashes)
                line.Add(L"\\");
            // Backslashes that are not followed by a quote are literal and were already copied as
            // they are, so the count starts again.
            backslashes = 0;
            if (*p == L'"')
                line.Add(L"\\");
        }
        line.Add(one);
    }
    // Backslashes before the closing quote are doubled too.
    for (; backslashes > 0; --backslashes)
        line.Add(L"\\");
    // Without the doubling above, a trailing backslash would escape this closing quote; an
    // argument ending in one backslash, such as a folder with a space in its name, ends with two
    // inside the quotes and comes back with one.
    line.Add(L"\"");
}

// One file entry of a list, as the run would take it.
struct LookedEntry {
    // The catalogue's name for the entry, kept even when its paths cannot be resolved, so the
    // message that says so can name it.
    wchar_t name[kTextSize];
    bool resolved; // its paths fit
    wchar_t source[kTextSize];
    wchar_t destination[kTextSize];
    const wchar_t* root; // the folder its dest is relative to (EntryRoot)
    bool judged;         // a market file of the installed market's list: its versions were compared
    // Meaningful only when judged is true.
    MarketFileJudgement judgement;
};

// The entries of a list, as many as the catalogue holds, on the process heap.
class LookedEntries {
public:
    // Starts with no allocation; the first Add allocates.
    LookedEntries() : m_entries(nullptr), m_count(0), m_capacity(0) {}
    ~LookedEntries()
    {
        if (m_entries != nullptr)
            HeapFree(GetProcessHeap(), 0, m_entries);
    }
    LookedEntries(const LookedEntries&) = delete;
    LookedEntries& operator=(const LookedEntries&) = delete;

    // A new entry, all zero; null when memory ran out.
    LookedEntry* Add()
    {
        if (m_count == m_capacity) {
            // Capacity goes 16, 32, 64 and so on. HEAP_ZERO_MEMORY also zeroes the part
            // HeapReAlloc adds, so each new entry starts with resolved and judged false and its
            // texts empty.
            const size_t capacity = m_capacity != 0 ? 2 * m_capacity : 16;
            const size_t bytes = capacity * sizeof(LookedEntry);
            void* grown = m_entries != nullptr ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, m_entries, bytes)
                                               : HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
            // On failure the old block and the count are left as they were, so the entries
            // gathered so far stay readable.
            if (grown == nullptr)
                return nullptr;
            m_entries = static_cast<LookedEntry*>(grown);
            m_capacity = capacity;
        }
        // A returned pointer holds only until the next Add, because growing may move the block.
        return &m_entries[m_count++];
    }
    // begin and end let range-for loops walk the entries in the order they were added.
    const LookedEntry* begin() const { return m_entries; }
    const LookedEntry* end() const { return m_entries + m_count; }

private:
    LookedEntry* m_entries;
    size_t m_count;
    size_t m_capacity;
};

// What the plan's steps would look at, gathered in the plan's order once it is decided: the
// product located, the command lines built, the files resolved and their versions read. The
// printing below only reads it.
struct Looked {
    // Read from Setup.ini only by the WhiteList step. PlanCommand zeroes the whole structure, so a
    // step that is not planned leaves its text empty and its flag false.
    wchar_t whiteListCode[kTextSize];
    wchar_t net4Command[kTextSize];
    // Each Fits flag is its builder's result; false makes the printer say the run would refuse to
    // start the command.
    bool net4Fits;
    wchar_t installCommand[kTextSize];
    bool installFits;
    wchar_t uninstallCommand[kTextSize];
    bool uninstallFits;
    wchar_t patchCommand[kPatchCommandSize];
    bool patchFits;
    LookedEntries marketFiles;
    bool updateSucceeded; // what an update would report, as the run judges it
    // Whether the medium brings a database; databaseSource holds its path only when this is true.
    bool mediumDatabase;
    wchar_t databaseSource[kTextSize];
    LookedEntries commonFiles;
    wchar_t productConfig[kTextSize];
};

// The entry added to list, its paths resolved; null when memory ran out.
LookedEntry* LookAtEntry(SetupDriver& driver, const FileEntry& entry, void* list)
{
    // The entry is added before its paths are resolved, so an entry whose paths do not fit still
    // shows in the list, with resolved false.
    LookedEntry* looked = static_cast<LookedEntries*>(list)->Add();
    if (looked == nullptr)
        return nullptr;
    TextCopy(looked->name, entry.name);
    looked->resolved = driver.ResolveEntryPaths(entry.name, entry.destPath, entry.dest, looked->source,
                                                looked->destination);
    looked->root = driver.EntryRoot(entry.destPath);
    return looked;
}

bool LookAtCommonFile(SetupDriver& driver, const FileEntry& entry, void* list)
{
    // The result is ignored, so this visitor returns true even when a path does not fit or memory
    // runs out.
    LookAtEntry(driver, entry, list);
    return true;
}

// Judged as the run judges it: false when the entry counts as failed.
bool LookAtMarketFile(SetupDriver& driver, const FileEntry& entry, void* list)
{
    LookedEntry* found = LookAtEntry(driver, entry, list);
    if (found == nullptr)
        return false;
    LookedEntry& looked = *found;
    if (!looked.resolved)
        return false;
    // Once its paths fit, an entry that is no market file is copied without a version test and
    // never fails here.
    if (!IsMarketFileName(entry.name))
        return true;
    looked.judged = true;
    looked.judgement = driver.JudgeMarketFile(looked.source, looked.destination);
    // A missing file on either side is copied without a version test, as the run does.
    if (looked.judgement.mediumMissing || looked.judgement.installedMissing)
        return !looked.judgement.mediumMissing;
    // Of the four judgements only KeepUnreadable fails; KeepNewer keeps the installed file and
    // still counts as deployed.
    return looked.judgement.copy != MarketCopy::KeepUnreadable;
}

void LookAhead(SetupDriver& driver, const RunPlan& plan, Looked& looked)
{
    // An update counts as succeeded unless a JudgeByMarketFiles step finds an entry that fails, so
    // a plan without that step reports success.
    looked.updateSucceeded = true;
    for (size_t i = 0; i < plan.count; ++i) {
        const Step step = plan.steps[i].step;
        // Walks the plan in its own order, making for each step only the driver call that the
        // step's description needs.
        switch (step) {
        case Step::WhiteList:
            driver.ReadSetupIniPackageCode(looked.whiteListCode);
            break;
        case Step::InstallNet4:
            looked.net4Fits = driver.BuildNet4Command(looked.net4Command);
            break;
        case Step::FirstInstall:
        case Step::Reinstall:
            looked.installFits = driver.BuildFullInstallCommand(step == Step::Reinstall, looked.installCommand);
            break;
        case Step::Uninstall:
        case Step::RemoveForReinstall:
            looked.uninstallFits = driver.BuildUninstallCommand(looked.uninstallCommand);
            break;
        case Step::LocateProduct:
            driver.LocateProduct(); // it only reads, and no log is open
            break;
        case Step::ApplyPatch:
            looked.patchFits = driver.BuildPatchCommand(looked.patchCommand);
            break;
        case Step::DeployMarketFiles:
        case Step::JudgeByMarketFiles: {
            // Both market-file steps gather into the same list, which DescribeStep prints for
            // either step; only the judging step's result decides the outcome that is reported.
            const bool allDeployed = driver.VisitCurrentMarketFiles(LookAtMarketFile, &looked.marketFiles);
            if (step == Step::JudgeByMarketFiles)
                looked.updateSucceeded = allDeployed;
            break;
        }
        case Step::ReplaceDatabase:
            looked.mediumDatabase = driver.MediumDatabase(looked.databaseSource);
            break;
        case Step::DeployCommonFiles:
            driver.VisitCommonFiles(LookAtCommonFile, &looked.commonFiles);
            break;
        case Step::MarkConfiguration:
            driver.ProductConfigPath(looked.productConfig);
            break;
        case Step::ReportCatalogueError:
        case Step::Message:
        case Step::ReportOutcome:
            break; // nothing to look at
        }
    }
}

struct PlanPrinter {
    Output& out;
    const SetupDriver& driver;
    int number;

    // Numbers the steps from 1: number starts at 0 in PlanCommand and is raised before each title
    // is printed.
    void Step(const StepRule& rule) { out.Format(L"  %d. %ls", ++number, rule.title); }
    // The outcomes plan speaks of, in one line: what each does to the run.
    void Outcomes(const StepRule& rule)
    {
        wchar_t line[kTextSize] = {};
        TextBuilder sentence(line);
        for (size_t i = 0; i < rule.outcomeCount; ++i) {
            const OutcomeRule& outcome = rule.outcomes[i];
            if (outcome.words == nullptr)
                continue;
            // An outcome that lets the run go on as planned stands for a restart, so it fills the
            // words' two codes with the silent and the asked restart codes; any other outcome
            // gives its own code for both.
            const bool restart = outcome.effect.then == Then::AsPlanned;
            // The first outcome is indented under the step's title, and later ones are joined to
            // it with semicolons.
            sentence.Add(line[0] != L'\0' ? L"; " : L"       ")
                .Format(outcome.words, CodeOf(restart ? kRestartWhenSilent.exitCode : outcome.effect.exitCode),
                        CodeOf(restart ? kRestartWhenAsked.exitCode : outcome.effect.exitCode));
        }
        // A step with no outcome words prints no outcome line.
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
        // A silent run logs what a run with dialogs would show, so the verb follows the driver's
        // silent switch.
        out.Format(driver.m_bSilent ? L"       logs: %ls" : L"       shows: %ls", text);
    }
};

// A destination as plan names it: one whose dest climbs out of its folder is followed by the
// place the file lands.
struct NamedDestination {
    // Room for two paths and the words around them; TextFormatCut cuts a longer text.
    wchar_t text[2 * kTextSize + 64];

    NamedDestination(const wchar_t* root, const wchar_t* destination)
    {
        wchar_t landing[kTextSize] = {};
        bool leavesRoot = false;
        // The landing place is named only when it can be worked out and lies outside the root;
        // with no root, or when resolving fails, the destination is shown as it is.
        if (root != nullptr && ResolveLandingPlace(root, destination, landing, leavesRoot) && leavesRoot)
            TextFormatCut(text, L"%ls (lands at %ls, outside %ls)", destination, landing, root);
        else
            TextCopy(text, destination);
    }
    operator const wchar_t*() const { return text; }
};

void DescribeCommonFile(Output& out, const LookedEntry& entry)
{
    // A common file whose paths do not fit is only named and, unlike a market file, is not said to
    // count as failed.
    if (entry.resolved)
        out.Format(L"       %ls -> %ls", entry.source,
                   static_cast<const wchar_t*>(NamedDestination(entry.root, entry.destination)));
    else
        out.Format(L"       %ls: a path does not fit; not copied", entry.name);
}

void DescribeMarketFile(Output& out, const LookedEntry& entry)
{
    // Takes the cases in the same order as LookAtMarketFile, so each printed result matches how
    // the entry was counted.
    if (!entry.resolved) {
        out.Format(L"       %ls: a path does not fit; not copied (counts as failed)", entry.name);
        return;
    }
    const NamedDestination named(entry.root, entry.destination);
    if (!entry.judged) {
        out.Format(L"       %ls -> %ls: copied (no market file: no version test)", entry.source,
                   static_cast<const wchar_t*>(named));
        return;
    }
    const MarketFileJudgement& judged = entry.judgement;
    // A file missing on either side has no versions to show: a missing medium file fails, and a
    // missing installed one is copied.
    if (judged.mediumMissing || judged.installedMissing) {
        out.Format(L"       %ls: %ls: %ls", static_cast<const wchar_t*>(named),
                   judged.mediumMissing ? L"not on the medium" : L"none installed",
                   judged.mediumMissing ? L"copy fails (counts as failed)" : L"copy");
        return;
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
    // An empty version text is shown as unreadable.
    out.Format(L"       %ls: installed %ls, medium %ls: %ls", static_cast<const wchar_t*>(named),
               installed[0] != L'\0' ? installed : L"unreadable", medium[0] != L'\0' ? medium : L"unreadable", result);
}

// Prints the facts the decision rests on, stopping at the first fact that keeps the later ones
// from being read: a whitelist run, a catalogue that does not load, one that names no product, or
// a product that is not installed.
void DescribeFacts(Output& out, const SetupDriver& driver, const RunFacts& facts)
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
    // /noPrereqs is listed when prerequisites are not to be installed, the inverse of the fact's
    // flag; the names that are set are joined with commas.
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
    // A missing Setup.ini entry reads as one blank, which matches no package.
    out.Format(L"Windows Installer: installed, package %ls (the medium's Setup.ini: %ls); installed version is %ls: %ls",
               facts.installedPackage, wcscmp(facts.mediumPackage, L" ") == 0 ? L"none" : facts.mediumPackage,
               driver.m_szProductVersion, Yes(facts.versionInstalled));
}

void DescribeStep(PlanPrinter& print, const PlannedStep& planned, const Looked& looked)
{
    const SetupDriver& driver = print.driver;
    Output& out = print.out;
    const StepRule& rule = RuleOf(planned.step);
    // Each step prints its numbered title first, then its details, then its outcome line last.
    print.Step(rule);
    switch (planned.step) {
    case Step::WhiteList:
        out.Format(L"       writes: HKLM\\%ls SecureRepairPolicy = 2, and HKLM\\%ls '%ls'", kInstallerPolicyKey,
                   kWhiteListKey, looked.whiteListCode);
        print.Tells(kWhiteListCompleted);
        out.Line(L"       (where the policy key cannot be written, the error is told instead)");
        break;
    case Step::ReportCatalogueError:
        print.Tells(kCatalogueNotLoaded);
        break;
    case Step::Message: {
        wchar_t message[kMessageSize];
        // The message text is loaded with the product's name filled in.
        LoadMessageText(planned.message, driver.m_szProductName, message);
        print.Tells(message);
        break;
    }
    case Step::InstallNet4:
        print.Starts(looked.net4Command, looked.net4Fits);
        break;
    case Step::FirstInstall:
    case Step::Reinstall:
        // Both install steps write the product code under the whitelist key before they start the
        // installer.
        out.Format(L"       writes: HKLM\\%ls '%ls' (and SecureRepairPolicy = 2)", kWhiteListKey, driver.m_szProductCode);
        print.Starts(looked.installCommand, looked.installFits);
        break;
    case Step::Uninstall:
    case Step::RemoveForReinstall:
        print.Starts(looked.uninstallCommand, looked.uninstallFits);
        break;
    case Step::LocateProduct:
        out.Format(L"       install location: %ls", driver.m_szInstallLocation);
        // The market is shown in one of three ways: none, as it is, or, when it cannot stand in a
        // quoted value, through ShowUnquotable and noted as passed on as unknown.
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
    case Step::ApplyPatch:
        print.Starts(looked.patchCommand, looked.patchFits);
        break;
    case Step::DeployMarketFiles:
    case Step::JudgeByMarketFiles:
        for (const LookedEntry& entry : looked.marketFiles)
            DescribeMarketFile(out, entry);
        break;
    case Step::ReplaceDatabase:
        if (looked.mediumDatabase)
            out.Format(L"       %ls -> %ls", looked.databaseSource, driver.m_szOstrivelDbPath);
        else
            out.Line(L"       nothing: the medium brings no OstrivelConfiguration.sdf");
        break;
    case Step::DeployCommonFiles:
        for (const LookedEntry& entry : looked.commonFiles)
            DescribeCommonFile(out, entry);
        break;
    case Step::MarkConfiguration:
        // ProductVersion is added only when there is a next version; otherwise both extra texts
        // are empty and the line ends at ReadyToInstall.
        out.Format(L"       %ls: ReadyToInstall = false%ls%ls", looked.productConfig,
                   driver.m_szNextPatchProductVersion[0] != L'\0' ? L", ProductVersion = " : L"",
                   driver.m_szNextPatchProductVersion);
        break;
    case Step::ReportOutcome:
        print.Tells(looked.updateSucceeded ? kUpdateInstalled : kUpdateNotInstalled);
        break;
    }
    // Printed after the details for every kind of step.
    print.Outcomes(rule);
}

} // namespace

int PlanCommand(Output& out, int argc, wchar_t** argv)
{
    // At least the medium's folder is needed; any arguments after it are taken as Setup.exe's.
    if (argc < 1) {
        out.Error(L"MediaTool plan: name the medium's folder (MediaTool plan --help).");
        return kToolUsage;
    }
    // The medium as Setup.exe would find it, started from that folder with these arguments.
    wchar_t folder[kTextSize] = {};
    wchar_t program[kTextSize] = {};
    wchar_t commandLine[kCommandLineSize] = {};
    const DWORD length = GetFullPathNameW(argv[0], kTextSize, folder, nullptr);
    TextBuilder line(commandLine);
    // Require leaves the builder not fitting when the full path fails, is cut, or cannot take
    // Setup.exe, so the single Fits test below covers those cases as well as arguments that are
    // too long. The program comes first, quoted.
    line.Require(length != 0 && length < kTextSize && JoinPath(program, folder, L"Setup.exe"))
        .Format(L"\"%ls\"", program);
    for (int i = 1; i < argc; ++i)
        AddArgument(line, argv[i]);
    if (!line.Fits()) {
        out.Error(L"MediaTool plan: the medium's path or the arguments are too long.");
        return kToolUsage;
    }
    // Tested after the command line is built, on the full path, so the message names the folder as
    // it was resolved.
    if (!IsExistingFolder(folder)) {
        out.Error(L"MediaTool plan: %ls is no folder.", folder);
        return kToolUsage;
    }

    SetupDriver driver; // its log is never opened
    // The driver's paths come from the Setup.exe the folder would hold, and its switches from the
    // command line built above, so it sees what a run started from that folder with these
    // arguments would see.
    driver.InitPathsFrom(program);
    driver.ParseCommandLineText(commandLine);
    RunFacts facts = {};
    driver.GatherFacts(facts, false);
    // The decision comes from the facts alone; LookAhead afterwards only reads what the printing
    // needs.
    const RunPlan plan = DecideRun(facts);
    // Zeroed so that the texts and flags for steps outside the plan stay empty and false.
    Looked looked = {};
    LookAhead(driver, plan, looked);

    DescribeFacts(out, driver, facts);
    out.Format(L"Decision:      %ls", RowName(plan.row));
    out.Line(L"Steps:");
    PlanPrinter print = {out, driver, 0};
    for (size_t i = 0; i < plan.count; ++i)
        DescribeStep(print, plan.steps[i], looked);
    // A plan with no steps says so, rather than leaving Steps: with nothing under it.
    if (plan.count == 0)
        out.Line(L"  none");
    // The exit code printed is the run's; the tool itself returns success whenever it gets this
    // far.
    out.Format(L"Exit code:     %d: %ls", CodeOf(plan.outcome), MeaningOf(plan.outcome));
    return kToolSuccess;
}
