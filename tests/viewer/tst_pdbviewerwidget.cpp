// The structure viewer as a widget: empty state, overlay, camera input (drag, hover, wheel),
// the residue tool tip, fixed scene, which styles draw what and which switches they heed,
// contact lines, bonds and the interface highlight as seen on screen, paint order, and that
// the tube and the pre-rendered discs look like the strokes and ellipses they stand for,
// before and after changes.
#include "viewer/pdbviewerwidget.h"
#include "viewer/viewergeometry.h"

#include <QtTest>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

using Units = std::vector<PdbProtein>;

// The macro makes the unit list storable in a QVariant, which the QTest table needs for its units
// column; it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Units)

namespace
{

// Pixel positions in the tests below rest on this size: the widget centre is (340, 210), and the
// frame, hint and legend areas are given as plain coordinates. Changing it means reworking those
// numbers.
const QSize viewSize(680, 420);

// Positions are in angstroms. The chain is fixed to 'A', so atoms of two units differ by their
// unit and not by chain; fields not set here keep the defaults of AtomRecord.
AtomRecord atom(const char* atomName, const char* element, int residueSeq, const QVector3D& position,
                const char* residueName = "ALA")
{
    AtomRecord a;
    a.recordType = "ATOM";
    a.atomName = atomName;
    a.element = element;
    a.residueName = residueName;
    a.chainId = 'A';
    a.residueSeq = residueSeq;
    a.position = position;
    return a;
}

PdbProtein unitOf(const QString& name, const QColor& color, const std::vector<AtomRecord>& atoms)
{
    PdbProtein unit;
    unit.name = name;
    unit.color = color;
    unit.atoms = atoms;
    unit.loaded = true;
    // The bounds come after the atoms are in place, since they are to describe this unit's own
    // atoms.
    unit.updateBounds();
    return unit;
}

// A short strand of residues with N, CA, C and O, shifted by offset.
PdbProtein strand(const QString& name, const QColor& color, const QVector3D& offset)
{
    std::vector<AtomRecord> atoms;
    // Neighbouring CA atoms end up 3.8 A apart, from x = 3.8 to 22.8 before the offset. The C of
    // one residue and the N of the next are about 1.3 A apart, so the strand is continuous.
    for (int seq = 1; seq <= 6; ++seq)
    {
        const QVector3D base = offset + QVector3D(3.8f * float(seq), 0, 0);
        // The order N, CA, C, O is relied on elsewhere: the CA of residue seq has index 4 * (seq -
        // 1) + 1, so atoms[5] is the CA of residue 2 in the hover test.
        atoms.push_back(atom("N", "N", seq, base + QVector3D(-1.2f, 0.5f, 0)));
        atoms.push_back(atom("CA", "C", seq, base));
        atoms.push_back(atom("C", "C", seq, base + QVector3D(1.3f, 0.4f, 0)));
        atoms.push_back(atom("O", "O", seq, base + QVector3D(1.6f, 1.5f, 0)));
    }
    return unitOf(name, color, atoms);
}

// Two strands 5 A apart: close enough for contact lines.
Units dimer()
{
    // The 5 A are between the CA rows. The closest atoms are nearer: the O of the first strand, at
    // (1.6, 1.5) from its CA, and the CA of the same residue in the second, at (0, 5), are
    // sqrt(1.6² + 3.5²) = 3.85 A apart.
    return {strand("first", QColor(70, 130, 255), QVector3D()),
            strand("second", QColor(255, 120, 80), QVector3D(0, 5, 0))};
}

// Scene position of a camera-space point for the start camera (yaw 30, pitch -20).
QVector3D sceneFromCamera(const QVector3D& camera)
{
    // Undoes the viewer's own rotation, so a test can say where an atom shall appear on screen.
    // The angles are fixed to the start camera: the result no longer fits once a test has dragged
    // the view, while zooming does not disturb it.
    return ViewerGeometry::viewRotation(30.0f, -20.0f).inverted().map(camera);
}

QImage render(PdbViewerWidget& viewer)
{
    // grab() paints the widget without it being shown. The fixed pixel format lets whole images be
    // compared with ==.
    return viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The widget painted into an image of the given device pixel ratio, through a painter with
// the given transformation.
QImage renderAt(PdbViewerWidget& viewer, qreal pixelRatio, const QTransform& transform = QTransform())
{
    // The image is sized in device pixels, so ratio 2 gives 1360 x 840. The ratio has to be set
    // before the painter is opened; from then on the widget still paints in its logical 680 x 420
    // coordinates.
    QImage image(viewer.size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    QPainter painter(&image);
    painter.setTransform(transform);
    viewer.render(&painter);
    // The painter has to let go of the image before it is converted.
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

// The largest difference in one channel, not the sum: (10, 20, 30) against (12, 50, 29) gives 30.
// The limits of 12 and 24 in the image comparisons are in this measure, whereas hasPixelNear adds
// the channels up.
int colorDifference(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QColor pixelAtCenter(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Lightness is the mean of the largest and smallest channel, so the background, at most about (12
// + 26) / 2 = 19, stays far below the limit of 120. QRect::bottom() and right() are the last row
// and column inside the area, hence the <= in the loops.
bool hasBrightPixel(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).lightness() > 120)
                return true;
    return false;
}

// Near means that the three channel differences add up to less than 60. The area has to lie inside
// the image.
bool hasPixelNear(const QImage& image, const QRect& area, const QColor& color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
    {
        for (int x = area.left(); x <= area.right(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                    + std::abs(c.blue() - color.blue()) < 60)
                return true;
        }
    }
    return false;
}

void sendMouse(PdbViewerWidget& viewer, QEvent::Type type, const QPointF& position, Qt::MouseButtons buttons)
{
    // Qt tells the button that caused an event from the buttons held during it. A move is caused
    // by none, so its drag state travels in buttons alone; press events here are left presses.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, viewer.mapToGlobal(position), button, buttons, Qt::NoModifier);
    // sendEvent delivers at once, so the camera has already changed when the helper returns and no
    // event loop has to run.
    QCoreApplication::sendEvent(&viewer, &event);
}

void sendWheel(PdbViewerWidget& viewer, const QPoint& angleDelta)
{
    // The pixel delta is left empty, so the zoom has to come from the angle delta. That is in
    // eighths of a degree: 120 is one notch of 15 degrees.
    QWheelEvent event(QPointF(100, 100), viewer.mapToGlobal(QPointF(100, 100)), QPoint(), angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&viewer, &event);
}

// Thirty wheel notches: zoom 8, where every disc has its largest radius.
void zoomAllTheWayIn(PdbViewerWidget& viewer)
{
    // One notch multiplies the zoom by 1.12, and 1.12 to the 30th is about 30, well past the limit
    // of 8. The limit is reached at notch 19, so the rest is margin.
    for (int notch = 0; notch < 30; ++notch)
        sendWheel(viewer, QPoint(0, 120));
}

// "yaw=30 pitch=-20 zoom=1.00" out of the overlay line.
QString cameraText(const PdbViewerWidget& viewer)
{
    const QString overlay = viewer.overlayText();
    // Cuts off the unit and atom counts, so the camera tests compare only yaw, pitch and zoom.
    return overlay.mid(overlay.indexOf("yaw="));
}

// The look switches of one paint.
struct Look
{
    // The test tables fill this struct by position, as in Look{"Atoms", false, true} for style,
    // atoms, backbone. Reordering the fields would silently change the meaning of those rows.
    QString style;
    bool atoms = true;
    bool backbone = true;
    bool contacts = false;
    bool interface = false;
};

// Each call paints a new widget at the start camera, so nothing kept from an earlier paint can
// influence the image. The widget gets a pointer to the list, which has to outlive it.
QImage renderWith(const Units& units, const Look& look)
{
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    viewer.setDisplayStyle(look.style);
    // The switches are all set outright, so the result does not depend on what a new widget starts
    // with; startsWithTheTraceAlone uses that to find out the start state.
    viewer.setShowAtoms(look.atoms);
    viewer.setShowBackbone(look.backbone);
    viewer.setShowContacts(look.contacts);
    viewer.setShowInterface(look.interface);
    return render(viewer);
}

} // namespace

// Look lives in the anonymous namespace, but the macro has to be used at global scope, so it
// follows after the namespace is closed.
Q_DECLARE_METATYPE(Look)

class TestPdbViewerWidget : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the private slots as tests. A slot with the suffix _data is called first to fill
    // the table, and the test of the same name then runs once per row, so the two names must stay
    // in step.
    void emptyStateShowsBackgroundFrameAndHint_data();
    void emptyStateShowsBackgroundFrameAndHint();
    void overlayCountsUnitsAndAllAtoms();
    void legendUsesUnitColours();

    void leftDragOrbits_data();
    void leftDragOrbits();
    void hoverMovesSetTheDragStart();
    void hoverNamesTheResidueUnderThePointer();
    void wheelZooms_data();
    void wheelZooms();
    void resetViewKeepsTheFixedScene();

    void fixedSceneOverridesTheAtoms();

    void startsWithTheTraceAlone();
    void stylesAndSwitches_data();
    void stylesAndSwitches();
    void switchesAStyleHeeds_data();
    void switchesAStyleHeeds();
    void contactLinesStandOutOverAtoms();
    void bondsAreDrawnInTheirColour();
    void interfaceFollowsTheAtomsInPlace();
    void tubeLooksLikeOneStrokedPathPerChain_data();
    void tubeLooksLikeOneStrokedPathPerChain();
    void discsLookLikeEllipsesDrawnOneByOne_data();
    void discsLookLikeEllipsesDrawnOneByOne();
    void repaintsLikeAFreshWidgetAfterChanges_data();
    void repaintsLikeAFreshWidgetAfterChanges();
    void nearerDiscsCoverFartherOnes_data();
    void nearerDiscsCoverFartherOnes();
    void bondsOfAllUnitsLieUnderEveryBall();
};

// A null pointer and a pointer to an empty list are separate cases for the widget, yet both have
// to give the same picture and the same overlay text.
void TestPdbViewerWidget::emptyStateShowsBackgroundFrameAndHint_data()
{
    QTest::addColumn<bool>("isNull");
    QTest::newRow("no unit list") << true;
    QTest::newRow("empty unit list") << false;
}

void TestPdbViewerWidget::emptyStateShowsBackgroundFrameAndHint()
{
    QFETCH(bool, isNull);

    const Units none;
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(isNull ? nullptr : &none);
    const QImage image = render(viewer);

    // Vertical gradient from (12, 16, 26) to (4, 7, 12), a frame 8 pixels in.
    const QColor top = image.pixelColor(3, 0);
    // Column 3 lies outside the frame, so the two samples show the bare gradient. Blue is the
    // channel with the widest range, and 2 levels of tolerance absorb rounding.
    const QColor bottom = image.pixelColor(3, image.height() - 1);
    QVERIFY2(std::abs(top.blue() - 26) <= 2 && std::abs(bottom.blue() - 12) <= 2,
             qPrintable(QString("top %1, bottom %2").arg(top.name(), bottom.name())));
    // The frame is compared with the top colour, the brightest of the gradient, so the background
    // at row 200 could not pass for it. The line below checks the mirrored column, 680 - 9 = 671.
    QVERIFY(image.pixelColor(8, 200).blue() > top.blue() + 20);
    QVERIFY(image.pixelColor(image.width() - 9, 200).blue() > top.blue() + 20);

    // The hint in the middle, nothing where the overlay and the drawing would be.
    QVERIFY(hasBrightPixel(image, QRect(240, 200, 200, 20)));
    QVERIFY(!hasBrightPixel(image, QRect(15, 14, 400, 60)));
    QVERIFY(!hasBrightPixel(image, QRect(20, 240, 640, 160)));
    // overlayText() still returns a complete line with zeros, although the check above found
    // nothing bright where the overlay is painted.
    QCOMPARE(viewer.overlayText(), QString("Protein units: 0 | Atoms: 0 | yaw=30 pitch=-20 zoom=1.00"));
}

void TestPdbViewerWidget::overlayCountsUnitsAndAllAtoms()
{
    // Water, a residue named HOH and 50 A away from the CA, counts like the other atoms: 2 in the
    // first unit and 3 in the second make 5.
    const AtomRecord water = atom("O", "O", 900, QVector3D(50, 0, 0), "HOH");
    const Units units{unitOf("a", Qt::blue, {atom("CA", "C", 1, {}), water}),
                      unitOf("b", Qt::red, {atom("CA", "C", 1, {}), water, water})};
    PdbViewerWidget viewer;
    viewer.setProteins(&units);
    QCOMPARE(viewer.overlayText(), QString("Protein units: 2 | Atoms: 5 | yaw=30 pitch=-20 zoom=1.00"));
}

void TestPdbViewerWidget::legendUsesUnitColours()
{
    const QColor green(0, 220, 0);
    const QColor magenta(230, 0, 230);
    const Units units{unitOf("alpha", green, {atom("CA", "C", 1, {})}),
                      unitOf("beta", magenta, {atom("CA", "C", 1, {10, 0, 0})})};
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    viewer.setShowAtoms(false);
    const QImage image = render(viewer);

    // Legend lines have their baselines at y = 48 and 66.
    QVERIFY(hasPixelNear(image, QRect(18, 36, 80, 13), green));
    // The area covers rows 36 to 48 and so ends on the first baseline. That the second colour is
    // missing here shows that legend lines follow the list order, not merely that both colours
    // occur somewhere.
    QVERIFY(!hasPixelNear(image, QRect(18, 36, 80, 13), magenta));
    QVERIFY(hasPixelNear(image, QRect(18, 54, 80, 13), magenta));
    QVERIFY(hasBrightPixel(image, QRect(18, 16, 300, 13)));
}

void TestPdbViewerWidget::leftDragOrbits_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("expected");

    // The buttons column is a plain int, which QTest can store without further registration; the
    // test turns it back into Qt::MouseButtons.
    const int left = Qt::LeftButton;
    // Each pixel turns the camera by half a degree. From yaw 30 and pitch -20 this drag gives 30 +
    // 50 = 80 and -20 + 150 = 130, which is cut to 89.
    QTest::newRow("100 right, 300 down: yaw +50, pitch stops at 89")
        << QPointF(200, 100) << QPointF(300, 400) << left << "yaw=80 pitch=89 zoom=1.00";
    QTest::newRow("up and left: pitch stops at -89")
        << QPointF(300, 400) << QPointF(100, 50) << left << "yaw=-70 pitch=-89 zoom=1.00";
    // 700 pixels add 350 degrees, and 380 is expected to stay 380 instead of becoming 20.
    QTest::newRow("yaw is not wrapped") << QPointF(0, 0) << QPointF(700, 0) << left << "yaw=380 pitch=-20 zoom=1.00";
    QTest::newRow("left with right button held")
        << QPointF(0, 0) << QPointF(20, 10) << int(Qt::LeftButton | Qt::RightButton) << "yaw=40 pitch=-15 zoom=1.00";
    QTest::newRow("right button only") << QPointF(0, 0) << QPointF(100, 100) << int(Qt::RightButton)
                                       << "yaw=30 pitch=-20 zoom=1.00";
    QTest::newRow("no button") << QPointF(0, 0) << QPointF(100, 100) << int(Qt::NoButton)
                               << "yaw=30 pitch=-20 zoom=1.00";
    // -0.5 rounds to -1 and 2.5 to 3: a 4 pixel drag; truncation or rounding to even gives 2.
    QTest::newRow("halves round away from zero")
        << QPointF(-0.5, 0) << QPointF(2.5, 0) << left << "yaw=32 pitch=-20 zoom=1.00";
}

void TestPdbViewerWidget::leftDragOrbits()
{
    QFETCH(QPointF, press);
    QFETCH(QPointF, move);
    QFETCH(int, buttons);
    QFETCH(QString, expected);

    PdbViewerWidget viewer;
    // The press is a left press in all rows, also in those for the right button or none. What
    // decides whether the view turns is the set of buttons held during the move.
    sendMouse(viewer, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(viewer, QEvent::MouseMove, move, Qt::MouseButtons(buttons));
    QCOMPARE(cameraText(viewer), expected);
}

void TestPdbViewerWidget::hoverMovesSetTheDragStart()
{
    PdbViewerWidget viewer;
    sendMouse(viewer, QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton);
    // A move without buttons leaves the camera alone but still records the position, here (100,
    // 40).
    sendMouse(viewer, QEvent::MouseMove, QPointF(100, 40), Qt::NoButton);
    QCOMPARE(cameraText(viewer), QString("yaw=30 pitch=-20 zoom=1.00"));

    // Measured from the hover position, this is 10 right and 4 down, so +5 and +2 degrees.
    // Measured from the press at (0, 0) it would give yaw 85 and pitch 2.
    sendMouse(viewer, QEvent::MouseMove, QPointF(110, 44), Qt::LeftButton);
    QCOMPARE(cameraText(viewer), QString("yaw=35 pitch=-18 zoom=1.00"));
    // The start also advances with each drag step: 20 pixels from the last position add 10
    // degrees, giving 45. Counting again from the hover position would add 15.
    sendMouse(viewer, QEvent::MouseMove, QPointF(130, 44), Qt::LeftButton);
    QCOMPARE(cameraText(viewer), QString("yaw=45 pitch=-18 zoom=1.00"));
}

void TestPdbViewerWidget::hoverNamesTheResidueUnderThePointer()
{
    const Units units = dimer();
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    viewer.show();

    // Through the camera of the moment: after an orbit and a zoom the atom sits elsewhere.
    sendMouse(viewer, QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton);
    sendMouse(viewer, QEvent::MouseMove, QPointF(40, 30), Qt::LeftButton);
    // Two notches in one event, so the zoom becomes 1.12² = 1.25. The pointer position is worked
    // out after this, because projectPoint goes through the current camera.
    sendWheel(viewer, QPoint(0, 240));
    const QVector3D center = viewer.sceneCenter();
    // Index 5 in the second unit is the CA of residue 2, which is what the label has to name.
    const QPointF cAlpha = viewer.projectPoint(units[1].atoms[5].position, center, viewer.sceneRadius(center));
    const QString label("ALA 2 (chain A, second)");
    // The pointer need not hit the atom's centre exactly: one pixel off in both directions still
    // finds the residue.
    QCOMPARE(viewer.residueLabelAt(cAlpha + QPointF(1, -1)), label);

    // A hover move takes the path of a real pointer, through the event handler to the tool tip,
    // while the check above asks the widget directly.
    sendMouse(viewer, QEvent::MouseMove, cAlpha, Qt::NoButton);
    QCOMPARE(QToolTip::text(), label);
    // Away from the atoms the label is an empty string.
    QCOMPARE(viewer.residueLabelAt(QPointF(30, 400)), QString());
}

void TestPdbViewerWidget::wheelZooms_data()
{
    QTest::addColumn<QList<QPoint>>("deltas");
    QTest::addColumn<QString>("expectedZoom");

    const QPoint forward(0, 120);
    const QPoint back(0, -120);
    // The factor is 1.12 to the power of delta / 120: one notch back gives 1 / 1.12 = 0.89 and
    // half a notch 1.058, shown as 1.06. Only the vertical part of the delta counts.
    QTest::newRow("one notch forward") << QList<QPoint>{forward} << "1.12";
    QTest::newRow("one notch back") << QList<QPoint>{back} << "0.89";
    QTest::newRow("half a notch") << QList<QPoint>{QPoint(0, 60)} << "1.06";
    QTest::newRow("horizontal only") << QList<QPoint>{QPoint(120, 0)} << "1.00";
    QTest::newRow("horizontal part ignored") << QList<QPoint>{QPoint(-240, 120)} << "1.12";
    // Without a limit, 30 notches would give about 30 forward and 0.03 back, so both rows end on
    // their limit.
    QTest::newRow("30 notches forward stop at 8") << QList<QPoint>(30, forward) << "8.00";
    QTest::newRow("30 notches back stop at 0.15") << QList<QPoint>(30, back) << "0.15";
    // Clamped on every step: one notch back from the limit leaves 8 / 1.12.
    QTest::newRow("back from the upper limit") << QList<QPoint>(30, forward) + QList<QPoint>{back} << "7.14";
}

void TestPdbViewerWidget::wheelZooms()
{
    QFETCH(QList<QPoint>, deltas);
    QFETCH(QString, expectedZoom);

    // The widget has no units here: the zoom works on the camera alone and needs no scene.
    PdbViewerWidget viewer;
    for (const QPoint& delta : deltas)
        sendWheel(viewer, delta);
    QCOMPARE(cameraText(viewer), QString("yaw=30 pitch=-20 zoom=%1").arg(expectedZoom));
}

void TestPdbViewerWidget::resetViewKeepsTheFixedScene()
{
    PdbViewerWidget viewer;
    sendMouse(viewer, QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton);
    sendMouse(viewer, QEvent::MouseMove, QPointF(60, 30), Qt::LeftButton);
    sendWheel(viewer, QPoint(0, 360));
    viewer.setFixedScene(QVector3D(1, 2, 3), 40.0f);
    // The drag adds 30 and 15 degrees and the three notches give 1.12³ = 1.40. Setting the fixed
    // scene afterwards leaves all three camera values as they are.
    QCOMPARE(cameraText(viewer), QString("yaw=60 pitch=-5 zoom=1.40"));

    viewer.resetView();
    QCOMPARE(cameraText(viewer), QString("yaw=30 pitch=-20 zoom=1.00"));
    QCOMPARE(viewer.sceneCenter(), QVector3D(1, 2, 3));
    // With a fixed scene the centre passed in does not matter; the stored radius comes back for
    // the origin too.
    QCOMPARE(viewer.sceneRadius(QVector3D()), 40.0f);
}

void TestPdbViewerWidget::fixedSceneOverridesTheAtoms()
{
    Units units{unitOf("a", Qt::blue, {atom("CA", "C", 1, {10, 0, 0}), atom("CA", "C", 2, {20, 0, 0})})};
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    QCOMPARE(viewer.sceneCenter(), QVector3D(15, 0, 0));
    // Both atoms are 5 A from the centre, yet the radius is 10, so it is not simply the distance
    // to the farthest atom.
    QCOMPARE(viewer.sceneRadius(QVector3D(15, 0, 0)), 10.0f);

    viewer.setFixedScene(QVector3D(1, 1, 1), 0.3f);
    QCOMPARE(viewer.sceneCenter(), QVector3D(1, 1, 1));
    // A fixed radius below 1 is raised to 1, as here from 0.3.
    QCOMPARE(viewer.sceneRadius(QVector3D(15, 0, 0)), 1.0f);
    // The unit moves within the list the viewer points to. The fixed centre has to hold against
    // that.
    units[0].translate(QVector3D(100, 0, 0));
    QCOMPARE(viewer.sceneCenter(), QVector3D(1, 1, 1));
    // The scene centre lands in the middle of the widget, at (680 / 2, 420 / 2).
    QCOMPARE(viewer.projectPoint(QVector3D(1, 1, 1), viewer.sceneCenter(), 1.0f), QPointF(340, 210));

    viewer.clearFixedScene();
    // Once the fixed scene is cleared, the centre follows the atoms where they are now, 15 + 100 =
    // 115, and not where they were when the scene was fixed.
    QCOMPARE(viewer.sceneCenter(), QVector3D(115, 0, 0));
    viewer.setFixedScene(QVector3D(-4, 0, 2), 25.0f);
    QCOMPARE(viewer.sceneCenter(), QVector3D(-4, 0, 2));
    QCOMPARE(viewer.sceneRadius(QVector3D()), 25.0f);
}

void TestPdbViewerWidget::startsWithTheTraceAlone()
{
    const Units units = dimer();
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    const QImage image = render(viewer);
    QCOMPARE(image, renderWith(units, Look{"Backbone trace", false, true}));
    // Guards the comparison above: if the atom box made no visible difference, equal images would
    // say nothing about how it starts.
    QVERIFY(image != renderWith(units, Look{"Backbone trace", true, true}));
}

void TestPdbViewerWidget::stylesAndSwitches_data()
{
    QTest::addColumn<Units>("units");
    QTest::addColumn<Look>("first");
    QTest::addColumn<Look>("second");
    QTest::addColumn<bool>("same");

    const Units two = dimer();
    const Units one{two.front()};
    // The reference for an empty drawing: with both boxes off, the trace style leaves just
    // background, frame, overlay and legend.
    const Look nothing{"Backbone trace", false, false, false};
    QTest::newRow("ball-and-stick ignores the atom and backbone boxes")
        << two << Look{"Ball-and-stick", true, true} << Look{"Ball-and-stick", false, false} << true;
    QTest::newRow("ball-and-stick draws something")
        << two << Look{"Ball-and-stick", false, false} << nothing << false;
    QTest::newRow("atoms style draws atoms without the atom box")
        << two << Look{"Atoms", false, false} << nothing << false;
    QTest::newRow("atoms style ignores the atom box")
        << two << Look{"Atoms", false, true} << Look{"Atoms", true, true} << true;
    QTest::newRow("backbone box draws the trace") << two << Look{"Backbone trace", false, true} << nothing << false;
    QTest::newRow("atom box draws atoms in the trace style")
        << two << Look{"Backbone trace", true, false} << nothing << false;
    QTest::newRow("envelope draws with both boxes off")
        << two << Look{"Approximate envelope", false, false} << nothing << false;
    QTest::newRow("envelope keeps the trace and atoms on top")
        << two << Look{"Approximate envelope", true, true} << Look{"Approximate envelope", false, false} << false;
    QTest::newRow("unknown style draws like the trace")
        << two << Look{"Cartoon", true, true} << Look{"Backbone trace", true, true} << true;
    // The lower-case name is unknown and therefore treated like the trace style, which draws
    // nothing with both boxes off.
    QTest::newRow("style names are case-sensitive")
        << two << Look{"atoms", false, false} << nothing << true;
    QTest::newRow("contact lines between two close units")
        << two << Look{"Backbone trace", true, true, true} << Look{"Backbone trace", true, true, false} << false;
    QTest::newRow("no contact lines within one unit")
        << one << Look{"Backbone trace", true, true, true} << Look{"Backbone trace", true, true, false} << true;
    // Here the backbone box is on and the atom box off, so the highlight has to show in each style
    // without help from the atom box.
    for (const char* style : {"Backbone trace", "Atoms", "Approximate envelope", "Ball-and-stick"})
    {
        QTest::addRow("interface highlight: %s", style)
            << two << Look{style, false, true, false, true} << Look{style, false, true, false, false} << false;
    }
    QTest::newRow("interface highlight with the atom box")
        << two << Look{"Backbone trace", true, true, false, true} << Look{"Backbone trace", true, true} << false;
    // The same strands with 30 A between them instead of 5, so that no atom pair is close.
    const Units apart{two[0], strand("second", QColor(255, 120, 80), QVector3D(0, 30, 0))};
    QTest::newRow("no interface between units apart")
        << apart << Look{"Backbone trace", false, true, false, true} << Look{"Backbone trace", false, true} << true;
}

void TestPdbViewerWidget::stylesAndSwitches()
{
    QFETCH(Units, units);
    QFETCH(Look, first);
    QFETCH(Look, second);
    QFETCH(bool, same);

    // Comparing the outcome of == with the expected flag lets one table hold both the pairs that
    // must match and those that must differ. It needs painting to be repeatable to the last pixel.
    QCOMPARE(renderWith(units, first) == renderWith(units, second), same);
}

void TestPdbViewerWidget::switchesAStyleHeeds_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("atomSwitch");
    QTest::addColumn<bool>("backboneSwitch");

    QTest::newRow("trace") << "Backbone trace" << true << true;
    QTest::newRow("envelope") << "Approximate envelope" << true << true;
    QTest::newRow("atoms") << "Atoms" << false << true;
    QTest::newRow("ball-and-stick") << "Ball-and-stick" << false << false;
    QTest::newRow("unknown, drawn like the trace") << "Cartoon" << true << true;
}

void TestPdbViewerWidget::switchesAStyleHeeds()
{
    QFETCH(QString, style);
    QFETCH(bool, atomSwitch);
    QFETCH(bool, backboneSwitch);

    // What the window greys out must be what the paint ignores.
    QCOMPARE(PdbViewerWidget::styleUsesAtomSwitch(style), atomSwitch);
    QCOMPARE(PdbViewerWidget::styleUsesBackboneSwitch(style), backboneSwitch);
    const Units units = dimer();
    // Starting with both boxes on, one box is cleared at a time. The image has to change exactly
    // when the style claims to use that switch, so the two static functions and the painting
    // cannot drift apart.
    const QImage both = renderWith(units, Look{style, true, true});
    QCOMPARE(both != renderWith(units, Look{style, false, true}), atomSwitch);
    QCOMPARE(both != renderWith(units, Look{style, true, false}), backboneSwitch);
}

void TestPdbViewerWidget::contactLinesStandOutOverAtoms()
{
    // The shortest line of the dimer runs through the atom discs of both strands; somewhere
    // along its middle it shows in its own yellow, not hidden or greyed by them.
    const Units units = dimer();
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    viewer.setDisplayStyle("Atoms");
    viewer.setShowContacts(true);
    // Zoom 1.12³ = 1.40 makes the line longer on screen and so gives the samples more pixels to
    // fall on.
    for (int notch = 0; notch < 3; ++notch)
        sendWheel(viewer, QPoint(0, 120));
    const QImage image = render(viewer);

    const QVector3D center = viewer.sceneCenter();
    const float radius = viewer.sceneRadius(center);
    // Taking the first line as the shortest relies on contactLines returning them in that order,
    // and on the dimer having at least one.
    const ContactLine shortest = ViewerGeometry::contactLines(units).front();
    const QPointF a = viewer.projectPoint(shortest.first, center, radius);
    const QPointF b = viewer.projectPoint(shortest.second, center, radius);
    int yellow = 0;
    // 41 samples between 30 and 70 percent of the line stay clear of its two end atoms. At least
    // 10 have to show the yellow, so a single lucky pixel is not enough.
    for (int step = 30; step <= 70; ++step)
    {
        const QPoint p = (a + (b - a) * (step / 100.0)).toPoint();
        yellow += hasPixelNear(image, QRect(p, QSize(1, 1)), QColor(255, 221, 51)) ? 1 : 0;
    }
    QVERIFY2(yellow >= 10, qPrintable(QString("%1 yellow points of 41").arg(yellow)));
}

void TestPdbViewerWidget::bondsAreDrawnInTheirColour()
{
    // One C-C bond across the widget centre; balls sit at its ends only. Across its middle
    // the stick adds at least 1.2 pixels' worth of its own colour to the picture.
    const QColor unitColor(70, 130, 255);
    // The two atoms are 1.5 A apart and have the same height and depth for the start camera, so
    // the stick runs level through the widget centre and a single pixel column cuts straight
    // across it.
    const Units units{unitOf("bond", unitColor,
                             {atom("CA", "C", 1, sceneFromCamera({-0.75f, 0, 0})),
                              atom("CB", "C", 1, sceneFromCamera({0.75f, 0, 0}))})};
    const QImage sticks = renderWith(units, Look{"Ball-and-stick"});
    const QImage nothing = renderWith(units, Look{"Backbone trace", false, false});

    const int middle = sticks.width() / 2;
    int added = 0;
    // Summing over 17 rows measures the stick's thickness even when antialiasing spreads it over
    // several rows. Pixels that lost blue count as 0 instead of cancelling out part of the gain.
    for (int y = sticks.height() / 2 - 8; y <= sticks.height() / 2 + 8; ++y)
        added += std::max(0, sticks.pixelColor(middle, y).blue() - nothing.pixelColor(middle, y).blue());
    // The blue channel is already at 255 and lighter() cannot raise it, so a full pixel is 210
    // minus the background. With a background of 19 that is 191, and the stick has to add at least
    // 229.
    const double fullPixel = unitColor.lighter(120).blue() * 210.0 / 255.0 - nothing.pixelColor(middle, 210).blue();
    QVERIFY2(added >= 1.2 * fullPixel, qPrintable(QString("%1 of blue added, a full pixel %2").arg(added).arg(fullPixel)));
}

void TestPdbViewerWidget::interfaceFollowsTheAtomsInPlace()
{
    // The owner moves a unit away and back within the same list and only repaints: the
    // highlight is worked out again, as a fresh widget shows it.
    Units units = dimer();
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    viewer.setShowInterface(true);
    const QImage touching = render(viewer);
    // Makes sure that the highlight is visible at all, as the comparisons that follow would
    // otherwise prove nothing.
    QVERIFY(touching != renderWith(units, Look{"Backbone trace", false, true}));

    // No setter is called after the move, so the widget has to notice the new positions itself at
    // the next paint.
    units[1].translate(QVector3D(0, 30, 0));
    const QImage apart = render(viewer);
    QCOMPARE(apart, renderWith(units, Look{"Backbone trace", false, true}));

    units[1].translate(QVector3D(0, -30, 0));
    QCOMPARE(render(viewer), touching);
}

void TestPdbViewerWidget::tubeLooksLikeOneStrokedPathPerChain_data()
{
    QTest::addColumn<int>("notches");
    QTest::addColumn<qreal>("pixelRatio");

    QTest::newRow("zoomed in") << 6 << 1.0;
    QTest::newRow("twice the pixel ratio") << 6 << 2.0;
    // At 30 notches the zoom is at its limit of 8, so parts of the trace lie outside the widget
    // and the tube has to be right where it is cut off.
    QTest::newRow("running off the widget") << 30 << 1.0;
}

void TestPdbViewerWidget::tubeLooksLikeOneStrokedPathPerChain()
{
    QFETCH(int, notches);
    QFETCH(qreal, pixelRatio);

    // A trace that crosses itself on screen, then a gap of 10 A before a second piece.
    const std::vector<QVector3D> cAlphas{{-3, 0, 0},    {3, 0, 0},  {3, 5, 0}, {0, 5, 0},
                                         {0, -2.5f, 1}, {0, -9, 9}, {6, -9, 9}};
    std::vector<AtomRecord> atoms;
    for (size_t i = 0; i < cAlphas.size(); ++i)
        atoms.push_back(atom("CA", "C", int(i) + 1, cAlphas[i]));
    const Units units{unitOf("trace", QColor(70, 130, 255), atoms)};

    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    viewer.setShowAtoms(false);
    for (int notch = 0; notch < notches; ++notch)
        sendWheel(viewer, QPoint(0, 120));
    // Both images come from the same widget and camera, so they differ by nothing but the tube.
    const QImage tube = renderAt(viewer, pixelRatio);
    viewer.setShowBackbone(false);
    const QImage withoutTube = renderAt(viewer, pixelRatio);

    // The reference: the trace as one painter path, stroked three times.
    const QVector3D center = viewer.sceneCenter();
    const float radius = viewer.sceneRadius(center);
    QPainterPath path;
    for (size_t i = 0; i < atoms.size(); ++i)
    {
        const QPointF point = viewer.projectPoint(atoms[i].position, center, radius);
        // The CA distances are 6, 5, 3, 7.6, 10.3 and 6 A. Only the fifth exceeds 8, so the path
        // consists of two pieces: five atoms, then two.
        const bool gap = i > 0 && atoms[i].position.distanceToPoint(atoms[i - 1].position) > 8.0f;
        if (i == 0 || gap)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    const QColor body(70, 130, 255, 230);
    QColor highlight = body.lighter(150);
    highlight.setAlpha(160);
    // The copy becomes separate as soon as it is painted on, so withoutTube stays usable for
    // counting below. It also keeps the pixel ratio, which makes pen widths and projected points
    // fit at ratio 2 as well.
    QImage expected = withoutTube;
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    // The order matters: the dark line of width 8 goes first and shows as a rim beside the body of
    // width 5, with the thin highlight on top. Stroking the whole path at once blends these
    // translucent colours a single time where the trace crosses itself; separate segments would
    // double up there.
    painter.strokePath(path, QPen(QColor(0, 0, 0, 130), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(path, QPen(body, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(path, QPen(highlight, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.end();

    // Antialiased edges may differ a little where segments meet; the tube itself must not.
    int tubePixels = 0;
    int differing = 0;
    for (int y = 0; y < tube.height(); ++y)
    {
        for (int x = 0; x < tube.width(); ++x)
        {
            const QColor reference = expected.pixelColor(x, y);
            // Tube pixels are counted in the reference, not in the viewer's image, so a viewer
            // that draws no tube would fail on the differences rather than shrink the count.
            tubePixels += colorDifference(reference, withoutTube.pixelColor(x, y)) > 12 ? 1 : 0;
            differing += colorDifference(reference, tube.pixelColor(x, y)) > 12 ? 1 : 0;
        }
    }
    // A minimum size for the tube, without which the share tested next would mean little.
    QVERIFY2(tubePixels > 2000, qPrintable(QString("%1 tube pixels").arg(tubePixels)));
    // Fewer than 2 percent may differ: of 5000 tube pixels 99 are accepted and 100 are not.
    QVERIFY2(differing * 50 < tubePixels,
             qPrintable(QString("%1 of %2 tube pixels differ").arg(differing).arg(tubePixels)));
}

void TestPdbViewerWidget::discsLookLikeEllipsesDrawnOneByOne_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<qreal>("pixelRatio");

    for (const char* style : {"Atoms", "Approximate envelope", "Ball-and-stick"})
    {
        QTest::addRow("%s", style) << style << 1.0;
        QTest::addRow("%s, twice the pixel ratio", style) << style << 2.0;
    }
}

void TestPdbViewerWidget::discsLookLikeEllipsesDrawnOneByOne()
{
    QFETCH(QString, style);
    QFETCH(qreal, pixelRatio);

    // The dimer zoomed in: discs of every size overlapping at many depths. Through a painter
    // turned by a billionth of a degree, which moves no pixel, the viewer cannot place
    // sprites and draws every disc as an ellipse: the reference.
    const Units units = dimer();
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    // With both boxes off the start style draws no discs, which gives the blank images. The style
    // under test is set only after those are taken.
    viewer.setShowAtoms(false);
    viewer.setShowBackbone(false);
    for (int notch = 0; notch < 6; ++notch)
        sendWheel(viewer, QPoint(0, 120));
    // Over 680 pixels this angle shifts a point by about 0.00000001 pixel. It still has to be
    // large enough for Qt to treat the painter as rotated, because that is what switches the way
    // of drawing.
    const QTransform turned = QTransform().rotate(1e-9);
    const QImage blank = renderAt(viewer, pixelRatio);
    const QImage turnedBlank = renderAt(viewer, pixelRatio, turned);
    viewer.setDisplayStyle(style);
    const QImage sprites = renderAt(viewer, pixelRatio);
    const QImage ellipses = renderAt(viewer, pixelRatio, turned);

    // Text is rasterised differently when turned, so pixels that differ without discs are left out.
    int discPixels = 0;
    int differing = 0;
    for (int y = 0; y < sprites.height(); ++y)
    {
        for (int x = 0; x < sprites.width(); ++x)
        {
            // Skips pixels where the turned text alone makes a difference, and pixels that no disc
            // touched in either image. A pixel covered in just one of the two images is kept and
            // can count as differing.
            if (blank.pixel(x, y) != turnedBlank.pixel(x, y)
                || (sprites.pixel(x, y) == blank.pixel(x, y) && ellipses.pixel(x, y) == blank.pixel(x, y)))
                continue;
            ++discPixels;
            differing += colorDifference(sprites.pixelColor(x, y), ellipses.pixelColor(x, y)) > 24 ? 1 : 0;
        }
    }
    // The minimum grows with the pixel area: 1000 at ratio 1 and 4000 at ratio 2.
    QVERIFY2(discPixels > 1000 * pixelRatio * pixelRatio, qPrintable(QString("%1 disc pixels").arg(discPixels)));
    QVERIFY2(differing * 50 < discPixels,
             qPrintable(QString("%1 of %2 disc pixels differ").arg(differing).arg(discPixels)));
}

void TestPdbViewerWidget::repaintsLikeAFreshWidgetAfterChanges_data()
{
    QTest::addColumn<QColor>("firstUnitColor");
    QTest::addColumn<QVector3D>("shift");
    QTest::addColumn<int>("notches");
    QTest::addColumn<qreal>("pixelRatio");

    const QColor blue(70, 130, 255);
    // Each row changes one thing and leaves the rest alone, so a failing row points at the change
    // that the kept discs did not follow.
    QTest::newRow("unit colour changed in place") << QColor(200, 60, 200) << QVector3D() << 0 << 1.0;
    QTest::newRow("atoms moved in place") << blue << QVector3D(0.37f, 0.21f, 0.0f) << 0 << 1.0;
    QTest::newRow("zoomed in") << blue << QVector3D() << 3 << 1.0;
    QTest::newRow("twice the pixel ratio") << blue << QVector3D() << 0 << 2.0;
}

void TestPdbViewerWidget::repaintsLikeAFreshWidgetAfterChanges()
{
    QFETCH(QColor, firstUnitColor);
    QFETCH(QVector3D, shift);
    QFETCH(int, notches);
    QFETCH(qreal, pixelRatio);

    // The envelope style paints envelope and atom discs, both kept between paints.
    Units units = dimer();
    PdbViewerWidget painted;
    PdbViewerWidget fresh;
    // Both widgets share one list and the same settings. The sole difference is that one of them
    // has painted before the change.
    for (PdbViewerWidget* viewer : {&painted, &fresh})
    {
        viewer->resize(viewSize);
        viewer->setProteins(&units);
        viewer->setDisplayStyle("Approximate envelope");
    }
    // The image is thrown away; the call is there to make the widget build what it keeps between
    // paints.
    renderAt(painted, 1.0);

    // Colour and position change directly in the shared list, without telling either widget.
    units[0].color = firstUnitColor;
    units[0].translate(shift);
    for (int notch = 0; notch < notches; ++notch)
    {
        sendWheel(painted, QPoint(0, 120));
        sendWheel(fresh, QPoint(0, 120));
    }
    // No tolerance here: discs kept from the first paint must not leave a trace in a single pixel.
    QCOMPARE(renderAt(painted, pixelRatio), renderAt(fresh, pixelRatio));
}

void TestPdbViewerWidget::nearerDiscsCoverFartherOnes_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QColor>("oxygenColor");
    QTest::addColumn<QColor>("nitrogenColor");

    // The atoms style and the balls colour by element, the envelope by unit.
    QTest::newRow("atoms") << "Atoms" << QColor(240, 80, 80) << QColor(80, 130, 245);
    // The same two colours are given to the units in the test, while the other rows expect element
    // colours that do not depend on them.
    QTest::newRow("envelope") << "Approximate envelope" << QColor(40, 255, 40) << QColor(255, 40, 40);
    QTest::newRow("balls") << "Ball-and-stick" << QColor(240, 80, 80) << QColor(80, 130, 245);
}

void TestPdbViewerWidget::nearerDiscsCoverFartherOnes()
{
    QFETCH(QString, style);
    QFETCH(QColor, oxygenColor);
    QFETCH(QColor, nitrogenColor);

    // Two atoms on the camera axis, zoomed in until both discs have the largest radius, so
    // both cover the widget centre; the nearer one (smaller z) is painted over the farther
    // one, whichever unit it belongs to.
    for (const float oxygenDepth : {3.0f, -3.0f})
    {
        // The units keep their list order while the depths swap. Painting in list order would
        // therefore pass one round of the loop and fail the other.
        const Units units{
            unitOf("oxygen", QColor(40, 255, 40), {atom("O", "O", 1, sceneFromCamera({0, 0, oxygenDepth}))}),
            unitOf("nitrogen", QColor(255, 40, 40), {atom("N", "N", 2, sceneFromCamera({0, 0, -oxygenDepth}))})};
        PdbViewerWidget viewer;
        viewer.resize(viewSize);
        viewer.setProteins(&units);
        viewer.setDisplayStyle(style);
        viewer.setShowAtoms(false);
        viewer.setShowBackbone(false);
        zoomAllTheWayIn(viewer);
        // With oxygenDepth 3 the nitrogen sits at -3 and is the nearer one, so its colour is
        // expected in the centre; with -3 it is the oxygen's.
        const QColor near = oxygenDepth < 0 ? oxygenColor : nitrogenColor;
        const QColor far = oxygenDepth < 0 ? nitrogenColor : oxygenColor;
        const QColor c = pixelAtCenter(render(viewer));
        const auto distanceTo = [&c](const QColor& other) {
            return std::abs(c.red() - other.red()) + std::abs(c.green() - other.green())
                   + std::abs(c.blue() - other.blue());
        };
        // The pixel has to be closer to the near colour than to the far one. An exact match is not
        // asked for, so shading or blending on the disc does no harm.
        QVERIFY2(distanceTo(near) < distanceTo(far),
                 qPrintable(QString("oxygen depth %1: centre %2").arg(oxygenDepth).arg(c.name())));
    }
}

void TestPdbViewerWidget::bondsOfAllUnitsLieUnderEveryBall()
{
    // An oxygen ball of the first unit at the widget centre, in front of a bond of the second
    // unit that crosses it: the bond is both later in list order and deeper in z.
    const Units units{
        unitOf("ball", QColor(70, 130, 255), {atom("O", "O", 1, sceneFromCamera({0, 0, -2}))}),
        unitOf("bond", QColor(0, 200, 0),
               {atom("CA", "C", 1, sceneFromCamera({-0.75f, 0, 1})),
                atom("CB", "C", 1, sceneFromCamera({0.75f, 0, 1}))})};
    PdbViewerWidget viewer;
    viewer.resize(viewSize);
    viewer.setProteins(&units);
    viewer.setDisplayStyle("Ball-and-stick");
    // At the largest zoom the ball spreads well over the centre pixel, where the bond would show
    // if it were painted later.
    zoomAllTheWayIn(viewer);
    const QColor c = pixelAtCenter(render(viewer));
    // Oxygen is (240, 80, 80) in the ball style, the bond's unit (0, 200, 0). A bond on top would
    // lower red and raise green, so either limit would catch it.
    QVERIFY2(c.red() > 190 && c.green() < 120, qPrintable(QString("centre %1").arg(c.name())));
}

// Widgets need a QApplication, which this macro creates before it runs the tests. The moc file is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPdbViewerWidget)
#include "tst_pdbviewerwidget.moc"
