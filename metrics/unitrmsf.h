#pragma once

#include "metrics/frameunits.h"
#include "metrics/geometry.h"
#include "metrics/seriesfiles.h"

#include <QString>
#include <QVector3D>

#include <array>
#include <vector>

// One unit's C-alpha fluctuation about its mean position after fitting each frame's C-alpha atoms
// onto those of frame 0, summed up frame by frame. Frames lacking the unit or holding another
// number of C-alpha atoms are left out.
class RmsfAccumulator
{
public:
    // Frame 0's C-alpha atoms of the unit (found there) and their residue numbers.
    void start(const FrameUnit& first, const std::vector<QVector3D>& referenceCa);

    // Whether a frame's C-alpha atoms of the unit (none when it lacks the unit) are taken in.
    bool accepts(const std::vector<QVector3D>& current) const
    {
        return !current.empty() && current.size() == reference.size();
    }

    // Takes in an accepted frame; fit moves its C-alpha atoms onto those of frame 0.
    void add(const Superposition& fit, const std::vector<QVector3D>& current);

    // The residue number and fluctuation (nm) of every C-alpha atom of frame 0.
    bool result(Series& rmsf, QString* error) const;

private:
    std::vector<QVector3D> reference;
    std::vector<double> residueNumbers;
    // Sums in double: over many frames a single-precision sum of positions tens of angstrom from
    // the origin loses the small fluctuations RMSF is made of.
    std::vector<std::array<double, 3>> positionSums;
    std::vector<double> squaredLengthSums;
    int validFrames = 0;
};

