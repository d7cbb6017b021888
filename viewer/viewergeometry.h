#pragma once

#include "model/pdbprotein.h"

#include <QChar>
#include <QColor>
#include <QMatrix4x4>
#include <QPointF>
#include <QSize>
#include <QVector3D>

#include <vector>

// PdbModel::isWater for atom after atom. The test trims and upper-cases its argument, which
// costs far more than comparing two names, and consecutive atoms mostly share a residue, so
// the last answer is kept. The empty name, which is not water, is the starting point.
struct WaterTest
{
    QString residueName; // the name last tested
    bool water = false;  // its answer
};

// Screen size of one kind of atom disc: (1 - depth / (3 R + 1)) * pixelsPerZoom * zoom pixels,
// clamped to [minimum, maximum], R being the scene radius.
struct DiscSize
{
    float pixelsPerZoom; // radius at zoom 1 for a point at depth 0, pixels
    float minimum;       // smallest radius, pixels
    float maximum;       // largest radius, pixels
};

// Everything that places scene points on the widget during one paint; the rotation matrix is
// built once instead of once per point.
struct ScreenProjection
{
    QMatrix4x4 rotation;    // camera rotation: yaw about Y first, then pitch about X
    QVector3D center;       // scene centre, angstrom
    float radius = 1.0f;    // scene radius, angstrom
    float scale = 1.0f;     // pixels per angstrom before perspective
    float halfWidth = 0.0f; // widget width / 2, pixels
    float halfHeight = 0.0f; // widget height / 2, pixels
};

// A scene point after rotation and projection.
struct ProjectedPoint
{
    QPointF screen;     // widget position, pixels
    float depth = 0.0f; // camera-space z; larger z is farther from the viewer
};

// Two bonded atoms of one unit, as indices into its atom list.
struct AtomBond
{
    int first = 0;
    int second = 0;
};

// One dashed guide line between C-alpha atoms of two different units.
struct ContactLine
{
    QVector3D first;       // C-alpha position in the lower-numbered unit, angstrom
    QVector3D second;      // C-alpha position in the higher-numbered unit, angstrom
    float distance = 0.0f; // angstrom
};

// The atom under a widget pixel, as indices into the unit list and into that unit's atoms.
struct AtomPick
{
    int unit = -1; // -1 when no atom is near enough
    int atom = -1;

    bool found() const { return unit >= 0; }
};

// The C-alpha trace of one chain, cut into connected pieces at gaps.
struct BackboneChain
{
    QChar chainId;                                // chain identifier
    std::vector<std::vector<QVector3D>> segments; // C-alpha positions of each piece, in residue order
};

// What the structure viewer draws, decided without a painter: sampling, sizes, colours, bonds,
// contact lines, interface residues, backbone pieces, scene extent, the camera projection and
// the atom under a pixel.
class ViewerGeometry
{
public:
    static constexpr int atomDiscSampleLimit = 6000;  // about this many atom discs per unit at most
    static constexpr int envelopeSampleLimit = 7000;  // about this many envelope discs per unit
    static constexpr DiscSize atomDiscSize{3.0f, 1.8f, 5.8f};
    static constexpr DiscSize envelopeDiscSize{7.0f, 2.0f, 12.0f};
    static constexpr DiscSize ballSize{2.1f, 1.4f, 5.0f};
    static constexpr DiscSize interfaceBeadSize{4.2f, 3.0f, 7.5f}; // interface C-alpha atoms over the trace
    static constexpr float contactDistanceLimit = 8.0f; // angstrom, exclusive
    static constexpr int contactLineLimit = 28;         // shortest lines shown
    static constexpr float backboneGapDistance = 8.0f;  // angstrom; a longer C-alpha step starts a new piece
    static constexpr float interfaceDistance = 4.5f;    // angstrom between heavy atoms of two units, inclusive
    static constexpr float pickRadius = 6.0f;           // pixels from an atom's projection that still hit it

    // PdbModel::isWater, answered from test when the name is the one it last saw.
    static bool isWater(WaterTest& test, const QString& residueName);

    // Indices of the non-water atoms visited when every stride-th atom is shown, the stride
    // being max(1, atom count / sampleLimit).
    static std::vector<int> sampledAtomIndices(const PdbProtein& unit, int sampleLimit);
    static float discRadius(float depth, float sceneRadius, float zoom, const DiscSize& size);

    // Element colour, falling back to the unit colour for carbon and unknown elements. Opaque.
    static QColor atomColor(const AtomRecord& atom, const QColor& unitColor);

    // Bonds inferred from geometry: within residues by element-dependent length, peptide C-N
    // between consecutive residue numbers of one chain, and SG-SG disulfides. Waters never bond.
    static std::vector<AtomBond> bondedAtomPairs(const PdbProtein& unit);

    // The contactLineLimit shortest C-alpha pairs closer than contactDistanceLimit between
    // atoms of different units, shortest first.
    static std::vector<ContactLine> contactLines(const std::vector<PdbProtein>& units);

    // Per unit, one flag per atom: whether the atom's residue has a heavy (non-hydrogen,
    // non-water) atom within interfaceDistance of a heavy atom of another unit.
    static std::vector<std::vector<bool>> interfaceResidueAtoms(const std::vector<PdbProtein>& units);

    // The non-water atom whose projection lies nearest to pixel, at most radius pixels away; of
    // atoms equally near, the one nearest the viewer. Nothing found when none is that close.
    static AtomPick atomAtPixel(const std::vector<PdbProtein>& units, const ScreenProjection& projection,
                                const QPointF& pixel, float radius);

    // "LYS 45 (chain A, 1hpv_chain_A)": residue name, number and insertion code, chain and unit.
    static QString residueLabel(const PdbProtein& unit, const AtomRecord& atom, bool chinese = false);

    // One entry per chain with at least two C-alpha ATOM records, in ascending chain order.
    static std::vector<BackboneChain> backboneChains(const PdbProtein& unit);

    // Mean position of all non-water atoms; the origin when there is none.
    static QVector3D sceneCenter(const std::vector<PdbProtein>* units);
    // Largest distance from center to a non-water atom (at least 1) plus 5; 80 without units.
    static float sceneRadius(const std::vector<PdbProtein>* units, const QVector3D& center);

    // Angles in degrees.
    static QMatrix4x4 viewRotation(float yaw, float pitch);
    static QVector3D rotatePoint(const QMatrix4x4& rotation, const QVector3D& point, const QVector3D& center);
    static ScreenProjection screenProjection(float yaw, float pitch, float zoom, const QSize& widgetSize,
                                             const QVector3D& center, float radius);
    static ProjectedPoint projectPoint(const ScreenProjection& projection, const QVector3D& point);
};
