/*
 * Drives a whole Setup run. Paths and the command line are read, facts about the system and
 * product are gathered, DecideRun turns the facts into a plan, and CarryOut takes its steps in
 * order. EffectIn maps each step's outcome to going on, ending with an exit code, or asking for a
 * restart and then ending. updateSucceeded is the only state carried between steps:
 * JudgeByMarketFiles sets it and ReportOutcome reads it. It starts as true, so a ReportOutcome
 * with no JudgeByMarketFiles before it reports success.
 */
#include "SetupDriver.h"

#include "LogTexts.h"
#include "Paths.h"

ExitCode SetupDriver::Run()
{
    // Paths and switches come first: GatherFacts copies the m_b flags that parsing sets.
    InitPaths();
    ParseCommandLine();
    RunFacts facts = {};
    // true: this run takes the single-run lock rather than only testing it.
    GatherFacts(facts, true);
    return CarryOut(DecideRun(facts));
}

void SetupDriver::GatherFacts(RunFacts& facts, bool takeLock)
{
    facts.whiteList = m_bWhiteList;
    facts.uninstall = m_bUninstall;
    facts.webUpdate = m_bWebUpdate;
    facts.finalReport = m_bFinalReport;
    facts.installPrereqs = m_bInstallPrereqs;
    facts.silent = m_bSilent;
    facts.patchFolder = m_bPatchFolder;
    facts.patchFound = m_bPatchFound;
    // A white-list run does not read the catalogue.
    if (facts.whiteList)
        return;
    // Each later fact needs the one before it; an early return leaves the rest at the zero values
    // of the facts = {} start.
    facts.catalogueLoaded = LoadMarketsXml();
    if (!facts.catalogueLoaded)
        return;
    ReadProductInformation();
    facts.namesProduct = m_szProductCode[0] != L'\0';
    if (!facts.namesProduct)
        return;

    // With takeLock, failing to take the lock means another run holds it; without takeLock, the
    // lock is only tested.
    facts.anotherRun = takeLock ? !TakeSingleRunLock(m_szProductCode) : IsSingleRunLockHeld(m_szProductCode);
    facts.administrator = IsUserAdmin();
    facts.programRunning = IsProcessRunning(m_szExeName);
    // Only a web update asks for Noah 4 to be closed: other runs need not look.
    facts.noah4Running = facts.webUpdate && IsProcessRunning(L"Noah4.exe");
    facts.windowsSupported = IsWindowsXpSp3OrLater();
    facts.net4Installed = IsNet4Installed();
    facts.productInstalled = IsProductInstalled(Msi(), m_szProductCode);
    // Package and version facts are read only for an installed product; otherwise they stay zero
    // or empty.
    if (facts.productInstalled) {
        facts.samePackage = IsSamePackageInstalled(facts.mediumPackage);
        TextCopy(facts.installedPackage, m_szPackageCode);
        facts.versionInstalled = IsProductVersionInstalled();
    }
}

ExitCode SetupDriver::CarryOut(const RunPlan& plan)
{
    bool updateSucceeded = true;
    // A step's effect may end the run early; otherwise the plan's own outcome is returned after
    // the last step.
    for (size_t i = 0; i < plan.count; ++i) {
        const Step step = plan.steps[i].step;
        const OutcomeEffect effect = EffectIn(plan, step, TakeStep(plan.steps[i], updateSucceeded));
        switch (effect.then) {
        case Then::GoOn:
        case Then::AsPlanned: // never left in an effect
            break;
        case Then::AskRestartThenEnd:
            HandleReboot();
            return effect.exitCode;
        case Then::End:
            return effect.exitCode;
        }
    }
    return plan.outcome;
}

StepOutcome SetupDriver::TakeStep(const PlannedStep& planned, bool& updateSucceeded)
{
    switch (planned.step) {
    case Step::WhiteList:
        RunWhiteList();
        break;
    case Step::ReportCatalogueError:
        Tell(kCatalogueNotLoaded, kSetupCaption, MB_ICONERROR);
        break;
    case Step::Message:
        ShowMessage(planned.message);
        break;
    case Step::InstallNet4:
        // A framework that asks for a restart must be completed by it before the product is installed.
        return InstallNet4();
    case Step::FirstInstall:
        InvokeFullInstall(false);
        break;
    case Step::Uninstall:
        return UninstallApplication(false) ? StepOutcome::Done : StepOutcome::NotStarted;
    case Step::LocateProduct:
        LocateProduct();
        break;
    case Step::RemoveForReinstall:
        // A product still present after removal gives StillInstalled rather than Done, so EffectIn
        // can stop before reinstalling.
        if (!UninstallApplication(true))
            return StepOutcome::NotStarted;
        if (IsProductInstalled(Msi(), m_szProductCode)) {
            WriteLog(kLogStillInstalled);
            return StepOutcome::StillInstalled;
        }
        break;
    case Step::Reinstall:
        InvokeFullInstall(true);
        break;
    case Step::ApplyPatch:
        PrepareConfigurationForPatch();
        return InvokePatchInstall() ? StepOutcome::Applied : StepOutcome::NotApplied;
    case Step::DeployMarketFiles:
        return CopyCurrentMarketFiles() ? StepOutcome::Done : StepOutcome::Failed;
    case Step::ReplaceDatabase:
        CopyConfigurationDatabase();
        break;
    case Step::DeployCommonFiles:
        CopyCommonFiles();
        break;
    case Step::MarkConfiguration:
        UpdateProductVersionInConfig();
        break;
    case Step::JudgeByMarketFiles:
        // The only step that writes updateSucceeded; a later ReportOutcome step reads it.
        updateSucceeded = CopyCurrentMarketFiles();
        return updateSucceeded ? StepOutcome::Done : StepOutcome::Failed;
    case Step::ReportOutcome:
        ReportUpdateOutcome(updateSucceeded);
        break;
    }
    return StepOutcome::Done;
}

void SetupDriver::LocateProduct()
{
    ResolveInstallLocation();
    // Market and database settings are read only when the install location exists as a folder.
    if (IsExistingFolder(m_szInstallLocation))
        LocateMarketAndDatabase();
}

void SetupDriver::ReportUpdateOutcome(bool success)
{
    Tell(success ? kUpdateInstalled : kUpdateNotInstalled, m_szProductName,
         success ? MB_ICONINFORMATION : MB_ICONWARNING);
}
