/*
 * Adds findings about the run's setup to the structural report: where the starting pose came from
 * and whether the velocity seed is fixed. The structural check creates the report, and the helpers
 * then append to that same object in turn. A generated pose or seed is a warning in exploratory
 * mode and an error otherwise. The cleanup has to come last, because it reads the final error
 * count to decide whether a "Ready" line may stay.
 */
#include "preflight/workflowpreflight.h"

#include "preflight/preflightchecker.h"

#include <QString>

#include <algorithm>

namespace
{

const QString projectSource = QStringLiteral("Project");

void addPoseFindings(PreflightReport& report, bool haveUnits, const WorkflowChoices& choices)
{
    // A preserved pose gets at most a warning, whatever the mode; the return below keeps it out of
    // the exploratory and research branches.
    if (choices.posePreserved)
    {
        // With no units loaded there is no pose to question, so nothing is added.
        if (haveUnits)
            PreflightChecker::addIssue(
                report, IssueSeverity::Warning, projectSource, {"Initial pose provenance review", "初始姿態來源檢查"},
                {"Imported relative coordinates are preserved, but the GUI cannot establish that the pose is "
                 "biologically valid.",
                 "已保留匯入的相對座標，但本介面無法確認此姿態在生物學上是否有效。"},
                {"Document the experimental structure, docking procedure, or other evidence supporting the initial "
                 "protein-protein pose.",
                 "請記錄支持此初始蛋白質－蛋白質姿態的實驗結構、對接程序或其他證據。"});
        return;
    }
    if (choices.exploratoryTerSplit)
        PreflightChecker::addIssue(
            report, IssueSeverity::Warning, projectSource,
            {"EXPLORATORY ONLY: generated initial pose", "僅限探索性：程式產生的初始姿態"},
            {"The GUI changed the relative protein placement before simulation.",
             "本介面在模擬前改變了蛋白質的相對位置。"},
            {"Do not present this trajectory as stability evidence for an experimentally or computationally supported "
             "bound pose.",
             "請勿將此軌跡當作實驗或計算所支持之結合姿態的穩定性證據。"});
    else
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, projectSource,
            {"Initial pose provenance / research mode blocked", "初始姿態來源／研究模式受阻"},
            {"Research workflow cannot use automatically separated or arbitrarily near-contact protein placement.",
             "研究流程不能使用自動分開或任意近接觸的蛋白質擺放。"},
            {"Load an experimentally supported or docking-derived complex pose and use Keep original coordinates; use "
             "auto-arranged poses only in exploratory mode.",
             "請載入有實驗支持或由對接得到的複合物姿態，並選擇「保留原始座標」；自動排布的姿態僅能用於探索性模式。"});
}

void addSeedFindings(PreflightReport& report, const WorkflowChoices& choices)
{
    // Zero counts as a fixed seed: 0 and 42 add nothing, while -1 goes on to the mode branches. An
    // unexamined seed is skipped whatever its value.
    if (!choices.seedExamined || choices.randomSeed >= 0)
        return;
    if (choices.exploratoryTerSplit)
        PreflightChecker::addIssue(
            report, IssueSeverity::Warning, projectSource, {"Random seed not fixed", "未固定亂數種子"},
            {"A generated random seed is acceptable for exploratory testing but weakens direct reproducibility.",
             "自動產生的亂數種子可用於探索性測試，但會降低直接再現性。"},
            {"Set an explicit seed before formal simulation.", "正式模擬前請設定明確的亂數種子。"});
    else
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, projectSource, {"Random seed / reproducibility blocked", "亂數種子／再現性受阻"},
            {"Research workflow requires an explicit non-negative velocity-generation seed; -1 requests a generated "
             "seed.",
             "研究流程需要明確且非負的速度產生種子；-1 表示要求自動產生種子。"},
            {"Set and record an explicit random seed for each independent replicate.",
             "請為每個獨立的重複模擬設定並記錄明確的亂數種子。"});
}

// "Ready" is only true of a report without any error, including the workflow errors.
void removeReadyLinesIfBlocked(PreflightReport& report)
{
    if (report.errorCount <= 0)
        return;
    // Matches the English category, so rewording that title where the line is created would leave
    // it in a blocked report.
    auto isReadyLine = [](const PreflightIssue& issue) {
        return issue.severity == IssueSeverity::Info && issue.source == projectSource && issue.category == "Ready";
    };
    const auto removed = std::remove_if(report.issues.begin(), report.issues.end(), isReadyLine);
    // Counted before the erase, which invalidates the iterator. With five issues and one match,
    // remove_if returns position 4, so the count is 1 and an infoCount of 3 becomes 2.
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
