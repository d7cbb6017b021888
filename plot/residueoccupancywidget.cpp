/*
 * Draws two stacked bar plots of residue occupancy, one panel per unit, on the widget itself or on
 * a page canvas for a PNG, and writes the same rows as CSV. Data enters through setResidues, which
 * sorts both panels; labels, bars, tool tips and CSV rows then rely on that shared order. The
 * drawing code recomputes its geometry with layoutFor on every paint, and the tool tip lookup
 * calls the same function with the widget's size, so the pointer is tested against the frames as
 * painted. Nothing is cached, so a change of data or language only needs a repaint.
 */
#include "plot/residueoccupancywidget.h"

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
constexpr double textGap = 4.0;
constexpr double tickLength = 3.0;
constexpr double barFill = 0.8; // of a residue's slot
constexpr double pageAspect = 0.8;
const QColor barColors[] = {QColor(31, 119, 180), QColor(230, 120, 20)};
const QColor gridColor(222, 224, 230);

// Measures against the device that will be painted on, because the same font can have other widths
// at another resolution. An empty list gives 0.
double widestText(const QStringList& texts, const QFont& font, const QPaintDevice* device)
{
    double widest = 0.0;
    for (const QString& text : texts)
        widest = std::max(widest, QFontMetricsF(font, device).horizontalAdvance(text));
    return widest;
}

int labelStep(double slot, double lineHeight)
{
    return slot >= lineHeight ? 1 : int(std::ceil(lineHeight / std::max(slot, 1e-6)));
}

// Takes its own copy, so the caller's table keeps its order. The stable sort leaves rows that
// residueBefore doesn't tell apart in the order they were read.
std::vector<ResidueOccupancyRow> inSequenceOrder(std::vector<ResidueOccupancyRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const ResidueOccupancyRow& a, const ResidueOccupancyRow& b) {
        return residueBefore(a.residue, b.residue);
    });
    return rows;
}

} // namespace

// Where the parts of the picture go on the canvas.
struct ResidueOccupancyWidget::Layout
{
    ResiduePlotFonts fonts;
    QRectF titleBox;
    QRectF bars[2];         // the frame of each panel
    // Equals the bottom of the frame plus one textGap.
    double labelsTop[2]{};  // where each panel's rotated residue labels begin
    double xTitleTop[2]{};
    double yTitleLeft = 0.0;
    // Serves as the divisor of a modulo when painting, so it must stay at least 1; an empty panel
    // keeps this default.
    int labelStep[2] = {1, 1};
};

