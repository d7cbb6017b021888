/*
 * Recomputes the interface numbers of up to three frames by testing every pair of atoms and
 * compares them with what the metrics pass measured. auditFrames chooses the frames, takes their
 * atoms from the pass or reads them again from the trajectory, and adds two lines per audited
 * frame to the pass's measurements. A single failed comparison makes the overall verdict a
 * failure, whatever follows. auditReportText then sets the lines and the verdict into the report.
 * Hydrogen bonds are judged by hydrogenBondBetween, so what is exhaustive here is the choice of
 * pairs, not that geometry test.
 */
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

// Allows for rounding in the two ways of finding the distance; the counts are integers and must
// match exactly.
constexpr double auditToleranceNm = 1e-9;
constexpr int seriesDigits = 12;

// The audited quantities of one frame, counted over every pair of atoms.
struct BruteForceInterface
{
    int contacts = 0;
    // Stays 0 when either unit has no heavy atoms.
    double minimumDistanceNm = 0.0;
    // Stays all zero when the chemistry of either unit is not known.
    InterfaceCounts residues;
};

// The heavy atoms, among count, for which has(index) holds.
template <typename Has>
std::vector<int> heavyAtomsWhere(size_t count, Has&& has)
{
    // The results are places in the heavy-atom list, not atom indices of the unit, so they fit
    // both the positions and the chemistry tables.
    std::vector<int> atoms;
    for (size_t index = 0; index < count; ++index)
        if (has(index))
            atoms.push_back(int(index));
    return atoms;
}

// Every donor of one side against every acceptor of the other.
int bruteForceHydrogenBonds(const InterfaceSide& donorSide, const InterfaceSide& acceptorSide)
{
    // The chemistry pointers are followed unchecked here; bruteForceInterface calls this only once
    // it has seen that both are set.
    const UnitChemistry& donors = *donorSide.sites.chemistry;
    const UnitChemistry& acceptors = *acceptorSide.sites.chemistry;
    const std::vector<int> donorAtoms =
        heavyAtomsWhere(donorSide.heavy.size(), [&](size_t i) { return donors.heavyDonor[i] >= 0; });
    const std::vector<int> acceptorAtoms =
        heavyAtomsWhere(acceptorSide.heavy.size(), [&](size_t i) { return acceptors.heavyAcceptor[i] != 0; });
    int bonds = 0;
    // A donor and acceptor pair adds at most one bond, however many hydrogens the donor has.
    for (const int donor : donorAtoms)
        for (const int acceptor : acceptorAtoms)
            bonds += hydrogenBondBetween(donorSide, donor, acceptorSide, acceptor) ? 1 : 0;
    return bonds;
}

// Every positive atom of one side against every negative atom of the other; the charged group
// pairs within reach, as (group of a, group of b), added to bridges.
void bruteForceSaltBridges(const InterfaceSide& a, const InterfaceSide& b, bool positiveA,
                           std::set<std::pair<int, int>>& bridges)
{
    // Side a takes the sign asked for and side b the opposite one, but the pairs keep a's group
    // first in both cases.
    const std::vector<int>& groupsA =
        positiveA ? a.sites.chemistry->heavyPositiveGroup : a.sites.chemistry->heavyNegativeGroup;
    const std::vector<int>& groupsB =
        positiveA ? b.sites.chemistry->heavyNegativeGroup : b.sites.chemistry->heavyPositiveGroup;
    const float bridgeSquared = saltBridgeDistanceAngstrom * saltBridgeDistanceAngstrom;
    const std::vector<int> chargedA = heavyAtomsWhere(a.heavy.size(), [&](size_t i) { return groupsA[i] >= 0; });
    const std::vector<int> chargedB = heavyAtomsWhere(b.heavy.size(), [&](size_t i) { return groupsB[i] >= 0; });
    for (const int i : chargedA)
        for (const int j : chargedB)
            if (squaredDistance(a.heavy[size_t(i)], b.heavy[size_t(j)]) <= bridgeSquared)
                bridges.emplace(groupsA[size_t(i)], groupsB[size_t(j)]);
}

