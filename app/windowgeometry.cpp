#include "app/windowgeometry.h"

#include <QComboBox>
#include <QEvent>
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

namespace
{

// Sets the selector's tool tip from its current text the moment a tool tip is asked for, so the
// tip is right even after a selection or relabelling made with the selector's signals blocked.
class CurrentTextToolTip : public QObject
{
public:
    explicit CurrentTextToolTip(QComboBox* combo)
        : QObject(combo)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
        {
            auto* combo = static_cast<QComboBox*>(watched);
            combo->setToolTip(combo->currentText());
        }
        return false;
    }
};

} // namespace

void showCurrentTextAsToolTip(QComboBox* combo)
{
    combo->installEventFilter(new CurrentTextToolTip(combo));
}
