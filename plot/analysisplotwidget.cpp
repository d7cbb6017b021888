#include "plot/analysisplotwidget.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringView>
#include <QTextStream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace
{

const QColor backgroundColor(250, 250, 252);
const QColor titleColor(35, 40, 50);
const QColor emptyStateColor(120, 125, 135);
const QColor gridColor(210, 215, 225);
const QColor axisTextColor(40, 45, 55);
const QColor legendTextColor(50, 55, 65);

const QColor seriesPalette[] = {
    QColor(35, 95, 190), QColor(220, 90, 45), QColor(45, 145, 95), QColor(135, 72, 190), QColor(190, 125, 20),
};
constexpr int paletteSize = int(std::size(seriesPalette));
constexpr int maximumLegendEntries = 6;

// Title and default axis labels of a standard result file, keyed by its lower-case base name.
struct FriendlyLabels
{
    const char* key;
    const char* title;
    const char* xLabel; // used when the file gave no x label
    const char* yLabel; // used when the file gave no y label
};

const FriendlyLabels friendlyLabelTable[] = {
    {"rmsd", "Protein complex RMSD after fit (not separation distance)", "Time (ps)", "RMSD (nm)"},
    {"rmsf", "RMSF", "Residue", "RMSF (nm)"},
    {"gyrate", "Radius of gyration", "Time (ps)", "Radius of gyration (nm)"},
    {"protein_sasa", "Protein solvent accessible surface area", "Time (ps)", "SASA (nm²)"},
    {"protein1_ca_rmsd", "Protein 1 C-alpha RMSD after self-fit", "Time (ps)", "C-alpha RMSD (nm)"},
    {"protein2_ca_rmsd", "Protein 2 C-alpha RMSD after self-fit", "Time (ps)", "C-alpha RMSD (nm)"},
    {"protein1_ca_rmsf", "Protein 1 C-alpha RMSF after self-fit", "Residue", "C-alpha RMSF (nm)"},
    {"protein2_ca_rmsf", "Protein 2 C-alpha RMSF after self-fit", "Residue", "C-alpha RMSF (nm)"},
    {"ppi_contacts", "Protein-protein contacts", "Time (ps)", "Number of contacts"},
    {"ppi_mindist", "Protein-protein minimum distance", "Time (ps)", "Minimum distance (nm)"},
    {"ppi_com_distance", "Protein-protein center distance (trajectory-derived)", "Time (ps)", "Center distance (nm)"},
    {"ppi_partner_relative_ca_rmsd", "Partner displacement RMSD after fit to protein 1", "Time (ps)",
     "Partner relative RMSD (nm)"},
    {"ppi_heavy_atom_contacts_0p45nm", "Protein-protein heavy-atom contacts within 0.45 nm", "Time (ps)",
     "Number of contacts"},
    {"ppi_native_heavy_contact_fraction", "Native interface heavy-atom contact fraction", "Time (ps)",
     "Native contact fraction Q"},
    {"ppi_buried_sasa", "Buried interface SASA", "Time (ps)", "Buried SASA (nm²)"},
    {"ppi_hbonds", "Inter-protein hydrogen bonds", "Time (ps)", "Number of hydrogen bonds"},
    {"temperature", "Temperature", "Time (ps)", "Temperature (K)"},
    {"pressure", "Pressure", "Time (ps)", "Pressure (bar)"},
    {"density", "Density", "Time (ps)", "Density (kg/m³)"},
    {"potential_energy", "Potential energy", "Time (ps)", "Potential energy (kJ/mol)"},
};

// Distance-like results that are never negative.
const char* const zeroBaselineKeys[] = {
    "rmsd", "rmsf", "protein1_ca_rmsd", "protein2_ca_rmsd", "protein1_ca_rmsf", "protein2_ca_rmsf",
};

// Slowly varying results whose small changes deserve a wider margin.
const char* const tightScalingKeys[] = {
    "gyrate", "protein_sasa", "ppi_contacts", "ppi_mindist", "ppi_com_distance", "ppi_partner_relative_ca_rmsd",
    "ppi_heavy_atom_contacts_0p45nm", "ppi_native_heavy_contact_fraction", "ppi_buried_sasa", "ppi_hbonds",
    "temperature", "pressure", "density", "potential_energy",
};

// Lower-case base name (up to the first ".") of a result file.
QString resultKey(const QString& path)
{
    return QFileInfo(path).baseName().toLower();
}

template <std::size_t N>
bool keyIn(const QString& key, const char* const (&keys)[N])
{
    return std::any_of(std::begin(keys), std::end(keys),
                       [&key](const char* entry) { return key == QLatin1String(entry); });
}

const FriendlyLabels* friendlyLabelsFor(const QString& key)
{
    for (const FriendlyLabels& entry : friendlyLabelTable)
        if (key == QLatin1String(entry.key))
            return &entry;
    return nullptr;
}

// The text strictly between the first and the last double quote of a directive line.
bool quotedText(QStringView line, QString& text)
{
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    if (first < 0 || first >= last)
        return false;
    text = line.mid(first + 1, last - first - 1).toString();
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArrayView trimmedLine(QByteArrayView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

// The white-space separated field starting at or after from; from moves past it.
QByteArrayView nextField(QByteArrayView line, qsizetype& from)
{
    while (from < line.size() && isBlank(line[from]))
        ++from;
    const qsizetype begin = from;
    while (from < line.size() && !isBlank(line[from]))
        ++from;
    return line.sliced(begin, from - begin);
}

// A whole field as a finite number in C notation; an explicit "+" sign is accepted.
bool parseNumber(QByteArrayView field, double& value)
{
    const char* begin = field.data();
    const char* end = begin + field.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// x and y from the first two fields of a data row; false for rows with fewer than two fields
// or a field that is not a finite number (GROMACS writes nan or inf once a run has blown up,
// and such a point has no place on an axis).
bool parseDataRow(QByteArrayView row, QPointF& point)
{
    qsizetype position = 0;
    const QByteArrayView xField = nextField(row, position);
    const QByteArrayView yField = nextField(row, position);
    double x = 0.0;
    double y = 0.0;
    if (yField.isEmpty() || !parseNumber(xField, x) || !parseNumber(yField, y))
        return false;
    point = QPointF(x, y);
    return true;
}

// What a file holds once read: the data sets and the header texts.
struct XvgContent
{
    QString title;
    QString xLabel;
    QString yLabel;
    QStringList legends;
    QList<QList<QPointF>> series;
};

void applyDirective(QStringView line, XvgContent& content)
{
    QString text;
    const bool quoted = quotedText(line, text);
    if (line.contains(QLatin1String("title")))
    {
        if (quoted)
            content.title = text;
    }
    else if (line.contains(QLatin1String("xaxis")) && line.contains(QLatin1String("label")))
    {
        if (quoted)
            content.xLabel = text;
    }
    else if (line.contains(QLatin1String("yaxis")) && line.contains(QLatin1String("label")))
    {
        if (quoted)
            content.yLabel = text;
    }
    else if (line.contains(QLatin1String("legend")))
    {
        if (quoted)
            content.legends.append(text);
    }
}

void closeDataSet(QList<QPointF>& current, XvgContent& content)
{
    if (current.isEmpty())
        return;
    content.series.append(std::move(current));
    current = QList<QPointF>();
}

// A data row whose x goes back starts a new data set, so a file that restarts its time axis
// without "&" still gives one series per pass.
void appendDataPoint(const QPointF& point, QList<QPointF>& current, XvgContent& content)
{
    if (!current.isEmpty() && point.x() < current.constLast().x())
        closeDataSet(current, content);
    current.append(point);
}

// Data rows are plain ASCII and make up nearly all of a long file, so lines are tested as
// bytes; only directives, which may carry UTF-8 texts, are decoded.
void readXvgLines(QByteArrayView text, XvgContent& content)
{
    QList<QPointF> current;
    qsizetype lineStart = 0;
    while (lineStart < text.size())
    {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QByteArrayView line = trimmedLine(text.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('@'))
        {
            applyDirective(QString::fromUtf8(line), content);
            continue;
        }
        if (line == "&")
        {
            closeDataSet(current, content);
            continue;
        }
        QPointF point;
        if (parseDataRow(line, point))
            appendDataPoint(point, current, content);
    }
    closeDataSet(current, content);
}

// Data coordinates to widget pixels within the plot area.
struct PixelMapping
{
    PixelMapping(const QRect& area, const PlotRanges& ranges)
        : left(area.left())
        , bottom(area.bottom())
        , xMin(ranges.xMin)
        , yLower(ranges.yLower)
        , xScale(area.width() / (ranges.xMax - ranges.xMin))
        , yScale(area.height() / (ranges.yUpper - ranges.yLower))
    {
    }

    QPointF pixel(const QPointF& point) const
    {
        return QPointF(left + (point.x() - xMin) * xScale, bottom - (point.y() - yLower) * yScale);
    }

    double left;
    double bottom;
    double xMin;
    double yLower;
    double xScale; // pixels per x unit
    double yScale; // pixels per y unit
};

// Above this many points per pixel column a series is drawn through its column envelope,
// taken over quarter-pixel columns so that the stroke keeps the outline of the full polyline.
constexpr int denseSeriesFactor = 16;
constexpr double envelopeColumnsPerPixel = 4.0;

QPainterPath polylinePath(const QList<QPointF>& points, const PixelMapping& mapping)
{
    QPainterPath path(mapping.pixel(points.first()));
    path.reserve(int(points.size()));
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(mapping.pixel(points[i]));
    return path;
}

// The consecutive points of a series that fall into one envelope column, as point indices.
struct ColumnRun
{
    qsizetype first = 0;
    qsizetype lowest = 0;  // point of the lowest value
    qsizetype highest = 0; // point of the highest value
    qsizetype last = 0;
};

// Continues the path through the run's points; the path already ends at the series' first point.
void addColumnRun(QPainterPath& path, const ColumnRun& run, const QList<QPointF>& pixels)
{
    if (run.first != 0)
        path.lineTo(pixels[run.first]);
    const qsizetype extremes[] = {std::min(run.lowest, run.highest), std::max(run.lowest, run.highest)};
    for (const qsizetype index : extremes)
        if (index != run.first && index != run.last)
            path.lineTo(pixels[index]);
    if (run.last != run.first)
        path.lineTo(pixels[run.last]);
}

// A line through far more points than the plot has pixel columns draws the same picture
// through each column's first, lowest, highest and last point, kept in their order along the
// line; this keeps a million-point series quick to paint.
QPainterPath columnEnvelopePath(const QList<QPointF>& points, const PixelMapping& mapping)
{
    QList<QPointF> pixels;
    pixels.reserve(points.size());
    for (const QPointF& point : points)
        pixels.append(mapping.pixel(point));

    QPainterPath path(pixels[0]);
    ColumnRun run;
    double runColumn = std::floor(pixels[0].x() * envelopeColumnsPerPixel);
    for (qsizetype i = 1; i < pixels.size(); ++i)
    {
        const double column = std::floor(pixels[i].x() * envelopeColumnsPerPixel);
        if (column != runColumn)
        {
            addColumnRun(path, run, pixels);
            run = ColumnRun{i, i, i, i};
            runColumn = column;
            continue;
        }
        run.last = i;
        // Pixel y grows downwards: the highest value has the smallest y.
        if (pixels[i].y() > pixels[run.lowest].y())
            run.lowest = i;
        if (pixels[i].y() < pixels[run.highest].y())
            run.highest = i;
    }
    addColumnRun(path, run, pixels);
    return path;
}

QFont paintFont(const QPainter& painter, int weight, int pointSize)
{
    QFont font = painter.font();
    font.setWeight(QFont::Weight(weight));
    font.setPointSize(pointSize);
    return font;
}

QString axisNumber(double value)
{
    return QString::number(value, 'g', 5);
}

} // namespace

AnalysisPlotWidget::AnalysisPlotWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(560, 320);
}

bool AnalysisPlotWidget::loadXvg(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        if (error)
            *error = QStringLiteral("Cannot open XVG: ") + path;
        clearData();
        return false;
    }

    XvgContent content;
    content.title = QFileInfo(path).baseName();
    readXvgLines(file.readAll(), content);
    if (content.series.isEmpty())
    {
        clearData();
        if (error)
            *error = QStringLiteral("No numeric data found in XVG.");
        return false;
    }

    series = std::move(content.series);
    legends = std::move(content.legends);
    sourcePath = path;
    title = content.title;
    xLabel = content.xLabel;
    yLabel = content.yLabel;
    applyFriendlyLabelsFromFileName(path);
    update();
    return true;
}

void AnalysisPlotWidget::clearData()
{
    sourcePath.clear();
    title.clear();
    xLabel.clear();
    yLabel.clear();
    series.clear();
    legends.clear();
    update();
}

QString AnalysisPlotWidget::normalizeHeaderLabel(const QString& text)
{
    QString label = text.trimmed();
    label.replace(QLatin1String("\\S"), QLatin1String("S"));
    label.replace(QLatin1String("A^2"), QStringLiteral("Å²"));
    label.replace(QLatin1String("rmsd"), QLatin1String("RMSD"), Qt::CaseInsensitive);
    label.replace(QLatin1String("rmsf"), QLatin1String("RMSF"), Qt::CaseInsensitive);
    return label;
}

void AnalysisPlotWidget::applyFriendlyLabelsFromFileName(const QString& path)
{
    if (const FriendlyLabels* labels = friendlyLabelsFor(resultKey(path)))
    {
        title = QString::fromUtf8(labels->title);
        if (xLabel.isEmpty())
            xLabel = QString::fromUtf8(labels->xLabel);
        if (yLabel.isEmpty())
            yLabel = QString::fromUtf8(labels->yLabel);
    }
    else if (title.isEmpty())
    {
        title = QFileInfo(path).baseName();
    }
    title = normalizeHeaderLabel(title);
    xLabel = normalizeHeaderLabel(xLabel);
    yLabel = normalizeHeaderLabel(yLabel);
}

bool AnalysisPlotWidget::usesZeroBaseline() const
{
    return keyIn(resultKey(sourcePath), zeroBaselineKeys);
}

bool AnalysisPlotWidget::usesTightAxisScaling() const
{
    return keyIn(resultKey(sourcePath), tightScalingKeys);
}

PlotRanges AnalysisPlotWidget::plotRanges() const
{
    double xMin = INFINITY;
    double xMax = -INFINITY;
    double yMin = INFINITY;
    double yMax = -INFINITY;
    for (const QList<QPointF>& points : series)
        for (const QPointF& point : points)
        {
            xMin = std::min(xMin, point.x());
            xMax = std::max(xMax, point.x());
            yMin = std::min(yMin, point.y());
            yMax = std::max(yMax, point.y());
        }

    PlotRanges ranges;
    ranges.xMin = xMin;
    ranges.xMax = xMax - xMin < 1e-12 ? xMin + 1.0 : xMax;

    if (usesZeroBaseline() && yMin >= 0.0)
    {
        const double headroom = 0.08 * yMax;
        ranges.yLower = 0.0;
        ranges.yUpper = yMax + (headroom < 0.02 ? 0.02 : headroom);
        if (ranges.yUpper <= ranges.yLower)
            ranges.yUpper = ranges.yLower + 1.0;
        return ranges;
    }

    double span = yMax - yMin;
    if (span < 1e-12)
        span = std::max(0.02, 0.04 * std::abs(yMax));
    const double margin = span * (usesTightAxisScaling() ? 0.12 : 0.08);
    ranges.yLower = yMin - margin;
    ranges.yUpper = yMax + margin;
    if (yMin >= 0.0 && ranges.yLower < 0.0)
    {
        // Non-negative data never gets a negative axis end.
        ranges.yLower = 0.0;
        if (ranges.yUpper <= 0.0)
            ranges.yUpper = 1.0;
    }
    else if (ranges.yUpper <= ranges.yLower)
    {
        ranges.yUpper = ranges.yLower + 1.0;
    }
    return ranges;
}

bool AnalysisPlotWidget::exportCsv(const QString& path, QString* error) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    {
        if (error)
            *error = QStringLiteral("Cannot write CSV");
        return false;
    }

    const QString xHeader = xLabel.isEmpty() ? QStringLiteral("x") : xLabel;
    const QString yHeader = yLabel.isEmpty() ? QStringLiteral("y") : yLabel;
    QTextStream out(&file);
    if (series.size() < 2)
    {
        out << '"' << xHeader << "\",\"" << yHeader << "\"\n";
        for (const QPointF& point : series.value(0))
            out << point.x() << ',' << point.y() << '\n';
        return true;
    }

    out << "\"series\",\"" << xHeader << "\",\"" << yHeader << "\"\n";
    for (int i = 0; i < series.size(); ++i)
    {
        const QString name = seriesName(i);
        for (const QPointF& point : series[i])
            out << '"' << name << "\"," << point.x() << ',' << point.y() << '\n';
    }
    return true;
}

