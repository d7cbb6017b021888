#include "metrics/metricsaudit.h"

#include "metrics/frameunits.h"
#include "metrics/geometry.h"
#include "metrics/metricspass.h"
#include "trajectory/trajectoryloader.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace
{

constexpr double auditToleranceNm = 1e-9;
constexpr int seriesDigits = 12;

// The audited quantities, counted over every pair.
struct BruteForceInterface
{
    int contacts = 0;
    double minimumDistanceNm = 0.0;
};

BruteForceInterface bruteForceInterface(const std::vector<QVector3D>& heavyA, const std::vector<QVector3D>& heavyB)
{
    BruteForceInterface result;
    if (heavyA.empty() || heavyB.empty())
        return result;
    double smallest = std::numeric_limits<double>::max();
    for (const QVector3D& p : heavyA)
    {
        for (const QVector3D& q : heavyB)
        {
            const float distance = squaredDistance(p, q);
            if (distance <= contactCutoffSquared)
                ++result.contacts;
            smallest = std::min(smallest, double(distance));
        }
    }
    result.minimumDistanceNm = std::sqrt(smallest) / 10.0;
    return result;
}

// Compares the grid kernels' results of one frame with brute force.
QString auditLine(int frame, int contacts, double minimumDistanceNm, const std::vector<QVector3D>& heavyA,
                  const std::vector<QVector3D>& heavyB, bool& passed)
{
    const BruteForceInterface brute = bruteForceInterface(heavyA, heavyB);
    const bool contactsPass = contacts == brute.contacts;
    const bool distancePass = std::fabs(minimumDistanceNm - brute.minimumDistanceNm) <= auditToleranceNm;
    passed = contactsPass && distancePass;
    return QString("Frame %1 | contacts optimized=%2 brute=%3 [%4] | minimum distance "
                   "optimized=%5 nm brute=%6 nm [%7]")
        .arg(frame)
        .arg(contacts)
        .arg(brute.contacts)
        .arg(passText(contactsPass))
        .arg(QString::number(minimumDistanceNm, 'g', seriesDigits))
        .arg(QString::number(brute.minimumDistanceNm, 'g', seriesDigits))
        .arg(passText(distancePass));
}

// The heavy atoms of both units in one frame of the file, read again from where it starts.
bool rereadHeavyAtoms(const QString& trajectoryPath, const QString& segmentMapPath, const QString& chainReferencePath,
                      qint64 fileOffset, const QString& unitAName, const QString& unitBName, AuditCandidate& frame)
{
    UnitLocator unitA(unitAName);
    UnitLocator unitB(unitBName);
    bool found = false;
    TrajectoryLoader::streamMultiModelPdb(
        trajectoryPath,
        [&](const StreamedFrame& streamed) {
            const FrameUnit a = unitA.in(streamed);
            const FrameUnit b = unitB.in(streamed);
            found = a.found() && b.found();
            frame.heavyA = heavyPositions(a);
            frame.heavyB = heavyPositions(b);
            return false;
        },
        nullptr, segmentMapPath, chainReferencePath, fileOffset);
    return found;
}

} // namespace

QString passText(bool passed)
{
    return passed ? "PASS" : "FAIL";
}

// Audits frames 0, n / 2 and n - 1 of the n frames read, those of them that were measured.
void auditFrames(MetricsPass& pass, const QString& trajectoryPath, const QString& segmentMapPath,
                 const QString& chainReferencePath, const QString& unitAName, const QString& unitBName)
{
    Measurements& measurements = pass.measurements();
    const int frameCount = pass.frameCount();
    const std::set<int> auditFrames = {0, frameCount / 2, std::max(frameCount - 1, 0)};
    for (const int frame : auditFrames)
    {
        const int seriesIndex = pass.seriesIndex(frame);
        if (seriesIndex < 0)
            continue;
        AuditCandidate candidate;
        const AuditCandidate* audited = &candidate;
        if (frame == pass.frameZero().frame)
            audited = &pass.frameZero();
        else if (frame == pass.latestMeasured().frame)
            audited = &pass.latestMeasured();
        else
        {
            candidate.frame = frame;
            candidate.contacts = int(measurements.series.contacts[size_t(seriesIndex)]);
            candidate.minimumDistanceNm = measurements.series.minimumDistance[size_t(seriesIndex)];
            if (!rereadHeavyAtoms(trajectoryPath, segmentMapPath, chainReferencePath, pass.frameOffset(frame),
                                  unitAName, unitBName, candidate))
            {
                // The file changed under the analysis; brute force over nothing cannot pass.
                candidate.heavyA.clear();
                candidate.heavyB.clear();
            }
        }
        bool passed = false;
        measurements.auditLines << auditLine(frame, audited->contacts, audited->minimumDistanceNm, audited->heavyA,
                                             audited->heavyB, passed);
        measurements.auditPassed = measurements.auditPassed && passed;
    }
}

QString auditReportText(const QStringList& auditLines, bool passed)
{
    QString text;
    QTextStream out(&text);
    out << "Quor MD v1.0.0 Derived Metric Implementation Audit\n\n"
        << "Representative frames are compared using optimized and direct brute-force implementations.\n"
        << "Audited outputs: interface heavy-atom contact count within 0.45 nm and inter-protein heavy-atom "
           "minimum distance.\n"
        << "This audit does not establish biological interaction, convergence, or scientific threshold validity.\n\n";
    for (const QString& line : auditLines)
        out << line << '\n';
    out << "\nStatus: " << passText(passed) << '\n';
    out.flush();
    return text;
}
