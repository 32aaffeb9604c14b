/*
 * Reads a setup log entry by entry, cuts it into runs and, for each run, works out which of the
 * setup program's possible plans explains the entries it holds. At construction, PlanSpace asks
 * DecideRun about every combination of the yes-or-no run facts and merges the combinations that
 * lead to the same plan. ChildPatterns has a SetupDriver build its child command lines with marker
 * values and compiles them into patterns. Add matches each entry against the compiled line
 * meanings or the message texts, and narrows the run's tracks (one per plan) with Follow and
 * Shows. A system text is held pending until the next entry decides whether it is a problem. End
 * summarizes the run into a RunReport in a ring that Kept reads newest first.
 */
#include "ExplainRun.h"

#include "SetupDriver.h"
#include "SystemError.h"

#include <cwchar>
#include <initializer_list>
#include <stddef.h>
#include <stdlib.h>
#include <vector>

namespace {

// ---- Every plan the decision can make --------------------------------------------------

// The facts a run looks at. The decision is asked with every combination of them, so that explain
// knows each plan a run can follow, and which facts lead to it, from the one decision itself.
bool RunFacts::*const kFacts[] = {
    &RunFacts::whiteList,      &RunFacts::uninstall,        &RunFacts::webUpdate,       &RunFacts::finalReport,
    &RunFacts::installPrereqs, &RunFacts::silent,           &RunFacts::patchFolder,     &RunFacts::patchFound,
    &RunFacts::catalogueLoaded, &RunFacts::namesProduct,    &RunFacts::anotherRun,      &RunFacts::administrator,
    &RunFacts::programRunning, &RunFacts::noah4Running,     &RunFacts::windowsSupported, &RunFacts::net4Installed,
    &RunFacts::productInstalled, &RunFacts::samePackage,    &RunFacts::versionInstalled,
};
// With the nineteen facts listed, a run has 2^19 = 524288 combinations, and a FactMask needs 38 of
// its 64 bits.
const size_t kFactCount = sizeof(kFacts) / sizeof(kFacts[0]);
// The yes-or-no facts come first; what the package comparison compared follows them.
static_assert(offsetof(RunFacts, installedPackage) - kFactCount * sizeof(bool) < alignof(wchar_t),
              "every fact of a run is asked about");

// Linear search of the table. A member that is not listed gives kFactCount, which Shows takes as
// no fact at all and ignores.
size_t FactIndex(bool RunFacts::*fact)
{
    for (size_t i = 0; i < kFactCount; ++i) {
        if (kFacts[i] == fact)
            return i;
    }
    return kFactCount;
}

// Example: webUpdate is fact 2, so seeing it false sets bit 4 and seeing it true sets bit 5. A
// plan reached under both values has both bits set.
typedef unsigned long long FactMask; // per fact: bit 2i seen false, bit 2i + 1 seen true

// Traced: FactBit(2, true) = 1 << (4 + 1) = 32, and FactBit(2, false) = 16.
FactMask FactBit(size_t fact, bool value)
{
    return 1ull << (2 * fact + (value ? 1 : 0));
}

// One distinct plan, kept apart by its silent flag. facts is the OR of the FactBits of every
// combination that leads to it, so a set bit means some combination with that fact at that value
// produces this plan.
struct Candidate {
    RunPlan plan;
    bool silent;
    FactMask facts;
};

// Rows, outcomes and step counts must agree. The message kind is compared only for Message steps,
// so whatever a non-message step holds there never makes two plans differ.
bool SamePlan(const RunPlan& a, const RunPlan& b)
{
    if (a.row != b.row || a.outcome != b.outcome || a.count != b.count)
        return false;
    for (size_t i = 0; i < a.count; ++i) {
        if (a.steps[i].step != b.steps[i].step ||
            (a.steps[i].step == Step::Message && a.steps[i].message != b.steps[i].message))
            return false;
    }
    return true;
}

// The hash reads exactly what SamePlan compares, plus silent, so two plans that Build treats as
// equal always land in the same bucket. Unsigned arithmetic wraps on overflow, which a hash
// allows.
unsigned PlanHash(const RunPlan& plan, bool silent)
{
    unsigned hash = static_cast<unsigned>(plan.row) * 31u + static_cast<unsigned>(plan.outcome) + (silent ? 7u : 0u);
    for (size_t i = 0; i < plan.count; ++i)
        hash = hash * 131u + static_cast<unsigned>(plan.steps[i].step) * 17u +
               (plan.steps[i].step == Step::Message ? static_cast<unsigned>(plan.steps[i].message) : 0u);
    return hash;
}

// Build must run once before Count or operator[] is used. A Track stores a candidate index as
// unsigned short, so the number of distinct plans has to stay below 65536.
class PlanSpace {
public:
    void Build()
    {
        // A chained hash table held in two vectors: buckets holds the newest candidate index of
        // each bucket, and next links each candidate to the one added before it in the same
        // bucket. -1 ends a chain.
        const size_t kBuckets = 4096;
        std::vector<int> buckets(kBuckets, -1);
        std::vector<int> next;
        // Each of the 524288 combinations asks DecideRun once, so building the space costs that
        // many decisions at construction.
        const unsigned long combinations = 1ul << kFactCount;
        RunFacts facts = {}; // the packages compared are no fact of a plan: left empty
        for (unsigned long bits = 0; bits < combinations; ++bits) {
            FactMask mask = 0;
            for (size_t i = 0; i < kFactCount; ++i) {
                // Bit i of the counter is the value of fact i. Example: bits = 5 sets kFacts[0]
                // and kFacts[2] (whiteList and webUpdate) true and all the others false.
                const bool value = (bits >> i) & 1u;
                facts.*kFacts[i] = value;
                mask |= FactBit(i, value);
            }
            const RunPlan plan = DecideRun(facts);
            // silent is part of the key because the same steps leave a line or not depending on it
            // (see MayLeaveNoLine). Two such plans must stay separate candidates.
            const unsigned bucket = PlanHash(plan, facts.silent) % kBuckets;
            int found = buckets[bucket];
            // Walks the bucket's chain until it finds a candidate with the same silent flag and
            // the same plan, or reaches -1.
            while (found >= 0 && !(m_candidates[found].silent == facts.silent &&
                                   SamePlan(m_candidates[found].plan, plan)))
                found = next[found];
            if (found >= 0) {
                // A repeat plan only widens the set of fact values known to lead to it.
                m_candidates[found].facts |= mask;
                continue;
            }
            // A new plan becomes the head of its bucket: its next entry points at the old head.
            // This keeps next's indices in step with m_candidates.
            Candidate candidate = {plan, facts.silent, mask};
            m_candidates.push_back(candidate);
            next.push_back(buckets[bucket]);
            buckets[bucket] = static_cast<int>(m_candidates.size() - 1);
        }
    }
    size_t Count() const { return m_candidates.size(); }
    const Candidate& operator[](size_t i) const { return m_candidates[i]; }

private:
    std::vector<Candidate> m_candidates;
};

// ---- Steps --------------------------------------------------------------------------------

StepSet BitOf(Step step)
{
    // The step's bit in a StepSet, as tested against the continues and begins sets in Follow and
    // OnRow.
    return StepBit(step);
}

// Whether a step can pass without a line of its own: a message or a report only shows a box
// when the run is not silent; the product's location, the database and the common files may
// have nothing to say.
bool MayLeaveNoLine(Step step, bool silent)
{
    // Follow skips forward only over steps for which this is true, and EndOf counts a run as ended
    // only if every step left after it is one. A silent run's message or report is written as a
    // log entry, so there it must leave a line.
    switch (step) {
    case Step::Message:
    case Step::ReportOutcome:
    case Step::ReportCatalogueError: return !silent;
    case Step::LocateProduct:
    case Step::ReplaceDatabase:
    case Step::DeployCommonFiles: return true;
    default: return false;
    }
}

// Whether a step that may pass without a line seldom does: the product's location is logged
// unless Windows Installer names a folder that does not exist.
bool SeldomWithoutLine(Step step)
{
    // Each step passed over for which this holds adds one to a track's seldom count. Summarize
    // keeps only the tracks with the lowest count.
    return step == Step::LocateProduct;
}

// Whether an outcome is a failure of its step, as explain shows the step.
bool IsFailure(StepOutcome outcome)
{
    // SetEnd, FailStart and the problem rows in OnRow mark the current step failed for these four
    // outcomes; any other outcome leaves the step as done.
    return outcome == StepOutcome::Failed || outcome == StepOutcome::NotStarted ||
           outcome == StepOutcome::StillInstalled || outcome == StepOutcome::NotApplied;
}

// What the next run does about a run that was ended in this step (or before the first, null).
const wchar_t* NextRunAfterStop(const PlannedStep* step)
{
    // Summarize passes null when the chosen track never reached a step (step -1).
    if (step == nullptr)
        return L"Nothing was changed yet: run Setup.exe again.";
    // Steps without advice of their own get the same text as a run stopped before its first step.
    switch (step->step) {
    case Step::WhiteList: return L"Run Setup.exe /whitelist again: it writes the entry anew.";
    case Step::InstallNet4:
        return L"The .NET Framework 4 installer may still run, or was cut short: the next run installs the "
               L"framework again as long as Windows does not report it installed.";
    case Step::FirstInstall:
        return L"The installer stub may still run, or was cut short (Windows Installer rolls back an installation "
               L"cut short): the next run installs the product when Windows Installer does not report it "
               L"installed, and otherwise installs it again from this medium.";
    case Step::Uninstall: return L"The uninstaller runs on its own; when the product is still installed, run /x again.";
    case Step::RemoveForReinstall:
    case Step::Reinstall:
        return L"The uninstallation or the installation was cut short: the next run from this medium reinstalls the "
               L"product when Windows Installer still reports it installed, and installs it otherwise.";
    case Step::ApplyPatch:
        return L"Windows Installer rolls back a patch whose installation was cut short; the next run from this "
               L"medium applies the patch again, then deploys the files.";
    case Step::DeployMarketFiles:
    case Step::JudgeByMarketFiles:
    case Step::DeployCommonFiles:
    case Step::ReplaceDatabase:
    case Step::MarkConfiguration:
        return L"Each installed file is the old one or the new one, never a mix: a file is written beside itself "
               L"and renamed into place. The next run from this medium removes any temporary (*.new~) left beside "
               L"a file, deploys the files again and so completes the update.";
    case Step::ReportOutcome: return L"The update was done; only its report is missing.";
    default: return L"Nothing was changed yet: run Setup.exe again.";
    }
}

// ---- Child programs' command lines -------------------------------------------------------

// Stand-ins for the values a command line is built from; no path or code holds them.
const wchar_t kMarkSource = 0xE000;
// The markers are kept as consecutive values: Add recognizes any character from kMarkSource to
// kMarkArguments as a marker, so a new one has to lie inside that range.
const wchar_t kMarkPatchFolder = 0xE001;
const wchar_t kMarkPatch = 0xE002;
const wchar_t kMarkMarket = 0xE003;
const wchar_t kMarkProduct = 0xE004;
const wchar_t kMarkArguments = 0xE005;

// A command line's pattern, with the indices of its values. Values are numbered in the order their
// markers appear in the built command line.
struct ChildPattern {
    LogPattern pattern;
    Step step;            // whose child it is (an uninstaller also of Step::Reinstall)
    // Holds at most six facts; Add drops any beyond that. The installer stub built without
    // arguments fills all six.
    FactShown facts[6];   // what its form proves
    size_t factCount;
    // The three indices below point into the LogValue array that Find fills. A value of -1 means
    // the command line has no such value.
    int argumentsValue;   // the value holding the arguments passed on, -1 none
    int patchValue;       // the value holding the patch file, -1 none
    int marketValue;      // the value holding the market passed on, -1 none
};

// Build fills the table once; Find then picks the pattern for each child command line that OnBare
// reads.
class ChildPatterns {
public:
    ChildPatterns() : m_count(0) {}

