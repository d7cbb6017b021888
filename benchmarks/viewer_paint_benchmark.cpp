// Paint time of the structure viewer: builds a synthetic complex of two units with 5,000 atoms
// each (helix bundles of eight-atom residues, the units side by side with an interface) and
// renders the widget at 1480 x 900 into an image for every style, plain, with contact lines
// and with the interface residues highlighted: the first paint of a fresh widget, then paints
// while dragging, the camera turning by one degree before each. Usage:
// viewer_paint_benchmark [paints per case]
#include "viewer/pdbviewerwidget.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

constexpr int helicesPerSide = 5;   // each unit is a 5 x 5 bundle of helices
constexpr int residuesPerHelix = 25;
constexpr float helixSpacing = 10.0f; // angstrom between helix axes
constexpr float unitOffset = 50.0f;   // angstrom between the bundles' first axes along x
constexpr float helixTurnPerResidue = 100.0f * 3.14159265f / 180.0f; // radians

struct TemplateAtom
{
    const char* name;
    const char* element;
    float radial;     // angstrom outward from the helix axis, relative to the C-alpha
    float tangential; // angstrom along the helix path
    float axial;      // angstrom along the helix axis
};

// Backbone plus a glutamate-like side chain pointing away from the axis.
const TemplateAtom residueAtoms[] = {
    {"N", "N", 0.0f, -1.2f, -0.6f},  {"CA", "C", 0.0f, 0.0f, 0.0f},  {"C", "C", 0.0f, 1.2f, 0.6f},
    {"O", "O", 0.9f, 1.5f, 1.1f},    {"CB", "C", 1.5f, 0.0f, 0.0f},  {"CG", "C", 3.0f, 0.2f, 0.0f},
    {"CD", "C", 4.5f, 0.0f, 0.2f},   {"OE1", "O", 5.6f, 0.4f, 0.2f},
};

AtomRecord atomRecord(const TemplateAtom& templateAtom, QChar chain, int residueSeq, const QVector3D& position)
{
    AtomRecord atom;
    atom.recordType = "ATOM";
    atom.atomName = templateAtom.name;
    atom.residueName = "GLU";
    atom.chainId = chain;
    atom.residueSeq = residueSeq;
    atom.position = position;
    atom.element = templateAtom.element;
    return atom;
}

PdbProtein helixBundle(const QString& name, const QColor& color, QChar chain, float xOffset)
{
    PdbProtein unit;
    unit.name = name;
    unit.color = color;
    int residueSeq = 0;
    for (int helix = 0; helix < helicesPerSide * helicesPerSide; ++helix)
    {
        const QVector3D axis(xOffset + helixSpacing * float(helix % helicesPerSide),
                             helixSpacing * float(helix / helicesPerSide), 0.0f);
        const float direction = helix % 2 == 0 ? 1.0f : -1.0f;
        for (int k = 0; k < residuesPerHelix; ++k)
        {
            ++residueSeq;
            const float angle = float(k) * helixTurnPerResidue;
            const QVector3D radial(std::cos(angle), std::sin(angle), 0.0f);
            const QVector3D tangent(-std::sin(angle), std::cos(angle), 0.0f);
            const float height = direction * (1.5f * float(k) - 18.0f);
            const QVector3D cAlpha = axis + 2.3f * radial + QVector3D(0.0f, 0.0f, height);
            for (const TemplateAtom& templateAtom : residueAtoms)
            {
                const QVector3D position = cAlpha + templateAtom.radial * radial + templateAtom.tangential * tangent
                                           + QVector3D(0.0f, 0.0f, direction * templateAtom.axial);
                unit.atoms.push_back(atomRecord(templateAtom, chain, residueSeq, position));
            }
        }
    }
    unit.loaded = true;
    unit.updateBounds();
    return unit;
}

struct Timing
{
    double firstMs = 0.0; // the first paint of a fresh widget
    double meanMs = 0.0;  // paints while dragging
    double bestMs = 0.0;
};

double paintMs(PdbViewerWidget& viewer, QImage& image)
{
    QElapsedTimer timer;
    timer.start();
    viewer.render(&image);
    return double(timer.nsecsElapsed()) / 1.0e6;
}

// A left-button drag to the given position, turning the camera by half a degree per pixel.
void dragTo(PdbViewerWidget& viewer, const QPointF& position)
{
    QMouseEvent move(QEvent::MouseMove, position, viewer.mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &move);
}

// What is drawn on top of the style.
enum class Extra
{
    none,
    contactLines,
    interfaceResidues,
};

const char* extraName(Extra extra)
{
    switch (extra)
    {
    case Extra::contactLines:
        return "contact lines";
    case Extra::interfaceResidues:
        return "interface";
    case Extra::none:
        break;
    }
    return "plain";
}

Timing timePaints(const std::vector<PdbProtein>& units, const char* style, Extra extra, int paints)
{
    PdbViewerWidget viewer;
    viewer.resize(1480, 900);
    viewer.setProteins(&units);
    viewer.setDisplayStyle(style);
    viewer.setShowContacts(extra == Extra::contactLines);
    viewer.setShowInterface(extra == Extra::interfaceResidues);
    QImage image(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    Timing timing;
    timing.firstMs = paintMs(viewer, image);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), viewer.mapToGlobal(QPointF(0, 0)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &press);
    double total = 0.0;
    timing.bestMs = std::numeric_limits<double>::max();
    for (int paint = 1; paint <= paints; ++paint)
    {
        dragTo(viewer, QPointF(2.0 * paint, 0.0));
        const double ms = paintMs(viewer, image);
        total += ms;
        timing.bestMs = std::min(timing.bestMs, ms);
    }
    timing.meanMs = total / paints;
    return timing;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int paints = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;

    const std::vector<PdbProtein> units{helixBundle("bundle_A", QColor(70, 130, 255), 'A', 0.0f),
                                        helixBundle("bundle_B", QColor(255, 120, 80), 'B', unitOffset)};
    std::printf("%d units, %d atoms, 1480x900 pixels, %d dragging paints per case\n", int(units.size()),
                units[0].atomCount() + units[1].atomCount(), paints);

    const char* styles[] = {"Backbone trace", "Atoms", "Approximate envelope", "Ball-and-stick"};
    for (const char* style : styles)
    {
        for (const Extra extra : {Extra::none, Extra::contactLines, Extra::interfaceResidues})
        {
            const Timing timing = timePaints(units, style, extra, paints);
            std::printf("%-22s %-14s first %7.2f ms  dragging mean %7.2f ms  best %7.2f ms\n", style,
                        extraName(extra), timing.firstMs, timing.meanMs, timing.bestMs);
        }
    }
    return 0;
}
