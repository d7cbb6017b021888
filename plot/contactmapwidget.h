#pragma once

#include "metrics/residueoccupancyfiles.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QPainter;

// The residue contact map of a derived analysis (ppi_residue_contact_occupancy.tsv): the residues
// of unit A that touch unit B at least once along the horizontal axis, those of unit B along the
// vertical one, both in sequence order and labelled like "LYS 45 (A)", each cell coloured by the
// occupancy of its residue pair on a colour bar from 0 to 1. A cell's tool tip names the pair, its
// occupancy and when it was first and last in contact. Exports a PNG page figure and the pairs as
// CSV. Its own texts follow setTraditionalChinese; residue and unit names stay as read.
class ContactMapWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ContactMapWidget(QWidget* parent = nullptr);

    // Replaces the content with the pairs of a residue contact occupancy table. On failure the map
    // is left empty and *error says why.
    bool loadTsv(const QString& path, QString* error = nullptr);
    void setPairs(const std::vector<ResiduePairOccupancyRow>& pairs);
    void clearData();

    void setTraditionalChinese(bool chinese);
    bool traditionalChinese() const { return chinese; }

    // The residues along each axis, in order, as labelled.
    QStringList columnLabels() const;
    QStringList rowLabels() const;
    // The occupancy of the cell, -1 when its pair never touched.
    double occupancyAt(int column, int row) const;

    // The texts as drawn, in the map's language.
    QString shownTitle() const;
    QString shownXLabel() const;
    QString shownYLabel() const;
    QString shownColorBarLabel() const;
    // The tool tip of the cell under a widget position; empty off the cells or on a pair that
    // never touched.
    QString toolTipAt(const QPointF& position) const;
    // Where the cells lie at the widget's current size, in widget pixels; empty without pairs.
    QRectF mapArea() const;

    // One row per residue pair: units, residues, occupancy, first and last contact time.
    bool exportCsv(const QString& path, QString* error = nullptr) const;
    // The map drawn for a page, widthCm wide, texts at their point sizes on paper; dpi pixels per
    // inch, stored in the file.
    bool exportPng(const QString& path, double widthCm, int dpi, QString* error = nullptr) const;
    // The PNG at the width of a two-column page figure, 300 dpi.
    bool exportPng(const QString& path, QString* error = nullptr) const;
    // Height over width of the exported figure, from the numbers of residues.
    double exportAspect() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout;
    Layout layoutFor(const QSizeF& canvas, bool pagePrint, const QPaintDevice* device) const;
    void paintMap(QPainter& painter, const QSizeF& canvas, bool pagePrint) const;
    int pairAt(int column, int row) const;

    std::vector<ResiduePairOccupancyRow> pairs;
    std::vector<ResidueLabel> columns; // unit A residues
    std::vector<ResidueLabel> rows;    // unit B residues
    std::vector<int> cellPair;         // rows.size() x columns.size(): index into pairs, -1 for none
    QString unitA;
    QString unitB;
    bool chinese = false;
};