    void Build()
    {
        // Marker characters are placed in the driver's fields so that its own command builders
        // write each command line. The patterns then follow the driver's exact wording and differ
        // only where the markers stand.
        SetupDriver driver;
        wchar_t line[kPatchCommandSize] = {};
        const wchar_t source[] = {kMarkSource, L'\0'};
        const wchar_t patchFolder[] = {kMarkPatchFolder, L'\0'};
        const wchar_t patch[] = {kMarkPatch, L'\0'};
        const wchar_t market[] = {kMarkMarket, L'\0'};
        const wchar_t product[] = {kMarkProduct, L'\0'};
        const wchar_t arguments[] = {kMarkArguments, L'\0'};
        TextCopy(driver.m_szSrcDir, source);
        TextCopy(driver.m_szPatchDir, patchFolder);
        TextCopy(driver.m_szPatchFile, patch);
        TextCopy(driver.m_szCountry, market);
        TextCopy(driver.m_szProductCode, product);

        // The framework installer's command depends only on silent. The patch command depends on
        // silent and webUpdate. The uninstaller's command depends on silent and uninstall.
        for (bool silent : {true, false}) {
            driver.m_bSilent = silent;
            wchar_t net4[kTextSize] = {};
            // A builder that returns false yields no command line, and so no pattern.
            if (driver.BuildNet4Command(net4))
                Add(net4, Step::InstallNet4, {{&RunFacts::silent, silent}});
            for (bool web : {true, false}) {
                driver.m_bWebUpdate = web;
                if (driver.BuildPatchCommand(line))
                    Add(line, Step::ApplyPatch, {{&RunFacts::silent, silent}, {&RunFacts::webUpdate, web}});
            }
            // Cleared so that the uninstaller's commands are built without the web update switch.
            driver.m_bWebUpdate = false;
            for (bool uninstall : {true, false}) {
                driver.m_bUninstall = uninstall;
                wchar_t command[kTextSize] = {};
                // Silent, the form is the same with and without /x.
                if (driver.BuildUninstallCommand(command) && !Known(command))
                    Add(command, Step::Uninstall,
                        silent ? std::initializer_list<FactShown>{{&RunFacts::silent, true}}
                               : std::initializer_list<FactShown>{{&RunFacts::silent, false},
                                                                   {&RunFacts::uninstall, uninstall}});
            }
        }
        // The installer stub is built non-silent and without uninstall. Its facts come from the
        // pattern's list or from the arguments it passes on.
        driver.m_bSilent = driver.m_bUninstall = false;
        // The installer stub: without any argument Setup.exe was started with none at all.
        for (bool country : {false, true}) {
            // Without arguments the stub's form proves that Setup.exe got none, so every switch
            // had its default. That is why this form carries six facts.
            driver.m_bHasArgs = false;
            wchar_t command[kTextSize] = {};
            if (driver.BuildFullInstallCommand(country, command))
                Add(command, Step::FirstInstall,
                    {{&RunFacts::silent, false}, {&RunFacts::uninstall, false}, {&RunFacts::webUpdate, false},
                     {&RunFacts::finalReport, false}, {&RunFacts::installPrereqs, true}, {&RunFacts::whiteList, false}});
        }
        // With arguments, the arguments marker becomes a value. The facts list stays empty because
        // ShowArguments reads the switches from that value.
        driver.m_bHasArgs = true;
        TextCopy(driver.m_szArgs, arguments);
        for (bool country : {false, true}) {
            wchar_t command[kTextSize] = {};
            if (driver.BuildFullInstallCommand(country, command))
                Add(command, Step::FirstInstall, {});
        }
    }

    // The best fitting pattern for a command line, or null.
    const ChildPattern* Find(const wchar_t* text, size_t length, LogValue* values) const
    {
        // Every pattern is tried, and the match with the most literal text wins, since a longer
        // literal part is a more specific form. values is written only for a new best, so it
        // always holds the winner's values.
        const ChildPattern* best = nullptr;
        LogValue found[LogPattern::kMaxValues];
        for (size_t i = 0; i < m_count; ++i) {
            if (!m_patterns[i].pattern.Match(text, length, found))
                continue;
            // The comparison is strictly greater, so among matches with equal literal length the
            // pattern added first is kept.
            if (best == nullptr || m_patterns[i].pattern.LiteralLength() > best->pattern.LiteralLength()) {
                best = &m_patterns[i];
                for (size_t v = 0; v < LogPattern::kMaxValues; ++v)
                    values[v] = found[v];
            }
        }
        return best;
    }

private:
    // Exact comparison with the command lines already added. Build uses it to avoid a second
    // pattern for an identical form.
    bool Known(const wchar_t* built) const
    {
        for (size_t i = 0; i < m_count; ++i) {
            if (wcscmp(m_built[i], built) == 0)
                return true;
        }
        return false;
    }

