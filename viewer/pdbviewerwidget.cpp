#include "viewer/pdbviewerwidget.h"

#include "model/pdbmodel.h"
#include "viewer/viewergeometry.h"

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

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

// Larger z is farther from the viewer, so items are painted far to near, in order of
// decreasing depth: the nearest end up on top.
template <typename Item>
void sortFarToNear(std::vector<Item>& items)
{
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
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

void drawEmptyState(QPainter& painter, const QRect& area, bool chinese)
{
    painter.setPen(QColor(210, 220, 235));
    painter.drawText(area, Qt::AlignCenter,
                     chinese ? QStringLiteral("載入 PDB 檔案以檢視蛋白質") : QStringLiteral("Load PDB files to view proteins"));
}

// Bond sticks grow with the zoom, like the balls, within limits that keep them visible when
// zoomed out and thinner than the balls when zoomed in.
qreal bondWidth(float zoom)
{
    return std::clamp(1.5 * double(zoom), 1.2, 3.6);
}

// Flat ends: every bond ends at an atom centre, under a ball that about covers the outline, so
// round caps would not show, and they make stroking these wide lines twice as slow.
void paintBonds(QPainter& painter, const std::vector<BondItem>& bonds, float zoom)
{
    const qreal width = bondWidth(zoom);
    const QPen outline(QColor(0, 0, 0, 150), width + 1.4, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    QPen core(QColor(), width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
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

constexpr int discPhasesPerPixel = 8;                    // sub-pixel positions per axis that disc sprites exist for
constexpr int discRadiusSteps = 16;                      // disc sprite radii per pixel
constexpr qsizetype discSpriteBudget = 16 * 1024 * 1024; // bytes of sprites kept per style

// Everything about the discs of one style except their fill colour.
struct DiscLook
{
    DiscSize size;  // radius range
    QPen outline;   // stroked along the edge over the fill; Qt::NoPen for none
    bool highlight; // a small light disc up and to the left of the centre, over the outline
};

DiscLook atomLook()
{
    return {ViewerGeometry::atomDiscSize,
            QPen(QColor(255, 255, 255, 35), 0.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin), false};
}

DiscLook envelopeLook()
{
    return {ViewerGeometry::envelopeDiscSize, QPen(Qt::NoPen), false};
}

DiscLook ballLook()
{
    return {ViewerGeometry::ballSize, QPen(QColor(0, 0, 0, 150), 0.35, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
            true};
}

DiscLook beadLook()
{
    return {ViewerGeometry::interfaceBeadSize,
            QPen(QColor(0, 0, 0, 190), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin), true};
}

// One disc drawn directly: the fill with the outline, then the highlight.
void drawDisc(QPainter& painter, const QPointF& center, qreal radius, const QColor& fill, const DiscLook& look)
{
    painter.setPen(look.outline);
    painter.setBrush(fill);
    painter.drawEllipse(center, radius, radius);
    if (!look.highlight)
        return;
    const qreal offset = 0.25 * radius;
    const qreal highlightRadius = 0.32 * radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.drawEllipse(center - QPointF(offset, offset), highlightRadius, highlightRadius);
}

// A disc as a sprite: one fill colour, radius step and sub-pixel phase of the centre.
struct DiscSpriteKey
{
    QRgb fill = 0;
    int radiusStep = 0;
    int phaseX = 0; // in 1/discPhasesPerPixel of a device pixel
    int phaseY = 0;
};

quint64 packedKey(const DiscSpriteKey& key)
{
    return (quint64(key.fill) << 32) | (quint64(key.radiusStep) << 6) | (quint64(key.phaseY) << 3)
           | quint64(key.phaseX);
}

// One disc rendered into its own image, in device pixels.
struct DiscSprite
{
    QImage image;   // premultiplied
    int margin = 0; // pixels from the image's top-left corner to the whole pixel holding the centre
};

} // namespace

// The disc sprites of one style at one device scale, kept from paint to paint. Fill colours,
// radius steps and phases take few values, so after the first paints at a zoom nearly every
// disc finds its sprite ready. Beyond discSpriteBudget bytes the cache starts afresh.
struct DiscSpriteCache
{
    qreal scale = 0.0; // device pixels per widget pixel the sprites are rendered for
    std::unordered_map<quint64, DiscSprite> sprites; // by packedKey
    qsizetype bytes = 0;                             // image bytes held
};

struct DiscSpriteCaches
{
    DiscSpriteCache atoms;
    DiscSpriteCache envelope;
    DiscSpriteCache balls;
    DiscSpriteCache beads;
};

namespace
{

// The scale from widget to device pixels when the painter only translates and scales both
// axes alike, so that discs stay round and sprites can be placed pixel by pixel; 0 otherwise.
qreal uniformScale(const QTransform& toDevice)
{
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0.0 || toDevice.m11() != toDevice.m22())
        return 0.0;
    return toDevice.m11();
}

void useScale(DiscSpriteCache& cache, qreal scale)
{
    if (cache.scale == scale)
        return;
    cache = DiscSpriteCache();
    cache.scale = scale;
}

// Renders the disc with drawDisc, scaled to device pixels, its centre phase /
// discPhasesPerPixel pixels into its pixel.
DiscSprite renderedSprite(const DiscLook& look, const DiscSpriteKey& key, qreal scale)
{
    const qreal radius = qreal(look.size.minimum) + qreal(key.radiusStep) / discRadiusSteps;
    const qreal outlineHalfWidth = look.outline.style() == Qt::NoPen ? 0.0 : look.outline.widthF() / 2.0;
    DiscSprite sprite;
    sprite.margin = int(std::ceil((radius + outlineHalfWidth) * scale)) + 1; // the antialiased fringe
    const int side = 2 * sprite.margin + 1;
    sprite.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    sprite.image.fill(Qt::transparent);
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QPointF phase(key.phaseX, key.phaseY);
    drawDisc(painter, (QPointF(sprite.margin, sprite.margin) + phase / discPhasesPerPixel) / scale, radius,
             QColor::fromRgba(key.fill), look);
    return sprite;
}

const DiscSprite& cachedSprite(DiscSpriteCache& cache, const DiscLook& look, const DiscSpriteKey& key)
{
    const quint64 packed = packedKey(key);
    const auto found = cache.sprites.find(packed);
    if (found != cache.sprites.end())
        return found->second;
    DiscSprite sprite = renderedSprite(look, key, cache.scale);
    if (cache.bytes + sprite.image.sizeInBytes() > discSpriteBudget)
    {
        cache.sprites.clear();
        cache.bytes = 0;
    }
    cache.bytes += sprite.image.sizeInBytes();
    return cache.sprites.emplace(packed, std::move(sprite)).first->second;
}

// Whole device pixel and nearest phase of one coordinate.
int wholePixel(qreal coordinate, int& phase)
{
    const qreal whole = std::floor(coordinate);
    phase = int(std::lround((coordinate - whole) * discPhasesPerPixel));
    if (phase < discPhasesPerPixel)
        return int(whole);
    phase = 0;
    return int(whole) + 1;
}

// Paints the discs in list order. Drawing thousands of small antialiased ellipses is slow in
// the raster engine, so each disc is a sprite, rendered once with the same painter calls (the
// radius rounded to 1/16 pixel, the centre to 1/8 device pixel) and copied into place, which
// looks the same as drawing it. Under a painter that rotates or shears, discs are drawn one
// by one.
void paintDiscs(QPainter& painter, const std::vector<DiscItem>& discs, const DiscLook& look,
                DiscSpriteCache& cache)
{
    const QTransform toDevice = painter.deviceTransform();
    const qreal scale = uniformScale(toDevice);
    if (scale == 0.0)
    {
        for (const DiscItem& disc : discs)
            drawDisc(painter, disc.position, disc.radius, disc.color, look);
        return;
    }
    useScale(cache, scale);
    const qreal reach = (qreal(look.size.maximum) + 1.0) * scale + 2.0;
    const QRectF visible = toDevice.mapRect(QRectF(painter.window())).adjusted(-reach, -reach, reach, reach);
    const int lastRadiusStep = int(std::lround((look.size.maximum - look.size.minimum) * float(discRadiusSteps)));

    painter.save();
    painter.setWorldTransform(toDevice.inverted() * painter.worldTransform()); // device pixels from here
    for (const DiscItem& disc : discs)
    {
        const QPointF center = toDevice.map(disc.position);
        if (!visible.contains(center))
            continue;
        DiscSpriteKey key;
        key.fill = disc.color.rgba();
        key.radiusStep = std::clamp(int(std::lround((disc.radius - look.size.minimum) * float(discRadiusSteps))), 0,
                                    lastRadiusStep);
        const QPoint pixel(wholePixel(center.x(), key.phaseX), wholePixel(center.y(), key.phaseY));
        const DiscSprite& sprite = cachedSprite(cache, look, key);
        painter.drawImage(pixel - QPoint(sprite.margin, sprite.margin), sprite.image);
    }
    painter.restore();
}

// Device pixels per widget pixel: the painter's scale when it only translates and scales, as
// when painting on a screen or into an image of another pixel ratio; else the device's ratio.
qreal devicePixelsPerPixel(QPainter& painter)
{
    const qreal scale = uniformScale(painter.deviceTransform());
    return scale > 0.0 ? scale : painter.device()->devicePixelRatioF();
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

// x * alpha / 255 on every channel of a premultiplied pixel, rounded like the raster engine.
QRgb scaledPixel(QRgb pixel, uint alpha)
{
    uint redBlue = (pixel & 0xff00ffu) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    uint alphaGreen = ((pixel >> 8) & 0xff00ffu) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return alphaGreen | redBlue;
}

// bottom moved towards top by coverage / 255, as an antialiased edge painted in Source mode.
QRgb pixelTowards(QRgb bottom, QRgb top, uint coverage)
{
    return scaledPixel(top, coverage) + scaledPixel(bottom, 255u - coverage);
}

// One stroke of the tube in its layer: half its width in layer pixels, its colour already
// blended over the strokes below it (premultiplied), and how much of each layer pixel it
// covers, 0 to 255. The strokes of a tube are listed widest first and share one centre line,
// so a pixel that one stroke misses is missed by all that follow.
struct TubeStroke
{
    float halfWidth = 0.0f;
    QRgb color = 0;
    std::vector<uchar> coverage;
};

using TubeStrokes = std::array<TubeStroke, 3>;

// How much of a pixel a stroke covers whose centre line passes the pixel centre at the given
// distance: the coverage ramps down linearly across the pixel that straddles the edge.
uint edgeCoverage(float halfWidth, float distance)
{
    const float inside = halfWidth + 0.5f - distance;
    if (inside <= 0.0f)
        return 0;
    if (inside >= 1.0f)
        return 255;
    return uint(inside * 255.0f + 0.5f);
}

// One more antialiased segment of the same colour over a pixel: m + c - m c.
void addCoverage(uchar& total, uint coverage)
{
    total = coverage == 255 ? uchar(255) : uchar(uint(total) + (coverage * (255u - total) + 127u) / 255u);
}

// An interval of a row, in pixels from the segment start; empty when left > right.
struct RowSpan
{
    float left = 0.0f;
    float right = -1.0f;
};

RowSpan unitedSpans(const RowSpan& a, const RowSpan& b)
{
    if (a.left > a.right)
        return b;
    if (b.left > b.right)
        return a;
    return {std::min(a.left, b.left), std::max(a.right, b.right)};
}

// Where the row lies within reach of a point, the row passing the point at the given offset.
RowSpan capSpan(float pointX, float rowOffset, float reach)
{
    if (std::abs(rowOffset) >= reach)
        return {};
    const float half = std::sqrt(reach * reach - rowOffset * rowOffset);
    return {pointX - half, pointX + half};
}

// Where a * x + b lies in [low, high], for all x when a is 0 and b fits.
RowSpan linearSpan(float a, float b, float low, float high)
{
    if (a == 0.0f)
        return b >= low && b <= high ? RowSpan{-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}
                                     : RowSpan{};
    const float first = (low - b) / a;
    const float second = (high - b) / a;
    return {std::min(first, second), std::max(first, second)};
}

// A round-capped segment from the origin to (dx, dy), of the given reach around it.
struct Capsule
{
    float dx = 0.0f;
    float dy = 0.0f;
    float length = 0.0f;
    float unitX = 0.0f; // direction
    float unitY = 0.0f;
    float reach = 0.0f;
};

// The part of the row y (relative to the segment start) within the capsule: a convex shape
// meets a row in one interval, the union of what its two caps and its body cover.
RowSpan capsuleSpan(const Capsule& capsule, float y)
{
    const RowSpan across = linearSpan(capsule.unitY, -y * capsule.unitX, -capsule.reach, capsule.reach);
    const RowSpan along = linearSpan(capsule.unitX, y * capsule.unitY, 0.0f, capsule.length);
    const RowSpan body{std::max(across.left, along.left), std::min(across.right, along.right)};
    return unitedSpans(body, unitedSpans(capSpan(0.0f, y, capsule.reach),
                                         capSpan(capsule.dx, y - capsule.dy, capsule.reach)));
}

// Distance from (x, y), relative to the segment start, to the segment.
float capsuleDistance(const Capsule& capsule, float x, float y)
{
    const float along = x * capsule.unitX + y * capsule.unitY;
    if (along <= 0.0f)
        return std::sqrt(x * x + y * y);
    if (along >= capsule.length)
    {
        const float endX = x - capsule.dx;
        const float endY = y - capsule.dy;
        return std::sqrt(endX * endX + endY * endY);
    }
    return std::abs(x * capsule.unitY - y * capsule.unitX);
}

// The first pixel whose centre is at least coordinate, and the last at most it, within [0, size).
int firstPixelFrom(float coordinate, int size)
{
    return int(std::clamp(std::ceil(coordinate - 0.5f), 0.0f, float(size)));
}

int lastPixelTo(float coordinate, int size)
{
    return int(std::clamp(std::floor(coordinate - 0.5f), -1.0f, float(size - 1)));
}

// Adds the round-capped segment from a to b (layer pixels) to every stroke.
void addSegment(TubeStrokes& strokes, const QSize& layerSize, const QPointF& a, const QPointF& b)
{
    Capsule capsule;
    capsule.dx = float(b.x() - a.x());
    capsule.dy = float(b.y() - a.y());
    capsule.length = std::hypot(capsule.dx, capsule.dy);
    capsule.unitX = capsule.length > 0.0f ? capsule.dx / capsule.length : 1.0f; // a dot has any direction
    capsule.unitY = capsule.length > 0.0f ? capsule.dy / capsule.length : 0.0f;
    capsule.reach = strokes.front().halfWidth + 0.5f;
    const float startX = float(a.x());
    const float startY = float(a.y());
    const int width = layerSize.width();
    const int top = firstPixelFrom(startY + std::min(0.0f, capsule.dy) - capsule.reach, layerSize.height());
    const int bottom = lastPixelTo(startY + std::max(0.0f, capsule.dy) + capsule.reach, layerSize.height());
    for (int row = top; row <= bottom; ++row)
    {
        const float y = float(row) + 0.5f - startY;
        const RowSpan span = capsuleSpan(capsule, y);
        const int last = lastPixelTo(startX + span.right, width);
        for (int column = firstPixelFrom(startX + span.left, width); column <= last; ++column)
        {
            const float distance = capsuleDistance(capsule, float(column) + 0.5f - startX, y);
            const size_t index = size_t(row) * size_t(width) + size_t(column);
            for (TubeStroke& stroke : strokes)
            {
                const uint amount = edgeCoverage(stroke.halfWidth, distance);
                if (amount == 0)
                    break;
                addCoverage(stroke.coverage[index], amount);
            }
        }
    }
}

// Every layer pixel moved from transparent towards each stroke's colour by that stroke's
// coverage, in stroke order.
QImage tubeLayer(const TubeStrokes& strokes, const QSize& size)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        const size_t rowStart = size_t(y) * size_t(size.width());
        for (int x = 0; x < size.width(); ++x)
        {
            QRgb pixel = 0;
            for (const TubeStroke& stroke : strokes)
            {
                const uint coverage = stroke.coverage[rowStart + size_t(x)];
                if (coverage == 0)
                    break;
                pixel = coverage == 255 ? stroke.color : pixelTowards(pixel, stroke.color, coverage);
            }
            line[x] = pixel;
        }
    }
    return layer;
}

// Strokes the pieces as a tube: a dark halo 8 pixels wide, the body (5) and a thin highlight
// (1.5), every segment with round caps. The three passes are rasterised together, straight
// from each pixel's distance to the segment, into coverage maps the size of the tube's bounds:
// within a pass, overlapping segments add coverage as antialiased strokes of one colour
// painted over each other in Source mode do, so crossings neither darken nor lighten the
// tube. Each pass's colour is blended over the passes below it, and the layer is composited
// onto the view once. Stroking the wide antialiased segments one by one in the raster engine
// costs several times as much. Zero-length steps are left out, as a painter path drops a
// line to its current point.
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
    const qreal pixelRatio = devicePixelsPerPixel(painter);
    const QSize layerSize = area.size() * pixelRatio;
    TubeStrokes strokes{{{float(4.0 * pixelRatio), qPremultiply(halo.rgba()), {}},
                         {float(2.5 * pixelRatio), qPremultiply(bodyOnHalo.rgba()), {}},
                         {float(0.75 * pixelRatio), qPremultiply(highlightOnBody.rgba()), {}}}};
    for (TubeStroke& stroke : strokes)
        stroke.coverage.assign(size_t(layerSize.width()) * size_t(layerSize.height()), 0);
    const auto toLayer = [&](const QPointF& point) { return (point - QPointF(area.topLeft())) * pixelRatio; };
    for (const std::vector<QPointF>& piece : pieces)
    {
        for (size_t i = 1; i < piece.size(); ++i)
        {
            if (piece[i] != piece[i - 1])
                addSegment(strokes, layerSize, toLayer(piece[i - 1]), toLayer(piece[i]));
        }
    }
    QImage layer = tubeLayer(strokes, layerSize);
    layer.setDevicePixelRatio(pixelRatio);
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

using InterfaceAtoms = std::vector<std::vector<bool>>;

// Interface residues keep their unit's hue, paler, so that both sides of an interface stand
// out against the saturated unit colours and still tell which unit they belong to.
QColor interfaceColor(const QColor& unitColor)
{
    return unitColor.lighter(140);
}

// The atom discs of the units: the stride-sampled non-water atoms, those of interface
// residues in their highlight colour when interface is given.
std::vector<DiscItem> atomDiscs(const std::vector<PdbProtein>& units, const ScreenProjection& projection, float zoom,
                                const InterfaceAtoms* interface)
{
    std::vector<DiscItem> discs;
    discs.reserve(size_t(totalAtomCount(units)));
    for (size_t unit = 0; unit < units.size(); ++unit)
    {
        const PdbProtein& protein = units[unit];
        const QColor highlight = withAlpha(interfaceColor(protein.color), 240);
        for (int index : ViewerGeometry::sampledAtomIndices(protein, ViewerGeometry::atomDiscSampleLimit))
        {
            const AtomRecord& atom = protein.atoms[size_t(index)];
            const ProjectedPoint point = ViewerGeometry::projectPoint(projection, atom.position);
            const float discRadius
                = ViewerGeometry::discRadius(point.depth, projection.radius, zoom, ViewerGeometry::atomDiscSize);
            const QColor color = interface && (*interface)[unit][size_t(index)]
                                     ? highlight
                                     : withAlpha(ViewerGeometry::atomColor(atom, protein.color), 230);
            discs.push_back({point.screen, point.depth, discRadius, color});
        }
    }
    return discs;
}

// How the interface residues show in styles without atom discs: a bead on the C-alpha of each
// ATOM residue, sitting on the trace, and a disc for every atom of a HETATM residue (ligands,
// ions), which have no trace to sit on.
struct InterfaceMarks
{
    std::vector<DiscItem> beads;
    std::vector<DiscItem> discs;
};

InterfaceMarks interfaceMarks(const std::vector<PdbProtein>& units, const ScreenProjection& projection, float zoom,
                              const InterfaceAtoms& interface)
{
    InterfaceMarks marks;
    for (size_t unit = 0; unit < units.size(); ++unit)
    {
        const PdbProtein& protein = units[unit];
        const QColor highlight = withAlpha(interfaceColor(protein.color), 245);
        for (size_t index = 0; index < protein.atoms.size(); ++index)
        {
            if (!interface[unit][index])
                continue;
            const AtomRecord& atom = protein.atoms[index];
            const bool hetero = atom.recordType == QLatin1String("HETATM");
            if (!hetero && PdbModel::normalizeAtomName(atom.atomName) != QLatin1String("CA"))
                continue;
            const ProjectedPoint point = ViewerGeometry::projectPoint(projection, atom.position);
            const DiscSize& size = hetero ? ViewerGeometry::atomDiscSize : ViewerGeometry::interfaceBeadSize;
            const float discRadius = ViewerGeometry::discRadius(point.depth, projection.radius, zoom, size);
            (hetero ? marks.discs : marks.beads).push_back({point.screen, point.depth, discRadius, highlight});
        }
    }
    return marks;
}

// FNV-1a over what the interface depends on: the atom counts, residue numbers and positions.
// Cheap next to a paint, so that a list changed in place is noticed without being told.
quint64 interfaceFingerprint(const std::vector<PdbProtein>& units)
{
    quint64 hash = 14695981039346656037ull;
    const auto mix = [&hash](quint32 value) { hash = (hash ^ value) * 1099511628211ull; };
    const auto mixFloat = [&mix](float value) {
        quint32 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        mix(bits);
    };
    mix(quint32(units.size()));
    for (const PdbProtein& unit : units)
    {
        mix(quint32(unit.atoms.size()));
        for (const AtomRecord& atom : unit.atoms)
        {
            mix(quint32(atom.residueSeq));
            mixFloat(atom.position.x());
            mixFloat(atom.position.y());
            mixFloat(atom.position.z());
        }
    }
    return hash;
}

// Whether flags hold one entry per atom of every unit.
bool fitsUnits(const InterfaceAtoms& flags, const std::vector<PdbProtein>& units)
{
    if (flags.size() != units.size())
        return false;
    for (size_t unit = 0; unit < units.size(); ++unit)
    {
        if (flags[unit].size() != units[unit].atoms.size())
            return false;
    }
    return true;
}

} // namespace

PdbViewerWidget::PdbViewerWidget(QWidget* parent)
    : QWidget(parent)
    , discSprites(std::make_unique<DiscSpriteCaches>())
{
    setMinimumSize(680, 420);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

PdbViewerWidget::~PdbViewerWidget() = default;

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

void PdbViewerWidget::setShowInterface(bool show)
{
    showInterface = show;
    update();
}

void PdbViewerWidget::setDisplayStyle(const QString& style)
{
    displayStyle = style;
    update();
}

bool PdbViewerWidget::styleUsesAtomSwitch(const QString& style)
{
    return style != ballAndStickStyle && style != atomsStyle;
}

bool PdbViewerWidget::styleUsesBackboneSwitch(const QString& style)
{
    return style != ballAndStickStyle;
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

void PdbViewerWidget::setTraditionalChinese(bool traditionalChinese)
{
    chinese = traditionalChinese;
    update();
}

QString PdbViewerWidget::overlayText() const
{
    const int unitCount = proteins ? int(proteins->size()) : 0;
    const int atomCount = proteins ? totalAtomCount(*proteins) : 0;
    return (chinese ? QStringLiteral("蛋白質單元：%1 | 原子：%2 | 偏航=%3 俯仰=%4 縮放=%5")
                    : QStringLiteral("Protein units: %1 | Atoms: %2 | yaw=%3 pitch=%4 zoom=%5"))
        .arg(unitCount)
        .arg(atomCount)
        .arg(QString::number(yaw, 'f', 0), QString::number(pitch, 'f', 0), QString::number(zoom, 'f', 2));
}

QString PdbViewerWidget::residueLabelAt(const QPointF& position) const
{
    if (!proteins || proteins->empty())
        return QString();
    const QVector3D center = sceneCenter();
    const ScreenProjection projection
        = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, sceneRadius(center));
    const AtomPick pick = ViewerGeometry::atomAtPixel(*proteins, projection, position, ViewerGeometry::pickRadius);
    if (!pick.found())
        return QString();
    const PdbProtein& unit = (*proteins)[size_t(pick.unit)];
    return ViewerGeometry::residueLabel(unit, unit.atoms[size_t(pick.atom)], chinese);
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
    {
        showResidueToolTip(event->position(), event->globalPosition().toPoint());
        return;
    }
    QToolTip::hideText();
    yaw += float(dx) * orbitDegreesPerPixel;
    pitch = std::clamp(pitch + float(dy) * orbitDegreesPerPixel, -pitchLimit, pitchLimit);
    update();
}

void PdbViewerWidget::showResidueToolTip(const QPointF& position, const QPoint& globalPosition)
{
    const QString label = residueLabelAt(position);
    if (label.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPosition, label, this);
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
        drawEmptyState(painter, rect(), chinese);
        return;
    }

    const QVector3D center = sceneCenter();
    const float radius = sceneRadius(center);
    if (showInterface)
        refreshInterfaceAtoms();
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
        else if (showInterface)
            drawInterfaceMarks(painter, center, radius);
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
    sortFarToNear(discs);
    paintDiscs(painter, discs, envelopeLook(), discSprites->envelope);
}

void PdbViewerWidget::drawAtoms(QPainter& painter, const QVector3D& center, float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    std::vector<DiscItem> discs = atomDiscs(*proteins, projection, zoom, showInterface ? &interfaceAtoms : nullptr);
    sortFarToNear(discs);
    paintDiscs(painter, discs, atomLook(), discSprites->atoms);
}

void PdbViewerWidget::drawInterfaceMarks(QPainter& painter, const QVector3D& center, float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    InterfaceMarks marks = interfaceMarks(*proteins, projection, zoom, interfaceAtoms);
    sortFarToNear(marks.discs);
    paintDiscs(painter, marks.discs, atomLook(), discSprites->atoms);
    sortFarToNear(marks.beads);
    paintDiscs(painter, marks.beads, beadLook(), discSprites->beads);
}

void PdbViewerWidget::refreshInterfaceAtoms()
{
    const quint64 fingerprint = interfaceFingerprint(*proteins);
    if (fingerprint == interfaceAtomsSource && fitsUnits(interfaceAtoms, *proteins))
        return;
    interfaceAtoms = ViewerGeometry::interfaceResidueAtoms(*proteins);
    interfaceAtomsSource = fingerprint;
}

void PdbViewerWidget::drawBallAndStick(QPainter& painter, const QVector3D& center, float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    std::vector<DiscItem> balls;
    std::vector<BondItem> bonds;
    const size_t atomTotal = size_t(totalAtomCount(*proteins));
    balls.reserve(atomTotal);
    bonds.reserve(atomTotal);
    WaterTest waterTest;
    for (size_t unit = 0; unit < proteins->size(); ++unit)
    {
        const PdbProtein& protein = (*proteins)[unit];
        const std::vector<bool>* interface = showInterface ? &interfaceAtoms[unit] : nullptr;
        const QColor highlight = interfaceColor(protein.color);
        std::vector<ProjectedPoint> projected(protein.atoms.size());
        for (size_t index = 0; index < protein.atoms.size(); ++index)
        {
            const AtomRecord& atom = protein.atoms[index];
            if (ViewerGeometry::isWater(waterTest, atom.residueName))
                continue;
            projected[index] = ViewerGeometry::projectPoint(projection, atom.position);
            const float ballRadius
                = ViewerGeometry::discRadius(projected[index].depth, radius, zoom, ViewerGeometry::ballSize);
            const QColor color = interface && (*interface)[index] ? highlight
                                                                  : ViewerGeometry::atomColor(atom, protein.color);
            balls.push_back({projected[index].screen, projected[index].depth, ballRadius, withAlpha(color, 245)});
        }
        const QColor bondColor = withAlpha(protein.color.lighter(120), 210);
        const QColor interfaceBondColor = withAlpha(highlight, 235);
        for (const AtomBond& bond : ViewerGeometry::bondedAtomPairs(protein))
        {
            const ProjectedPoint& first = projected[size_t(bond.first)];
            const ProjectedPoint& second = projected[size_t(bond.second)];
            const bool inInterface
                = interface && (*interface)[size_t(bond.first)] && (*interface)[size_t(bond.second)];
            bonds.push_back({first.screen, second.screen, (first.depth + second.depth) / 2.0f,
                             inInterface ? interfaceBondColor : bondColor});
        }
    }
    sortFarToNear(bonds);
    paintBonds(painter, bonds, zoom);
    sortFarToNear(balls);
    paintDiscs(painter, balls, ballLook(), discSprites->balls);
}

void PdbViewerWidget::drawProteinBackbone(QPainter& painter, const PdbProtein& protein, const QVector3D& center,
                                          float radius)
{
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    for (const BackboneChain& chain : ViewerGeometry::backboneChains(protein))
        strokeTube(painter, screenPieces(projection, chain), protein.color, rect());
}

// Yellow dashes over a dark halo, so that the lines read over atoms and traces of any unit
// colour, with a dot on both C-alpha atoms. All halos go first: a halo laid over another
// line's dashes would cut it where lines meet at a shared C-alpha.
void PdbViewerWidget::drawContactLines(QPainter& painter, const QVector3D& center, float radius)
{
    if (!proteins || proteins->size() < 2)
        return;
    const ScreenProjection projection = ViewerGeometry::screenProjection(yaw, pitch, zoom, size(), center, radius);
    const std::vector<ContactLine> lines = ViewerGeometry::contactLines(*proteins);
    std::vector<QLineF> screenLines;
    screenLines.reserve(lines.size());
    for (const ContactLine& line : lines)
    {
        screenLines.emplace_back(ViewerGeometry::projectPoint(projection, line.first).screen,
                                 ViewerGeometry::projectPoint(projection, line.second).screen);
    }

    const QColor color(255, 221, 51);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 170), 4.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QLineF& line : screenLines)
        painter.drawLine(line);
    QPen dashes(color, 2.4, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    dashes.setDashPattern({3.0, 1.5});
    painter.setPen(dashes);
    for (const QLineF& line : screenLines)
        painter.drawLine(line);
    painter.setPen(QPen(QColor(0, 0, 0, 200), 1.0));
    painter.setBrush(color);
    for (const QLineF& line : screenLines)
    {
        painter.drawEllipse(line.p1(), 2.8, 2.8);
        painter.drawEllipse(line.p2(), 2.8, 2.8);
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
