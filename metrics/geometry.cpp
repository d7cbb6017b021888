/*
 * Computes the superposition, RMSD, contact and distance values of two point sets given in
 * angstrom. superpose joins the rotation from alignRotation with both centroids, and fittedRmsdNm
 * applies that fit. The contact search has to run before heavyAtomMinimumDistanceNm, which takes
 * its result as the answer or as the first bound of a wider search.
 */
#include "metrics/geometry.h"

#include "metrics/neighborgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

constexpr int minimumDistanceSamples = 32;
constexpr int powerIterations = 80;
constexpr double vanishingNorm = 1e-20;

// The smallest squared distance between up to 32 evenly spaced points of a and any point of b.
double sampledSquaredDistanceBound(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b)
{
    // With no points in a the loop does not run and the bound stays at the largest double.
    const std::int64_t samples = std::min<std::int64_t>(std::int64_t(a.size()), minimumDistanceSamples);
    double bound = std::numeric_limits<double>::max();
    for (std::int64_t k = 0; k < samples; ++k)
    {
        // Spreads the samples from the first point to the last: for 100 points k = 1 gives 99 / 31
        // = 3 and k = 31 gives 99. A single sample is handled apart because samples - 1 would
        // divide by zero.
        const std::int64_t index = samples == 1 ? 0 : k * (std::int64_t(a.size()) - 1) / (samples - 1);
        for (const QVector3D& q : b)
            bound = std::min(bound, double(squaredDistance(a[size_t(index)], q)));
    }
    return bound;
}

} // namespace

QVector3D centroid(const std::vector<QVector3D>& points)
{
    if (points.empty())
        return QVector3D();
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    for (const QVector3D& point : points)
    {
        x += point.x();
        y += point.y();
        z += point.z();
    }
    const float count = float(points.size());
    return QVector3D(x / count, y / count, z / count);
}

