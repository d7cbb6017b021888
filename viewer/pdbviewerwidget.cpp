#include "viewer/pdbviewerwidget.h"

#include <QPainter>

PdbViewerWidget::PdbViewerWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(680, 420);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PdbViewerWidget::setProteins(const std::vector<PdbProtein>* newProteins)
{
    proteins = newProteins;
    update();
}

void PdbViewerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(18, 22, 30));
}