    // When all kMax slots are used, the command line is dropped and gets no pattern.
    void Add(const wchar_t* built, Step step, std::initializer_list<FactShown> facts)
    {
        if (m_count == kMax)
            return;
        ChildPattern& child = m_patterns[m_count];
        // The stand-ins become the values of a format; the rest is the program's own text.
        wchar_t format[2 * kPatchCommandSize] = {};
        size_t used = 0;
        // Counts the markers met so far, so the n-th marker in the command line becomes value n.
        int value = 0;
        child.argumentsValue = child.patchValue = child.marketValue = -1;
        // used + 4 leaves room for the three characters of %ls plus the terminator, so a command
        // longer than the format is cut there.
        for (const wchar_t* p = built; *p != L'\0' && used + 4 < _countof(format); ++p) {
            if (*p >= kMarkSource && *p <= kMarkArguments) {
                if (*p == kMarkArguments)
                    child.argumentsValue = value;
                if (*p == kMarkPatch)
                    child.patchValue = value;
                if (*p == kMarkMarket)
                    child.marketValue = value;
                ++value;
                format[used++] = L'%';
                format[used++] = L'l';
                format[used++] = L's';
            } else {
                // A literal percent sign is doubled so that Compile reads it as text and not as
                // the start of a value. For example, "50%" becomes "50%%".
                if (*p == L'%')
                    format[used++] = L'%';
                format[used++] = *p;
            }
        }
        // On a failed compile, m_count does not advance, so the slot is reused by the next Add.
        if (!child.pattern.Compile(format))
            return;
        child.step = step;
        child.factCount = 0;
        for (const FactShown& fact : facts) {
            if (child.factCount < _countof(child.facts))
                child.facts[child.factCount++] = fact;
        }
        // The built text is kept for Known.
        TextCopy(m_built[m_count], kPatchCommandSize, built);
        ++m_count;
    }

    // Build makes at most 14 Add calls: 2 for the framework, 4 for the patch, 4 for the
    // uninstaller and 4 for the stub. All of them fit within the 16 slots.
    static const size_t kMax = 16;
    ChildPattern m_patterns[kMax];
    wchar_t m_built[kMax][kPatchCommandSize];
    size_t m_count;
};

// ---- Texts --------------------------------------------------------------------------------

bool EndsInLineBreak(const wchar_t* text, size_t length)
{
    // Only an entry ending in CR LF counts. OnBare takes such an entry as a text written by the
    // system. Example: "text\r\n" (length 6) is true; "text\n" is false.
    return length >= 2 && text[length - 2] == L'\r' && text[length - 1] == L'\n';
}

// A text without the line breaks at its end, into dest.
void CopyTrimmed(wchar_t* dest, size_t destSize, const wchar_t* text, size_t length)
{
    // Trailing CR, LF and spaces are all removed. Example: "abc \r\n" with length 6 trims to 3.
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    // The copy is cut to destSize - 1 characters so the terminator always fits; destSize must be
    // at least 1. Example: destSize 4 and length 10 copy 3 characters.
    const size_t taken = length < destSize - 1 ? length : destSize - 1;
    wmemcpy(dest, text, taken);
    dest[taken] = L'\0';
}

void CopyValue(wchar_t* dest, size_t destSize, const wchar_t* text, const LogValue& value)
{
    // value.start is an offset into the same entry text the pattern matched.
    CopyTrimmed(dest, destSize, text + value.start, value.length);
}

template <size_t N> void CopyValue(wchar_t (&dest)[N], const wchar_t* text, const LogValue& value)
{
    // This overload takes the destination's size from its array type.
    CopyValue(dest, N, text, value);
}

// A system error text as this machine's system writes it, in the log's form.
struct KnownError {
    // Recognize compares a trimmed log text with text to find the error code.
    DWORD error;
    wchar_t text[kProblemSize];
};

// ---- One run as it is read ----------------------------------------------------------------

// A plan followed along the log.
struct Track {
    // An index into the PlanSpace candidates. seen and failed are indexed by the plan's step
    // position, and both start at zero.
    unsigned short candidate;
    signed char step;          // the step the log is in; -1 before the first
    unsigned char seen[kMaxPlannedSteps];   // a line of the step was seen
    unsigned char failed[kMaxPlannedSteps]; // the step failed
    LineEnd end;               // how the current step said it ended
    bool restartAsked;
    bool childLast;            // the last line was the current step's child's command line
    // Steps that Follow passed over which SeldomWithoutLine names. Summarize prefers the tracks
    // with the lowest count.
    unsigned char seldom;      // steps passed without a line that seldom pass so
};

enum class Pending { None, SystemText };

} // namespace

// All state behind Explainer. The tables built once (space, children, patterns, byFirst,
// knownErrors) stay for its lifetime, while the fields from tracks on are reset by Begin for each
// run.
struct Explainer::Impl {
    MessageTexts messages;
    PlanSpace space;
    ChildPatterns children;
    // One compiled pattern per kLineMeanings row, at the same index, so a match at index i means
    // row kLineMeanings[i].
    LogPattern patterns[128];
    // Add tries the list of the entry's first character, then list 256. A pattern beginning with a
    // value or a character above 0xFF can only sit in list 256, which is tried for every entry.
    std::vector<unsigned short> byFirst[257]; // rows by their text's first character; [256]: a value first
    std::unique_ptr<KnownError[]> knownErrors;
    size_t knownErrorCount;
    wchar_t account[kTextSize];

    // next is the slot the next run writes into, and kept counts the filled slots up to kKeptRuns.
    // Once the ring is full, the oldest run is overwritten.
    std::unique_ptr<RunReport> ring[kKeptRuns]; // large: on the heap
    size_t next;
    size_t kept;
    bool inRun;
    RunReport* run;
    unsigned long runs;

    // The run being read.
    std::vector<Track> tracks;
    // Starts with every bit set; Shows clears the bit of each value the log rules out. Summarize
    // ANDs it into the facts of the plans chosen.
    FactMask evidence; // the facts' values the log leaves possible
    std::vector<Track> survivors;
    // The kind of bare entry the last row announced. OnBare reads the next unstamped or unmatched
    // entry by it.
    Follows expect;
    Failure expectFailure;
    wchar_t context[kProblemSize]; // the line the expected text belongs to
    unsigned long contextLine;
    // True when the last entry needs another to follow it. EndOf then never counts the run as
    // ended.
    bool lastMustFollow;
    bool lastChildCommand;
    // A system text whose meaning the next line decides.
    bool pendingSystem;
    unsigned long pendingLine;
    wchar_t pendingText[kProblemSize];
    Failure pendingFailure;
    DWORD pendingError;
    wchar_t pendingContext[kProblemSize];
    // Filled when a pending system text turns out to be the reason of a folder failure. The next
    // row with a fix uses it as its detail and then clears it.
    wchar_t mergedDetail[kProblemSize]; // the system's text that the next problem line gives the reason of
    // The file entry being deployed.
    int marketFile;         // index into the report's market files, -1 none
    bool fileIsMarket;
    bool fileOverwrite;
    // The first version read belongs to the medium's file, the second to the installed one.
    int versionsRead;
    bool fileMediumMissing;
    wchar_t patchFile[kTextSize];
    unsigned long patchCommandLine;
    wchar_t patchCommand[kProblemSize];

    // Build fills the tables, and Begin sets every per-run field before the first use.
    Impl() : knownErrorCount(0), next(0), kept(0), inRun(false), run(nullptr), runs(0) {}

    void Build();
    void Begin(bool inMiddle);
    void End();
    void Add(const LogEntry& entry, unsigned long& recognized);

    // Matching the plans.
    void Follow(StepSet continues, StepSet begins, bool message, MessageKind kind, bool before);
    void Shows(const FactShown& fact);
    void ShowArguments(const wchar_t* text, const LogValue& arguments);
    void SetEnd(LineEnd end);
    void FailStart();
    void FailStep();

    // Reading.
    void OnRow(const LineMeaning& row, const LogEntry& entry, const LogValue* values);
    void OnBare(const LogEntry& entry);
    void OnSystemText(const LogEntry& entry, Failure failure);
    void SettlePending(const LineMeaning* next);
    void AddProblem(unsigned long line, const wchar_t* text, const wchar_t* detail, const wchar_t* fix,
                    const wchar_t* fixDetail);
    DWORD Recognize(const wchar_t* text, size_t length) const;
    MarketFileSeen* CurrentMarketFile();
    void Summarize();
};