Rotation alignRotation(const std::vector<QVector3D>& reference, const std::vector<QVector3D>& mobile)
{
    // Points are paired by index, so lists of unequal length have no pairing, and fewer than three
    // points do not fix a rotation.
    if (reference.size() != mobile.size() || reference.size() < 3)
        return Rotation();
    const QVector3D referenceCentre = centroid(reference);
    const QVector3D mobileCentre = centroid(mobile);
    // Sums of products of centred coordinates, reference component by row and mobile component by
    // column. Swapping the two would turn the result into the inverse rotation.
    double s[3][3] = {};
    for (size_t index = 0; index < reference.size(); ++index)
    {
        const QVector3D a = reference[index] - referenceCentre;
        const QVector3D b = mobile[index] - mobileCentre;
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                s[p][q] += double(a[p] * b[q]);
    }
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
    const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
    const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
    const double n[4][4] = {
        {sxx + syy + szz, szy - syz, sxz - szx, syx - sxy},
        {szy - syz, sxx - syy - szz, sxy + syx, szx + sxz},
        {sxz - szx, sxy + syx, -sxx + syy - szz, syz + szy},
        {syx - sxy, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    // Each round multiplies v by n and scales it back to length 1, which turns it towards the
    // eigenvector of largest magnitude eigenvalue. The number of rounds is fixed; there is no test
    // for convergence.
    double v[4] = {1.0, 0.0, 0.0, 0.0};
    for (int iteration = 0; iteration < powerIterations; ++iteration)
    {
        double w[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                w[r] += n[r][c] * v[c];
        // When all points of one list coincide, n is zero and so is w; the identity is returned
        // before the division by norm.
        const double norm = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
        if (norm < vanishingNorm)
            return Rotation();
        for (int r = 0; r < 4; ++r)
            v[r] = w[r] / norm;
    }
    // The entries hold only products of two quaternion components, so v and -v give the same
    // rotation.
    const double qw = v[0], qx = v[1], qy = v[2], qz = v[3];
    const double entries[3][3] = {
        {1.0 - 2.0 * (qy * qy + qz * qz), 2.0 * (qx * qy - qw * qz), 2.0 * (qx * qz + qw * qy)},
        {2.0 * (qx * qy + qw * qz), 1.0 - 2.0 * (qx * qx + qz * qz), 2.0 * (qy * qz - qw * qx)},
        {2.0 * (qx * qz - qw * qy), 2.0 * (qy * qz + qw * qx), 1.0 - 2.0 * (qx * qx + qy * qy)},
    };
    Rotation rotation;
    // Rotation stores columns one after another, so entry (0, 2) goes to m[6].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.m[3 * c + r] = float(entries[r][c]);
    return rotation;
}

Superposition superpose(const std::vector<QVector3D>& reference, const std::vector<QVector3D>& mobile)
{
    // When alignRotation falls back to the identity, the fit still shifts one centroid onto the
    // other.
    return Superposition{alignRotation(reference, mobile), centroid(mobile), centroid(reference)};
}

double fittedRmsdNm(const Superposition& fit, const std::vector<QVector3D>& mobile,
                    const std::vector<QVector3D>& reference)
{
    double sum = 0.0;
    // Needs at least one mobile point and a reference at least as long. Deviations of 3 and 4
    // angstrom sum to 25, and the root of 12.5 is 3.54 angstrom, or 0.354 nm.
    for (size_t index = 0; index < mobile.size(); ++index)
        sum += double(squaredDistance(fit.place(mobile[index]), reference[index]));
    return std::sqrt(sum / double(mobile.size())) / 10.0;
}

ContactSearch heavyContactCountGrid(const std::vector<QVector3D>& a, const NeighborGrid& b, float cutoff,
                                    std::vector<AtomPair>* pairs)
{
    const float cutoffSquared = cutoff * cutoff;
    const int rings = b.ringsFor(cutoff);
    ContactSearch search;
    for (size_t index = 0; index < a.size(); ++index)
    {
        const QVector3D& p = a[index];
        b.forEachNear(p, rings, [&](const QVector3D& q) {
            const float squared = squaredDistance(p, q);
            // Compares squares, so no root is taken per pair; a pair exactly at the cutoff counts.
            if (squared <= cutoffSquared)
            {
                ++search.contacts;
                if (pairs)
                    pairs->push_back(AtomPair{int(index), b.indexOf(q)});
            }
            // Taken over pairs beyond the cutoff too, so that a search without contacts can still
            // give the minimum distance a starting bound.
            search.smallestSquaredDistance = std::min(search.smallestSquaredDistance, double(squared));
        });
    }
    return search;
}

double heavyAtomMinimumDistanceNm(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b,
                                  const NeighborGrid& bGrid, const ContactSearch& contactSearch)
{
    if (a.empty() || b.empty())
        return 0.0;
    // The contact search looked at every pair within the cutoff: when it found one, the closest
    // pair it looked at is the closest of all.
    if (contactSearch.contacts > 0)
        return std::sqrt(contactSearch.smallestSquaredDistance) / 10.0;
    // The bound is the squared distance of a real pair, so it stays correct when the search below
    // finds nothing closer. It shrinks as closer pairs turn up, which narrows the radius for the
    // points of a that follow.
    double bound = std::min(sampledSquaredDistanceBound(a, b), contactSearch.smallestSquaredDistance);
    for (const QVector3D& p : a)
        bGrid.forEachWithin(p, std::sqrt(bound),
                            [&](const QVector3D& q) { bound = std::min(bound, double(squaredDistance(p, q))); });
    return std::sqrt(bound) / 10.0;
}

double centreDistanceNm(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b)
{
    // The centroid of an empty list is the origin, which would otherwise give a meaningless
    // distance.
    if (a.empty() || b.empty())
        return 0.0;
    // QVector3D::length() scales by the largest component, so squaring cannot overflow.
    return double((centroid(a) - centroid(b)).length()) / 10.0;
}

std::vector<AtomPair> nativeContacts(const std::vector<QVector3D>& heavyA, const std::vector<QVector3D>& heavyB)
{
    std::vector<AtomPair> contacts;
    // The pairs come out ordered by i, then j; the work grows with the product of the two list
    // sizes.
    for (size_t i = 0; i < heavyA.size(); ++i)
        for (size_t j = 0; j < heavyB.size(); ++j)
            if (squaredDistance(heavyA[i], heavyB[j]) <= contactCutoffSquared)
                contacts.push_back(AtomPair{int(i), int(j)});
    return contacts;
}

double nativeContactFraction(const std::vector<AtomPair>& natives, const std::vector<QVector3D>& heavyA,
                             const std::vector<QVector3D>& heavyB)
{
    // Without native pairs the fraction would be 0 / 0.
    if (natives.empty())
        return 0.0;
    int kept = 0;
    for (const AtomPair& pair : natives)
    {
        // The pairs are indices, so both lists must keep the atom order they had when the pairs
        // were found. With 3 of 4 pairs kept the result is 0.75.
        if (size_t(pair.a) < heavyA.size() && size_t(pair.b) < heavyB.size()
            && squaredDistance(heavyA[size_t(pair.a)], heavyB[size_t(pair.b)]) <= contactCutoffSquared)
            ++kept;
    }
    return double(kept) / double(natives.size());
}
