/*
 * Screens the displacement series for sudden jumps between neighbouring frames and words the
 * quality report. The partner and centre series are screened separately, and one jump above the
 * threshold in either changes the verdict. The TER-split warning comes from the segment map and is
 * printed independently of that verdict.
 */
#include "metrics/qualitycheck.h"

#include "metrics/seriesfiles.h"
#include "project/gromacsproject.h"

#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace
{

// The report text spells out 0.75 nm itself, so a new threshold has to be changed there too.
constexpr double jumpThresholdNm = 0.75;

} // namespace

JumpScreening screenJumps(const std::vector<double>& values)
{
    JumpScreening screening;
    for (size_t index = 1; index < values.size(); ++index)
    {
        // For 1.0, 1.2, 2.1 the jumps are 0.2 and 0.9, giving a largest jump of 0.9 and a count of
        // 1. Empty and one-value series give zeros.
        const double jump = std::fabs(values[index] - values[index - 1]);
        screening.largestJump = std::max(screening.largestJump, jump);
        if (jump > jumpThresholdNm)
            ++screening.jumpsAboveThreshold;
    }
    return screening;
}

bool hasTerSplitUnits(const QString& segmentMapPath)
{
    for (const QStringList& fields : GromacsProject::readSegmentMapRows(segmentMapPath))
    {
        bool ok = false;
        // The conversion sets ok before it is read on the right. Rows with fewer than five fields
        // or a fifth field that is no number, such as a heading, are passed over.
        if (fields.size() >= 5 && fields[4].toInt(&ok, 10) >= 2 && ok)
            return true;
    }
    return false;
}

std::vector<double> centreDistancesAsWritten(const std::vector<double>& values)
{
    std::vector<double> written;
    for (const double value : values)
    {
        // A value that asWritten refuses is dropped, so its two neighbours become adjacent in the
        // screening.
        double number = 0.0;
        if (asWritten(value, number))
            written.push_back(number);
    }
    return written;
}

QString qualityReportText(const JumpScreening& partner, const JumpScreening& centre, bool terSplit)
{
    QString text;
    QTextStream out(&text);
    out << "Quor MD v1.0.0 Interaction Trajectory Quality Check\n\n"
        << "Trajectory basis: continuous no-jump protein trajectory\n"
        << "Maximum adjacent-frame partner displacement RMSD jump: " << partner.largestJump << " nm\n"
        << "Partner RMSD jumps > 0.75 nm: " << partner.jumpsAboveThreshold << '\n'
        << "Maximum adjacent-frame center-distance jump: " << centre.largestJump << " nm\n"
        << "Center-distance jumps > 0.75 nm: " << centre.jumpsAboveThreshold << '\n';
    if (terSplit)
        out << "[EXPLORATORY ONLY] One or more original protein units were represented as TER-split chemical "
               "segments. This trajectory is not an intact-protein PPI simulation.\n";
    if (partner.jumpsAboveThreshold == 0 && centre.jumpsAboveThreshold == 0)
        out << "[PASS] No extreme adjacent-frame jumps above the 0.75 nm screening threshold were detected in the "
               "derived displacement series.\n";
    else
        out << "[ARTIFACT SUSPECTED] Abrupt adjacent-frame jumps were detected. Do not interpret the affected "
               "interval as repeated protein association/dissociation without manual trajectory review.\n";
    out.flush();
    return text;
}
