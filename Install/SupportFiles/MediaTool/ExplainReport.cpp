/*
 * Writes the run reports an Explainer keeps through Output, either as text for a technician or as
 * one JSON document. PrintExplanation picks the form and walks the kept runs, the last run first.
 * PrintText and PrintJson each render one RunReport and share the name helpers and Limits, so both
 * forms report the same decision, steps, market files, problems, exit codes and limits. JsonWriter
 * puts each JSON member on its own line, and the caller decides whether a comma follows it.
 */
#include "ExplainReport.h"

#include "RowNames.h"

#include <stdlib.h>

namespace {

// run.exitCodes is a bit set over this table: bit i means the run may have ended with
// kExitCodes[i].
const size_t kExitCodeCount = sizeof(kExitCodes) / sizeof(kExitCodes[0]);

// ---- Names -------------------------------------------------------------------------------

// As plan names it: from the step's rule.
const wchar_t* StepName(const ExplainedStep& step)
{
    return RuleOf(step.step).title;
}

// The decision as the JSON document names it.
const wchar_t* DecisionName(DecisionRow row)
{
    // The JSON does not tell some rows apart: both kinds of update without a patch share a name,
    // and so do all five ways a run stops at start. A value outside the switch gives "unknown".
    switch (row) {
    case DecisionRow::WhiteList: return L"white-list";
    case DecisionRow::FirstInstallation: return L"first-installation";
    case DecisionRow::Uninstallation: return L"uninstallation";
    case DecisionRow::Reinstallation: return L"reinstallation";
    case DecisionRow::PatchUpdate: return L"update-with-patch";
    case DecisionRow::FilesUpdate:
    case DecisionRow::WrongVersion: return L"update-without-patch";
    case DecisionRow::NoCatalogue:
    case DecisionRow::NoProduct:
    case DecisionRow::StoppedAtStartup:
    case DecisionRow::PrerequisiteMissing:
    case DecisionRow::SamePackage: return L"stopped-at-start";
    }
    return L"unknown";
}

// The order in which the text report lists the fitting rows and in which DecisionOf checks them.
const DecisionRow kRows[] = {DecisionRow::WhiteList,           DecisionRow::NoCatalogue,
                             DecisionRow::NoProduct,           DecisionRow::StoppedAtStartup,
                             DecisionRow::PrerequisiteMissing, DecisionRow::FirstInstallation,
                             DecisionRow::Uninstallation,      DecisionRow::SamePackage,
                             DecisionRow::Reinstallation,      DecisionRow::PatchUpdate,
                             DecisionRow::FilesUpdate,         DecisionRow::WrongVersion};

bool HasRow(const RunReport& run, DecisionRow row)
{
    // Bit n of run.rows stands for the row whose value is n.
    return (run.rows & (1u << static_cast<unsigned>(row))) != 0;
}

// The one JSON name all the rows that fit share, or "unknown".
const wchar_t* DecisionOf(const RunReport& run)
{
    // If the .NET Framework 4 installation ended the run, it stopped at start, whatever rows are
    // set. Otherwise, FilesUpdate with WrongVersion both say "update-without-patch", and that is
    // the answer. PatchUpdate with FilesUpdate disagree and give "unknown", as having no row at
    // all does.
    if (run.endedBeforeProduct)
        return L"stopped-at-start";
    const wchar_t* name = nullptr;
    for (DecisionRow row : kRows) {
        if (!HasRow(run, row))
            continue;
        if (name != nullptr && wcscmp(name, DecisionName(row)) != 0)
            return L"unknown";
        name = DecisionName(row);
    }
    return name != nullptr ? name : L"unknown";
}

// A value outside the switch gives an empty name.
const wchar_t* OutcomeName(StepVerdict outcome)
{
    switch (outcome) {
    case StepVerdict::Done: return L"done";
    case StepVerdict::Failed: return L"failed";
    case StepVerdict::Skipped: return L"skipped";
    case StepVerdict::NotReached: return L"not-reached";
    }
    return L"";
}

const wchar_t* AnswerName(Answer answer)
{
    // Any answer other than Yes or No reads "unknown".
    return answer == Answer::Yes ? L"yes" : (answer == Answer::No ? L"no" : L"unknown");
}

const wchar_t* MediumName(const RunReport& run)
{
    // The patch is asked about only for an update medium; if it is unknown, the JSON says just
    // "update".
    if (run.updateMedium == Answer::No)
        return L"full";
    if (run.updateMedium == Answer::Yes)
        return run.patch == Answer::Yes ? L"update-with-patch"
                                        : (run.patch == Answer::No ? L"update-without-patch" : L"update");
    return L"unknown";
}

// The text report's form of MediumName, with the same three cases.
const wchar_t* MediumText(const RunReport& run)
{
    if (run.updateMedium == Answer::No)
        return L"a full-installation medium";
    if (run.updateMedium == Answer::Yes)
        return run.patch == Answer::Yes ? L"an update medium with a patch"
                                        : (run.patch == Answer::No ? L"an update medium without a patch"
                                                                   : L"an update medium (whether it holds a patch, "
                                                                     L"the log does not tell)");
    return L"unknown: the log does not tell";
}

// ResultName gives the JSON form and ResultText the text report's; both give an empty text for a
// value outside the switch.
const wchar_t* ResultName(MarketResult result)
{
    switch (result) {
    case MarketResult::Copied: return L"copy";
    case MarketResult::Overwritten: return L"overwrite";
    case MarketResult::KeptNewer: return L"keep";
    case MarketResult::KeptUnreadable: return L"keep-unreadable";
    case MarketResult::Failed: return L"failed";
    case MarketResult::Unfinished: return L"not-finished";
    }
    return L"";
}

const wchar_t* ResultText(MarketResult result)
{
    switch (result) {
    case MarketResult::Copied: return L"copied";
    case MarketResult::Overwritten: return L"overwritten (the installed version cannot be read)";
    case MarketResult::KeptNewer: return L"kept (the installed one is newer)";
    case MarketResult::KeptUnreadable: return L"kept (the medium's version cannot be read; counts as failed)";
    case MarketResult::Failed: return L"not copied: the copy failed";
    case MarketResult::Unfinished: return L"unknown: the log ends before its result";
    }
    return L"";
}

// "M/D H:M:S" as the log writes it.
void StampText(const LogTime& time, wchar_t (&text)[32])
{
    // The numbers have no padding: month 3, day 4, at 9:05:00 gives "3/4 9:5:0".
    TextFormatCut(text, L"%u/%u %u:%u:%u", time.month, time.day, time.hour, time.minute, time.second);
}

void DurationText(unsigned long seconds, wchar_t (&text)[32])
{
    // Hours are unbounded; minutes and seconds take two digits each, so 3725 seconds give
    // "1:02:05".
    TextFormatCut(text, L"%lu:%02lu:%02lu", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// What the log cannot tell about this run, one sentence each.
size_t Limits(const RunReport& run, const wchar_t* (&notes)[10])
{
    // At most eight notes can be set, so the caller's array of ten always has room. Both forms
    // print the notes in this order.
    size_t count = 0;
    if (run.beganInMiddle)
        notes[count++] = L"The log begins in the middle of this run: its first lines are not in the file.";
    if (run.fitsNoRun)
        notes[count++] = L"These lines fit no run that Setup.exe makes (did two runs write the same log at once?): "
                         L"the decision and the steps are unknown.";
    if (run.messagesHidden)
        notes[count++] = L"A run with dialogs logs none of the messages it shows (a start-up check's, a missing "
                         L"prerequisite's, the update's outcome): what it showed is not in the log.";
    if (run.likeliest)
        notes[count++] = L"Had Windows Installer named a product folder that does not exist, the same lines could "
                         L"come from another decision: this is the likeliest one.";
    if (run.foreignEntries != 0)
        notes[count++] = L"Some lines are no text of Setup.exe's.";
    if (run.problemsLeftOut != 0)
        notes[count++] = L"More problems than are shown here: only the first ones are kept.";
    if (run.marketFilesLeftOut != 0)
        notes[count++] = L"More market files than are shown here: only the first ones are kept.";
    // Only a run that the report does not mark as stopped, and that fits a known run, gets this
    // note.
    if (!run.stopped && !run.fitsNoRun)
        notes[count++] = L"The log would look the same had the run been ended right after its last line.";
    return count;
}

// ---- Text ---------------------------------------------------------------------------------

void PrintText(Output& out, const RunReport& run, unsigned long number, unsigned long runs)
{
    // The caller numbers the last run as runs, so "(the last)" marks the first block printed.
    out.Format(L"Run %lu of %lu%ls, lines %lu-%lu", number, runs, number == runs ? L" (the last)" : L"",
               run.firstLine, run.lastLine);
    if (run.timed) {
        wchar_t started[32], ended[32], duration[32];
        StampText(run.started, started);
        StampText(run.ended, ended);
        // Without a known duration, only the two stamps are shown, with the set-back clock as the
        // reason.
        if (run.durationKnown) {
            DurationText(run.seconds, duration);
            out.Format(L"  Started:    %ls; ran %ls, to %ls", started, duration, ended);
        } else {
            out.Format(L"  Started:    %ls; ran until %ls (how long is unknown: the clock was set back)", started,
                       ended);
        }
    }
    out.Format(L"  Medium:     %ls%ls%ls", MediumText(run), run.sourceFolder[0] != L'\0' ? L"; package from " : L"",
               run.sourceFolder);
    const RunSwitches& s = run.switches;
    out.Format(L"  Switches:   silent: %ls; /webupdate: %ls; /x: %ls; /f: %ls; /whitelist: %ls; /noPrereqs: %ls",
               AnswerName(s.silent), AnswerName(s.webUpdate), AnswerName(s.uninstall), AnswerName(s.finalReport),
               AnswerName(s.whiteList), AnswerName(s.noPrereqs));
    // If the catalogue was not read, no product field is printed here, while the JSON still writes
    // them as the report holds them.
    if (run.productRead) {
        out.Format(L"  Product:    %ls %ls, program %ls, brand %ls, version %ls, next version %ls", run.productCode,
                   run.productName, run.program, run.brand, run.version, run.nextVersion);
    } else {
        out.Line(L"  Product:    not in the log (the catalogue was not read)");
    }
    out.Format(L"  Installed:  %ls%ls%ls%ls%ls", AnswerName(run.installed),
               run.installLocation[0] != L'\0' ? L", in " : L"", run.installLocation,
               run.market[0] != L'\0' ? L", market " : L"", run.market);

    if (run.endedBeforeProduct) {
        out.Line(L"  Decision:   stopped at start: the .NET Framework 4 installation ended the run before it acted on "
                 L"the product");
    } else if (run.rows == 0) {
        out.Line(L"  Decision:   unknown");
    } else {
        // Every fitting row gets its own line in kRows order: the first after "Decision:", each
        // further one after "or:", aligned beneath it.
        size_t shown = 0;
        for (DecisionRow row : kRows) {
            if (!HasRow(run, row))
                continue;
            out.Format(shown++ == 0 ? L"  Decision:   %ls" : L"          or: %ls", RowName(row));
        }
    }
    if (run.stepCount != 0) {
        out.Line(L"  Steps:");
        for (size_t i = 0; i < run.stepCount; ++i) {
            const ExplainedStep& step = run.steps[i];
            const MessageMeaning* meaning = MeaningOfMessage(step.message);
            // This branch comes first, so a message step with a known meaning shows that meaning
            // and is not marked as the step the log ends in, even when it is.
            if (step.step == Step::Message && meaning != nullptr) {
                out.Format(L"    %lu. %ls: %ls (%ls)", static_cast<unsigned long>(i + 1), StepName(step),
                           OutcomeName(step.outcome), meaning->means);
            } else if (static_cast<int>(i) == run.stoppedStep) {
                out.Format(L"    %lu. %ls: %ls (the log ends in it)", static_cast<unsigned long>(i + 1),
                           StepName(step), OutcomeName(step.outcome));
            } else {
                out.Format(L"    %lu. %ls: %ls", static_cast<unsigned long>(i + 1), StepName(step),
                           OutcomeName(step.outcome));
            }
        }
    }
    if (run.laterStepsUnknown)
        out.Line(L"    (the steps after it depend on what the log does not show)");
    if (run.marketFileCount != 0) {
        out.Line(L"  Market files:");
        for (size_t i = 0; i < run.marketFileCount; ++i) {
            const MarketFileSeen& file = run.marketFiles[i];
            // A file missing from the medium or from the installation has no pair of versions to
            // show; otherwise an empty version prints as "unreadable".
            if (file.mediumMissing)
                out.Format(L"    %ls: not on the medium: %ls", file.installed, ResultText(file.result));
            else if (file.installedMissing)
                out.Format(L"    %ls: none installed: %ls", file.installed, ResultText(file.result));
            else
                out.Format(L"    %ls: installed %ls, medium %ls: %ls", file.installed,
                           file.installedVersion[0] != L'\0' ? file.installedVersion : L"unreadable",
                           file.mediumVersion[0] != L'\0' ? file.mediumVersion : L"unreadable",
                           ResultText(file.result));
        }
        if (run.marketFilesLeftOut != 0)
            out.Format(L"    and %lu more", run.marketFilesLeftOut);
    }
    if (run.problemCount == 0) {
        out.Line(L"  Problems:   none");
    } else {
        out.Line(L"  Problems:");
        for (size_t i = 0; i < run.problemCount; ++i) {
            const Problem& problem = run.problems[i];
            wchar_t line[32];
            TextFormatCut(line, L"    line %lu: ", problem.line);
            wchar_t more[64] = {};
            // When repeats is 0, more stays empty and nothing follows the problem's text; the fix
            // then gets a line of its own.
            if (problem.repeats != 0)
                TextFormatCut(more, L" (and %lu more like it)", problem.repeats);
            const wchar_t* pieces[] = {line, problem.text, more};
            out.Pieces(pieces, _countof(pieces));
            const wchar_t* fix[] = {L"      what to do: ", problem.fix};
            out.Pieces(fix, _countof(fix));
        }
    }
    if (run.stopped) {
        // stoppedStep counts from 0, so it is printed one higher; it is below 0 when the log ends
        // before any step.
        if (run.stoppedStep >= 0)
            out.Format(L"  Ended:      it did not: the log ends in step %d (%ls)", run.stoppedStep + 1,
                       StepName(run.steps[run.stoppedStep]));
        else
            out.Line(L"  Ended:      it did not: the log ends before its first step");
    } else if (run.exitCodes != 0) {
        // Counts the codes still possible. With one code, it follows the plain heading; with more,
        // such as bits 0 and 2 set, each code gets its own line under "one of these".
        size_t count = 0;
        for (size_t i = 0; i < kExitCodeCount; ++i)
            count += (run.exitCodes >> i) & 1u;
        out.Line(count == 1 ? L"  Exit code:" : L"  Exit code:  one of these (the log does not decide which):");
        for (size_t i = 0; i < kExitCodeCount; ++i) {
            if ((run.exitCodes >> i) & 1u)
                out.Format(L"    %d: %ls", CodeOf(kExitCodes[i].code), kExitCodes[i].meaning);
        }
    } else {
        out.Line(L"  Exit code:  unknown");
    }
    const wchar_t* notes[10];
    const size_t noteCount = Limits(run, notes);
    for (size_t i = 0; i < noteCount; ++i)
        out.Format(i == 0 ? L"  The log cannot tell: %ls" : L"                       %ls", notes[i]);
}

// ---- JSON -----------------------------------------------------------------------------------

// One JSON value at a time, each on its own line; commas come before the next one.
class JsonWriter {
public:
    explicit JsonWriter(Output& out) : m_out(out) {}

    // Writes up to three pieces as one output line; unused pieces default to empty.
    void Raw(const wchar_t* a, const wchar_t* b = L"", const wchar_t* c = L"")
    {
        const wchar_t* pieces[] = {a, b, c};
        m_out.Pieces(pieces, 3);
    }
    // "name": "value" with the comma given.
    void Text(const wchar_t* indent, const wchar_t* name, const wchar_t* value, bool comma = true)
    {
        wchar_t escaped[6 * kProblemSize + 2];
        // The value goes out just as JsonString leaves it in escaped; no quotes are added around
        // it here.
        JsonString(value, escaped, _countof(escaped));
        const wchar_t* pieces[] = {indent, L"\"", name, L"\": ", escaped, comma ? L"," : L""};
        m_out.Pieces(pieces, _countof(pieces));
    }
    void Number(const wchar_t* indent, const wchar_t* name, long long value, bool comma = true)
    {
        wchar_t number[32];
        TextFormatCut(number, L"%lld", value);
        const wchar_t* pieces[] = {indent, L"\"", name, L"\": ", number, comma ? L"," : L""};
        m_out.Pieces(pieces, _countof(pieces));
    }

private:
    Output& m_out;
};

// Writes one run as a JSON object, with comma telling whether another run follows. Every member
// ends in a comma except cannot_tell, which is always last.
void PrintJson(JsonWriter& json, const RunReport& run, bool comma)
{
    const wchar_t* in = L"      ";
    json.Raw(L"    {");
    wchar_t stamp[32] = {};
    // An untimed run gives "unknown" for both stamps. A timed run reuses stamp, and the end stamp
    // overwrites the start once the start has been written.
    if (run.timed)
        StampText(run.started, stamp);
    json.Text(in, L"started", run.timed ? stamp : L"unknown");
    if (run.timed)
        StampText(run.ended, stamp);
    json.Text(in, L"ended", run.timed ? stamp : L"unknown");
    // When the duration is unknown, seconds is left out rather than written as 0.
    if (run.durationKnown)
        json.Number(in, L"seconds", run.seconds);
    json.Number(in, L"first_line", run.firstLine);
    json.Number(in, L"last_line", run.lastLine);
    json.Text(in, L"medium", MediumName(run));
    json.Raw(in, L"\"switches\": {");
    const RunSwitches& s = run.switches;
    const wchar_t* sw = L"        ";
    json.Text(sw, L"silent", AnswerName(s.silent));
    json.Text(sw, L"webupdate", AnswerName(s.webUpdate));
    json.Text(sw, L"x", AnswerName(s.uninstall));
    json.Text(sw, L"f", AnswerName(s.finalReport));
    json.Text(sw, L"whitelist", AnswerName(s.whiteList));
    // The last member of each nested object has no comma after it.
    json.Text(sw, L"noprereqs", AnswerName(s.noPrereqs), false);
    json.Raw(in, L"},");
    json.Raw(in, L"\"product\": {");
    json.Text(sw, L"code", run.productCode);
    json.Text(sw, L"name", run.productName);
    json.Text(sw, L"program", run.program);
    json.Text(sw, L"version", run.version);
    json.Text(sw, L"next_version", run.nextVersion);
    json.Text(sw, L"installed", AnswerName(run.installed));
    json.Text(sw, L"install_location", run.installLocation);
    json.Text(sw, L"market", run.market, false);
    json.Raw(in, L"},");
    json.Text(in, L"decision", DecisionOf(run));
    json.Raw(in, L"\"steps\": [");
    for (size_t i = 0; i < run.stepCount; ++i) {
        const ExplainedStep& step = run.steps[i];
        wchar_t name[6 * 128];
        // The step name is escaped into a buffer of its own; the comma after the step's object is
        // added only when another step follows.
        JsonString(StepName(step), name, _countof(name));
        const wchar_t* pieces[] = {L"        {\"name\": ", name, L", \"outcome\": \"", OutcomeName(step.outcome),
                                   i + 1 < run.stepCount ? L"\"}," : L"\"}"};
        // Through Raw's three pieces at a time.
        wchar_t line[6 * 128 + 64] = {};
        for (const wchar_t* piece : pieces)
            TextAppend(line, piece);
        json.Raw(line);
    }
    json.Raw(in, L"],");
    json.Raw(in, L"\"market_files\": [");
    for (size_t i = 0; i < run.marketFileCount; ++i) {
        const MarketFileSeen& file = run.marketFiles[i];
        json.Raw(L"        {");
        const wchar_t* fi = L"          ";
        json.Text(fi, L"file", file.installed);
        // A file with none installed reads "none", and one missing from the medium reads
        // "missing", instead of an empty version.
        json.Text(fi, L"installed", file.installedMissing ? L"none" : file.installedVersion);
        json.Text(fi, L"medium", file.mediumMissing ? L"missing" : file.mediumVersion);
        json.Text(fi, L"result", ResultName(file.result), false);
        json.Raw(i + 1 < run.marketFileCount ? L"        }," : L"        }");
    }
    json.Raw(in, L"],");
    json.Raw(in, L"\"problems\": [");
    for (size_t i = 0; i < run.problemCount; ++i) {
        const Problem& problem = run.problems[i];
        json.Raw(L"        {");
        const wchar_t* pi = L"          ";
        json.Number(pi, L"line", problem.line);
        json.Text(pi, L"text", problem.text);
        json.Number(pi, L"repeats", problem.repeats);
        json.Text(pi, L"fix", problem.fix, false);
        json.Raw(i + 1 < run.problemCount ? L"        }," : L"        }");
    }
    json.Raw(in, L"],");
    // stopped_in appears only for a stopped run, and is empty when the log ends before the first
    // step.
    if (run.stopped) {
        json.Text(in, L"stopped_in", run.stoppedStep >= 0 ? StepName(run.steps[run.stoppedStep]) : L"");
    }
    wchar_t codes[128] = {};
    for (size_t i = 0; i < kExitCodeCount; ++i) {
        if (((run.exitCodes >> i) & 1u) == 0)
            continue;
        wchar_t code[16];
        // The codes are joined as "a, b": the separator goes before every code but the first,
        // which is found by codes still being empty.
        TextFormatCut(code, codes[0] != L'\0' ? L", %d" : L"%d", CodeOf(kExitCodes[i].code));
        TextAppend(codes, code);
    }
    // With no bits set, the list stays empty, with "[" and "]," on separate lines.
    json.Raw(in, L"\"exit_codes\": [", codes);
    json.Raw(in, L"],");
    const wchar_t* notes[10];
    const size_t noteCount = Limits(run, notes);
    json.Raw(in, L"\"cannot_tell\": [");
    for (size_t i = 0; i < noteCount; ++i) {
        wchar_t escaped[1024];
        JsonString(notes[i], escaped, _countof(escaped));
        json.Raw(L"        ", escaped, i + 1 < noteCount ? L"," : L"");
    }
    json.Raw(in, L"]");
    json.Raw(comma ? L"    }," : L"    }");
}

} // namespace

void PrintExplanation(Output& out, const Explainer& explainer, const LogSummary& log, bool json)
{
    const size_t kept = explainer.KeptRuns();
    const unsigned long runs = explainer.Runs();
    if (json) {
        JsonWriter writer(out);
        writer.Raw(L"{");
        writer.Text(L"  ", L"log", log.path);
        writer.Number(L"  ", L"runs_in_log", runs);
        // runs_left_out is the number of counted runs the explainer did not keep.
        // ends_in_zero_bytes is written only when the file ends in zeros.
        writer.Number(L"  ", L"runs_left_out", static_cast<long long>(runs - kept));
        if (log.endsInZeros)
            writer.Number(L"  ", L"ends_in_zero_bytes", static_cast<long long>(log.zeroBytes));
        writer.Raw(L"  \"runs\": [");
        for (size_t i = 0; i < kept; ++i)
            PrintJson(writer, explainer.Kept(i), i + 1 < kept);
        writer.Raw(L"  ]");
        writer.Raw(L"}");
        return;
    }
    // Plural endings follow the counts, and "the last one first" appears only when there is more
    // than one run.
    out.Format(L"Log:          %ls: %lu line%ls, %lu run%ls%ls", log.path, log.lines, log.lines == 1 ? L"" : L"s", runs,
               runs == 1 ? L"" : L"s", runs > 1 ? L", the last one first" : L"");
    if (runs > kept)
        out.Format(L"              only the last %lu runs are explained; %lu earlier ones are left out",
                   static_cast<unsigned long>(kept), runs - static_cast<unsigned long>(kept));
    if (log.endsInZeros)
        out.Format(L"              the file ends in %llu zero bytes: the machine went down while it was written",
                   log.zeroBytes);
    // Kept(0) is the log's last run, and entry i is numbered runs - i. With 5 runs and 3 kept, the
    // blocks read 5, 4, 3, and the header above says 2 earlier runs are left out.
    for (size_t i = 0; i < kept; ++i) {
        out.Line(L"");
        PrintText(out, explainer.Kept(i), runs - static_cast<unsigned long>(i), runs);
    }
}
