#pragma once

#include <QVector3D>

#include <limits>
#include <vector>

class NeighborGrid;

// The geometric kernels of the derived interface metrics: centroids, optimal superposition,
// fitted RMSD, and the heavy-atom contact count and minimum distance between two units. Points are
// in angstrom; results named "Nm" are in nanometres.

constexpr float contactCutoffAngstrom = 4.5f; // 0.45 nm
constexpr float contactCutoffSquared = contactCutoffAngstrom * contactCutoffAngstrom; // 20.25 A^2, inclusive
// One grid of the partner's atoms per frame serves both the contact count and the minimum
// distance. Its cells are a hair wider than the cutoff, so that one ring of cells around an atom
// holds every partner atom within the cutoff.
constexpr float partnerCellEdge = contactCutoffAngstrom * 1.0001f;

inline float squaredDistance(const QVector3D& a, const QVector3D& b)
{
    return (a - b).lengthSquared();
}

// The mean point, summed in single precision; (0, 0, 0) for no points.
QVector3D centroid(const std::vector<QVector3D>& points);

// A 3 x 3 rotation stored column by column: entry (r, c), the factor of input component c in
// output component r, is m[3 * c + r].
struct Rotation
{
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    QVector3D apply(const QVector3D& p) const
    {
        return QVector3D(m[0] * p.x() + m[3] * p.y() + m[6] * p.z(), m[1] * p.x() + m[4] * p.y() + m[7] * p.z(),
                         m[2] * p.x() + m[5] * p.y() + m[8] * p.z());
    }
};

// The rotation that best superimposes mobile onto reference about their centroids, from the
// quaternion of largest magnitude eigenvalue of the 4 x 4 key matrix, found by power iteration
// from the identity quaternion. The identity when the lists differ in length or hold fewer than
// three points.
Rotation alignRotation(const std::vector<QVector3D>& reference, const std::vector<QVector3D>& mobile);

// Moves points of the mobile set onto the reference set: p' = R (p - mobileCentre) + referenceCentre.
struct Superposition
{
    Rotation rotation;
    QVector3D mobileCentre;
    QVector3D referenceCentre;

    QVector3D place(const QVector3D& p) const { return rotation.apply(p - mobileCentre) + referenceCentre; }
};

Superposition superpose(const std::vector<QVector3D>& reference, const std::vector<QVector3D>& mobile);

// RMSD in nm of the mobile points from their reference places after moving them with fit.
double fittedRmsdNm(const Superposition& fit, const std::vector<QVector3D>& mobile,
                    const std::vector<QVector3D>& reference);

// Indices of a point of a first list and of a point of a second one, such as the heavy-atom lists
// of unit A and unit B.
struct AtomPair
{
    int a = 0;
    int b = 0;
};

// What the contact search saw.
struct ContactSearch
{
    int contacts = 0; // pairs within the cutoff
    double smallestSquaredDistance = std::numeric_limits<double>::max(); // A^2, over the pairs looked at
};

// Counts the pairs (a, b) with |a - b| <= cutoff (angstrom, inclusive), b taken from the grid of
// the partner's points; appends each such pair to *pairs when asked.
ContactSearch heavyContactCountGrid(const std::vector<QVector3D>& a, const NeighborGrid& b, float cutoff,
                                    std::vector<AtomPair>* pairs = nullptr);

// Smallest distance in nm between a point of a and a point of b (bGrid holds the points of b,
// contactSearch is its contact search); 0 when either is empty. The search around each point of a
// reaches only as far as the best distance found so far, however far apart the partners are.
double heavyAtomMinimumDistanceNm(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b,
                                  const NeighborGrid& bGrid, const ContactSearch& contactSearch);

// Distance in nm between the centroids of a and b; 0 when either is empty.
double centreDistanceNm(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b);

// The heavy-atom pairs within the contact cutoff in frame 0, by testing every pair.
std::vector<AtomPair> nativeContacts(const std::vector<QVector3D>& heavyA, const std::vector<QVector3D>& heavyB);

// Fraction of the native pairs still within the cutoff; pairs past the end of a list count as broken.
double nativeContactFraction(const std::vector<AtomPair>& natives, const std::vector<QVector3D>& heavyA,
                             const std::vector<QVector3D>& heavyB);
