#include "viewer/pdbviewerwidget.h"

#include "model/pdbmodel.h"
#include "viewer/viewergeometry.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

const QString ballAndStickStyle = QStringLiteral("Ball-and-stick");
const QString envelopeStyle = QStringLiteral("Approximate envelope");
const QString atomsStyle = QStringLiteral("Atoms");

constexpr float orbitDegreesPerPixel = 0.5f;
constexpr float pitchLimit = 89.0f;
constexpr double zoomPerWheelNotch = 1.12;
constexpr double wheelNotchDelta = 120.0;
constexpr double minimumZoom = 0.15;
constexpr double maximumZoom = 8.0;

// One painted disc: an atom, an envelope blob or a ball.
struct DiscItem
{
    QPointF position;
    float depth = 0.0f;
    float radius = 0.0f;
    QColor color;
};

struct BondItem
{
    QPointF first;
    QPointF second;
    float depth = 0.0f;
    QColor color;
};

int totalAtomCount(const std::vector<PdbProtein>& units)
{
    int count = 0;
    for (const PdbProtein& unit : units)
        count += unit.atomCount();
    return count;
}

// Painted in order of increasing depth: items with larger z end up on top.
template <typename Item>
void sortByDepth(std::vector<Item>& items)
{
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth < b.depth; });
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

int roundedCoordinate(double value)
{
    const double lowest = double(std::numeric_limits<int>::min());
    const double highest = double(std::numeric_limits<int>::max());
    return int(std::clamp(std::round(value), lowest, highest));
}

// Nearest pixel, halves away from zero, clamped to the int range.
QPoint roundedPosition(const QPointF& position)
{
    return QPoint(roundedCoordinate(position.x()), roundedCoordinate(position.y()));
}

void fillBackground(QPainter& painter, const QRect& area)
{
    QLinearGradient gradient(0.0, 0.0, 0.0, area.height());
    gradient.setColorAt(0.0, QColor(12, 16, 26));
    gradient.setColorAt(1.0, QColor(4, 7, 12));
    painter.fillRect(area, gradient);
}

void drawFrame(QPainter& painter, const QRect& area)
{
    painter.setPen(QPen(QColor(70, 80, 100), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(8, 8, -8, -8));
}

void drawEmptyState(QPainter& painter, const QRect& area)
{
    painter.setPen(QColor(210, 220, 235));
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("Load PDB files to view proteins"));
}

void paintDiscs(QPainter& painter, const std::vector<DiscItem>& discs)
{
    for (const DiscItem& disc : discs)
    {
        painter.setBrush(disc.color);
        painter.drawEllipse(disc.position, disc.radius, disc.radius);
    }
}

