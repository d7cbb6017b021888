#include "app/windowgeometry.h"

#include <QComboBox>
#include <QScreen>

#include <algorithm>

QSize initialWindowSize(const QSize& availableArea)
{
    const int width = std::max(640, std::min(1480, availableArea.width() - 40));
    const int height = std::max(480, std::min(900, availableArea.height() - 60));
    return QSize(width, height);
}

QSize initialWindowSize(const QScreen* primaryScreen)
{
    if (!primaryScreen)
        return QSize(1200, 760);
    return initialWindowSize(primaryScreen->availableGeometry().size());
}

void showCurrentTextAsToolTip(QComboBox* combo)
{
    combo->setToolTip(combo->currentText());
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, &QComboBox::setToolTip);
}
