#include "preflight/workflowpreflight.h"

#include "preflight/preflightchecker.h"

#include <QString>

#include <algorithm>

namespace
{

const QString projectSource = QStringLiteral("Project");

void addPoseFindings(PreflightReport& report, bool haveUnits, const WorkflowChoices& choices)
{
    if (choices.posePreserved)
    {
        if (haveUnits)
            PreflightChecker::addIssue(
                report, IssueSeverity::Warning, projectSource, "Initial pose provenance review",
                "Imported relative coordinates are preserved, but the GUI cannot establish that the pose is "
                "biologically valid.",
                "Document the experimental structure, docking procedure, or other evidence supporting the initial "
                "protein-protein pose.");
        return;
    }
    if (choices.exploratoryTerSplit)
        PreflightChecker::addIssue(report, IssueSeverity::Warning, projectSource,
                                   "EXPLORATORY ONLY: generated initial pose",
                                   "The GUI changed the relative protein placement before simulation.",
                                   "Do not present this trajectory as stability evidence for an experimentally or "
                                   "computationally supported bound pose.");
    else
        PreflightChecker::addIssue(report, IssueSeverity::Error, projectSource,
                                   "Initial pose provenance / research mode blocked",
                                   "Research workflow cannot use automatically separated or arbitrarily near-contact "
                                   "protein placement.",
                                   "Load an experimentally supported or docking-derived complex pose and use Keep "
                                   "original coordinates; use auto-arranged poses only in exploratory mode.");
}

void addSeedFindings(PreflightReport& report, const WorkflowChoices& choices)
{
    if (!choices.seedExamined || choices.randomSeed >= 0)
        return;
    if (choices.exploratoryTerSplit)
        PreflightChecker::addIssue(report, IssueSeverity::Warning, projectSource, "Random seed not fixed",
                                   "A generated random seed is acceptable for exploratory testing but weakens direct "
                                   "reproducibility.",
                                   "Set an explicit seed before formal simulation.");
    else
        PreflightChecker::addIssue(report, IssueSeverity::Error, projectSource, "Random seed / reproducibility blocked",
                                   "Research workflow requires an explicit non-negative velocity-generation seed; -1 "
                                   "requests a generated seed.",
                                   "Set and record an explicit random seed for each independent replicate.");
}

// "Ready" is only true of a report without any error, including the workflow errors.
void removeReadyLinesIfBlocked(PreflightReport& report)
{
    if (report.errorCount <= 0)
        return;
    auto isReadyLine = [](const PreflightIssue& issue) {
        return issue.severity == IssueSeverity::Info && issue.source == projectSource && issue.category == "Ready";
    };
    const auto removed = std::remove_if(report.issues.begin(), report.issues.end(), isReadyLine);
    const int removedCount = int(std::distance(removed, report.issues.end()));
    report.issues.erase(removed, report.issues.end());
    report.infoCount = std::max(0, report.infoCount - removedCount);
}

} // namespace

PreflightReport WorkflowPreflight::run(const std::vector<PdbProtein>& units, const WorkflowChoices& choices)
{
    PreflightReport report = PreflightChecker::check(units, choices.exploratoryTerSplit);
    addPoseFindings(report, !units.empty(), choices);
    addSeedFindings(report, choices);
    removeReadyLinesIfBlocked(report);
    return report;
}
