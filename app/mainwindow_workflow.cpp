// Tab 5: the research workflow (MDP editors, command preview, command bundle).
#include "app/mainwindow.h"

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