// Runs once from the constructor. The plan space and child patterns come first, then the line
// patterns, the system error texts and the report ring.
void Explainer::Impl::Build()
{
    space.Build();
    children.Build();
    for (size_t i = 0; i < kLineMeaningCount && i < _countof(patterns); ++i) {
        // A row whose text does not compile is put in no list and can never match.
        if (!patterns[i].Compile(kLineMeanings[i].text))
            continue;
        const wchar_t first = patterns[i].First();
        // A pattern starting with a value (first character L'\0') or a wide character goes to list
        // 256.
        byFirst[first == L'\0' || first > 0xFF ? 256 : first].push_back(static_cast<unsigned short>(i));
    }
    knownErrors.reset(new KnownError[kKnownErrorCount]);
    // As the log holds them: the system's text in its language, one byte a character.
    for (size_t i = 0; i < kKnownErrorCount; ++i) {
        const SystemErrorText message(kKnownErrors[i], MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), kProblemSize, true);
        // An error code for which the system gives no text is left out, so knownErrorCount can be
        // below kKnownErrorCount.
        if (message.Get() == nullptr)
            continue;
        KnownError& known = knownErrors[knownErrorCount++];
        known.error = kKnownErrors[i];
        size_t used = 0;
        for (const wchar_t* p = message.Get(); *p != L'\0' && used + 1 < kProblemSize; ++p) {
            // Each character is converted as the log stores it. A surrogate pair becomes one log
            // character: its second unit is skipped.
            known.text[used++] = LogCharacter(*p);
            if (BeginsWithSurrogatePair(p))
                ++p;
        }
        known.text[used] = L'\0';
    }
    // Every report is allocated up front; Begin only overwrites fields.
    for (std::unique_ptr<RunReport>& report : ring)
        report.reset(new RunReport);
    // Reserved to the number of plans so that Begin's push_back never reallocates.
    tracks.reserve(space.Count());
    survivors.reserve(space.Count());
    account[0] = L'\0';
}

// Returns 0 when the trimmed text matches no known error. SettlePending then uses 0 as an unknown
// error code.
DWORD Explainer::Impl::Recognize(const wchar_t* text, size_t length) const
{
    wchar_t trimmed[kProblemSize];
    CopyTrimmed(trimmed, kProblemSize, text, length);
    for (size_t i = 0; i < knownErrorCount; ++i) {
        if (wcscmp(knownErrors[i].text, trimmed) == 0)
            return knownErrors[i].error;
    }
    return 0;
}

// Reuses ring[next], overwriting the oldest report when the ring is full. next advances only in
// End, so everything between Begin and End writes this one report.
void Explainer::Impl::Begin(bool inMiddle)
{
    run = ring[next].get();
    RunReport& r = *run;
    r.firstLine = r.lastLine = 0;
    r.beganInMiddle = inMiddle;
    r.timed = r.durationKnown = false;
    r.seconds = 0;
    r.updateMedium = r.patch = Answer::Unknown;
    r.switches = RunSwitches{};
    r.sourceFolder[0] = r.patchFolder[0] = L'\0';
    r.productRead = false;
    r.productCode[0] = r.program[0] = r.productName[0] = r.brand[0] = r.version[0] = r.nextVersion[0] = L'\0';
    r.installed = r.samePackage = r.versionInstalled = Answer::Unknown;
    r.installLocation[0] = r.market[0] = L'\0';
    r.rows = 0;
    r.stepCount = 0;
    r.fitsNoRun = r.stopped = r.messagesHidden = r.likeliest = r.lastCut = false;
    r.laterStepsUnknown = r.endedBeforeProduct = false;
    r.stoppedStep = -1;
    r.exitCodes = 0;
    r.problemCount = r.marketFileCount = 0;
    r.problemsLeftOut = r.marketFilesLeftOut = r.otherFilesCopied = r.foreignEntries = 0;

    // No fact's value is ruled out yet.
    evidence = ~0ull;
    tracks.clear();
    // Every plan starts as a track before its first step; Follow and Shows then remove the tracks
    // the log contradicts.
    for (size_t i = 0; i < space.Count(); ++i) {
        Track track = {};
        track.candidate = static_cast<unsigned short>(i);
        track.step = -1;
        tracks.push_back(track);
    }
    expect = Follows::Nothing;
    expectFailure = Failure::None;
    context[0] = L'\0';
    contextLine = 0;
    lastMustFollow = lastChildCommand = false;
    pendingSystem = false;
    mergedDetail[0] = L'\0';
    marketFile = -1;
    fileIsMarket = fileOverwrite = fileMediumMissing = false;
    versionsRead = 0;
    patchFile[0] = L'\0';
    patchCommand[0] = L'\0';
    patchCommandLine = 0;
    inRun = true;
    // Counts every run begun, including those whose reports were overwritten later.
    ++runs;
}

// ---- Following the plans -----------------------------------------------------------------

void Explainer::Impl::Follow(StepSet continues, StepSet begins, bool message, MessageKind kind, bool before)
{
    // This local is the count of tracks that still fit, used to compact the vector in place; it is
    // not the member of the same name.
    size_t kept = 0;
    for (Track& track : tracks) {
        const Candidate& candidate = space[track.candidate];
        const RunPlan& plan = candidate.plan;
        const int previous = track.step;
        bool fits = false;
        // A line marked as before any step fits only tracks that have not yet begun a step.
        if (before) {
            fits = track.step < 0;
        } else if (track.step >= 0 && (continues & BitOf(plan.steps[track.step].step)) != 0) {
            fits = true;
        } else {
            // The search goes forward only over steps that may leave no line. Example: a
            // non-silent plan [Message, LocateProduct, ApplyPatch] at step -1, given a line that
            // begins ApplyPatch, passes both earlier steps and lands on step 2. LocateProduct adds
            // 1 to seldom.
            for (size_t j = static_cast<size_t>(track.step + 1); j < plan.count; ++j) {
                const PlannedStep& planned = plan.steps[j];
                // For a message line, the planned step must also expect this kind of message.
                if ((begins & BitOf(planned.step)) != 0 && (!message || planned.message == kind)) {
                    track.step = static_cast<signed char>(j);
                    // A newly begun step has no stated end and no restart question yet.
                    track.end = kSaysNothing;
                    track.restartAsked = false;
                    fits = true;
                    break;
                }
                if (!MayLeaveNoLine(planned.step, candidate.silent))
                    break;
            }
            if (fits) {
                for (int j = previous + 1; j < track.step; ++j)
                    track.seldom += SeldomWithoutLine(plan.steps[j].step) ? 1 : 0;
            }
        }
        if (!fits)
            continue;
        if (track.step >= 0)
            track.seen[track.step] = 1;
        // Tracks that fit are moved to the front in their old order; the rest are cut off by
        // resize.
        tracks[kept++] = track;
    }
    tracks.resize(kept);
}

void Explainer::Impl::Shows(const FactShown& fact)
{
    // A fact not in kFacts leaves both evidence and tracks as they are.
    const size_t index = FactIndex(fact.fact);
    if (index == kFactCount)
        return;
    // Example: Shows({webUpdate, true}) clears FactBit(2, false), bit 4, from evidence.
    evidence &= ~FactBit(index, !fact.value);
    size_t kept = 0;
    for (const Track& track : tracks) {
        const Candidate& candidate = space[track.candidate];
        // A track is kept only if its plan can arise with the fact at the value seen; silent is
        // checked against the candidate's own flag too.
        if ((candidate.facts & FactBit(index, fact.value)) != 0 &&
            (fact.fact != &RunFacts::silent || candidate.silent == fact.value))
            tracks[kept++] = track;
    }
    tracks.resize(kept);
}