// One walk over all heavy-atom pairs yields the contacts, the residue pairs and the minimum
// distance; hydrogen bonds and salt bridges follow in loops of their own. Without chemistry on
// both sides only contacts and distance are filled in.
BruteForceInterface bruteForceInterface(const AuditCandidate& frame)
{
    BruteForceInterface result;
    const std::vector<QVector3D>& heavyA = frame.heavyA;
    const std::vector<QVector3D>& heavyB = frame.heavyB;
    // With an empty side the loops would never lower smallest, and its starting maximum would come
    // out as the distance.
    if (heavyA.empty() || heavyB.empty())
        return result;
    const UnitChemistry* chemistryA = frame.interface.a.chemistry.get();
    const UnitChemistry* chemistryB = frame.interface.b.chemistry.get();
    const bool chemistryKnown = chemistryA && chemistryB;
    std::set<std::pair<int, int>> residuePairs;
    double smallest = std::numeric_limits<double>::max();
    for (size_t i = 0; i < heavyA.size(); ++i)
    {
        for (size_t j = 0; j < heavyB.size(); ++j)
        {
            const float distance = squaredDistance(heavyA[i], heavyB[j]);
            if (distance <= contactCutoffSquared)
            {
                ++result.contacts;
                // The set folds atom contacts into residue pairs: twelve contacts between the same
                // two residues add 12 to contacts but one entry here.
                if (chemistryKnown)
                    residuePairs.emplace(chemistryA->heavyResidue[i], chemistryB->heavyResidue[j]);
            }
            smallest = std::min(smallest, double(distance));
        }
    }
    // Positions are in angstrom and the result in nm: a smallest square of 7.84 gives 2.8 A, or
    // 0.28 nm. Comparing squares leaves a single root to take.
    result.minimumDistanceNm = std::sqrt(smallest) / 10.0;
    if (!chemistryKnown)
        return result;
    const InterfaceSide a{heavyA, frame.interface.a};
    const InterfaceSide b{heavyB, frame.interface.b};
    result.residues.residuePairs = int(residuePairs.size());
    // Both directions are needed, as either unit may donate. A hydroxyl can be donor and acceptor
    // at once, so the two calls can test the same two atoms in opposite roles.
    result.residues.hydrogenBonds = bruteForceHydrogenBonds(a, b) + bruteForceHydrogenBonds(b, a);
    // One set serves both calls. Several atom pairs between the same two groups, such as NH1-OD1
    // and NH2-OD2 of an Arg and an Asp, count as one bridge. Since a unit's positive and negative
    // groups never share a number, the two calls cannot produce the same pair.
    std::set<std::pair<int, int>> bridges;
    bruteForceSaltBridges(a, b, true, bridges);
    bruteForceSaltBridges(a, b, false, bridges);
    result.residues.saltBridges = int(bridges.size());
    return result;
}

// Compares the grid kernels' contact count and minimum distance of one frame with brute force.
QString auditLine(const AuditCandidate& frame, const BruteForceInterface& brute, bool& passed)
{
    const bool contactsPass = frame.contacts == brute.contacts;
    // A NaN on either side makes this comparison false, so it is reported as a failure.
    const bool distancePass = std::fabs(frame.minimumDistanceNm - brute.minimumDistanceNm) <= auditToleranceNm;
    // Overwritten rather than combined with its old value; auditFrames folds it into the overall
    // verdict.
    passed = contactsPass && distancePass;
    return QString("Frame %1 | contacts optimized=%2 brute=%3 [%4] | minimum distance "
                   "optimized=%5 nm brute=%6 nm [%7]")
        .arg(frame.frame)
        .arg(frame.contacts)
        .arg(brute.contacts)
        .arg(passText(contactsPass))
        .arg(QString::number(frame.minimumDistanceNm, 'g', seriesDigits))
        .arg(QString::number(brute.minimumDistanceNm, 'g', seriesDigits))
        .arg(passText(distancePass));
}

