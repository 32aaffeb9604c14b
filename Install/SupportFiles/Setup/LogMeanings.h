// What each line of Setup.exe's log means, beside the texts themselves (LogTexts.h): for every
// text the program logs, the steps that may write it, what it tells about the run, what may
// follow it, how it says its step ended (in the outcomes of the step's rule, StepRules.h), and
// where it marks a problem, what a technician does about it. MediaTool explain reads runs back
// with it; Setup.exe itself never reads it.
#pragma once

#include "Decision.h"

#include <stddef.h>

// Steps as bits. The lines before the first step of the plan (the medium, the catalogue, the
// facts the run gathers) have a bit of their own.
typedef unsigned StepSet;
constexpr StepSet StepBit(Step step)
{
    return 1u << static_cast<unsigned>(step);
}
const StepSet kBeforeSteps = 1u << 31;
static_assert(static_cast<unsigned>(Step::ReportOutcome) < 31, "every step has a bit below the one before the steps");

// What a line tells beyond the step it belongs to; its values, in the order of its format.
enum class Tells : unsigned char {
    Progress,           // only that its step ran
    RunStart,           // the first line of every run: the source folder
    PatchFolder,        // the medium's patch folder
    Catalogue,          // the catalogue's path
    ProductInformation, // code, program, name, brand, version, next version
    WhiteListArguments, // the arguments a /whitelist run was started with, as passed on
    InstallLocation,    // the folder Windows Installer reported, or the default one
    Preference,         // the market preference's path
    Market,             // the installed market (country)
    FileEntry,          // a catalogue entry: name, destination token, destination
    Comparison,         // a market file's versions are compared: the medium's file, the installed one
    MediumMissing,      // the medium's file is missing: it is copied (and fails)
    InstalledMissing,   // none installed: it is copied
    VersionQuery,       // the version of a file (the path) is read: the version follows
    KeepUnreadable,     // the medium's version cannot be read: kept, counts as failed
    Overwrite,          // the installed version cannot be read: overwritten
    KeepNewer,          // the installed one is newer: kept
    Copying,            // source, destination: the copy begins
    Copied,             // the copy is done
    NewFolder,          // the copy found no folder: a market's new folder is made (the system's text before
                        // it was no failure)
    FolderFailed,       // the market's new folder could not be made (the system's text before it says why)
    RestartQuestion,    // the restart question is asked
    SystemText,         // a system error text the program could not obtain: the error's number
};

// What an entry without a text of the program's own may be, after this line.
enum class Follows : unsigned char {
    Nothing,
    Folder,      // a folder the system named
    CommandLine, // the command line of a child program
    SystemText,  // the system's text for an error
    Version,     // a market file's version text (empty when it had none)
};

// What the system's error text after a line is the failure of.
enum class Failure : unsigned char {
    None,
    Copy,       // a file's copy
    Start,      // a child program's start
    Library,    // loading VerBridge.dll
    CommonData, // the common application data folder
    Database,   // the configuration database's copy
    Other,
};

// How a line says its step ended: one of the outcomes its rule names, or nothing.
struct LineEnd {
    bool says;
    StepOutcome outcome;
};
const LineEnd kSaysNothing = {false, StepOutcome::Done};
const LineEnd kSaysDone = {true, StepOutcome::Done};
const LineEnd kSaysFailed = {true, StepOutcome::Failed};
const LineEnd kSaysRestart = {true, StepOutcome::RestartRequired};
const LineEnd kSaysStillInstalled = {true, StepOutcome::StillInstalled};

// What it is for a step that the program it starts could not be started, in the outcomes of the
// step's rule: as the step takes a failed start.
StepOutcome OutcomeOfFailedStart(Step step);

// A fact of the run that a line proves as it stands.
struct FactShown {
    bool RunFacts::*fact;
    bool value;
};

struct LineMeaning {
    const wchar_t* text; // the format Setup.exe logs it with, from LogTexts.h
    StepSet continues;   // steps it is written in after their first line
    StepSet begins;      // steps it may be the first line of
    Tells tells;
    Follows follows;
    Failure failure;     // what a system text after it is the failure of
    bool mustFollow;     // another line always follows: a log that ends here was ended
    LineEnd end;
    FactShown shows;     // a fact it proves (fact null: none)
    const wchar_t* means;
    const wchar_t* fix;  // where it marks a problem: what to do; null: no problem
};

extern const LineMeaning kLineMeanings[];
extern const size_t kLineMeaningCount;

// A system error text that follows no line announcing it: the configuration database could not
// be replaced (its copy logs nothing before it fails).
extern const LineMeaning kUnannouncedSystemText;
// The command line of a child: what follows it, and a failed start.
extern const LineMeaning kChildCommandLine;

// What a localized message means when a silent run logs it, and what to do where it stopped the run.
struct MessageMeaning {
    MessageKind kind;
    const wchar_t* means;
    const wchar_t* fix; // null: nothing to do
};
const MessageMeaning* MeaningOfMessage(MessageKind kind);

// What a technician does about a system error that made this fail.
const wchar_t* FixForSystemError(Failure failure, DWORD error);
// The errors FixForSystemError tells apart, so that their texts can be recognized.
extern const DWORD kKnownErrors[];
extern const size_t kKnownErrorCount;
