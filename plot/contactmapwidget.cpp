/*
 * Draws a grid of residue pairs, with one unit's residues as columns and the other's as rows, each
 * cell coloured by contact occupancy. Loading a table or setting pairs rebuilds the sorted axes
 * and a cell index, which painting, occupancy lookup and tooltips then share. One layout function
 * places the parts for a given canvas, and one paint function draws them for both the window and
 * the PNG export, so screen and page differ in size and fonts, not in content. The CSV export
 * bypasses the grid and writes the pairs themselves.
 */
#include "plot/contactmapwidget.h"

#include "metrics/seriesfiles.h"
#include "plot/residueplotsupport.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

// Distances of the layout in canvas units (1/96 inch on a page).
constexpr double edgePadding = 8.0;
// Also the room for the colour bar's tick marks, which are 3 units long, so it has to stay larger
// than that.
constexpr double textGap = 4.0;
constexpr double colorBarWidth = 12.0;
constexpr double colorBarGap = 12.0;
// For cells whose two residues have no pair, as distinct from a pair with occupancy 0, which gets
// its colour from the occupancy scale.
const QColor untouchedCell(236, 237, 241);
const QColor gridLine(255, 255, 255);

// The residues of one side of the pairs, each once, in sequence order.
std::vector<ResidueLabel> axisResidues(const std::vector<ResiduePairOccupancyRow>& pairs, bool first)
{
    std::vector<ResidueLabel> residues;
    for (const ResiduePairOccupancyRow& pair : pairs)
        residues.push_back(first ? pair.first : pair.second);
    // Sorting comes first for two reasons: std::unique drops only neighbouring duplicates, and
    // indexOf runs a binary search that relies on this same order.
    std::sort(residues.begin(), residues.end(), residueBefore);
    residues.erase(std::unique(residues.begin(), residues.end(),
                               [](const ResidueLabel& a, const ResidueLabel& b) {
                                   // Two residues count as the same when neither comes before the
                                   // other, so equality cannot drift from the sort order.
                                   return !residueBefore(a, b) && !residueBefore(b, a);
                               }),
                   residues.end());
    return residues;
}

// Position of a residue on its axis, by binary search. The residue must be in the list: for one
// that is missing the result is the place where it would be inserted, which can be one past the
// end.
int indexOf(const std::vector<ResidueLabel>& residues, const ResidueLabel& residue)
{
    const auto found = std::lower_bound(residues.begin(), residues.end(), residue, residueBefore);
    return int(found - residues.begin());
}

// Measured with the metrics of the device that will be drawn on, because the same font can have
// different widths on the screen and in an exported picture. An empty list gives 0.
double widestText(const QStringList& texts, const QFont& font, const QPaintDevice* device)
{
    double widest = 0.0;
    for (const QString& text : texts)
        widest = std::max(widest, QFontMetricsF(font, device).horizontalAdvance(text));
    return widest;
}

// Every step-th label is drawn, so that neighbouring labels of cells narrower than a line of text
// do not overlap.
int labelStep(double cellSize, double lineHeight)
{
    // With cells 5 units high and text 12 units high the step is ceil(12 / 5) = 3, so labels 0, 3,
    // 6 and so on are drawn. The lower bound of 1e-6 keeps a cell size of zero from dividing.
    return cellSize >= lineHeight ? 1 : int(std::ceil(lineHeight / std::max(cellSize, 1e-6)));
}

QString occupancyText(double occupancy)
{
    return QString::number(occupancy, 'f', 3);
}

} // namespace

// Where the parts of the picture go on the canvas.
struct ContactMapWidget::Layout
{
    ResiduePlotFonts fonts;
    QRectF titleBox;
    QRectF map; // the cells
    QRectF colorBar;
    QRectF colorBarLabelBox; // the rotated colour-bar title, before rotation
    // Together with xTitleTop this bounds the strip for the column labels, which paintMap fills
    // from the top down.
    double xLabelTop = 0.0;  // where the rotated column labels begin
    double xTitleTop = 0.0;
    double yLabelRight = 0.0; // where the row labels end
    double yTitleLeft = 0.0;
    // Steps of 1 draw every label; they stay so when there are no cells to measure.
    int columnStep = 1;
    int rowStep = 1;
};