// Compares the interface residue kernels' results of one frame with brute force.
QString interfaceResidueAuditLine(const AuditCandidate& frame, const BruteForceInterface& brute, bool& passed)
{
    const InterfaceCounts& optimized = frame.interfaceCounts;
    const bool residuesPass = optimized.residuePairs == brute.residues.residuePairs;
    const bool hydrogenBondsPass = optimized.hydrogenBonds == brute.residues.hydrogenBonds;
    const bool saltBridgesPass = optimized.saltBridges == brute.residues.saltBridges;
    passed = residuesPass && hydrogenBondsPass && saltBridgesPass;
    // Each arg call fills the lowest-numbered marker left, so the calls must follow the order of
    // the markers. Qt reads %10 as one marker, not as %1 and a zero.
    return QString("Frame %1 | residue pairs in contact optimized=%2 brute=%3 [%4] | hydrogen bonds optimized=%5 "
                   "brute=%6 [%7] | salt bridges optimized=%8 brute=%9 [%10]")
        .arg(frame.frame)
        .arg(optimized.residuePairs)
        .arg(brute.residues.residuePairs)
        .arg(passText(residuesPass))
        .arg(optimized.hydrogenBonds)
        .arg(brute.residues.hydrogenBonds)
        .arg(passText(hydrogenBondsPass))
        .arg(optimized.saltBridges)
        .arg(brute.residues.saltBridges)
        .arg(passText(saltBridgesPass));
}

// The atoms of both units in one frame of the file, read again from where it starts.
bool rereadFrame(const QString& trajectoryPath, const QString& segmentMapPath, const QString& chainReferencePath,
                 qint64 fileOffset, const QString& unitAName, const QString& unitBName, AuditCandidate& frame)
{
    UnitLocator unitA(unitAName);
    UnitLocator unitB(unitBName);
    // Stays false when no frame is delivered at all, which the caller handles like a frame that
    // lacks one of the units.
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
            // Fresh catalogues are enough: their numbers are used only to tell this frame's
            // residues apart, and the audit compares counts of pairs, not the numbers.
            ResidueCatalogue residuesA;
            ResidueCatalogue residuesB;
            frame.interface.a =
                interfaceSites(a, std::make_shared<const UnitChemistry>(describeChemistry(*a.layoutUnit, residuesA)));
            frame.interface.b =
                interfaceSites(b, std::make_shared<const UnitChemistry>(describeChemistry(*b.layoutUnit, residuesB)));
            // The callback returns false on every path, as one frame is all it needs.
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
    // The set drops repeats: 10 frames give 0, 5 and 9, two give 0 and 1, and one gives just 0.
    // The max keeps -1 out when no frame was read.
    const std::set<int> auditFrames = {0, frameCount / 2, std::max(frameCount - 1, 0)};
    for (const int frame : auditFrames)
    {
        const int seriesIndex = pass.seriesIndex(frame);
        // A frame that was not measured has no values to compare; it adds no lines and leaves the
        // verdict as it was.
        if (seriesIndex < 0)
            continue;
        AuditCandidate candidate;
        // Points into the pass for the two frames it holds, which saves reading them again, and
        // otherwise at the local candidate filled in below.
        const AuditCandidate* audited = &candidate;
        if (frame == pass.frameZero().frame)
            audited = &pass.frameZero();
        else if (frame == pass.latestMeasured().frame)
            audited = &pass.latestMeasured();
        else
        {
            candidate.frame = frame;
            // The values under test come from the measured series and only the atoms from the new
            // reading, so the pass's own results are what gets audited.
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
                // With no atoms the brute force returns 0 contacts and 0 nm, so a measured minimum
                // of 0.28 nm fails the distance test even if the measured contact count is 0 too.
                candidate.heavyB.clear();
                candidate.interface = InterfaceFrame();
            }
        }
        const BruteForceInterface brute = bruteForceInterface(*audited);
        bool passed = false;
        measurements.auditLines << auditLine(*audited, brute, passed);
        // Folded in at once, because the next call overwrites passed. Both lines are written even
        // after a failure, so the report shows every comparison.
        measurements.auditPassed = measurements.auditPassed && passed;
        measurements.auditLines << interfaceResidueAuditLine(*audited, brute, passed);
        measurements.auditPassed = measurements.auditPassed && passed;
    }
}

// The verdict is the caller's and is not worked out from the lines; with no lines the report still
// has its heading and status.
QString auditReportText(const QStringList& auditLines, bool passed)
{
    QString text;
    QTextStream out(&text);
    // The limits in this text are written out by hand, not formatted from the constants, so a
    // changed cutoff must be changed here as well.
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
