/*
 * Computes per-atom fluctuation from running sums, without keeping the frames. start() sizes the
 * sums, add() takes each frame that accepts() let through, and result() derives the values.
 */
#include "metrics/unitrmsf.h"

#include <cmath>

void RmsfAccumulator::start(const FrameUnit& first, const std::vector<QVector3D>& referenceCa)
{
    reference = referenceCa;
    for (int atom : first.layoutUnit->caAtoms)
        residueNumbers.push_back(double(first.layoutUnit->unit->atoms[size_t(atom)].residueSeq));
    // Frame 0 is not counted here, only if it is passed to add() as well.
    positionSums.assign(reference.size(), {0.0, 0.0, 0.0});
    squaredLengthSums.assign(reference.size(), 0.0);
}

void RmsfAccumulator::add(const Superposition& fit, const std::vector<QVector3D>& current)
{
    ++validFrames;
    for (size_t index = 0; index < current.size(); ++index)
    {
        const QVector3D fitted = fit.place(current[index]);
        for (int axis = 0; axis < 3; ++axis)
            positionSums[index][size_t(axis)] += double(fitted[axis]);
        squaredLengthSums[index] += double(fitted.x()) * fitted.x() + double(fitted.y()) * fitted.y()
                                    + double(fitted.z()) * fitted.z();
    }
}

bool RmsfAccumulator::result(Series& rmsf, QString* error) const
{
    if (reference.size() < 3)
    {
        setError(error, "Per-protein RMSF requires at least three C-alpha atoms.");
        return false;
    }
    if (validFrames < 2)
    {
        setError(error, "Per-protein RMSF requires at least two valid frames.");
        return false;
    }
    // x is assigned but y is appended to, so rmsf has to come in empty.
    rmsf.x = residueNumbers;
    for (size_t index = 0; index < reference.size(); ++index)
    {
        double meanSquaredLength = 0.0;
        for (const double sum : positionSums[index])
            meanSquaredLength += (sum / validFrames) * (sum / validFrames);
        // Mean square minus squared mean: positions 1 and 3 on one axis give 5 - 4 = 1, so 1
        // angstrom or 0.1 nm.
        const double variance = squaredLengthSums[index] / validFrames - meanSquaredLength;
        // Rounding can push the variance of a still atom just below zero, where sqrt would give
        // NaN.
        rmsf.y.push_back(variance > 0.0 ? std::sqrt(variance) / 10.0 : 0.0);
    }
    return true;
}
