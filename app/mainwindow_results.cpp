// Tab 3: the result browser, the result plot, the analysis pipeline and the console.
#include "app/mainwindow.h"

#include <QVBoxLayout>

QWidget* MainWindow::buildResultsTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(1140, 760);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    return page;
}

// The result list is built with the results browser (issue #8); until then there is nothing
// to relabel.
void MainWindow::populateAnalysisCombo(bool)
{
}

// The contact-analysis selectors arrive with the results browser (issue #8).
void MainWindow::refreshContactChainSelectors()
{
}

// The analysis log and the result plot arrive with the analysis and results issues (#8, #10).
void MainWindow::clearResultViews()
{
}

// The contact-analysis selectors come with the results browser; until then the first two
// simulated chains are the analysis groups.
QString MainWindow::contactChainFor(int, const QString& fallback) const
{
    return fallback;
}

void MainWindow::connectResultsSignals()
{
}
