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

void MainWindow::runPreflight()
{
    WorkflowChoices choices;
    choices.exploratoryTerSplit = integrityModeCombo && integrityModeCombo->currentData().toBool();
    choices.posePreserved = poseModeCombo && UnitLoader::keepsOriginalPose(poseModeCombo->currentText());
    choices.seedExamined = seedSpin != nullptr;
    choices.randomSeed = seedSpin ? seedSpin->value() : -1;
    preflightReport = WorkflowPreflight::run(proteins, choices);
    refreshPreflightTable();
}

void MainWindow::refreshPreflightTable()
{
    preflightSummaryLabel->setText(preflightReport.summary());
    preflightTable->setRowCount(int(preflightReport.issues.size()));
    refreshViewer();
    for (int row = 0; row < int(preflightReport.issues.size()); ++row)
    {
        const PreflightIssue& issue = preflightReport.issues[size_t(row)];
        auto* severityItem = new QTableWidgetItem(PreflightChecker::severityText(issue.severity));
        severityItem->setBackground(severityBackground(issue.severity));
        preflightTable->setItem(row, 0, severityItem);
        preflightTable->setItem(row, 1, new QTableWidgetItem(issue.source));
        preflightTable->setItem(row, 2, new QTableWidgetItem(issue.category));
        preflightTable->setItem(row, 3, new QTableWidgetItem(issue.message));
        preflightTable->setItem(row, 4, new QTableWidgetItem(issue.suggestion));
    }
    generateButton->setEnabled(preflightReport.errorCount == 0);
}
