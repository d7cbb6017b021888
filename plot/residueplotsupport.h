#pragma once

#include "metrics/residueoccupancyfiles.h"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class QEvent;
class QPaintDevice;
class QPointF;
class QWidget;
class QPainter;

// What the interface residue plots share: their type, the occupancy colour scale, the order of
// residues along an axis and the page exports.

// Point sizes of the plots' texts; a page figure is set in smaller type than the screen.
struct ResiduePlotFonts
{
    QFont title;
    QFont label; // axis titles
    QFont tick;  // residue names and numbers along the axes
};

// The base font with fonts that have Traditional Chinese glyph forms behind it, for the
// characters it lacks. A line holding Chinese characters is as tall as the Chinese font's lines,
// taller than the base font's metrics say, so the plots draw their texts unclipped
// (Qt::TextDontClip): clipped to boxes measured with the base font, such a line loses its
// underscores and descenders.
ResiduePlotFonts residuePlotFonts(const QFont& base, bool pagePrint);

// Occupancy ticks along an axis of the length: quarters, or only 0, 0.5 and 1 where quarters
// would crowd their labels of the line height.
std::vector<double> occupancyTicks(double length, double lineHeight);

// The font made smaller, down to 6 points, until the text fits the length.
QFont fittedFont(const QFont& font, const QString& text, double length, const QPaintDevice* device);

// Occupancy 0 to 1 as a colour of a perceptually even scale from pale yellow to dark blue.
QColor occupancyColor(double occupancy);

// Whether residue a comes before residue b along the sequence: by chain, then number, then
// insertion code.
bool residueBefore(const ResidueLabel& a, const ResidueLabel& b);

// Draws a page figure widthCm wide and aspect times that high at dpi pixels per inch, the texts at
// their point sizes on paper, and saves it as PNG through a temporary file. paint draws into a
// canvas of 96 units per inch.
bool exportResiduePlotPng(const QString& path, double widthCm, int dpi, double aspect,
                          const std::function<void(QPainter&, const QSizeF&)>& paint, QString* error);

// Answers a tool-tip event of widget with the text toolTipAt gives for the pointer (nothing where
// it gives none); true when the event was a tool-tip event.
bool showPointerToolTip(QWidget* widget, QEvent* event, const std::function<QString(const QPointF&)>& toolTipAt);

// Writes the CSV text through a temporary file.
bool writeResiduePlotCsv(const QString& path, const QString& text, QString* error);

// A CSV field in double quotes, inner quotes doubled.
QString csvField(const QString& text);

// The canvas colours of the plots.
const QColor residuePlotBackground(250, 250, 252);
const QColor residuePlotInk(40, 40, 48);
