// Tab 4: the validation and publication report and the release validation.
#include "app/mainwindow.h"

#include <QVBoxLayout>

QWidget* MainWindow::buildValidationTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(900, 700);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    return page;
}

// The validation report view arrives with the validation issue (#12).
void MainWindow::clearValidationReport()
{
}

// The validation report arrives with the validation issue (#12).
QString MainWindow::buildValidationReport() const
{
    return QString();
}