void paintBonds(QPainter& painter, const std::vector<BondItem>& bonds)
{
    const QPen outline(QColor(0, 0, 0, 150), 1.15, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    QPen core(QColor(), 0.65, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    for (const BondItem& bond : bonds)
    {
        painter.setPen(outline);
        painter.drawLine(bond.first, bond.second);
        if (core.color() != bond.color)
            core.setColor(bond.color);
        painter.setPen(core);
        painter.drawLine(bond.first, bond.second);
    }
}

void paintBalls(QPainter& painter, const std::vector<DiscItem>& balls)
{
    const QPen outline(QColor(0, 0, 0, 150), 0.35, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QBrush highlight(QColor(255, 255, 255, 70));
    for (const DiscItem& ball : balls)
    {
        painter.setPen(outline);
        painter.setBrush(ball.color);
        painter.drawEllipse(ball.position, ball.radius, ball.radius);
        const double offset = 0.25 * ball.radius;
        const double highlightRadius = 0.32 * ball.radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawEllipse(ball.position - QPointF(offset, offset), highlightRadius, highlightRadius);
    }
}

// Source-over of top onto bottom, both unpremultiplied.
QColor blendedOver(const QColor& top, const QColor& bottom)
{
    const float topAlpha = top.alphaF();
    const float bottomWeight = bottom.alphaF() * (1.0f - topAlpha);
    const float alpha = topAlpha + bottomWeight;
    const auto channel = [&](float topValue, float bottomValue) {
        return (topValue * topAlpha + bottomValue * bottomWeight) / alpha;
    };
    QColor color;
    color.setRgbF(channel(top.redF(), bottom.redF()), channel(top.greenF(), bottom.greenF()),
                  channel(top.blueF(), bottom.blueF()), alpha);
    return color;
}

// Zero-length steps are left out, as a painter path drops a line to its current point.
void drawSegments(QPainter& painter, const std::vector<std::vector<QPointF>>& pieces)
{
    for (const std::vector<QPointF>& piece : pieces)
    {
        for (size_t i = 1; i < piece.size(); ++i)
        {
            if (piece[i] != piece[i - 1])
                painter.drawLine(piece[i - 1], piece[i]);
        }
    }
}

// The pixels a tube of the given half width can touch, limited to the widget.
QRect tubeArea(const std::vector<std::vector<QPointF>>& pieces, const QRect& widgetArea, qreal halfWidth)
{
    QRectF bounds;
    for (const std::vector<QPointF>& piece : pieces)
    {
        for (const QPointF& point : piece)
            bounds |= QRectF(point.x() - halfWidth, point.y() - halfWidth, 2.0 * halfWidth, 2.0 * halfWidth);
    }
    return bounds.toAlignedRect().intersected(widgetArea);
}

// Strokes the pieces as a tube: a dark halo, the body and a thin highlight, each with round
// caps and joins. Stroking one wide painter path per pass is very slow in the raster engine
// once the trace crosses itself, so the segments are stroked one by one into a transparent
// layer in Source mode, each pass with its colour already blended over the passes below it.
// Overlapping segments then replace rather than darken each other, exactly as the union of
// a path's stroke would, and the layer is composited onto the view once.
void strokeTube(QPainter& painter, const std::vector<std::vector<QPointF>>& pieces, const QColor& unitColor,
                const QRect& widgetArea)
{
    const QColor halo(0, 0, 0, 130);
    const QColor body = withAlpha(unitColor, 230);
    const QColor highlight = withAlpha(body.lighter(150), 160);
    const QColor bodyOnHalo = blendedOver(body, halo);
    const QColor highlightOnBody = blendedOver(highlight, bodyOnHalo);

    const QRect area = tubeArea(pieces, widgetArea, 8.0 / 2.0 + 1.0);
    if (area.isEmpty())
        return;
    const qreal pixelRatio = painter.device()->devicePixelRatioF();
    QImage layer(area.size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(pixelRatio);
    layer.fill(Qt::transparent);

    QPainter layerPainter(&layer);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    layerPainter.setCompositionMode(QPainter::CompositionMode_Source);
    layerPainter.translate(-area.topLeft());
    layerPainter.setPen(QPen(halo, 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawSegments(layerPainter, pieces);
    layerPainter.setPen(QPen(bodyOnHalo, 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawSegments(layerPainter, pieces);
    layerPainter.setPen(QPen(highlightOnBody, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawSegments(layerPainter, pieces);
    layerPainter.end();

    painter.drawImage(area.topLeft(), layer);
}

// Screen positions of each piece of a chain, in residue order.
std::vector<std::vector<QPointF>> screenPieces(const ScreenProjection& projection, const BackboneChain& chain)
{
    std::vector<std::vector<QPointF>> pieces;
    pieces.reserve(chain.segments.size());
    for (const std::vector<QVector3D>& segment : chain.segments)
    {
        std::vector<QPointF> piece;
        piece.reserve(segment.size());
        for (const QVector3D& position : segment)
            piece.push_back(ViewerGeometry::projectPoint(projection, position).screen);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

} // namespace

PdbViewerWidget::PdbViewerWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(680, 420);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PdbViewerWidget::setProteins(const std::vector<PdbProtein>* newProteins)
{
    proteins = newProteins;
    update();
}

void PdbViewerWidget::setShowAtoms(bool show)
{
    showAtoms = show;
    update();
}

void PdbViewerWidget::setShowBackbone(bool show)
{
    showBackbone = show;
    update();
}

void PdbViewerWidget::setShowContacts(bool show)
{
    showContacts = show;
    update();
}

void PdbViewerWidget::setDisplayStyle(const QString& style)
{
    displayStyle = style;
    update();
}

void PdbViewerWidget::resetView()
{
    zoom = 1.0f;
    yaw = 30.0f;
    pitch = -20.0f;
    update();
}

void PdbViewerWidget::setFixedScene(const QVector3D& center, float radius)
{
    fixedSceneCenter = center;
    fixedSceneRadius = std::max(radius, 1.0f);
    hasFixedScene = true;
    update();
}

void PdbViewerWidget::clearFixedScene()
{
    hasFixedScene = false;
    update();
}

QVector3D PdbViewerWidget::sceneCenter() const
{
    if (hasFixedScene)
        return fixedSceneCenter;
    return ViewerGeometry::sceneCenter(proteins);
}

float PdbViewerWidget::sceneRadius(const QVector3D& center) const
{
    if (hasFixedScene)
        return fixedSceneRadius;
    return ViewerGeometry::sceneRadius(proteins, center);
}

QVector3D PdbViewerWidget::rotatePoint(const QVector3D& point, const QVector3D& center) const
{
    return ViewerGeometry::rotatePoint(ViewerGeometry::viewRotation(yaw, pitch), point, center);
}

QPointF PdbViewerWidget::projectPoint(const QVector3D& point, const QVector3D& center, float radius) const
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    return ViewerGeometry::projectPoint(projection, point).screen;
}

QString PdbViewerWidget::overlayText() const
{
    const int unitCount = proteins ? int(proteins->size()) : 0;
    const int atomCount = proteins ? totalAtomCount(*proteins) : 0;
    return QStringLiteral("Protein units: %1 | Atoms: %2 | yaw=%3 pitch=%4 zoom=%5")
        .arg(unitCount)
        .arg(atomCount)
        .arg(QString::number(yaw, 'f', 0), QString::number(pitch, 'f', 0), QString::number(zoom, 'f', 2));
}

void PdbViewerWidget::mousePressEvent(QMouseEvent* event)
{
    lastMousePos = roundedPosition(event->position());
}

void PdbViewerWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = roundedPosition(event->position());
    const double dx = double(position.x()) - double(lastMousePos.x());
    const double dy = double(position.y()) - double(lastMousePos.y());
    lastMousePos = position;
    if (!(event->buttons() & Qt::LeftButton))
        return;
    yaw += float(dx) * orbitDegreesPerPixel;
    pitch = std::clamp(pitch + float(dy) * orbitDegreesPerPixel, -pitchLimit, pitchLimit);
    update();
}

void PdbViewerWidget::wheelEvent(QWheelEvent* event)
{
    const double factor = std::pow(zoomPerWheelNotch, event->angleDelta().y() / wheelNotchDelta);
    zoom = float(std::clamp(double(zoom) * factor, minimumZoom, maximumZoom));
    update();
}

void PdbViewerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillBackground(painter, rect());
    drawFrame(painter, rect());
    if (!proteins || proteins->empty())
    {
        drawEmptyState(painter, rect());
        return;
    }

    const QVector3D center = sceneCenter();
    const float radius = sceneRadius(center);
    if (displayStyle == envelopeStyle)
        drawSurfaceLike(painter, center, radius);
    if (displayStyle == ballAndStickStyle)
    {
        drawBallAndStick(painter, center, radius);
    }
    else
    {
        if (showBackbone)
        {
            for (const PdbProtein& protein : *proteins)
                drawProteinBackbone(painter, protein, center, radius);
        }
        if (showAtoms || displayStyle == atomsStyle)
            drawAtoms(painter, center, radius);
    }
    if (showContacts)
        drawContactLines(painter, center, radius);
    drawOverlayAndLegend(painter);
}

void PdbViewerWidget::drawSurfaceLike(QPainter& painter, const QVector3D& center, float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    std::vector<DiscItem> discs;
    discs.reserve(size_t(totalAtomCount(*proteins)));
    for (const PdbProtein& protein : *proteins)
    {
        const QColor color = withAlpha(protein.color, 88);
        for (int index : ViewerGeometry::sampledAtomIndices(protein, ViewerGeometry::envelopeSampleLimit))
        {
            const QVector3D& position = protein.atoms[size_t(index)].position;
            const ProjectedPoint point = ViewerGeometry::projectPoint(projection, position);
            const float discRadius
                = ViewerGeometry::discRadius(point.depth, radius, zoom, ViewerGeometry::envelopeDiscSize);
            discs.push_back({point.screen, point.depth, discRadius, color});
        }
    }
    sortByDepth(discs);
    painter.setPen(Qt::NoPen);
    paintDiscs(painter, discs);
}

void PdbViewerWidget::drawAtoms(QPainter& painter, const QVector3D& center, float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    std::vector<DiscItem> discs;
    discs.reserve(size_t(totalAtomCount(*proteins)));
    for (const PdbProtein& protein : *proteins)
    {
        for (int index : ViewerGeometry::sampledAtomIndices(protein, ViewerGeometry::atomDiscSampleLimit))
        {
            const AtomRecord& atom = protein.atoms[size_t(index)];
            const ProjectedPoint point = ViewerGeometry::projectPoint(projection, atom.position);
            const float discRadius
                = ViewerGeometry::discRadius(point.depth, radius, zoom, ViewerGeometry::atomDiscSize);
            const QColor color = withAlpha(ViewerGeometry::atomColor(atom, protein.color), 230);
            discs.push_back({point.screen, point.depth, discRadius, color});
        }
    }
    sortByDepth(discs);
    painter.setPen(QPen(QColor(255, 255, 255, 35), 0.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    paintDiscs(painter, discs);
}

void PdbViewerWidget::drawBallAndStick(QPainter& painter, const QVector3D& center, float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    std::vector<DiscItem> balls;
    std::vector<BondItem> bonds;
    const size_t atomTotal = size_t(totalAtomCount(*proteins));
    balls.reserve(atomTotal);
    bonds.reserve(atomTotal);
    for (const PdbProtein& protein : *proteins)
    {
        std::vector<ProjectedPoint> projected(protein.atoms.size());
        for (size_t index = 0; index < protein.atoms.size(); ++index)
        {
            const AtomRecord& atom = protein.atoms[index];
            if (PdbModel::isWater(atom.residueName))
                continue;
            projected[index] = ViewerGeometry::projectPoint(projection, atom.position);
            const float ballRadius
                = ViewerGeometry::discRadius(projected[index].depth, radius, zoom, ViewerGeometry::ballSize);
            balls.push_back({projected[index].screen, projected[index].depth, ballRadius,
                             withAlpha(ViewerGeometry::atomColor(atom, protein.color), 245)});
        }
        const QColor bondColor = withAlpha(protein.color.lighter(120), 210);
        for (const AtomBond& bond : ViewerGeometry::bondedAtomPairs(protein))
        {
            const ProjectedPoint& first = projected[size_t(bond.first)];
            const ProjectedPoint& second = projected[size_t(bond.second)];
            bonds.push_back({first.screen, second.screen, (first.depth + second.depth) / 2.0f, bondColor});
        }
    }
    sortByDepth(bonds);
    paintBonds(painter, bonds);
    sortByDepth(balls);
    paintBalls(painter, balls);
}

void PdbViewerWidget::drawProteinBackbone(QPainter& painter, const PdbProtein& protein, const QVector3D& center,
                                          float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    for (const BackboneChain& chain : ViewerGeometry::backboneChains(protein))
        strokeTube(painter, screenPieces(projection, chain), protein.color, rect());
}

void PdbViewerWidget::drawContactLines(QPainter& painter, const QVector3D& center, float radius)
{
    if (!proteins || proteins->size() < 2)
        return;
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    QPen pen(QColor(205, 210, 218, 150), 1.35, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    pen.setDashPattern({4.0, 5.0});
    painter.setPen(pen);
    for (const ContactLine& line : ViewerGeometry::contactLines(*proteins))
    {
        painter.drawLine(ViewerGeometry::projectPoint(projection, line.first).screen,
                         ViewerGeometry::projectPoint(projection, line.second).screen);
    }
}

void PdbViewerWidget::drawOverlayAndLegend(QPainter& painter)
{
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(QColor(220, 230, 245));
    painter.drawText(QPointF(18.0, 28.0), overlayText());
    for (size_t i = 0; i < proteins->size(); ++i)
    {
        const PdbProtein& protein = (*proteins)[i];
        painter.setPen(protein.color);
        painter.drawText(QPointF(18.0, 48.0 + 18.0 * double(i)), QStringLiteral("■ %1").arg(protein.name));
    }
}
