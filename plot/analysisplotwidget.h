#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

// Axis ends of a plot, in data units.
struct PlotRanges
{
    double xMin = 0.0;   // value at the left edge of the plot area
    double xMax = 1.0;   // value at the right edge
    double yLower = 0.0; // value at the bottom edge
    double yUpper = 1.0; // value at the top edge
};

// Round values along one axis, where its ticks, gridlines and numbers go.
struct AxisTicks
{
    double step = 0.0;    // distance between neighbouring ticks: 1, 2 or 5 times a power of ten
    QList<double> values; // tick values from low to high, each inside the axis range
    QStringList labels;   // the values as drawn, with as many decimals as the step needs
};

// The result plot of the results tab: one XVG result (one or more series of (x, y) points, a
// title and two axis labels) drawn as a line chart with round ticks on both axes, exportable as
// CSV data, as a PNG picture of a chosen physical width and resolution, or as an SVG drawing.
// Titles and missing axis labels of the standard results come from a table keyed by file name.
class AnalysisPlotWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AnalysisPlotWidget(QWidget* parent = nullptr);

    // Replaces the content with the file's data sets. On failure the plot is left empty and
    // error receives "Cannot open XVG: <path>" or "No numeric data found in XVG.".
    bool loadXvg(const QString& path, QString* error = nullptr);
    void clearData();
    // Names the series, one name per series in order (for example the protein units of a
    // complex RMSF, whose residue numbers restart with every chain). Refused, leaving the
    // names read from the file, unless there is exactly one name per series.
    bool setSeriesNames(const QStringList& names);
    // Every text the plot draws in Traditional Chinese or English. In Chinese the standard
    // results show their own Chinese titles and labels; other texts read from a file show
    // GROMACS's words in Chinese, word by word, and keep what is data (names of files, units and
    // groups, numbers, units of measure). The stored title, labels and legends, which the CSV
    // export writes, do not change.
    void setTraditionalChinese(bool chinese);
    bool traditionalChinese() const { return chinese; }
    // The texts as drawn, in the plot's language: the title, or the empty plot's own; the axis
    // labels, or "X" and "Y" when the file gave none; the legend of series i, or "Series <i+1>".
    QString shownTitle() const;
    QString shownXLabel() const;
    QString shownYLabel() const;
    QString shownLegend(int seriesIndex) const;

    // Trimmed; GROMACS text markup becomes plain text: superscript digits and signs ("nm\S2\N",
    // "nm^-1") become Unicode superscripts, "\x" Greek letters Unicode Greek, "A^2" becomes
    // "Å²"; other sub- and superscripts stay as "\s...\N" and "\S...\N", which the paint
    // draws lowered or raised. rmsd and rmsf in any case become upper case.
    static QString normalizeHeaderLabel(const QString& text);
    // Title and missing axis labels of a standard result, by the file's base name. A y label
    // that gives only a unit, such as gmx energy's "(kJ/mol)", gets the quantity in front.
    void applyFriendlyLabelsFromFileName(const QString& path);

    // Results that are never negative: the y axis starts at zero.
    bool usesZeroBaseline() const;
    // Slowly varying results: a wider margin around the data.
    bool usesTightAxisScaling() const;
    // The axis ends the paint uses; meaningful once at least two points are loaded.
    PlotRanges plotRanges() const;
    // At most maximumIntervals + 1 ticks at multiples of a 1-2-5 step between lower and upper;
    // for data of whole numbers only (residue numbers, counts) spanning at least 2 the step is
    // at least 1.
    static AxisTicks axisTicks(double lower, double upper, int maximumIntervals, bool wholeNumbers = false);
    // Where the frame lies at the widget's current size and content, in widget pixels.
    QRectF plotArea() const;

    // One "x,y" row per point of the first series, or "series,x,y" rows for several series.
    bool exportCsv(const QString& path, QString* error = nullptr) const;
    // The plot drawn for a page: widthCm wide and 0.62 of that high, texts at their point
    // sizes on paper, whatever the window's size; dpi pixels per inch, stored in the file.
    bool exportPng(const QString& path, double widthCm, int dpi, QString* error = nullptr) const;
    // The PNG at the width of a two-column page figure, 300 dpi.
    bool exportPng(const QString& path, QString* error = nullptr) const;
    // The same page picture as a scalable drawing.
    bool exportSvg(const QString& path, double widthCm, QString* error = nullptr) const;

    static constexpr double singleColumnWidthCm = 8.5;
    static constexpr double doubleColumnWidthCm = 17.0;

    QString sourcePath;             // file the content was read from; empty when nothing is loaded
    QString title;                  // plot title
    QString xLabel;                 // x-axis label; empty when the file gave none
    QString yLabel;                 // y-axis label; empty when the file gave none
    QList<QList<QPointF>> series;   // one list of (x, y) points per data set
    QStringList legends;            // legend texts in file order; legend i names series i

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Draws the whole plot into a canvas of the given size in the painter's logical units;
    // pagePrint selects the smaller type of an exported figure.
    void paintPlot(QPainter& painter, const QSizeF& canvas, bool pagePrint) const;
    // The series' legend as read, or "Series <n>" when the file gave none or a blank one.
    QString seriesName(int seriesIndex) const;
    QString quantityForUnitLabel(const QString& path) const;

    bool chinese = false; // the plot's texts in Traditional Chinese
};
