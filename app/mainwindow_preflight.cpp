// Preflight of the loaded units and the workflow choices, shown in the issue table.
#include "app/mainwindow.h"

#include "model/unitloader.h"
#include "preflight/preflightchecker.h"
#include "preflight/workflowpreflight.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace
{

// The default branch gives every severity other than Error and Warning the pale blue, so a
// severity added later is still drawn.
QColor severityBackground(IssueSeverity severity)
{
    switch (severity)
    {
    case IssueSeverity::Error:
        return QColor(255, 180, 180);
    case IssueSeverity::Warning:
        return QColor(255, 230, 150);
    default:
        return QColor(210, 235, 255);
    }
}

} // namespace

// Reads the workflow widgets, checks them together with the loaded proteins and replaces the
// stored report. Each widget may be absent: a missing combo box counts as false.
void MainWindow::runPreflight()
{
    WorkflowChoices choices;
    choices.exploratoryTerSplit = integrityModeCombo && integrityModeCombo->currentData().toBool();
    choices.posePreserved = poseModeCombo && UnitLoader::keepsOriginalPose(poseModeCombo->currentData().toString());
    choices.seedExamined = seedSpin != nullptr;
    // A missing seed box gives -1 here and false in seedExamined, so the two fields are set
    // together.
    choices.randomSeed = seedSpin ? seedSpin->value() : -1;
    preflightReport = WorkflowPreflight::run(proteins, choices);
    refreshPreflightTable();
}

// Redraws everything that depends on the stored report without running the checks again.
void MainWindow::refreshPreflightTable()
{
    setLiveText(preflightSummaryLabel, [this] { return preflightReport.summary(chineseUi()); });
    showPreflightRows();
    refreshViewer();
    // Only errors block generation; a report with three warnings and no error leaves the button
    // enabled.
    generateButton->setEnabled(preflightReport.errorCount == 0);
}

void MainWindow::showPreflightRows()
{
    // Sets the exact row count first: setItem needs existing rows, and surplus rows of a longer
    // earlier report disappear.
    preflightTable->setRowCount(int(preflightReport.issues.size()));
    for (int row = 0; row < int(preflightReport.issues.size()); ++row)
    {
        const PreflightIssue& issue = preflightReport.issues[size_t(row)];
        const bool chinese = chineseUi();
        auto* severityItem = new QTableWidgetItem(PreflightChecker::severityText(issue.severity, chinese));
        severityItem->setBackground(severityBackground(issue.severity));
        // The table takes ownership of each item and deletes the one it replaces, so refilling
        // needs no cleanup.
        preflightTable->setItem(row, 0, severityItem);
        preflightTable->setItem(row, 1, new QTableWidgetItem(PreflightChecker::sourceText(issue, chinese)));
        preflightTable->setItem(row, 2, new QTableWidgetItem(PreflightChecker::categoryText(issue, chinese)));
        preflightTable->setItem(row, 3, new QTableWidgetItem(PreflightChecker::messageText(issue, chinese)));
        preflightTable->setItem(row, 4, new QTableWidgetItem(PreflightChecker::suggestionText(issue, chinese)));
    }
}
