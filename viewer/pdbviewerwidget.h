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
// orbits, the wheel zooms. Styles: "Backbone trace", "Ball-and-stick", "Approximate envelope",
// "Atoms"; any other name draws like "Backbone trace".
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
    void setDisplayStyle(const QString& style);
    // Camera angles and zoom back to their start values; a fixed scene stays.
    void resetView();
    // Freezes the camera's centre and radius (at least 1 angstrom), e.g. for trajectory playback.
    void setFixedScene(const QVector3D& center, float radius);
    void clearFixedScene();

    QVector3D sceneCenter() const;
    float sceneRadius(const QVector3D& center) const;
    QVector3D rotatePoint(const QVector3D& point, const QVector3D& center) const;
    QPointF projectPoint(const QVector3D& point, const QVector3D& center, float radius) const;
    // The status line painted in the top-left corner: units, atoms and camera.
    QString overlayText() const;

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
    void drawContactLines(QPainter& painter, const QVector3D& center, float radius);
    void drawOverlayAndLegend(QPainter& painter);

    const std::vector<PdbProtein>* proteins = nullptr; // not owned
    bool showAtoms = true;
    bool showBackbone = true;
    bool showContacts = false;
    QString displayStyle = QStringLiteral("Backbone trace");
    float yaw = 30.0f;    // degrees about the vertical axis, not wrapped
    float pitch = -20.0f; // degrees about the horizontal axis, within [-89, 89]
    float zoom = 1.0f;    // within [0.15, 8.0]
    QPoint lastMousePos;  // last pointer position seen, widget pixels
    bool hasFixedScene = false;
    QVector3D fixedSceneCenter; // angstrom
    float fixedSceneRadius = 80.0f; // angstrom
    std::unique_ptr<DiscSpriteCaches> discSprites; // pre-rendered discs, kept between paints
};