// Arguments that Setup.exe passes on as it was given them: what its own reading of them says of
// the switches. Arguments cut in the log tell nothing.
void Explainer::Impl::ShowArguments(const wchar_t* text, const LogValue& arguments)
{
    wchar_t passed[kTextSize] = {};
    // If the log cut the arguments, the length test below drops them, since a cut command line
    // could parse to the wrong switches.
    CopyValue(passed, text, arguments);
    wchar_t commandLine[kTextSize + 16] = {};
    if (arguments.length >= kTextSize || !TextBuilder(commandLine).Add(L"Setup.exe ").Add(passed).Fits())
        return;
    SetupDriver parsed;
    // The driver's own parser reads the passed arguments, so the switches shown are those
    // Setup.exe itself would have seen.
    parsed.ParseCommandLineText(commandLine);
    Shows({&RunFacts::silent, parsed.m_bSilent});
    Shows({&RunFacts::uninstall, parsed.m_bUninstall});
}

void Explainer::Impl::SetEnd(LineEnd end)
{
    // Tracks that have not begun a step take no end.
    for (Track& track : tracks) {
        if (track.step < 0)
            continue;
        track.end = end;
        if (IsFailure(end.outcome))
            track.failed[track.step] = 1;
    }
}

// The program the current step starts could not be started: what that is for each step.
void Explainer::Impl::FailStart()
{
    for (Track& track : tracks) {
        if (track.step < 0)
            continue;
        // What a failed start means is decided per track, by the step that track is in, so
        // different tracks can take different outcomes.
        const LineEnd end = {true, OutcomeOfFailedStart(space[track.candidate].plan.steps[track.step].step)};
        track.end = end;
        if (IsFailure(end.outcome))
            track.failed[track.step] = 1;
    }
}

void Explainer::Impl::FailStep()
{
    // Marks the current step failed without changing the end the step stated.
    for (Track& track : tracks) {
        if (track.step >= 0)
            track.failed[track.step] = 1;
    }
}

// ---- Reading lines -----------------------------------------------------------------------

MarketFileSeen* Explainer::Impl::CurrentMarketFile()
{
    // Null when no market file is being deployed or when the table was full at its Comparison
    // line.
    return marketFile >= 0 ? &run->marketFiles[marketFile] : nullptr;
}

void Explainer::Impl::AddProblem(unsigned long line, const wchar_t* text, const wchar_t* detail, const wchar_t* fix,
                                 const wchar_t* fixDetail)
{
    // Repeats of a failure are counted instead of listed. A new problem is added only if no
    // earlier one matches, and only while there is room.
    RunReport& r = *run;
    // The same failure again (another file held, another version unreadable) is counted with the first.
    wchar_t reason[kShownPathSize] = {};
    // The reason is cut to kShownPathSize before comparing, so two reasons that differ only beyond
    // that length count as the same.
    TextCopyCut(reason, detail != nullptr ? detail : L"");
    for (size_t i = 0; i < r.problemCount; ++i) {
        Problem& earlier = r.problems[i];
        // An earlier fix may carry its fixDetail after the fix, so only its start is compared with
        // the new fix. A problem without a fix never merges with another.
        if (fix != nullptr && wcsncmp(earlier.fix, fix, wcslen(fix)) == 0 && wcscmp(earlier.reason, reason) == 0) {
            ++earlier.repeats;
            return;
        }
    }
    // Once kMaxProblems are stored, further distinct problems are only counted.
    if (r.problemCount == kMaxProblems) {
        ++r.problemsLeftOut;
        return;
    }
    Problem& problem = r.problems[r.problemCount++];
    problem.line = line;
    problem.repeats = 0;
    // Shown: what does not fit is cut.
    TextCopy(problem.reason, reason);
    TextCopyCut(problem.text, text);
    if (detail != nullptr && detail[0] != L'\0') {
        TextAppendCut(problem.text, L": ");
        TextAppendCut(problem.text, detail);
    }
    TextCopyCut(problem.fix, fix != nullptr ? fix : L"");
    if (fixDetail != nullptr && fixDetail[0] != L'\0') {
        TextAppendCut(problem.fix, L" ");
        TextAppendCut(problem.fix, fixDetail);
    }
}

// The text's meaning depends on the line after it, so it is only stored here. Add settles it
// before handling the next row or message.
void Explainer::Impl::OnSystemText(const LogEntry& entry, Failure failure)
{
    // A failed copy's text may be the reason for making a market's new folder instead: the next
    // line tells.
    SettlePending(nullptr);
    // The context copied below is the line that announced this text; it becomes the problem's text
    // unless empty.
    pendingSystem = true;
    pendingLine = entry.line;
    CopyTrimmed(pendingText, kProblemSize, entry.text, entry.length);
    pendingFailure = failure;
    pendingError = Recognize(entry.text, entry.length);
    TextCopy(pendingContext, context);
}

void Explainer::Impl::SettlePending(const LineMeaning* next)
{
    if (!pendingSystem)
        return;
    pendingSystem = false;
    // The text of a failed copy that sends the run to make a market's new folder is no failure.
    if (next != nullptr && next->tells == Tells::NewFolder)
        return;
    // The folder that could not be made: the text is that line's reason.
    if (next != nullptr && next->tells == Tells::FolderFailed) {
        // The text becomes the reason of the folder failure row that follows; that row's
        // AddProblem reports it.
        TextCopy(mergedDetail, pendingText);
        return;
    }
    // This local holds the advice about the account; this->account is the account given to
    // SetAccount. The advice is added only for access denied with a known account.
    wchar_t account[kTextSize + 64] = {};
    if (pendingError == ERROR_ACCESS_DENIED && this->account[0] != L'\0')
        TextFormatCut(account, L"The run's account, as the log's folder tells: %ls.", this->account);
    // A failed copy fails the step and the market file being deployed, whether or not a problem is
    // added below.
    if (pendingFailure == Failure::Copy) {
        FailStep();
        if (MarketFileSeen* file = CurrentMarketFile())
            file->result = MarketResult::Failed;
        if (fileMediumMissing)
            return; // the missing file is a problem of its own already
    }
    AddProblem(pendingLine, pendingContext[0] != L'\0' ? pendingContext : L"The system reports", pendingText,
               FixForSystemError(pendingFailure, pendingError), account);
    // FailStart comes after the problem, and marks each track's current step by what a failed
    // start means there.
    if (pendingFailure == Failure::Start)
        FailStart();
    if (pendingFailure == Failure::Database)
        FailStep();
}

void Explainer::Impl::OnBare(const LogEntry& entry)
{
    // Entries that matched no row or message arrive here, including unstamped ones. CR LF at the
    // end marks a text written by the system.
    const bool systemText = EndsInLineBreak(entry.text, entry.length);
    switch (expect) {
    // The announced folder line is consumed once. Only a system text there is a problem.
    case Follows::Folder:
        expect = Follows::Nothing;
        if (systemText)
            OnSystemText(entry, expectFailure);
        return;
    case Follows::Version:
        // A system text in place of a version is a library failure; expect stays Version, so the
        // next bare entry is still read as a version.
        if (systemText) {
            OnSystemText(entry, Failure::Library);
            return;
        }
        expect = Follows::Nothing;
        if (MarketFileSeen* file = CurrentMarketFile()) {
            // The first version goes to the medium's file, the second to the installed file.
            // versionsRead counts even with no market file.
            wchar_t* version = versionsRead == 0 ? file->mediumVersion : file->installedVersion;
            CopyTrimmed(version, kShownVersionSize, entry.text, entry.length);
        }
        ++versionsRead;
        return;
    case Follows::CommandLine: {
        // The command line's child may fail to start, so the next system text is read as a start
        // failure, with this line as its context.
        expect = Follows::SystemText;
        expectFailure = Failure::Start;
        CopyTrimmed(context, kProblemSize, entry.text, entry.length);
        contextLine = entry.line;
        LogValue values[LogPattern::kMaxValues] = {};
        const ChildPattern* child = children.Find(entry.text, entry.length, values);
        // An unknown command line keeps the generic step set, so it narrows the tracks less.
        StepSet steps = kChildCommandLine.continues;
        if (child != nullptr) {
            steps = BitOf(child->step);
            // The same uninstaller removes the product for a reinstallation; the same stub installs it again.
            if (child->step == Step::Uninstall)
                steps |= BitOf(Step::RemoveForReinstall);
            if (child->step == Step::FirstInstall)
                steps |= BitOf(Step::Reinstall);
            for (size_t i = 0; i < child->factCount; ++i)
                Shows(child->facts[i]);
            if (child->argumentsValue >= 0) {
                // The arguments the stub gets are the ones Setup.exe was started with, but its own.
                ShowArguments(entry.text, values[child->argumentsValue]);
            }
            if (child->marketValue >= 0)
                CopyValue(run->market, entry.text, values[child->marketValue]);
            if (child->patchValue >= 0) {
                CopyValue(patchFile, entry.text, values[child->patchValue]);
                TextCopy(patchCommand, context);
                patchCommandLine = entry.line;
            }
        }
        // With no begins set, only tracks whose current step is among these steps survive: a
        // child's command line never starts a step.
        Follow(steps, 0, false, MessageKind::ProgramRunning, false);
        for (Track& track : tracks)
            track.childLast = true;
        lastChildCommand = true;
        lastMustFollow = false;
        return;
    }
    case Follows::SystemText:
        if (systemText) {
            expect = Follows::Nothing;
            OnSystemText(entry, expectFailure);
            return;
        }
        break;
    case Follows::Nothing: break;
    }
    // A system text that nothing announced: tracks must be in a step that such a text continues or
    // begins.
    if (systemText) {
        // Nothing announced it: the configuration database's copy failed.
        Follow(kUnannouncedSystemText.continues, kUnannouncedSystemText.begins, false, MessageKind::ProgramRunning,
             false);
        TextCopy(context, L"The configuration database is not replaced");
        OnSystemText(entry, Failure::Database);
        lastMustFollow = false;
        return;
    }
    // Neither announced nor a system text: the entry is counted and changes nothing else.
    ++run->foreignEntries;
}

