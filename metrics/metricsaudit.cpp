#include "metrics/metricsaudit.h"

#include "metrics/frameunits.h"
#include "metrics/geometry.h"
#include "metrics/interfacechemistry.h"
#include "metrics/metricspass.h"
#include "metrics/residueinterface.h"
#include "trajectory/trajectoryloader.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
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

// The interface residue quantities of one frame, counted over every atom pair.
InterfaceCounts bruteForceInterfaceResidues(const std::vector<QVector3D>& heavyA, const std::vector<QVector3D>& heavyB,
                                            const InterfaceFrame& frame)
{
    InterfaceCounts counts;
    if (!frame.a.chemistry || !frame.b.chemistry)
        return counts;
    const UnitChemistry& a = *frame.a.chemistry;
    const UnitChemistry& b = *frame.b.chemistry;
    std::set<std::pair<int, int>> residuePairs;
    for (size_t i = 0; i < heavyA.size(); ++i)
        for (size_t j = 0; j < heavyB.size(); ++j)
            if (squaredDistance(heavyA[i], heavyB[j]) <= contactCutoffSquared)
                residuePairs.emplace(a.heavyResidue[i], b.heavyResidue[j]);
    counts.residuePairs = int(residuePairs.size());

    for (const auto& [donors, acceptors] : {std::pair(&frame.a, &frame.b), std::pair(&frame.b, &frame.a)})
    {
        const UnitChemistry& donorChemistry = *donors->chemistry;
        for (size_t d = 0; d < donors->donors.size(); ++d)
        {
            const int first = donorChemistry.hydrogenStart[d];
            const int count = donorChemistry.hydrogenStart[d + 1] - first;
            for (const QVector3D& acceptor : acceptors->acceptors)
                counts.hydrogenBonds += formsHydrogenBond(donors->donors[d], donors->hydrogens.data() + first, count,
                                                          acceptor) ? 1 : 0;
        }
    }

    const float bridgeSquared = saltBridgeDistanceAngstrom * saltBridgeDistanceAngstrom;
    std::set<std::pair<int, int>> bridgedGroups;
    for (size_t i = 0; i < frame.a.positive.size(); ++i)
        for (size_t j = 0; j < frame.b.negative.size(); ++j)
            if (squaredDistance(frame.a.positive[i], frame.b.negative[j]) <= bridgeSquared)
                bridgedGroups.emplace(a.positiveGroup[i], b.negativeGroup[j]);
    for (size_t i = 0; i < frame.a.negative.size(); ++i)
        for (size_t j = 0; j < frame.b.positive.size(); ++j)
            if (squaredDistance(frame.a.negative[i], frame.b.positive[j]) <= bridgeSquared)
                bridgedGroups.emplace(a.negativeGroup[i], b.positiveGroup[j]);
    counts.saltBridges = int(bridgedGroups.size());
    return counts;
}

// Compares the interface residue kernels' results of one frame with brute force.
QString interfaceResidueAuditLine(const AuditCandidate& frame, bool& passed)
{
    const InterfaceCounts brute = bruteForceInterfaceResidues(frame.heavyA, frame.heavyB, frame.interface);
    const InterfaceCounts& optimized = frame.interfaceCounts;
    const bool residuesPass = optimized.residuePairs == brute.residuePairs;
    const bool hydrogenBondsPass = optimized.hydrogenBonds == brute.hydrogenBonds;
    const bool saltBridgesPass = optimized.saltBridges == brute.saltBridges;
    passed = residuesPass && hydrogenBondsPass && saltBridgesPass;
    return QString("Frame %1 | residue pairs in contact optimized=%2 brute=%3 [%4] | hydrogen bonds optimized=%5 "
                   "brute=%6 [%7] | salt bridges optimized=%8 brute=%9 [%10]")
        .arg(frame.frame)
        .arg(optimized.residuePairs)
        .arg(brute.residuePairs)
        .arg(passText(residuesPass))
        .arg(optimized.hydrogenBonds)
        .arg(brute.hydrogenBonds)
        .arg(passText(hydrogenBondsPass))
        .arg(optimized.saltBridges)
        .arg(brute.saltBridges)
        .arg(passText(saltBridgesPass));
}

// The atoms of both units in one frame of the file, read again from where it starts.
bool rereadFrame(const QString& trajectoryPath, const QString& segmentMapPath, const QString& chainReferencePath,
                 qint64 fileOffset, const QString& unitAName, const QString& unitBName, AuditCandidate& frame)
{
    UnitLocator unitA(unitAName);
    UnitLocator unitB(unitBName);
    bool found = false;
    TrajectoryLoader::streamTrajectory(
        trajectoryPath,
        [&](const StreamedFrame& streamed) {
            const FrameUnit a = unitA.in(streamed);
            const FrameUnit b = unitB.in(streamed);
            found = a.found() && b.found();
            if (!found)
                return false;
            frame.heavyA = heavyPositions(a);
            frame.heavyB = heavyPositions(b);
            ResidueCatalogue residuesA;
            ResidueCatalogue residuesB;
            frame.interface.a =
                interfaceSites(a, std::make_shared<const UnitChemistry>(describeChemistry(*a.layoutUnit, residuesA)));
            frame.interface.b =
                interfaceSites(b, std::make_shared<const UnitChemistry>(describeChemistry(*b.layoutUnit, residuesB)));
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
            candidate.interfaceCounts.residuePairs = int(measurements.series.residuePairs[size_t(seriesIndex)]);
            candidate.interfaceCounts.hydrogenBonds = int(measurements.series.hydrogenBonds[size_t(seriesIndex)]);
            candidate.interfaceCounts.saltBridges = int(measurements.series.saltBridges[size_t(seriesIndex)]);
            if (!rereadFrame(trajectoryPath, segmentMapPath, chainReferencePath, pass.frameOffset(frame), unitAName,
                             unitBName, candidate))
            {
                // The file changed under the analysis; brute force over nothing cannot pass.
                candidate.heavyA.clear();
                candidate.heavyB.clear();
                candidate.interface = InterfaceFrame();
            }
        }
        bool passed = false;
        measurements.auditLines << auditLine(frame, audited->contacts, audited->minimumDistanceNm, audited->heavyA,
                                             audited->heavyB, passed);
        measurements.auditPassed = measurements.auditPassed && passed;
        measurements.auditLines << interfaceResidueAuditLine(*audited, passed);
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
        << "Audited interface residue outputs: residue pairs in heavy-atom contact within 0.45 nm, hydrogen bonds "
           "(donor-acceptor 0.35 nm, hydrogen-donor-acceptor 30 degrees) and salt bridges within 0.40 nm.\n"
        << "This audit does not establish biological interaction, convergence, or scientific threshold validity.\n\n";
    for (const QString& line : auditLines)
        out << line << '\n';
    out << "\nStatus: " << passText(passed) << '\n';
    out.flush();
    return text;
}
