#pragma once

#include <QString>

#include <vector>

// The trajectory quality check: adjacent-frame jumps of the displacement series, units simulated
// as TER-split segments, and INTERACTION_TRAJECTORY_QUALITY_CHECK.txt.

struct JumpScreening
{
    double largestJump = 0.0; // nm, between adjacent values
    int jumpsAboveThreshold = 0;
};

// The largest jump between adjacent values and the number of jumps above 0.75 nm.
JumpScreening screenJumps(const std::vector<double>& values);

// True when the segment map says a unit was simulated as two or more segments.
bool hasTerSplitUnits(const QString& segmentMapPath);

// The centre distances as ppi_com_distance.xvg holds them, so that the screening sees the values
// a reader of the file sees.
std::vector<double> centreDistancesAsWritten(const std::vector<double>& values);

// The text of INTERACTION_TRAJECTORY_QUALITY_CHECK.txt.
QString qualityReportText(const JumpScreening& partner, const JumpScreening& centre, bool terSplit);