void Explainer::Impl::OnRow(const LineMeaning& row, const LogEntry& entry, const LogValue* values)
{
    RunReport& r = *run;
    // A row whose steps are exactly the before-steps set is passed to Follow as before any step,
    // with those bits removed.
    const bool before = (row.continues | row.begins) == kBeforeSteps;
    // A system text row never moves the tracks: it belongs to the step of the line that announced
    // it.
    if (row.tells != Tells::SystemText && (row.continues != 0 || row.begins != 0))
        Follow(row.continues & ~kBeforeSteps, row.begins & ~kBeforeSteps, false, MessageKind::ProgramRunning, before);
    if (row.shows.fact != nullptr)
        Shows(row.shows);
    for (Track& track : tracks)
        track.childLast = false;
    lastChildCommand = false;
    lastMustFollow = row.mustFollow;

    // The failure kind comes from what the previous row announced, else Other. The function
    // returns before the context is replaced, so the announcing line stays the problem's text.
    if (row.tells == Tells::SystemText) {
        OnSystemText(entry, expect == Follows::SystemText || expect == Follows::Folder || expect == Follows::Version
                                ? expectFailure
                                : Failure::Other);
        return;
    }
    if (row.follows != Follows::Nothing) {
        expect = row.follows;
        expectFailure = row.failure;
    } else {
        expect = Follows::Nothing;
    }
    // Each row becomes the context of whatever follows it.
    CopyTrimmed(context, kProblemSize, entry.text, entry.length);
    contextLine = entry.line;
    if (row.end.says)
        SetEnd(row.end);
    // EndOf needs this flag: an outcome whose rule asks for a restart ends the run only after the
    // question was logged.
    if (row.tells == Tells::RestartQuestion) {
        for (Track& track : tracks)
            track.restartAsked = true;
    }

    switch (row.tells) {
    case Tells::RunStart: CopyValue(r.sourceFolder, entry.text, values[0]); break;
    case Tells::PatchFolder: CopyValue(r.patchFolder, entry.text, values[0]); break;
    case Tells::ProductInformation:
        r.productRead = true;
        CopyValue(r.productCode, entry.text, values[0]);
        CopyValue(r.program, entry.text, values[1]);
        CopyValue(r.productName, entry.text, values[2]);
        CopyValue(r.brand, entry.text, values[3]);
        CopyValue(r.version, entry.text, values[4]);
        CopyValue(r.nextVersion, entry.text, values[5]);
        // An empty product code is evidence that the run did not name a product.
        Shows({&RunFacts::namesProduct, r.productCode[0] != L'\0'});
        break;
    case Tells::WhiteListArguments: ShowArguments(entry.text, values[0]); break;
    case Tells::InstallLocation: CopyValue(r.installLocation, entry.text, values[0]); break;
    case Tells::Market: CopyValue(r.market, entry.text, values[0]); break;
    // A new file entry clears the previous file's state, so lines about it cannot reach the new
    // file.
    case Tells::FileEntry:
        marketFile = -1;
        fileIsMarket = fileOverwrite = fileMediumMissing = false;
        versionsRead = 0;
        break;
    case Tells::Comparison:
        fileIsMarket = true;
        // With the market file table full, marketFile keeps the -1 from the file entry, and the
        // file is only counted.
        if (r.marketFileCount == kMaxMarketFiles) {
            ++r.marketFilesLeftOut;
            break;
        }
        marketFile = static_cast<int>(r.marketFileCount++);
        {
            MarketFileSeen& file = r.marketFiles[marketFile];
            file.line = entry.line;
            CopyValue(file.installed, entry.text, values[1]);
            file.mediumVersion[0] = file.installedVersion[0] = L'\0';
            file.mediumMissing = file.installedMissing = false;
            file.result = MarketResult::Unfinished;
        }
        break;
    case Tells::MediumMissing:
        fileMediumMissing = true;
        if (MarketFileSeen* file = CurrentMarketFile())
            file->mediumMissing = true;
        break;
    case Tells::InstalledMissing:
        if (MarketFileSeen* file = CurrentMarketFile())
            file->installedMissing = true;
        break;
    case Tells::KeepUnreadable:
        if (MarketFileSeen* file = CurrentMarketFile())
            file->result = MarketResult::KeptUnreadable;
        break;
    case Tells::KeepNewer:
        if (MarketFileSeen* file = CurrentMarketFile())
            file->result = MarketResult::KeptNewer;
        break;
    case Tells::Overwrite: fileOverwrite = true; break;
    // A market file takes its result from the overwrite line; a file that is not a market file
    // counts as another file copied. A market file past the table's capacity counts as neither.
    case Tells::Copied:
        if (MarketFileSeen* file = CurrentMarketFile())
            file->result = fileOverwrite ? MarketResult::Overwritten : MarketResult::Copied;
        else if (!fileIsMarket)
            ++r.otherFilesCopied;
        break;
    default: break;
    }

    if (row.tells == Tells::FolderFailed) {
        if (MarketFileSeen* file = CurrentMarketFile())
            file->result = MarketResult::Failed;
    }
    // A row with a fix is a problem. mergedDetail, which a folder failure's system text filled, is
    // its detail and is used only once.
    if (row.fix != nullptr) {
        wchar_t shown[kProblemSize];
        CopyTrimmed(shown, kProblemSize, entry.text, entry.length);
        AddProblem(entry.line, shown, mergedDetail, row.fix, nullptr);
        mergedDetail[0] = L'\0';
        // A problem fails the step when the row states a failing end or when the row belongs to
        // one of the file deployment steps.
        const bool stepTrouble = (row.end.says && IsFailure(row.end.outcome)) || (row.continues & (StepBit(Step::DeployMarketFiles) |
                                                                                        StepBit(Step::JudgeByMarketFiles) |
                                                                                        StepBit(Step::DeployCommonFiles))) != 0;
        if (stepTrouble)
            FailStep();
    }
}

