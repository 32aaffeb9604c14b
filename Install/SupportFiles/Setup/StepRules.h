// How each step of a run ends it: what the step does in words, whether the run waits for a
// child program, and for each outcome the step can have whether the run goes on or which exit
// code it ends with. CarryOut takes a step, gets its outcome and reads here what follows; plan
// prints the same rules; a reader of a run's log finds here a step's outcomes and their ends.
#pragma once

#include "ExitCode.h"

#include <stddef.h>

// The steps a run can take, in the order a plan may hold them.
enum class Step : unsigned char {
    WhiteList,            // the white-list entry for the medium's package code, reported
    ReportCatalogueError, // the catalogue could not be loaded: said
    Message,              // a localized message (PlannedStep::message)
    InstallNet4,          // the .NET Framework 4 installer
    FirstInstall,         // white list, then the installer stub without the market
    Uninstall,            // /x: the uninstaller, not awaited
    LocateProduct,        // the install location, the installed market and configuration database
    RemoveForReinstall,   // the uninstaller, awaited; then the product must be gone
    Reinstall,            // white list, then the installer stub with the installed market
    ApplyPatch,           // MsiExec.Exe /update
    DeployMarketFiles,    // the installed market's files
    ReplaceDatabase,      // the medium's configuration database over the installed one
    DeployCommonFiles,    // the common files
    MarkConfiguration,    // the product's configuration: ReadyToInstall, ProductVersion
    JudgeByMarketFiles,   // the installed market's files; the update succeeded when they were deployed
    ReportOutcome,        // the update's outcome, as the market files judged it
};

// What came of a step.
enum class StepOutcome : unsigned char {
    Done,            // it did what it does
    Failed,          // the .NET installer failed or could not be started; not every market file was deployed
    RestartRequired, // the .NET installer is done, and a restart completes it (1641, 3010)
    NotStarted,      // the uninstaller could not be started
    StillInstalled,  // the uninstaller ended, and the product is still installed
    Applied,         // Windows Installer applied the patch (0, 1641, 3010)
    NotApplied,      // the patch was not applied (any other code), or not started
};

// What an outcome does to the run.
enum class Then : unsigned char {
    GoOn,              // the next step follows
    End,               // the run ends with the exit code
    AskRestartThenEnd, // the restart question, then the run ends with the exit code
    AsPlanned,         // as the plan says a restart request does in this run (RunPlan::restart)
};

struct OutcomeEffect {
    Then then;
    ExitCode exitCode; // for End and AskRestartThenEnd
};

// What a restart request does: a silent run cannot ask, so it ends and leaves the restart to
// whoever started it; any other run asks the restart question and ends.
const OutcomeEffect kRestartWhenSilent = {Then::End, ExitCode::RestartPending};
const OutcomeEffect kRestartWhenAsked = {Then::AskRestartThenEnd, ExitCode::Done};

struct OutcomeRule {
    StepOutcome outcome;
    OutcomeEffect effect;
    // How plan says it; null when plan says nothing of it. It is formatted with two numbers:
    // the exit code it ends with, twice; for a restart request, when silent and when asked.
    const wchar_t* words;
};

const size_t kMaxOutcomes = 3;

struct StepRule {
    Step step;
    bool waits; // the run waits for the child program the step starts
    const wchar_t* title; // what the step does, as plan names it
    size_t outcomeCount;
    OutcomeRule outcomes[kMaxOutcomes];
};

// The rule of a step (StepRules.cpp holds them all, in the order of Step).
const StepRule& RuleOf(Step step);

struct RunPlan;
// What an outcome of a step does in this run: its rule's effect, or for a restart request the
// plan's. An outcome the rule does not name goes on.
OutcomeEffect EffectIn(const RunPlan& plan, Step step, StepOutcome outcome);
