#pragma once

#include "model/pdbprotein.h"

#include <QPoint>
#include <QPointF>
#include <QString>
#include <QVector3D>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;
struct DiscSpriteCaches;

// Software-projected 3D view of protein units, drawn with QPainter. The left mouse button
// orbits, the wheel zooms, and the pointer resting over an atom shows its residue as a tool
// tip. Styles: "Backbone trace", "Ball-and-stick", "Approximate envelope", "Atoms"; any other
// name draws like "Backbone trace".
class PdbViewerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PdbViewerWidget(QWidget* parent = nullptr);
    ~PdbViewerWidget() override;

    // The vector belongs to the caller, which keeps it alive and may change it in place.
    void setProteins(const std::vector<PdbProtein>* proteins);
    void setShowAtoms(bool show);
    void setShowBackbone(bool show);
    void setShowContacts(bool show);
    // Brightens the residues that touch another unit (heavy atoms within 4.5 angstrom).
    void setShowInterface(bool show);
    void setDisplayStyle(const QString& style);
    // Whether the atom and backbone switches change what a style draws: ball-and-stick draws
    // neither layer, the atoms style draws its atoms whatever the atom switch says.
    static bool styleUsesAtomSwitch(const QString& style);
    static bool styleUsesBackboneSwitch(const QString& style);
    // Camera angles and zoom back to their start values; a fixed scene stays.
    void resetView();
    // Freezes the camera's centre and radius (at least 1 angstrom), e.g. for trajectory playback.
    void setFixedScene(const QVector3D& center, float radius);
    void clearFixedScene();

    QVector3D sceneCenter() const;
    float sceneRadius(const QVector3D& center) const;
    QVector3D rotatePoint(const QVector3D& point, const QVector3D& center) const;
    QPointF projectPoint(const QVector3D& point, const QVector3D& center, float radius) const;
    // The widget's own texts (status line, empty view, residue tool tip) in Traditional Chinese
    // or English.
    void setTraditionalChinese(bool chinese);
    // The status line painted in the top-left corner: units, atoms and camera.
    QString overlayText() const;
    // The residue of the atom drawn under a widget position, as the tool tip shows it; empty
    // when no atom is within a few pixels.
    QString residueLabelAt(const QPointF& position) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawSurfaceLike(QPainter& painter, const QVector3D& center, float radius);
    void drawAtoms(QPainter& painter, const QVector3D& center, float radius);
    void drawBallAndStick(QPainter& painter, const QVector3D& center, float radius);
    void drawProteinBackbone(QPainter& painter, const PdbProtein& protein, const QVector3D& center, float radius);
    void drawInterfaceMarks(QPainter& painter, const QVector3D& center, float radius);
    void drawContactLines(QPainter& painter, const QVector3D& center, float radius);
    void refreshInterfaceAtoms();
    void showResidueToolTip(const QPointF& position, const QPoint& globalPosition);
    void drawOverlayAndLegend(QPainter& painter);

    const std::vector<PdbProtein>* proteins = nullptr; // not owned
    bool showAtoms = false;
    bool showBackbone = true;
    bool showContacts = false;
    bool showInterface = false;
    bool chinese = false; // the widget's own texts in Traditional Chinese
    QString displayStyle = QStringLiteral("Backbone trace");
    float yaw = 30.0f;    // degrees about the vertical axis, not wrapped
    float pitch = -20.0f; // degrees about the horizontal axis, within [-89, 89]
    float zoom = 1.0f;    // within [0.15, 8.0]
    QPoint lastMousePos;  // last pointer position seen, widget pixels
    bool hasFixedScene = false;
    QVector3D fixedSceneCenter; // angstrom
    float fixedSceneRadius = 80.0f; // angstrom
    std::unique_ptr<DiscSpriteCaches> discSprites; // pre-rendered discs, kept between paints
    // Per unit and atom, whether the atom belongs to an interface residue; computed when the
    // highlight is painted and the atoms differ from those it was computed for.
    std::vector<std::vector<bool>> interfaceAtoms;
    quint64 interfaceAtomsSource = 0; // fingerprint of the atoms interfaceAtoms belongs to
};