// Each entry either begins a run, continues the current one, or is ignored before any run. Rows
// take precedence over messages, and messages over bare entries.
void Explainer::Impl::Add(const LogEntry& entry, unsigned long& recognized)
{
    // What the entry is: a text of the program's, a message, or neither.
    const LineMeaning* row = nullptr;
    LogValue values[LogPattern::kMaxValues] = {};
    if (entry.stamped) {
        const wchar_t first = entry.length != 0 ? entry.text[0] : L'\0';
        // The list of the first character is searched first, then list 256. Within a list, the
        // first pattern that matches wins. A first character above 0xFF searches list 256 alone.
        for (int list : {static_cast<int>(first <= 0xFF ? first : 256), 256}) {
            for (unsigned short index : byFirst[list]) {
                if (patterns[index].Match(entry.text, entry.length, values)) {
                    row = &kLineMeanings[index];
                    break;
                }
            }
            if (row != nullptr || list == 256)
                break;
        }
    }
    MessageKind kind = MessageKind::ProgramRunning;
    LCID locale = 0;
    // Only a stamped, non-empty entry that matched no row is looked up as a message.
    const bool message = row == nullptr && entry.stamped && entry.length != 0 &&
                         messages.Find(entry.text, entry.length, kind, locale);
    // A run start line always begins a new run and summarizes any run still open.
    if (row != nullptr && row->tells == Tells::RunStart) {
        if (inRun)
            End();
        Begin(false);
    } else if (!inRun) {
        // Before the first recognized entry, nothing belongs to a run. A recognized one begins a
        // run marked as begun in the middle.
        if (row == nullptr && !message)
            return; // nothing of a run yet
        Begin(true);
    }
    if (row != nullptr || message)
        ++recognized;

    RunReport& r = *run;
    // firstLine stays 0 until the run's first entry is recorded.
    if (r.firstLine == 0)
        r.firstLine = entry.line;
    r.lastLine = entry.line;
    if (entry.stamped) {
        // started takes the first stamped time of the run, ended the latest.
        if (!r.timed)
            r.started = entry.time;
        r.timed = true;
        r.ended = entry.time;
    }

    // An unfinished entry that is not recognized was the last line being written. Marking it
    // must-follow keeps EndOf from counting the run as ended.
    if (entry.unfinished && row == nullptr && !message) {
        // The program was writing this line when the run was ended.
        r.lastCut = true;
        lastMustFollow = true;
    } else if (row != nullptr) {
        SettlePending(row);
        OnRow(*row, entry, values);
    } else if (message) {
        SettlePending(nullptr);
        expect = Follows::Nothing;
        // A message can only begin a Message step whose planned kind matches.
        Follow(0, StepBit(::Step::Message), true, kind, false);
        // A message logged as an entry is evidence of a silent run: non-silent runs show it as a
        // box.
        Shows({&RunFacts::silent, true});
        const MessageMeaning* meaning = MeaningOfMessage(kind);
        if (meaning != nullptr && meaning->fix != nullptr) {
            wchar_t shown[kProblemSize];
            CopyTrimmed(shown, kProblemSize, entry.text, entry.length);
            AddProblem(entry.line, shown, nullptr, meaning->fix, nullptr);
        }
        lastMustFollow = lastChildCommand = false;
        for (Track& track : tracks)
            track.childLast = false;
    } else {
        OnBare(entry);
    }
}

// ---- A run's summary -----------------------------------------------------------------------

namespace {

// How a run that followed this plan ended, as far as its log tells.
struct Ending {
    bool ended;
    ExitCode code;
    int endStep;        // the step the run ended or stopped in; -1 before the first
    bool ruleEnded;     // a step's rule ended the run early
    bool patchNotShown; // the log ends after the patch's command line: not applied, or cut short
};

// EndOf decides whether the log is complete under this plan. It is not ended while the last line
// needs a follower, while a step must still log a result, while a restart question is due, or
// while a later step must leave a line.
Ending EndOf(const Candidate& candidate, const Track& track, bool lastMustFollow)
{
    const RunPlan& plan = candidate.plan;
    Ending ending = {false, plan.outcome, track.step, false, false};
    // The last line needs another after it, so this plan cannot have ended here.
    if (lastMustFollow)
        return ending;
    if (track.step >= 0) {
        const ::Step step = plan.steps[track.step].step;
        LineEnd end = track.end;
        if (track.childLast && !end.says) {
            // After its child's command line nothing more: what that means depends on the step.
            // The framework's installer always has its result logged, and an uninstaller that
            // removes the product for a reinstallation is followed by the product still there or
            // by the installation.
            if (step == ::Step::InstallNet4 || step == ::Step::RemoveForReinstall)
                return ending;
            // A patch that Windows Installer applied is followed by the files; one it did not
            // apply, by nothing.
            if (step == ::Step::ApplyPatch && !end.says) {
                // No result after the patch's command line is read as a patch not applied.
                // patchNotShown makes Summarize report it.
                end.says = true;
                end.outcome = StepOutcome::NotApplied;
                ending.patchNotShown = true;
            }
        }
        if (end.says) {
            // What the step's rule says the outcome does to this run.
            const OutcomeEffect effect = EffectIn(plan, step, end.outcome);
            // A rule that asks for a restart before ending needs the question to be logged;
            // without it, this plan has not ended yet.
            if (effect.then == Then::AskRestartThenEnd && !track.restartAsked)
                return ending; // the restart question always follows
            if (effect.then == Then::End || effect.then == Then::AskRestartThenEnd) {
                ending.ended = true;
                ending.code = effect.exitCode;
                ending.ruleEnded = true;
                return ending;
            }
        }
    }
    // Without an ending rule, the run ended only if every remaining step could leave no line.
    // Example: in a silent plan with a Message left, the message must appear, so the plan has not
    // ended.
    for (size_t j = static_cast<size_t>(track.step + 1); j < plan.count; ++j) {
        if (!MayLeaveNoLine(plan.steps[j].step, candidate.silent))
            return ending;
    }
    ending.ended = true;
    return ending;
}

// Steps before the one the log is in that left no line.
size_t Unseen(const Track& track)
{
    // Steps before the current one that no line of the log touched. Follow skipped them as able to
    // leave no line.
    size_t unseen = 0;
    for (int i = 0; i < track.step; ++i)
        unseen += track.seen[i] ? 0 : 1;
    return unseen;
}

Answer AnswerOf(FactMask mask, size_t fact)
{
    // Example for fact 3: only bit 7 set gives Yes, only bit 6 gives No, and both or neither give
    // Unknown.
    const bool no = (mask & FactBit(fact, false)) != 0;
    const bool yes = (mask & FactBit(fact, true)) != 0;
    return yes && !no ? Answer::Yes : (no && !yes ? Answer::No : Answer::Unknown);
}

size_t ExitCodeIndex(ExitCode code)
{
    // An exit code not in kExitCodes takes index 0.
    for (size_t i = 0; i < sizeof(kExitCodes) / sizeof(kExitCodes[0]); ++i) {
        if (kExitCodes[i].code == code)
            return i;
    }
    return 0;
}

} // namespace