ResidueOccupancyWidget::ResidueOccupancyWidget(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer clears the background before a paint event, so paintPlot has to cover the whole
    // canvas itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Reads both tables into locals before touching the panels. If either fails, both panels are
// cleared, so a new unit A is never shown beside an old unit B.
bool ResidueOccupancyWidget::loadTsv(const QString& unitAPath, const QString& unitBPath, QString* error)
{
    std::vector<ResidueOccupancyRow> unitA;
    std::vector<ResidueOccupancyRow> unitB;
    if (!ResidueOccupancyFiles::readResidueTable(unitAPath, unitA, error)
        || !ResidueOccupancyFiles::readResidueTable(unitBPath, unitB, error))
    {
        clearData();
        return false;
    }
    setResidues(unitA, unitB);
    return true;
}

// The one place that assigns the panels, which is what keeps them in sequence order; clearData
// goes through it too.
void ResidueOccupancyWidget::setResidues(const std::vector<ResidueOccupancyRow>& unitA,
                                         const std::vector<ResidueOccupancyRow>& unitB)
{
    panels[0] = inSequenceOrder(unitA);
    panels[1] = inSequenceOrder(unitB);
    update();
}

void ResidueOccupancyWidget::clearData()
{
    setResidues({}, {});
}

void ResidueOccupancyWidget::setTraditionalChinese(bool value)
{
    chinese = value;
    update();
}

QStringList ResidueOccupancyWidget::residueLabels(int panel) const
{
    QStringList labels;
    for (const ResidueOccupancyRow& row : panels[panel])
        labels << ResidueOccupancyFiles::residueText(row.residue);
    return labels;
}

QString ResidueOccupancyWidget::shownTitle() const
{
    if (panels[0].empty() && panels[1].empty())
        return chinese ? QStringLiteral("沒有介面殘基") : QStringLiteral("No interface residues");
    return chinese ? QStringLiteral("介面殘基佔有率") : QStringLiteral("Interface residue occupancy");
}

QString ResidueOccupancyWidget::shownYLabel() const
{
    return chinese ? QStringLiteral("佔有率") : QStringLiteral("Occupancy");
}

// Takes the unit name from the panel's first row, so a panel without rows has no name to show and
// says so instead.
QString ResidueOccupancyWidget::shownXLabel(int panel) const
{
    const QString unit = panels[panel].empty() ? QString() : panels[panel].front().residue.unit;
    if (chinese)
        return unit.isEmpty() ? QStringLiteral("無介面殘基") : unit + QStringLiteral(" 的殘基");
    return unit.isEmpty() ? QStringLiteral("No interface residues") : "Residues of " + unit;
}

ResidueOccupancyWidget::Layout ResidueOccupancyWidget::layoutFor(const QSizeF& canvas, bool pagePrint,
                                                                 const QPaintDevice* device) const
{
    Layout layout;
    layout.fonts = residuePlotFonts(font(), pagePrint);
    const QFontMetricsF title(layout.fonts.title, device);
    const QFontMetricsF label(layout.fonts.label, device);
    const QFontMetricsF tick(layout.fonts.tick, device);
    layout.titleBox = QRectF(edgePadding, edgePadding, canvas.width() - 2 * edgePadding, title.height());
    layout.yTitleLeft = edgePadding;
    // Reserves the left margin from the edge inward: rotated axis title, gap, tick numbers, gap,
    // tick mark. Both panels share it, which lines up their frames.
    const double left = edgePadding + label.height() + textGap + widestText({"0.00", "1.00"}, layout.fonts.tick, device)
                        + textGap + tickLength;
    const double right = canvas.width() - edgePadding;
    const double top = layout.titleBox.bottom() + textGap;
    const double panelHeight = (canvas.height() - edgePadding - top) / 2.0;
    for (int panel = 0; panel < 2; ++panel)
    {
        // The extra line of height leaves room for the upper half of a tick number centred on the
        // frame's top edge.
        const double panelTop = top + panelHeight * panel + tick.height();
        const double panelBottom = top + panelHeight * (panel + 1);
        // The labels are drawn rotated, so their widest text becomes the height they need below
        // the bars. It is measured per panel, so the two frames can differ in height.
        const double labels = widestText(residueLabels(panel), layout.fonts.tick, device);
        // Works upward from the panel's bottom. With panelBottom 280, a title 16 high, labels 60
        // long and gaps of 4, the bars end at 196, the labels start at 200 and the title at 264.
        // On a very small canvas the frame is kept at least 1 unit high, and the next line does
        // the same for its width, so later divisions by the width stay valid.
        const double barsBottom = std::max(panelTop + 1.0, panelBottom - label.height() - textGap - labels - textGap);
        layout.bars[panel] = QRectF(QPointF(left, panelTop), QPointF(std::max(left + 1.0, right), barsBottom));
        layout.labelsTop[panel] = barsBottom + textGap;
        layout.xTitleTop[panel] = panelBottom - label.height();
        // Skipping an empty panel avoids dividing by a residue count of zero.
        if (!panels[panel].empty())
            layout.labelStep[panel] =
                labelStep(layout.bars[panel].width() / double(panels[panel].size()), tick.height());
    }
    return layout;
}

// Uses the same arguments as the on-screen paint: the widget's size, no page mode and the widget
// as device. An empty panel still has a frame here.
QRectF ResidueOccupancyWidget::panelArea(int panel) const
{
    return layoutFor(size(), false, this).bars[panel];
}

QString ResidueOccupancyWidget::toolTipAt(const QPointF& position) const
{
    for (int panel = 0; panel < 2; ++panel)
    {
        const QRectF area = panelArea(panel);
        if (panels[panel].empty() || !area.contains(position))
            continue;
        // Maps the pointer to a slot: 65 units into a frame 200 wide with 10 residues gives 3.25,
        // so index 3. The whole height of the slot counts, which keeps very short bars reachable.
        // QRectF::contains accepts the right edge, where the index would equal the row count,
        // hence the clamp.
        const int index = int((position.x() - area.left()) / area.width() * double(panels[panel].size()));
        const ResidueOccupancyRow& row = panels[panel][size_t(std::clamp(index, 0, int(panels[panel].size()) - 1))];
        const QString residue = ResidueOccupancyFiles::residueText(row.residue);
        const QString occupancy = QString::number(row.occupancy, 'f', 3);
        // The arg call binds to the literal alone, before the residue name is prepended, so a
        // percent sign in a name can't be taken for a placeholder.
        if (chinese)
            return residue + QStringLiteral("\n介面佔有率：%1（首次 %2 ps，最後 %3 ps）")
                                 .arg(occupancy, seriesNumber(row.firstPs), seriesNumber(row.lastPs));
        return residue + QString("\nInterface occupancy: %1 (first %2 ps, last %3 ps)")
                             .arg(occupancy, seriesNumber(row.firstPs), seriesNumber(row.lastPs));
    }
    return QString();
}

void ResidueOccupancyWidget::paintPanel(QPainter& painter, const Layout& layout, int panel) const
{
    const QRectF& area = layout.bars[panel];
    const QFontMetricsF tick(layout.fonts.tick, painter.device());
    painter.setFont(layout.fonts.tick);
    // Grid lines come before the bars so that the bars cover them. A value of 0.25 in a frame 200
    // high lies 50 above its bottom edge.
    for (const double value : occupancyTicks(area.height(), tick.height()))
    {
        const double y = area.bottom() - value * area.height();
        painter.setPen(QPen(gridColor, 0.6));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(QPen(residuePlotInk, 0.8));
        painter.drawLine(QPointF(area.left() - tickLength, y), QPointF(area.left(), y));
        painter.drawText(QRectF(edgePadding, y - tick.height() / 2.0, area.left() - tickLength - textGap - edgePadding,
                                tick.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, QString::number(value, 'f', 2));
    }

    const std::vector<ResidueOccupancyRow>& rows = panels[panel];
    const double slot = rows.empty() ? 0.0 : area.width() / double(rows.size());
    const QStringList labels = residueLabels(panel);
    for (size_t index = 0; index < rows.size(); ++index)
    {
        // The clamp keeps a bar inside the frame; the tool tip and the CSV still give the
        // unclamped value.
        const double height = std::clamp(rows[index].occupancy, 0.0, 1.0) * area.height();
        // Centres the bar in its slot: with slots 10 wide, the bar at index 2 starts 21 from the
        // left edge and is 8 wide, leaving 1 free on each side.
        const double x = area.left() + slot * (double(index) + (1.0 - barFill) / 2.0);
        painter.fillRect(QRectF(x, area.bottom() - height, slot * barFill, height), barColors[panel]);
        // Only the label is skipped, since the bar is already drawn. A step of 3 labels indices 0,
        // 3 and 6.
        if (int(index) % layout.labelStep[panel] != 0)
            continue;
        painter.save();
        painter.setPen(residuePlotInk);
        painter.translate(area.left() + slot * (double(index) + 0.5), layout.labelsTop[panel]);
        // After this turn the local x axis points up the canvas and the origin sits just below the
        // frame. The text box therefore runs from -length to 0, and right alignment puts the end
        // of each label next to its bar.
        painter.rotate(-90.0);
        const double length = layout.xTitleTop[panel] - textGap - layout.labelsTop[panel];
        painter.drawText(QRectF(-length, -tick.height() / 2.0, length, tick.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, labels[int(index)]);
        painter.restore();
    }
    // The axis lines are drawn last so that bars don't paint over them.
    painter.setPen(QPen(residuePlotInk, 0.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());

    const QFontMetricsF label(layout.fonts.label, painter.device());
    painter.setFont(fittedFont(layout.fonts.label, shownXLabel(panel), area.width(), painter.device()));
    painter.drawText(QRectF(area.left(), layout.xTitleTop[panel], area.width(), label.height()),
                     Qt::AlignCenter | Qt::TextDontClip, shownXLabel(panel));
    painter.save();
    // Starting at the frame's bottom and turning left makes the text read upward, so the frame's
    // height acts as the line width for both fitting and centring.
    painter.translate(layout.yTitleLeft, area.bottom());
    painter.rotate(-90.0);
    painter.setFont(fittedFont(layout.fonts.label, shownYLabel(), area.height(), painter.device()));
    painter.drawText(QRectF(0.0, 0.0, area.height(), label.height()), Qt::AlignCenter | Qt::TextDontClip,
                     shownYLabel());
    painter.restore();
}

void ResidueOccupancyWidget::paintPlot(QPainter& painter, const QSizeF& canvas, bool pagePrint) const
{
    painter.fillRect(QRectF(QPointF(), canvas), residuePlotBackground);
    const Layout layout = layoutFor(canvas, pagePrint, painter.device());
    painter.setPen(residuePlotInk);
    painter.setFont(layout.fonts.title);
    // Only when both panels are empty does the message replace the plot. With one empty panel both
    // frames are still drawn.
    if (panels[0].empty() && panels[1].empty())
    {
        painter.drawText(QRectF(QPointF(), canvas), Qt::AlignCenter | Qt::TextDontClip, shownTitle());
        return;
    }
    painter.drawText(layout.titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, shownTitle());
    for (int panel = 0; panel < 2; ++panel)
        paintPanel(painter, layout, panel);
}

void ResidueOccupancyWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPlot(painter, size(), false);
}

bool ResidueOccupancyWidget::event(QEvent* event)
{
    // Events the tool tip helper doesn't handle must reach QWidget::event, which dispatches
    // painting and all other widget events.
    if (showPointerToolTip(this, event, [this](const QPointF& position) { return toolTipAt(position); }))
        return true;
    return QWidget::event(event);
}

QSize ResidueOccupancyWidget::minimumSizeHint() const
{
    return QSize(320, 300);
}

// Writes unit A's rows first, then unit B's, under one header; without residues the text is the
// header alone.
bool ResidueOccupancyWidget::exportCsv(const QString& path, QString* error) const
{
    QString text = "\"unit\",\"residue\",\"occupancy\",\"first_contact_ps\",\"last_contact_ps\"\n";
    for (const std::vector<ResidueOccupancyRow>& rows : panels)
        for (const ResidueOccupancyRow& row : rows)
            text += QStringList{csvField(row.residue.unit), csvField(ResidueOccupancyFiles::residueText(row.residue)),
                                QString::number(row.occupancy, 'f', 6), seriesNumber(row.firstPs),
                                seriesNumber(row.lastPs)}
                        .join(',')
                    + '\n';
    return writeResiduePlotCsv(path, text, error);
}

bool ResidueOccupancyWidget::exportPng(const QString& path, double widthCm, int dpi, QString* error) const
{
    // Passing true selects the page fonts, while the drawing code is the same as on screen.
    return exportResiduePlotPng(path, widthCm, dpi, pageAspect,
                                [this](QPainter& painter, const QSizeF& canvas) { paintPlot(painter, canvas, true); },
                                error);
}

bool ResidueOccupancyWidget::exportPng(const QString& path, QString* error) const
{
    // 17 cm is about 6.69 inches, so 300 dpi gives roughly 2008 pixels across.
    return exportPng(path, 17.0, 300, error);
}