ContactMapWidget::ContactMapWidget(QWidget* parent)
    : QWidget(parent)
{
    // Qt then skips erasing the background before a paint event, which holds only as long as
    // paintMap fills the whole canvas first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ContactMapWidget::loadTsv(const QString& path, QString* error)
{
    // The rows are read into a local list, so the widget changes only once the outcome is known: a
    // failed read empties the map instead of leaving the previous result on show.
    std::vector<ResiduePairOccupancyRow> read;
    if (!ResidueOccupancyFiles::readPairTable(path, read, error))
    {
        clearData();
        return false;
    }
    setPairs(read);
    return true;
}

// The one place where the content changes. The axes, the cell index and the unit names are all
// derived from the pairs here and must be rebuilt together, since the index stores positions in
// both axes and in the pair list.
void ContactMapWidget::setPairs(const std::vector<ResiduePairOccupancyRow>& newPairs)
{
    pairs = newPairs;
    columns = axisResidues(pairs, true);
    rows = axisResidues(pairs, false);
    // Row by row, one entry per cell holding an index into pairs, or -1 for no pair. With 3
    // columns, column 2 of row 1 is entry 1 * 3 + 2 = 5.
    cellPair.assign(columns.size() * rows.size(), -1);
    for (size_t index = 0; index < pairs.size(); ++index)
    {
        const int column = indexOf(columns, pairs[index].first);
        const int row = indexOf(rows, pairs[index].second);
        // If two pairs name the same two residues, the later one takes the cell, while both stay
        // in pairs and so in the CSV.
        cellPair[size_t(row) * columns.size() + size_t(column)] = int(index);
    }
    // The first pair speaks for all: the axis titles name its two units.
    unitA = pairs.empty() ? QString() : pairs.front().first.unit;
    unitB = pairs.empty() ? QString() : pairs.front().second.unit;
    update();
}

void ContactMapWidget::clearData()
{
    setPairs({});
}

void ContactMapWidget::setTraditionalChinese(bool value)
{
    chinese = value;
    update();
}

QStringList ContactMapWidget::columnLabels() const
{
    QStringList labels;
    for (const ResidueLabel& residue : columns)
        labels << ResidueOccupancyFiles::residueText(residue);
    return labels;
}

QStringList ContactMapWidget::rowLabels() const
{
    QStringList labels;
    for (const ResidueLabel& residue : rows)
        labels << ResidueOccupancyFiles::residueText(residue);
    return labels;
}

int ContactMapWidget::pairAt(int column, int row) const
{
    // The negative checks must come before the casts, which would turn -1 into a huge size_t.
    // Callers may therefore pass positions outside the grid and get the same -1 as for a cell
    // without a pair.
    if (column < 0 || row < 0 || size_t(column) >= columns.size() || size_t(row) >= rows.size())
        return -1;
    return cellPair[size_t(row) * columns.size() + size_t(column)];
}

double ContactMapWidget::occupancyAt(int column, int row) const
{
    const int pair = pairAt(column, row);
    // An occupancy of -1 marks a cell without a pair, so that it can be told from a real occupancy
    // of 0.
    return pair < 0 ? -1.0 : pairs[size_t(pair)].occupancy;
}

QString ContactMapWidget::shownTitle() const
{
    // Without pairs the title doubles as the message that paintMap centres on the empty canvas.
    if (pairs.empty())
        return chinese ? QStringLiteral("沒有接觸的介面殘基對") : QStringLiteral("No interface residue pairs in contact");
    return chinese ? QStringLiteral("介面殘基接觸圖") : QStringLiteral("Interface residue contact map");
}

QString ContactMapWidget::shownXLabel() const
{
    return chinese ? unitA + QStringLiteral(" 的殘基") : "Residues of " + unitA;
}

QString ContactMapWidget::shownYLabel() const
{
    return chinese ? unitB + QStringLiteral(" 的殘基") : "Residues of " + unitB;
}

QString ContactMapWidget::shownColorBarLabel() const
{
    return chinese ? QStringLiteral("接觸佔有率") : QStringLiteral("Contact occupancy");
}

// Works from the canvas edges inwards: titles, labels and colour bar take the room their fonts
// need, and the map gets what is left. The device must be the one painted on, or the measured
// texts will not match the drawn ones.
ContactMapWidget::Layout ContactMapWidget::layoutFor(const QSizeF& canvas, bool pagePrint,
                                                     const QPaintDevice* device) const
{
    Layout layout;
    layout.fonts = residuePlotFonts(font(), pagePrint);
    const QFontMetricsF title(layout.fonts.title, device);
    const QFontMetricsF label(layout.fonts.label, device);
    const QFontMetricsF tick(layout.fonts.tick, device);

    layout.titleBox = QRectF(edgePadding, edgePadding, canvas.width() - 2 * edgePadding, title.height());
    // These samples have the two decimals that paintMap uses for the bar's tick numbers; a change
    // of format there needs one here.
    const double barTickWidth = widestText({"0.00", "1.00"}, layout.fonts.tick, device);
    // On a canvas 800 wide, with a label height of 16 and tick numbers 24 wide, the map ends at
    // 800 - 8 - 16 - 4 - 24 - 4 - 12 - 12 = 720.
    const double right = canvas.width() - edgePadding - label.height() - textGap - barTickWidth - textGap
                         - colorBarWidth - colorBarGap;
    layout.yTitleLeft = edgePadding;
    const double left = edgePadding + label.height() + textGap + widestText(rowLabels(), layout.fonts.tick, device)
                        + textGap;
    layout.yLabelRight = left - textGap;
    const double top = layout.titleBox.bottom() + textGap + title.height() * 0.3;
    // The column labels are drawn rotated, so it is their width, not their height, that takes room
    // below the map.
    const double bottom = canvas.height() - edgePadding - label.height() - textGap
                          - widestText(columnLabels(), layout.fonts.tick, device) - textGap;
    // On a canvas too small for its texts the map still keeps a size of at least 1 by 1, so the
    // divisions by its width and height in toolTipAt stay valid.
    layout.map = QRectF(QPointF(left, top), QPointF(std::max(left + 1.0, right), std::max(top + 1.0, bottom)));
    layout.xLabelTop = layout.map.bottom() + textGap;
    layout.xTitleTop = canvas.height() - edgePadding - label.height();
    layout.colorBar = QRectF(layout.map.right() + colorBarGap, layout.map.top(), colorBarWidth, layout.map.height());
    layout.colorBarLabelBox = QRectF(canvas.width() - edgePadding - label.height(), layout.map.top(), label.height(),
                                     layout.map.height());
    if (!columns.empty() && !rows.empty())
    {
        layout.columnStep = labelStep(layout.map.width() / double(columns.size()), tick.height());
        layout.rowStep = labelStep(layout.map.height() / double(rows.size()), tick.height());
    }
    return layout;
}

QRectF ContactMapWidget::mapArea() const
{
    // Uses the same size, fonts and device as paintEvent, so that a pointer position is matched
    // against the cells as they are on screen.
    return pairs.empty() ? QRectF() : layoutFor(size(), false, this).map;
}

QString ContactMapWidget::toolTipAt(const QPointF& position) const
{
    const QRectF map = mapArea();
    // Without pairs the area is an empty rectangle, which contains no point, so this also ends the
    // call before the divisions below.
    if (!map.contains(position))
        return QString();
    // With the map starting at 100 and 400 wide, 20 columns and the pointer at 250, this is
    // int(150 / 400 * 20) = 7. A pointer exactly on the right or bottom edge gives an index one
    // past the last, which pairAt answers with -1.
    const int column = int((position.x() - map.left()) / map.width() * double(columns.size()));
    const int row = int((position.y() - map.top()) / map.height() * double(rows.size()));
    const int pair = pairAt(column, row);
    if (pair < 0)
        return QString();
    const ResiduePairOccupancyRow& shown = pairs[size_t(pair)];
    const QString residues = ResidueOccupancyFiles::residueText(shown.first) + " \u2013 "
                             + ResidueOccupancyFiles::residueText(shown.second);
    if (chinese)
        return residues + QStringLiteral("\n接觸佔有率：%1（首次 %2 ps，最後 %3 ps）")
                              .arg(occupancyText(shown.occupancy), seriesNumber(shown.firstPs),
                                   seriesNumber(shown.lastPs));
    return residues + QString("\nContact occupancy: %1 (first %2 ps, last %3 ps)")
                          .arg(occupancyText(shown.occupancy), seriesNumber(shown.firstPs), seriesNumber(shown.lastPs));
}

void ContactMapWidget::paintMap(QPainter& painter, const QSizeF& canvas, bool pagePrint) const
{
    // Covers the full canvas, as the opaque paint attribute requires, and gives exported pictures
    // their background.
    painter.fillRect(QRectF(QPointF(), canvas), residuePlotBackground);
    const Layout layout = layoutFor(canvas, pagePrint, painter.device());
    painter.setPen(residuePlotInk);
    painter.setFont(layout.fonts.title);
    // Leaving here also protects the cell sizes below, which divide by the numbers of columns and
    // rows.
    if (pairs.empty())
    {
        painter.drawText(QRectF(QPointF(), canvas), Qt::AlignCenter | Qt::TextDontClip, shownTitle());
        return;
    }
    painter.drawText(layout.titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, shownTitle());

    const QRectF& map = layout.map;
    const double cellWidth = map.width() / double(columns.size());
    const double cellHeight = map.height() / double(rows.size());
    // In cells under 4 units the white lines would take up a visible share of the colour, so small
    // cells are drawn without them.
    const bool drawGrid = cellWidth >= 4.0 && cellHeight >= 4.0;
    for (size_t row = 0; row < rows.size(); ++row)
        for (size_t column = 0; column < columns.size(); ++column)
        {
            const QRectF cell(map.left() + cellWidth * double(column), map.top() + cellHeight * double(row), cellWidth,
                              cellHeight);
            const int pair = cellPair[row * columns.size() + column];
            painter.fillRect(cell, pair < 0 ? untouchedCell : occupancyColor(pairs[size_t(pair)].occupancy));
        }
    if (drawGrid)
    {
        // Drawn after all cells, because a neighbouring cell's fill would cover half of a line
        // drawn earlier. The loops start at 1 since the outer edges belong to the frame.
        painter.setPen(QPen(gridLine, 0.5));
        for (size_t column = 1; column < columns.size(); ++column)
            painter.drawLine(QPointF(map.left() + cellWidth * double(column), map.top()),
                             QPointF(map.left() + cellWidth * double(column), map.bottom()));
        for (size_t row = 1; row < rows.size(); ++row)
            painter.drawLine(QPointF(map.left(), map.top() + cellHeight * double(row)),
                             QPointF(map.right(), map.top() + cellHeight * double(row)));
    }
    painter.setPen(QPen(residuePlotInk, 0.8));
    // Keeps drawRect from filling: the frame goes over finished cells here, and over the finished
    // gradient of the colour bar further down.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(map);

    // Residue labels: unit B's to the left of their rows, unit A's below their columns, read upwards.
    painter.setFont(layout.fonts.tick);
    const QFontMetricsF tick(layout.fonts.tick, painter.device());
    const QStringList rowTexts = rowLabels();
    for (int row = 0; row < rowTexts.size(); row += layout.rowStep)
    {
        const double centre = map.top() + cellHeight * (row + 0.5);
        painter.drawText(QRectF(edgePadding, centre - tick.height() / 2.0, layout.yLabelRight - edgePadding,
                                tick.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, rowTexts[row]);
    }
    const QStringList columnTexts = columnLabels();
    for (int column = 0; column < columnTexts.size(); column += layout.columnStep)
    {
        const double centre = map.left() + cellWidth * (column + 0.5);
        // Each label moves and turns the coordinate system, so the state is restored before the
        // next; otherwise the shifts would add up.
        painter.save();
        painter.translate(centre, layout.xLabelTop);
        painter.rotate(-90.0);
        const double length = layout.xTitleTop - textGap - layout.xLabelTop;
        // After the turn by -90 degrees x runs up the page, so the range from -length to 0 lies
        // below xLabelTop. Right alignment then puts the end of each text next to the map.
        painter.drawText(QRectF(-length, -tick.height() / 2.0, length, tick.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, columnTexts[column]);
        painter.restore();
    }

    // Axis titles.
    const QFontMetricsF label(layout.fonts.label, painter.device());
    painter.setFont(fittedFont(layout.fonts.label, shownXLabel(), map.width(), painter.device()));
    painter.drawText(QRectF(map.left(), layout.xTitleTop, map.width(), label.height()),
                     Qt::AlignCenter | Qt::TextDontClip, shownXLabel());
    painter.save();
    // The origin is the map's lower left corner level, moved out to the title's column; once
    // turned, the rectangle's width runs up along the map and its height to the right.
    painter.translate(layout.yTitleLeft, map.bottom());
    painter.rotate(-90.0);
    painter.setFont(fittedFont(layout.fonts.label, shownYLabel(), map.height(), painter.device()));
    painter.drawText(QRectF(0.0, 0.0, map.height(), label.height()), Qt::AlignCenter | Qt::TextDontClip,
                     shownYLabel());
    painter.restore();

    // Colour bar: occupancy 0 at the bottom, 1 at the top, with its ticks and title.
    const QRectF& bar = layout.colorBar;
    QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
    // 21 stops, 0.05 apart, take their colours from the function that colours the cells, so the
    // bar stays a true key to the map; between stops Qt blends linearly.
    for (int step = 0; step <= 20; ++step)
        gradient.setColorAt(step / 20.0, occupancyColor(step / 20.0));
    painter.fillRect(bar, gradient);
    painter.setPen(QPen(residuePlotInk, 0.8));
    painter.drawRect(bar);
    painter.setFont(layout.fonts.tick);
    for (const double value : occupancyTicks(bar.height(), tick.height()))
    {
        // Canvas y grows downwards, hence the subtraction: for a bar 200 high ending at 300, the
        // value 0.25 lies at 300 - 0.25 * 200 = 250.
        const double y = bar.bottom() - value * bar.height();
        painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 3.0, y));
        // The width of 100 is nominal: the text is left-aligned and not clipped, and its real room
        // was reserved by the layout.
        painter.drawText(QRectF(bar.right() + textGap, y - tick.height() / 2.0, 100.0, tick.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, QString::number(value, 'f', 2));
    }
    const QRectF& barLabel = layout.colorBarLabelBox;
    painter.setFont(fittedFont(layout.fonts.label, shownColorBarLabel(), barLabel.height(), painter.device()));
    painter.save();
    painter.translate(barLabel.left(), barLabel.bottom());
    painter.rotate(-90.0);
    painter.drawText(QRectF(0.0, 0.0, barLabel.height(), barLabel.width()), Qt::AlignCenter | Qt::TextDontClip,
                     shownColorBarLabel());
    painter.restore();
}

void ContactMapWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintMap(painter, size(), false);
}

bool ContactMapWidget::event(QEvent* event)
{
    // A handled tooltip event ends here; everything else must reach QWidget::event, which
    // dispatches painting, among other events, to its handler.
    if (showPointerToolTip(this, event, [this](const QPointF& position) { return toolTipAt(position); }))
        return true;
    return QWidget::event(event);
}

QSize ContactMapWidget::minimumSizeHint() const
{
    return QSize(320, 260);
}

bool ContactMapWidget::exportCsv(const QString& path, QString* error) const
{
    // Rows follow the order in which the pairs were set, not the sorted axes, and carry six
    // decimals where the tooltip shows three. Without pairs the file holds just this header.
    QString text = "\"unit_a\",\"residue_a\",\"unit_b\",\"residue_b\",\"occupancy\",\"first_contact_ps\","
                   "\"last_contact_ps\"\n";
    for (const ResiduePairOccupancyRow& pair : pairs)
        text += QStringList{csvField(pair.first.unit), csvField(ResidueOccupancyFiles::residueText(pair.first)),
                            csvField(pair.second.unit), csvField(ResidueOccupancyFiles::residueText(pair.second)),
                            QString::number(pair.occupancy, 'f', 6), seriesNumber(pair.firstPs),
                            seriesNumber(pair.lastPs)}
                    .join(',')
                + '\n';
    return writeResiduePlotCsv(path, text, error);
}

// Page height in relation to width, growing with the rows. 30 rows and 40 columns give 44 / 56,
// about 0.79; 10 rows and 100 columns would give 0.21 and are held at 0.55, so that long, thin
// maps still leave room for their texts.
double ContactMapWidget::exportAspect() const
{
    // Room for the title, the column labels and the axis titles besides the cells, which are kept
    // close to square.
    return std::clamp((double(rows.size()) + 14.0) / (double(columns.size()) + 16.0), 0.55, 1.3);
}

bool ContactMapWidget::exportPng(const QString& path, double widthCm, int dpi, QString* error) const
{
    // The canvas size comes from the export helper, not from the window, and the true passed to
    // paintMap selects the page fonts.
    return exportResiduePlotPng(path, widthCm, dpi, exportAspect(),
                                [this](QPainter& painter, const QSizeF& canvas) { paintMap(painter, canvas, true); },
                                error);
}

bool ContactMapWidget::exportPng(const QString& path, QString* error) const
{
    // 17 cm at 300 dpi is 17 / 2.54 * 300, about 2008 pixels across.
    return exportPng(path, 17.0, 300, error);
}