bool AnalysisPlotWidget::exportPng(const QString& path, QString* error)
{
    QPixmap pixmap(size());
    render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    if (!pixmap.save(path, "PNG"))
    {
        if (error)
            *error = QStringLiteral("Cannot save PNG");
        return false;
    }
    return true;
}

QRect AnalysisPlotWidget::plotArea() const
{
    return rect().adjusted(156, 45, -34, -72);
}

QString AnalysisPlotWidget::seriesName(int seriesIndex) const
{
    if (seriesIndex < legends.size() && !legends[seriesIndex].trimmed().isEmpty())
        return legends[seriesIndex];
    return QString("Series %1").arg(seriesIndex + 1);
}

void AnalysisPlotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), backgroundColor);
    drawTitle(painter);

    qsizetype pointCount = 0;
    for (const QList<QPointF>& points : series)
        pointCount += points.size();
    if (pointCount < 2)
    {
        drawEmptyState(painter);
        return;
    }

    const QRect area = plotArea();
    const PlotRanges ranges = plotRanges();
    drawFrameAndGrid(painter, area);
    drawSeries(painter, area, ranges);
    drawAxisTexts(painter, area, ranges);
    if (series.size() >= 2)
        drawLegend(painter, area);
}

void AnalysisPlotWidget::drawTitle(QPainter& painter) const
{
    painter.setFont(paintFont(painter, 700, 11));
    painter.setPen(titleColor);
    const QRect titleBox(QPoint(10, 8), QPoint(width() - 11, 35));
    painter.drawText(titleBox, Qt::AlignCenter, title.isEmpty() ? QStringLiteral("No analysis result loaded") : title);
}

