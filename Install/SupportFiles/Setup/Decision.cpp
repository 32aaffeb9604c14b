#include "Decision.h"

namespace {

class PlanBuilder {
public:
    explicit PlanBuilder(const RunFacts& facts) : m_plan()
    {
        m_plan.restart = facts.silent ? kRestartWhenSilent : kRestartWhenAsked;
    }

    void Add(Step step, MessageKind message = MessageKind::ProgramRunning)
    {
        // Bounded like every buffer here; no row plans more steps than there is room for.
        if (m_plan.count < kMaxPlannedSteps)
            m_plan.steps[m_plan.count++] = PlannedStep{step, message};
    }
    void Say(MessageKind message) { Add(Step::Message, message); }

    RunPlan End(DecisionRow row, ExitCode outcome)
    {
        m_plan.row = row;
        m_plan.outcome = outcome;
        return m_plan;
    }

private:
    RunPlan m_plan;
};

} // namespace

RunPlan DecideRun(const RunFacts& facts)
{
    PlanBuilder plan(facts);
    if (facts.whiteList) {
        // The catalogue is not even read.
        plan.Add(Step::WhiteList);
        return plan.End(DecisionRow::WhiteList, ExitCode::WhiteList);
    }
    if (!facts.catalogueLoaded) {
        plan.Add(Step::ReportCatalogueError);
        return plan.End(DecisionRow::NoCatalogue, ExitCode::CatalogueNotLoaded);
    }
    if (!facts.namesProduct)
        return plan.End(DecisionRow::NoProduct, ExitCode::Done);

    // The start-up checks: the first that applies speaks.
    if (facts.anotherRun) {
        plan.Say(MessageKind::AnotherInstance);
        return plan.End(DecisionRow::StoppedAtStartup, ExitCode::Done);
    }
    if (!facts.administrator) {
        plan.Say(MessageKind::NotAdministrator);
        return plan.End(DecisionRow::StoppedAtStartup, ExitCode::Done);
    }
    if (facts.programRunning) {
        // A web update only asks for the program to be closed and goes on.
        plan.Say(MessageKind::ProgramRunning);
        if (!facts.webUpdate)
            return plan.End(DecisionRow::StoppedAtStartup, ExitCode::Done);
    } else if (!facts.productInstalled && facts.patchFolder) {
        // An update needs the product; a full-installation medium installs it.
        plan.Say(MessageKind::ProductMissing);
        return plan.End(DecisionRow::StoppedAtStartup, ExitCode::Done);
    }
    if (facts.webUpdate && facts.noah4Running)
        plan.Say(MessageKind::Noah4Running);

    // The prerequisites.
    if (!facts.windowsSupported) {
        plan.Say(MessageKind::WindowsTooOld);
        return plan.End(DecisionRow::PrerequisiteMissing, ExitCode::PrerequisitesMissing);
    }
    if (!facts.net4Installed) {
        plan.Say(MessageKind::Net4Missing);
        if (!facts.installPrereqs)
            return plan.End(DecisionRow::PrerequisiteMissing, ExitCode::PrerequisitesMissing);
        plan.Add(Step::InstallNet4);
    }

    // What Windows Installer reports.
    if (!facts.productInstalled) {
        plan.Add(Step::FirstInstall);
        return plan.End(DecisionRow::FirstInstallation, ExitCode::Done);
    }
    if (facts.uninstall) {
        plan.Add(Step::Uninstall);
        return plan.End(DecisionRow::Uninstallation, ExitCode::Done);
    }
    if (facts.samePackage) {
        plan.Say(MessageKind::SamePackage);
        return plan.End(DecisionRow::SamePackage, ExitCode::SamePackage);
    }

    plan.Add(Step::LocateProduct);
    if (!facts.webUpdate && !facts.patchFolder) {
        plan.Add(Step::RemoveForReinstall);
        plan.Add(Step::Reinstall);
        return plan.End(DecisionRow::Reinstallation, ExitCode::Done);
    }

    // An update.
    if (facts.patchFound) {
        plan.Add(Step::ApplyPatch);
        plan.Add(Step::DeployMarketFiles);
        plan.Add(Step::ReplaceDatabase);
    } else if (!facts.versionInstalled) {
        plan.Say(MessageKind::ProductMissing);
        return plan.End(DecisionRow::WrongVersion, ExitCode::Done);
    }
    plan.Add(Step::DeployCommonFiles);
    if (facts.webUpdate)
        plan.Add(Step::MarkConfiguration);
    // After a patch the market's files are deployed already; without one, /f leaves them alone.
    if (!facts.patchFound && !facts.finalReport)
        plan.Add(Step::JudgeByMarketFiles);
    // After a patch the outcome is reported only with /f.
    if (!facts.patchFound || facts.finalReport)
        plan.Add(Step::ReportOutcome);
    return plan.End(facts.patchFound ? DecisionRow::PatchUpdate : DecisionRow::FilesUpdate, ExitCode::Done);
}
