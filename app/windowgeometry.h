#pragma once

#include <QSize>

class QComboBox;
class QScreen;

// Initial window size for a screen's available area: 40 px narrower and 60 px lower than the
// area, but between 640 x 480 and 1480 x 900.
QSize initialWindowSize(const QSize& availableArea);

// As above for the primary screen; 1200 x 760 when there is none.
QSize initialWindowSize(const QScreen* primaryScreen);

// Makes a selector's tool tip show its current text, so a text elided in a narrow window can
// still be read in full.
void showCurrentTextAsToolTip(QComboBox* combo);