void AnalysisPlotWidget::drawEmptyState(QPainter& painter) const
{
    painter.setFont(paintFont(painter, 700, 11));
    painter.setPen(emptyStateColor);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Load an XVG result to plot"));
}

void AnalysisPlotWidget::drawFrameAndGrid(QPainter& painter, const QRect& area) const
{
    painter.setPen(QPen(gridColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    for (int i = 1; i <= 4; ++i)
    {
        const int x = area.left() + (area.width() * i) / 5;
        const int y = area.top() + (area.height() * i) / 5;
        painter.drawLine(QPoint(x, area.top()), QPoint(x, area.bottom()));
        painter.drawLine(QPoint(area.left(), y), QPoint(area.right(), y));
    }
}

void AnalysisPlotWidget::drawSeries(QPainter& painter, const QRect& area, const PlotRanges& ranges) const
{
    const PixelMapping mapping(area, ranges);
    for (int i = 0; i < series.size(); ++i)
    {
        const QList<QPointF>& points = series[i];
        if (points.size() < 2)
            continue;
        const QPainterPath path = points.size() > denseSeriesFactor * area.width()
                                      ? columnEnvelopePath(points, mapping)
                                      : polylinePath(points, mapping);
        painter.setPen(QPen(seriesPalette[i % paletteSize], 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
    }
}

void AnalysisPlotWidget::drawAxisTexts(QPainter& painter, const QRect& area, const PlotRanges& ranges) const
{
    painter.setFont(paintFont(painter, 400, 9));
    painter.setPen(axisTextColor);

    painter.drawText(QRect(QPoint(area.left(), area.bottom() + 30), QPoint(area.right(), area.bottom() + 53)),
                     Qt::AlignCenter, xLabel.isEmpty() ? QStringLiteral("X") : xLabel);

    const int plotHeight = area.height();
    painter.save();
    painter.translate(38, (area.top() + area.bottom()) / 2);
    painter.rotate(-90);
    painter.drawText(QRect(QPoint(-(plotHeight / 2), -30), QPoint(plotHeight - 1 - plotHeight / 2, -7)),
                     Qt::AlignCenter, yLabel.isEmpty() ? QStringLiteral("Y") : yLabel);
    painter.restore();

    painter.drawText(QPoint(area.left() - 8, area.bottom() + 18), axisNumber(ranges.xMin));
    painter.drawText(QPoint(area.right() - 54, area.bottom() + 18), axisNumber(ranges.xMax));
    // Right-aligned against the frame, so long numbers such as -1.4654e+05 never cross it.
    const int numbersLeft = 40;
    const int numbersRight = area.left() - 6;
    painter.drawText(QRect(QPoint(numbersLeft, area.top() - 8), QPoint(numbersRight, area.top() + 8)),
                     Qt::AlignRight | Qt::AlignVCenter, axisNumber(ranges.yUpper));
    painter.drawText(QRect(QPoint(numbersLeft, area.bottom() - 12), QPoint(numbersRight, area.bottom() + 4)),
                     Qt::AlignRight | Qt::AlignVCenter, axisNumber(ranges.yLower));
}

void AnalysisPlotWidget::drawLegend(QPainter& painter, const QRect& area) const
{
    const int entries = std::min(int(series.size()), maximumLegendEntries);
    for (int i = 0; i < entries; ++i)
    {
        const int y0 = area.top() + 10 + 16 * i;
        painter.setPen(QPen(seriesPalette[i % paletteSize], 2));
        painter.drawLine(QPoint(area.right() - 160, y0 + 5), QPoint(area.right() - 140, y0 + 5));
        painter.setPen(legendTextColor);
        painter.drawText(QPoint(area.right() - 134, y0 + 10), normalizeHeaderLabel(seriesName(i)));
    }
}
