/*
 * Gives the residue plots their fonts, axis ticks, occupancy colours and residue order, and writes
 * figures as PNG and tables as CSV. The functions keep no state between calls, so their results
 * depend on the arguments and the installed fonts. A PNG export turns centimetres and dpi into
 * pixels, lets the caller's paint function draw in 96-unit-per-inch coordinates through a scaled
 * painter, and then tags the image with its real resolution. Both exports write through QSaveFile,
 * so a failure leaves an existing file at the path as it was.
 */
#include "plot/residueplotsupport.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

namespace
{

constexpr double canvasUnitsPerInch = 96.0;
constexpr double centimetresPerInch = 2.54;
constexpr double metresPerInch = 0.0254;
constexpr int minimumExportPixels = 100;
// Bounds both sides of the image before it is allocated; at 300 dpi, 20000 pixels are about 169
// cm.
constexpr int maximumExportPixels = 20000;

// Fonts with Han characters in their Traditional Chinese forms, as Windows, macOS and Linux
// desktops ship them, tried in turn before the system's fallback, which may pick Simplified
// Chinese or Japanese glyph forms.
const char* const traditionalChineseFamilies[] = {
    "Microsoft JhengHei", "PingFang TC", "Noto Sans CJK TC", "Noto Sans TC",
};

QFont sizedFont(const QFont& base, int weight, double pointSize)
{
    // The base family is named as the family actually drawn: a list headed by an alias such as
    // "Sans Serif" would pass over the alias and draw every character in the first Chinese font.
    QStringList families{QFontInfo(base).family()};
    families += base.families();
    for (const char* family : traditionalChineseFamilies)
        families.append(QLatin1String(family));
    QFont font = base;
    // Qt tries the families in list order for each character, so the base family must stay first
    // and the Chinese ones last.
    font.setFamilies(families);
    font.setWeight(QFont::Weight(weight));
    font.setPointSizeF(pointSize);
    return font;
}

// The ColorBrewer YlGnBu scale, evenly spaced from occupancy 0 to 1.
const std::array<QColor, 9> occupancyScale = {
    QColor(255, 255, 217), QColor(237, 248, 177), QColor(199, 233, 180), QColor(127, 205, 187), QColor(65, 182, 196),
    QColor(29, 145, 192),  QColor(34, 94, 168),   QColor(37, 52, 148),   QColor(8, 29, 88),
};

// The residue number and insertion code of "52A"; numbers that do not parse sort last.
std::pair<long long, QString> numberAndCode(const QString& number)
{
    static const QRegularExpression pattern("^(-?\\d+)(.*)$");
    const QRegularExpressionMatch match = pattern.match(number.trimmed());
    if (!match.hasMatch())
        return {std::numeric_limits<long long>::max(), number};
    return {match.captured(1).toLongLong(), match.captured(2)};
}

} // namespace

ResiduePlotFonts residuePlotFonts(const QFont& base, bool pagePrint)
{
    if (pagePrint)
        return {sizedFont(base, 700, 9), sizedFont(base, 400, 8), sizedFont(base, 400, 6.5)};
    return {sizedFont(base, 700, 11), sizedFont(base, 400, 9), sizedFont(base, 400, 8)};
}

std::vector<double> occupancyTicks(double length, double lineHeight)
{
    // Quarter ticks make four intervals, each needing 1.5 line heights: with a line height of 10
    // the axis must be at least 60 long.
    if (length >= 4.0 * 1.5 * lineHeight)
        return {0.0, 0.25, 0.5, 0.75, 1.0};
    return {0.0, 0.5, 1.0};
}

QFont fittedFont(const QFont& font, const QString& text, double length, const QPaintDevice* device)
{
    constexpr double smallestPointSize = 6.0;
    QFont fitted = font;
    // Shrinks in half-point steps, with the last one clamped, so 6.3 goes to 6.0 and not 5.8. At 6
    // points the loop ends even if the text is still too long. A font sized in pixels reports a
    // point size of -1 and comes back unchanged.
    while (fitted.pointSizeF() > smallestPointSize && QFontMetricsF(fitted, device).horizontalAdvance(text) > length)
        fitted.setPointSizeF(std::max(smallestPointSize, fitted.pointSizeF() - 0.5));
    return fitted;
}

