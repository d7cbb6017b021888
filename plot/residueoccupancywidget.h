#pragma once

#include "metrics/residueoccupancyfiles.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QPainter;

// The per-residue interface occupancy of both units of a derived analysis
// (ppi_interface_residues_A.tsv and _B.tsv) as bar plots, unit A above unit B: one bar per residue
// that touched the partner at least once, in sequence order and labelled like "LYS 45 (A)", its
// height the fraction of frames in which it did. A bar's tool tip names the residue, its occupancy
// and when it was first and last in contact. Exports a PNG page figure and the residues as CSV.
// Its own texts follow setTraditionalChinese; residue and unit names stay as read.
class ResidueOccupancyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ResidueOccupancyWidget(QWidget* parent = nullptr);

    // Replaces the content with the residues of the two interface residue tables. On failure the
    // plot is left empty and *error says why.
    bool loadTsv(const QString& unitAPath, const QString& unitBPath, QString* error = nullptr);
    void setResidues(const std::vector<ResidueOccupancyRow>& unitA, const std::vector<ResidueOccupancyRow>& unitB);
    void clearData();

    void setTraditionalChinese(bool chinese);
    bool traditionalChinese() const { return chinese; }

    // The residues of a panel (0: unit A, 1: unit B), in order, as labelled.
    QStringList residueLabels(int panel) const;

    // The texts as drawn, in the plot's language.
    QString shownTitle() const;
    QString shownYLabel() const;
    QString shownXLabel(int panel) const;
    // The tool tip of the bar under a widget position; empty elsewhere.
    QString toolTipAt(const QPointF& position) const;
    // Where the bars of a panel lie at the widget's current size, in widget pixels.
    QRectF panelArea(int panel) const;

    // One row per residue: unit, residue, occupancy, first and last contact time.
    bool exportCsv(const QString& path, QString* error = nullptr) const;
    // The plot drawn for a page, widthCm wide and 0.8 of that high, texts at their point sizes on
    // paper; dpi pixels per inch, stored in the file.
    bool exportPng(const QString& path, double widthCm, int dpi, QString* error = nullptr) const;
    // The PNG at the width of a two-column page figure, 300 dpi.
    bool exportPng(const QString& path, QString* error = nullptr) const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout;
    Layout layoutFor(const QSizeF& canvas, bool pagePrint, const QPaintDevice* device) const;
    void paintPlot(QPainter& painter, const QSizeF& canvas, bool pagePrint) const;
    void paintPanel(QPainter& painter, const Layout& layout, int panel) const;

    std::vector<ResidueOccupancyRow> panels[2]; // unit A, unit B; each in sequence order
    bool chinese = false;
};