// Runs once per run from End. It picks the plans that explain the log best, merges what they agree
// on into the report, then lists the chosen plan's steps and adds problems for a missing patch
// result or a stopped run.
void Explainer::Impl::Summarize()
{
    RunReport& r = *run;
    // A system text still held when the run ends is settled with no next line, so it becomes a
    // problem.
    SettlePending(nullptr);
    if (r.timed)
        r.durationKnown = SecondsBetween(r.started, r.ended, r.seconds);

    // The plans that end where the log ends, else the ones it stopped in.
    size_t endedCount = 0;
    for (const Track& track : tracks) {
        if (EndOf(space[track.candidate], track, lastMustFollow).ended)
            ++endedCount;
    }
    // If any plan ends where the log ends, only such plans count; otherwise the log stopped
    // mid-run and only plans that have not ended count.
    const bool ended = endedCount != 0;
    // The likeliest explanations: those that need the fewest steps to have passed without a line
    // where they seldom do.
    unsigned seldom = ~0u;
    for (const Track& track : tracks) {
        if (EndOf(space[track.candidate], track, lastMustFollow).ended == ended && track.seldom < seldom)
            seldom = track.seldom;
    }
    const Track* chosen = nullptr;
    Ending chosenEnding = {};
    FactMask facts = 0;
    bool silentYes = false, silentNo = false;
    for (const Track& track : tracks) {
        const Candidate& candidate = space[track.candidate];
        const Ending ending = EndOf(candidate, track, lastMustFollow);
        if (ending.ended != ended)
            continue;
        // A plan fits but needs more seldom silent steps: it is dropped, and likeliest records
        // that the answer is the likeliest one, not the only one.
        if (track.seldom != seldom) {
            r.likeliest = true;
            continue;
        }
        facts |= candidate.facts;
        (candidate.silent ? silentYes : silentNo) = true;
        for (size_t i = 0; i < candidate.plan.count && !candidate.silent; ++i) {
            // A non-silent plan with a step that leaves a line only when silent (a message or a
            // report) means some of the run's texts were shown and not logged.
            if (MayLeaveNoLine(candidate.plan.steps[i].step, true) != MayLeaveNoLine(candidate.plan.steps[i].step, false))
                r.messagesHidden = true;
        }
        // Each plan's row is a bit, and so is each possible exit code when the run ended.
        r.rows |= 1u << static_cast<unsigned>(candidate.plan.row);
        if (ended)
            r.exitCodes |= 1u << ExitCodeIndex(ending.code);
        // The plan that explains the log with the fewest steps passed without a line, then the
        // fewest steps of all.
        if (chosen == nullptr || Unseen(track) < Unseen(*chosen) ||
            (Unseen(track) == Unseen(*chosen) && candidate.plan.count < space[chosen->candidate].plan.count)) {
            chosen = &track;
            chosenEnding = ending;
        }
    }
    // Facts the log itself ruled out are removed from what the plans allow.
    facts &= evidence;
    r.fitsNoRun = chosen == nullptr;
    r.stopped = !ended && chosen != nullptr;

    // silent is taken from the plans' own flags, not from the masks.
    const Answer silent = silentYes && !silentNo ? Answer::Yes : (silentNo && !silentYes ? Answer::No : Answer::Unknown);
    r.switches.silent = silent;
    r.switches.webUpdate = AnswerOf(facts, FactIndex(&RunFacts::webUpdate));
    r.switches.uninstall = AnswerOf(facts, FactIndex(&RunFacts::uninstall));
    r.switches.finalReport = AnswerOf(facts, FactIndex(&RunFacts::finalReport));
    r.switches.whiteList = AnswerOf(facts, FactIndex(&RunFacts::whiteList));
    const Answer prereqs = AnswerOf(facts, FactIndex(&RunFacts::installPrereqs));
    // noPrereqs is the opposite answer to installPrereqs, with Unknown kept as Unknown.
    r.switches.noPrereqs = prereqs == Answer::Yes ? Answer::No : (prereqs == Answer::No ? Answer::Yes : Answer::Unknown);
    r.updateMedium = AnswerOf(facts, FactIndex(&RunFacts::patchFolder));
    r.patch = AnswerOf(facts, FactIndex(&RunFacts::patchFound));
    r.installed = AnswerOf(facts, FactIndex(&RunFacts::productInstalled));
    r.samePackage = AnswerOf(facts, FactIndex(&RunFacts::samePackage));
    r.versionInstalled = AnswerOf(facts, FactIndex(&RunFacts::versionInstalled));
    if (chosen == nullptr)
        return;

    // The steps of the plan that explains it, each with what became of it. Where the plans that
    // fit part ways after the step the run ended in, the steps after it are not the log's to name.
    const Candidate& candidate = space[chosen->candidate];
    const RunPlan& plan = candidate.plan;
    // shared shrinks to the shortest common prefix between the chosen plan and every other plan
    // that fits equally well. A plan equal to the chosen one over its whole length does not shrink
    // it.
    size_t shared = plan.count;
    for (const Track& track : tracks) {
        const Candidate& other = space[track.candidate];
        if (EndOf(other, track, lastMustFollow).ended != ended || track.seldom != seldom)
            continue;
        size_t same = 0;
        while (same < shared && same < other.plan.count && other.plan.steps[same].step == plan.steps[same].step &&
               (plan.steps[same].step != Step::Message || other.plan.steps[same].message == plan.steps[same].message))
            ++same;
        if (same < shared && !(same == other.plan.count && same == plan.count))
            shared = same;
    }
    const size_t lastKnown = static_cast<size_t>(chosen->step + 1);
    // Example: a plan of 6 steps, the chosen track in step 2 (lastKnown 3), and the other plans
    // agreeing on the first 4 steps give stepCount 4. laterStepsUnknown then becomes true.
    r.stepCount = shared >= plan.count ? plan.count : (shared > lastKnown ? shared : lastKnown);
    r.laterStepsUnknown = r.stepCount < plan.count;
    // A rule that ended the run in the framework's installation ended it before the product was
    // touched.
    r.endedBeforeProduct = chosenEnding.ruleEnded && chosen->step >= 0 &&
                           plan.steps[chosen->step].step == Step::InstallNet4;
    r.stoppedStep = r.stopped ? chosen->step : -1;
    for (size_t i = 0; i < r.stepCount; ++i) {
        ExplainedStep& step = r.steps[i];
        step.step = plan.steps[i].step;
        step.message = plan.steps[i].message;
        const int index = static_cast<int>(i);
        // Earlier steps are done unless marked failed. The current step fails if marked, if the
        // run stopped in it, or if the patch showed no result. Later steps are not reached in a
        // stopped run, skipped if a rule ended it, and otherwise done without a line.
        if (index < chosen->step)
            step.outcome = chosen->failed[i] ? StepVerdict::Failed : StepVerdict::Done;
        else if (index == chosen->step)
            step.outcome = chosen->failed[i] || r.stopped || chosenEnding.patchNotShown ? StepVerdict::Failed
                                                                                        : StepVerdict::Done;
        else if (r.stopped)
            step.outcome = StepVerdict::NotReached;
        else
            step.outcome = chosenEnding.ruleEnded ? StepVerdict::Skipped : StepVerdict::Done;
    }

    // The format turns %%TEMP%% into %TEMP% and %ls into the patch file read from the patch's
    // command line.
    if (chosenEnding.patchNotShown) {
        wchar_t fix[kProblemSize] = {};
        TextFormatCut(fix,
                   L"Windows Installer's own log says why: the MSI*.LOG files in the temporary folder of the account "
                   L"that ran the run (when Windows Installer logging is on); or apply the patch again with a log of "
                   L"its own: MsiExec.Exe /update \"%ls\" /l*v \"%%TEMP%%\\CorviaPatch.log\".",
                   patchFile);
        // The problem points at the patch's command line and its number, both kept from OnBare.
        AddProblem(patchCommandLine, patchCommand,
                   L"nothing follows it: Windows Installer did not apply the patch (the log does not say why), or "
                   L"the run was ended while the patch ran",
                   fix, nullptr);
    }
    // A stopped run gets a problem at its last line, with the next run's advice for the step it
    // stopped in.
    if (r.stopped) {
        const PlannedStep* in = chosen->step >= 0 ? &plan.steps[chosen->step] : nullptr;
        AddProblem(r.lastLine, r.lastCut ? L"The log ends here, in a line cut short" : L"The log ends here",
                   L"the run was ended in the middle (or the machine went down)",
                   L"Run Setup.exe again from the same medium.", NextRunAfterStop(in));
    }
}

void Explainer::Impl::End()
{
    if (!inRun)
        return;
    Summarize();
    // The report just written stays in its slot, and the next run takes the following slot modulo
    // kKeptRuns.
    next = (next + 1) % kKeptRuns;
    if (kept < kKeptRuns)
        ++kept;
    inRun = false;
}

// ---- Explainer ---------------------------------------------------------------------------------

Explainer::Explainer() : m_impl(new Impl), m_runs(0), m_recognized(0), m_kept(0)
{
    // All tables are built here, so constructing an Explainer runs DecideRun for all 524288
    // combinations.
    m_impl->Build();
}

Explainer::~Explainer() = default;

bool Explainer::Load(HMODULE strings)
{
    // The message texts come from the given module. Add can recognize messages only with what is
    // loaded here.
    return m_impl->messages.Load(strings);
}

void Explainer::SetAccount(const wchar_t* account)
{
    // The account is used only in the advice for an access-denied system text. An empty account
    // adds no advice.
    TextCopyCut(m_impl->account, account);
}

void Explainer::Reset()
{
    // The ring's reports are not cleared: Begin overwrites each slot when a run uses it. A run
    // still open is dropped without a summary.
    m_impl->next = m_impl->kept = 0;
    m_impl->inRun = false;
    m_impl->runs = 0;
    m_runs = m_recognized = 0;
    m_kept = 0;
}

void Explainer::Add(const LogEntry& entry)
{
    // The public counters are copied after each entry so that they follow the runs as they begin.
    m_impl->Add(entry, m_recognized);
    m_runs = m_impl->runs;
    m_kept = m_impl->kept;
}

void Explainer::Finish()
{
    // The last run is summarized only here, since no further run start line ends it.
    m_impl->End();
    m_kept = m_impl->kept;
}

const RunReport& Explainer::Kept(size_t newestFirst) const
{
    // newestFirst 0 is the slot before next. Example: with next 0 it wraps to kKeptRuns - 1. Only
    // values below the kept count name a run of this log.
    const size_t index = (m_impl->next + kKeptRuns - 1 - newestFirst) % kKeptRuns;
    return *m_impl->ring[index];
}
