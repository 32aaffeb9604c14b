#include "StepRules.h"

#include "Decision.h"

namespace {

constexpr OutcomeEffect kGoOn = {Then::GoOn, ExitCode::Done};
constexpr OutcomeEffect kEndDone = {Then::End, ExitCode::Done};
constexpr OutcomeEffect kEndPrerequisitesMissing = {Then::End, ExitCode::PrerequisitesMissing};
constexpr OutcomeEffect kEndUninstallFailed = {Then::End, ExitCode::UninstallFailed};
constexpr OutcomeEffect kRestart = {Then::AsPlanned, ExitCode::Done};

constexpr const wchar_t* kUninstallerNotStarted = L"an uninstaller that cannot be started ends the run with %d";

// A step whose outcomes all go on names just Done; plan says nothing of its outcomes.
constexpr StepRule kStepRules[] = {
    {Step::WhiteList, false, L"White list: the medium's package code from Setup.ini", 1,
     {{StepOutcome::Done, kGoOn, nullptr}}},
    {Step::ReportCatalogueError, false, L"Report the catalogue", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    {Step::Message, false, L"Message", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    {Step::InstallNet4, true, L"Install .NET Framework 4, and wait", 3,
     {{StepOutcome::Done, kGoOn, L"0 goes on"},
      {StepOutcome::RestartRequired, kRestart,
       L"1641 or 3010: a restart is due and the run ends (%d when silent, else the restart question and %d)"},
      {StepOutcome::Failed, kEndPrerequisitesMissing, L"anything else or a failed start ends the run with %d"}}},
    // A stub that cannot be started is logged; the run ends as a started one.
    {Step::FirstInstall, true, L"Install", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    {Step::Uninstall, false, L"Uninstall, without waiting", 2,
     {{StepOutcome::Done, kGoOn, nullptr}, {StepOutcome::NotStarted, kEndUninstallFailed, kUninstallerNotStarted}}},
    {Step::LocateProduct, false, L"Locate the installed product", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    // An uninstaller that could not be started is logged; the run ends as a started one.
    {Step::RemoveForReinstall, true, L"Uninstall, and wait", 3,
     {{StepOutcome::Done, kGoOn, nullptr},
      {StepOutcome::NotStarted, kEndDone, kUninstallerNotStarted},
      {StepOutcome::StillInstalled, kEndUninstallFailed, L"a product still installed afterwards ends it with %d"}}},
    {Step::Reinstall, true, L"Install again, with the installed market", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    // A failed patch is only logged: nothing of the update is deployed after it.
    {Step::ApplyPatch, true, L"Apply the patch, and wait", 2,
     {{StepOutcome::Applied, kGoOn, L"exit codes 0, 1641 and 3010 go on"},
      {StepOutcome::NotApplied, kEndDone, L"any other ends the run with %d, deploying nothing"}}},
    {Step::DeployMarketFiles, false, L"Deploy the installed market's files", 2,
     {{StepOutcome::Done, kGoOn, nullptr}, {StepOutcome::Failed, kGoOn, nullptr}}},
    {Step::ReplaceDatabase, false, L"Replace the configuration database", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    {Step::DeployCommonFiles, false, L"Deploy the common files", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    {Step::MarkConfiguration, false, L"Mark the product's configuration", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
    // Failed goes on too: the outcome report says it.
    {Step::JudgeByMarketFiles, false,
     L"Deploy the installed market's files; the update succeeds when all of them are", 2,
     {{StepOutcome::Done, kGoOn, nullptr}, {StepOutcome::Failed, kGoOn, nullptr}}},
    {Step::ReportOutcome, false, L"Report the outcome", 1, {{StepOutcome::Done, kGoOn, nullptr}}},
};

constexpr size_t kStepCount = static_cast<size_t>(Step::ReportOutcome) + 1;
constexpr size_t kOutcomeCount = static_cast<size_t>(StepOutcome::NotApplied) + 1;

constexpr bool InStepOrder()
{
    for (size_t i = 0; i < kStepCount; ++i) {
        if (kStepRules[i].step != static_cast<Step>(i))
            return false;
    }
    return true;
}
static_assert(sizeof(kStepRules) / sizeof(kStepRules[0]) == kStepCount && InStepOrder(),
              "one rule for each step, in the order of Step");

// What each outcome of each step does, taken from the rules above when compiling. CarryOut
// reads only this, so Setup.exe carries the effects, two bytes each, without the words that
// plan prints.
struct PackedEffect {
    Then then;
    signed char exitCode;
};

struct EffectTable {
    PackedEffect effects[kStepCount][kOutcomeCount];
};

constexpr PackedEffect Pack(const OutcomeEffect& effect)
{
    return PackedEffect{effect.then, static_cast<signed char>(effect.exitCode)};
}

constexpr EffectTable TakeEffects()
{
    EffectTable table = {};
    for (size_t step = 0; step < kStepCount; ++step) {
        for (size_t outcome = 0; outcome < kOutcomeCount; ++outcome)
            table.effects[step][outcome] = Pack(kGoOn); // an outcome the rule does not name goes on
        const StepRule& rule = kStepRules[step];
        for (size_t i = 0; i < rule.outcomeCount; ++i)
            table.effects[step][static_cast<size_t>(rule.outcomes[i].outcome)] = Pack(rule.outcomes[i].effect);
    }
    return table;
}

constexpr EffectTable kEffects = TakeEffects();

// Every exit code an outcome ends with survives the packing.
constexpr bool EveryExitCodePacks()
{
    for (const StepRule& rule : kStepRules) {
        for (size_t i = 0; i < rule.outcomeCount; ++i) {
            if (static_cast<ExitCode>(Pack(rule.outcomes[i].effect).exitCode) != rule.outcomes[i].effect.exitCode)
                return false;
        }
    }
    return true;
}
static_assert(EveryExitCodePacks(), "an exit code does not fit in a byte");

} // namespace

const StepRule& RuleOf(Step step)
{
    return kStepRules[static_cast<size_t>(step)];
}

OutcomeEffect EffectIn(const RunPlan& plan, Step step, StepOutcome outcome)
{
    const PackedEffect& effect = kEffects.effects[static_cast<size_t>(step)][static_cast<size_t>(outcome)];
    if (effect.then == Then::AsPlanned)
        return plan.restart;
    const OutcomeEffect unpacked = {effect.then, static_cast<ExitCode>(effect.exitCode)};
    return unpacked;
}
