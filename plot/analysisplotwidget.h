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

// The result plot of the results tab: one XVG result (one or more series of (x, y) points, a
// title and two axis labels) drawn as a line chart, exportable as CSV data or as a PNG picture.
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
    // Trimmed; "\S" becomes "S", "A^2" becomes "Å²", rmsd and rmsf in any case become upper case.
    static QString normalizeHeaderLabel(const QString& text);
    // Title and missing axis labels of a standard result, by the file's base name.
    void applyFriendlyLabelsFromFileName(const QString& path);

    // Results that are never negative: the y axis starts at zero.
    bool usesZeroBaseline() const;
    // Slowly varying results: a wider margin around the data.
    bool usesTightAxisScaling() const;
    // The axis ends the paint uses; meaningful once at least two points are loaded.
    PlotRanges plotRanges() const;

    // One "x,y" row per point of the first series, or "series,x,y" rows for several series.
    bool exportCsv(const QString& path, QString* error = nullptr) const;
    // The widget's picture at its current size.
    bool exportPng(const QString& path, QString* error = nullptr);

    QString sourcePath;             // file the content was read from; empty when nothing is loaded
    QString title;                  // plot title
    QString xLabel;                 // x-axis label; empty when the file gave none
    QString yLabel;                 // y-axis label; empty when the file gave none
    QList<QList<QPointF>> series;   // one list of (x, y) points per data set
    QStringList legends;            // legend texts in file order; legend i names series i

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect plotArea() const;
    // The series' legend as read, or "Series <n>" when the file gave none or a blank one.
    QString seriesName(int seriesIndex) const;
    void drawTitle(QPainter& painter) const;
    void drawEmptyState(QPainter& painter) const;
    void drawFrameAndGrid(QPainter& painter, const QRect& area) const;
    void drawSeries(QPainter& painter, const QRect& area, const PlotRanges& ranges) const;
    void drawAxisTexts(QPainter& painter, const QRect& area, const PlotRanges& ranges) const;
    void drawLegend(QPainter& painter, const QRect& area) const;
};
