// explain's reading of a log: the log split into its runs, and for each run what it was started
// with, what it found, what it decided (as Setup.exe's own decision would give it), what became of
// each step, the market files, the problems with what a technician does about them, and how the
// run ended. Runs are read as they stream past; the last kKeptRuns of them are kept.
#pragma once

#include "Decision.h"
#include "LogMeanings.h"
#include "ExplainLog.h"
#include "ExplainMessages.h"
#include "ExitCode.h"
#include "Text.h"

#include <memory>

const size_t kKeptRuns = 16;
const size_t kMaxProblems = 24;
const size_t kMaxMarketFiles = 100;
const size_t kProblemSize = 1024;
const size_t kShownPathSize = 512;
const size_t kShownVersionSize = 64;

// What the log tells about a yes-or-no question.
enum class Answer : unsigned char { Unknown, No, Yes };

enum class StepVerdict : unsigned char { Done, Failed, Skipped, NotReached };

// What became of an installed market file.
enum class MarketResult : unsigned char {
    Copied,         // the medium's is newer or equal, or none was installed
    Overwritten,    // the installed one had no readable version
    KeptNewer,      // the installed one is newer
    KeptUnreadable, // the medium's has no readable version; the entry counts as failed
    Failed,         // the copy failed
    Unfinished,     // the log ends before the file's result
};

struct ExplainedStep {
    Step step;
    MessageKind message; // for Step::Message
    StepVerdict outcome;
};

struct Problem {
    unsigned long line;
    unsigned long repeats;     // later lines with the same failure and reason
    wchar_t text[kProblemSize];  // the line, and the system's reason where it gives one
    wchar_t fix[kProblemSize];
    wchar_t reason[kShownPathSize]; // the system's reason alone, to know a repeat by
};

struct MarketFileSeen {
    unsigned long line;
    wchar_t installed[kShownPathSize];
    wchar_t mediumVersion[kShownVersionSize];
    wchar_t installedVersion[kShownVersionSize];
    bool mediumMissing;
    bool installedMissing;
    MarketResult result;
};

struct RunSwitches {
    Answer silent;
    Answer webUpdate;
    Answer uninstall;
    Answer finalReport;
    Answer whiteList;
    Answer noPrereqs;
};

struct RunReport {
    unsigned long firstLine;
    unsigned long lastLine;
    bool beganInMiddle; // the log holds no first line of this run
    bool timed;
    LogTime started;
    LogTime ended;
    bool durationKnown;
    unsigned long seconds;

    Answer updateMedium; // a Patches folder
    Answer patch;        // a patch in it
    RunSwitches switches;
    wchar_t sourceFolder[kTextSize];
    wchar_t patchFolder[kTextSize];

    bool productRead;
    wchar_t productCode[kTextSize];
    wchar_t program[kTextSize];
    wchar_t productName[kTextSize];
    wchar_t brand[kTextSize];
    wchar_t version[kTextSize];
    wchar_t nextVersion[kTextSize];
    Answer installed;
    Answer samePackage;
    Answer versionInstalled;
    wchar_t installLocation[kTextSize];
    wchar_t market[kShownVersionSize];

    // The rows of the decision that fit the log, as bits; one when the log decides it.
    unsigned rows;
    size_t stepCount;
    ExplainedStep steps[kMaxPlannedSteps];
    bool fitsNoRun;       // no run that Setup.exe makes writes these lines
    bool stopped;         // the log ends in the middle of the run
    int stoppedStep;      // the step it ends in; -1 before the first
    bool messagesHidden;  // the run may have shown messages, which a run with dialogs does not log
    bool lastCut;         // the log's last line is cut short
    bool laterStepsUnknown;  // the plans that fit differ after the step the run ended in: those are left out
    bool endedBeforeProduct; // a prerequisite's installation ended the run before it acted on the product
    bool likeliest;       // other explanations were left aside: they need the product's folder to be missing
    unsigned exitCodes;   // bits by the index in kExitCodes

    size_t problemCount;
    unsigned long problemsLeftOut;
    Problem problems[kMaxProblems];
    size_t marketFileCount;
    unsigned long marketFilesLeftOut;
    MarketFileSeen marketFiles[kMaxMarketFiles];
    unsigned long otherFilesCopied; // entries of the lists that are no market files
    unsigned long foreignEntries;   // entries no text of the program's explains
};

class Explainer {
public:
    Explainer();
    ~Explainer();
    Explainer(const Explainer&) = delete;
    Explainer& operator=(const Explainer&) = delete;

    // The messages' texts, from the string table in module (Setup.exe's own, built in).
    bool Load(HMODULE strings);
    // Who ran the runs, as far as the log's place tells (for the fixes); empty when unknown.
    void SetAccount(const wchar_t* account);

    // Forgets the runs read so far, for another log.
    void Reset();
    void Add(const LogEntry& entry);
    void Finish();

    unsigned long Runs() const { return m_runs; }
    unsigned long RecognizedEntries() const { return m_recognized; }
    size_t KeptRuns() const { return m_kept; }
    // The kept runs, the last one first.
    const RunReport& Kept(size_t newestFirst) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    unsigned long m_runs;
    unsigned long m_recognized;
    size_t m_kept;
};