QColor occupancyColor(double occupancy)
{
    // Position on the scale in steps between colours: occupancy 0.3 gives 2.4, so the result lies
    // 0.4 of the way from entry 2 to entry 3, with red 199 - 28.8, rounded to 170.
    const double at = std::clamp(occupancy, 0.0, 1.0) * double(occupancyScale.size() - 1);
    // At occupancy 1 the position is 8; holding low at 7 keeps low + 1 inside the array, and t = 1
    // then yields the last colour exactly.
    const size_t low = std::min(size_t(at), occupancyScale.size() - 2);
    const double t = at - double(low);
    const QColor& a = occupancyScale[low];
    const QColor& b = occupancyScale[low + 1];
    return QColor(int(std::lround(a.red() + t * (b.red() - a.red()))),
                  int(std::lround(a.green() + t * (b.green() - a.green()))),
                  int(std::lround(a.blue() + t * (b.blue() - a.blue()))));
}

bool residueBefore(const ResidueLabel& a, const ResidueLabel& b)
{
    // Numbers compare as integers, so 9 comes before 10, and an empty insertion code puts 52
    // before 52A. The residue name only breaks remaining ties.
    return std::make_tuple(a.chain, numberAndCode(a.number), a.name)
           < std::make_tuple(b.chain, numberAndCode(b.number), b.name);
}

bool exportResiduePlotPng(const QString& path, double widthCm, int dpi, double aspect,
                          const std::function<void(QPainter&, const QSizeF&)>& paint, QString* error)
{
    // For example 8.5 cm at 300 dpi is 1003.9, rounded to 1004 pixels. The height follows from the
    // rounded width, which keeps the aspect of the actual image.
    const int pixelWidth = int(std::lround(widthCm / centimetresPerInch * dpi));
    const int pixelHeight = int(std::lround(pixelWidth * aspect));
    if (!(widthCm > 0.0) || dpi <= 0 || pixelWidth < minimumExportPixels || pixelWidth > maximumExportPixels
        || pixelHeight > maximumExportPixels)
    {
        if (error)
            *error = QStringLiteral("Cannot save PNG: the width or resolution is out of range");
        return false;
    }
    QImage image(pixelWidth, pixelHeight, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it must be filled before painting.
    image.fill(residuePlotBackground);
    // Texts are set for the canvas's 96 units per inch; the painter's scale brings them to dpi.
    image.setDotsPerMeterX(int(std::lround(canvasUnitsPerInch / metresPerInch)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    // At 300 dpi the scale is 3.125, so an image 1004 pixels wide is offered to paint as 321.28
    // canvas units.
    const double scale = dpi / canvasUnitsPerInch;
    {
        // The inner block ends the painter before the image is retagged and saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        paint(painter, QSizeF(pixelWidth / scale, pixelHeight / scale));
    }
    // From here the resolution describes the finished file, so that programs reading it get the
    // requested physical width.
    image.setDotsPerMeterX(int(std::lround(dpi / metresPerInch)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    QSaveFile file(path);
    // The steps run in order and stop at the first failure; only commit replaces the target, so a
    // failed encoding is discarded with the temporary file.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
    {
        if (error)
            *error = QStringLiteral("Cannot save PNG");
        return false;
    }
    return true;
}

bool showPointerToolTip(QWidget* widget, QEvent* event, const std::function<QString(const QPointF&)>& toolTipAt)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    // The callback receives the position in the widget's own coordinates, while the tip itself is
    // placed by the global position.
    const QString text = toolTipAt(help->pos());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, widget);
    return true;
}

bool writeResiduePlotCsv(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    // Encoded first because the write is checked in bytes, and a non-ASCII character takes more
    // than one.
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(bytes) != bytes.size() || !file.commit())
    {
        if (error)
            *error = QStringLiteral("Cannot write CSV");
        return false;
    }
    return true;
}

QString csvField(const QString& text)
{
    // Works on a copy since replace edits in place; a"b becomes "a""b".
    return '"' + QString(text).replace('"', "\"\"") + '"';
}
