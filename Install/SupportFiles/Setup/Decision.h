// The decision of a run: from what the run looks at (RunFacts) to what it does (RunPlan).
// Setup.exe gathers the facts, decides and carries the plan out; MediaTool gathers, decides
// and prints. DecideRun is the one place where the rules of the run stand.
#pragma once

#include "ExitCode.h"
#include "Messages.h"
#include "StepRules.h"
#include "Text.h"

#include <stddef.h>

// What a run looks at, gathered before anything is decided. The machine's facts are gathered
// only when the catalogue names a product.
struct RunFacts {
    // The command line
    bool whiteList;      // /whitelist
    bool uninstall;      // /x
    bool webUpdate;      // /webupdate
    bool finalReport;    // /f
    bool installPrereqs; // not /noPrereqs
    bool silent;         // /s, /q, /v/qn
    // The medium
    bool patchFolder; // a Patches folder
    bool patchFound;  // a *.msp in it
    // The catalogue
    bool catalogueLoaded;
    bool namesProduct; // it has a product code
    // The start-up checks
    bool anotherRun; // another run for the same product holds the single-run lock
    bool administrator;
    bool programRunning; // the product's own program
    bool noah4Running; // looked for in a web update only
    // The prerequisites
    bool windowsSupported; // Windows XP with Service Pack 3 or later
    bool net4Installed;
    // What Windows Installer reports
    bool productInstalled;
    bool samePackage;      // the installed package is the medium's (Setup.ini)
    bool versionInstalled; // the installed major.minor is the catalogue's ProductVersion
    // What the package comparison compared, when the product is installed: the installed
    // package code as Windows Installer reports it, and the medium's, one blank when Setup.ini
    // names none.
    wchar_t installedPackage[kTextSize];
    wchar_t mediumPackage[kTextSize];
};

// The steps a plan holds are Step (StepRules.h); how a step's outcome may end the run early is
// in its rule there.
struct PlannedStep {
    Step step;
    MessageKind message; // for Step::Message
};

// The rows of the decision table, so that a plan can say why.
enum class DecisionRow {
    WhiteList,          // /whitelist: nothing else happens
    NoCatalogue,        // the catalogue could not be loaded
    NoProduct,          // the catalogue names no product
    StoppedAtStartup,   // a start-up check stops the run
    PrerequisiteMissing,// Windows too old, or .NET Framework 4 missing with /noPrereqs
    FirstInstallation,  // the product is not installed
    Uninstallation,     // /x
    SamePackage,        // the installed package is the medium's
    Reinstallation,     // a full-installation medium for an installed product
    PatchUpdate,        // an update medium with a patch
    FilesUpdate,        // an update without a patch, for the installed version
    WrongVersion,       // an update without a patch, for another version
};

const size_t kMaxPlannedSteps = 12;

struct RunPlan {
    DecisionRow row;
    ExitCode outcome; // the exit code when no step ends the run early
    // What a restart request of the .NET Framework 4 installer does in this run:
    // kRestartWhenSilent or kRestartWhenAsked.
    OutcomeEffect restart;
    size_t count;
    PlannedStep steps[kMaxPlannedSteps];
};

RunPlan DecideRun(const RunFacts& facts);
