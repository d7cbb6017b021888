// Tab 5: the research workflow (MDP editors, command preview, command bundle).
#include "app/mainwindow.h"

#include "project/setupformvalues.h"

#include <QVBoxLayout>

QWidget* MainWindow::buildWorkflowTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(1020, 650);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    return page;
}

// The MDP editors and their "Use custom MDP text" box come with the research workflow
// (issue #12); until then every project uses the generated templates.
void MainWindow::readCustomMdpTexts(SetupFormValues&) const
{
}
