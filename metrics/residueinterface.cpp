#include "metrics/residueinterface.h"

#include "metrics/residueoccupancyfiles.h"

#include <algorithm>
#include <cmath>

namespace
{

const double hydrogenBondMinimumCosine = std::cos(hydrogenBondAngleDegrees * M_PI / 180.0);

template <typename Pair>
void sortUnique(std::vector<Pair>& pairs)
{
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

void sortUnique(std::vector<int>& numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

// The cosine of the angle between two vectors, in double precision; 1 when one has no length.
double cosineBetween(const QVector3D& u, const QVector3D& v)
{
    double dot = 0.0;
    double uu = 0.0;
    double vv = 0.0;
    for (int axis = 0; axis < 3; ++axis)
    {
        dot += double(u[axis]) * double(v[axis]);
        uu += double(u[axis]) * double(u[axis]);
        vv += double(v[axis]) * double(v[axis]);
    }
    const double lengths = uu * vv;
    return lengths > 0.0 ? std::clamp(dot / std::sqrt(lengths), -1.0, 1.0) : 1.0;
}

// The residues the hydrogen bonds join, (residue of A, residue of B), each once.
std::vector<PartnerPair> hydrogenBondResidues(const std::vector<AtomPair>& bonds, const UnitChemistry& donorSide,
                                              const UnitChemistry& acceptorSide, bool donorIsA)
{
    std::vector<PartnerPair> residues;
    for (const AtomPair& bond : bonds)
    {
        const int donor = donorSide.donorResidue[size_t(bond.a)];
        const int acceptor = acceptorSide.acceptorResidue[size_t(bond.b)];
        residues.push_back(donorIsA ? PartnerPair{donor, acceptor} : PartnerPair{acceptor, donor});
    }
    sortUnique(residues);
    return residues;
}

ResidueLabel residueLabel(const QString& unit, const ResidueKey& key)
{
    return ResidueLabel{unit, QString(key.chain).trimmed(), QString::number(key.residueSeq) + key.insertionCode,
                        key.residueName};
}

// The pairs seen at least once, most often seen first; pairs seen equally often in the order of
// their residues. donorIsB swaps the columns, so that the donor comes first.
std::vector<ResiduePairOccupancyRow> pairRows(const std::map<PartnerPair, Occupancy>& pairs, int measuredFrames,
                                              const QString& unitA, const ResidueCatalogue& residuesA,
                                              const QString& unitB, const ResidueCatalogue& residuesB,
                                              bool donorIsB = false)
{
    std::vector<std::pair<PartnerPair, Occupancy>> seen(pairs.begin(), pairs.end());
    std::stable_sort(seen.begin(), seen.end(),
                     [](const auto& one, const auto& other) { return one.second.frames > other.second.frames; });
    std::vector<ResiduePairOccupancyRow> rows;
    for (const auto& [pair, occupancy] : seen)
    {
        ResidueLabel a = residueLabel(unitA, residuesA.residues()[size_t(pair.a)]);
        ResidueLabel b = residueLabel(unitB, residuesB.residues()[size_t(pair.b)]);
        if (donorIsB)
            std::swap(a, b);
        rows.push_back(ResiduePairOccupancyRow{a, b, double(occupancy.frames) / measuredFrames, occupancy.firstTime,
                                               occupancy.lastTime});
    }
    return rows;
}

std::vector<ResidueOccupancyRow> residueRows(const std::vector<Occupancy>& occupancies, int measuredFrames,
                                             const QString& unit, const ResidueCatalogue& residues)
{
    std::vector<int> seen;
    for (size_t residue = 0; residue < occupancies.size(); ++residue)
        if (occupancies[residue].frames > 0)
            seen.push_back(int(residue));
    std::stable_sort(seen.begin(), seen.end(), [&occupancies](int one, int other) {
        return occupancies[size_t(one)].frames > occupancies[size_t(other)].frames;
    });
    std::vector<ResidueOccupancyRow> rows;
    for (const int residue : seen)
    {
        const Occupancy& occupancy = occupancies[size_t(residue)];
        rows.push_back(ResidueOccupancyRow{residueLabel(unit, residues.residues()[size_t(residue)]),
                                           double(occupancy.frames) / measuredFrames, occupancy.firstTime,
                                           occupancy.lastTime});
    }
    return rows;
}

// Marks each residue of one side that takes part in a pair.
void markResidues(const std::vector<PartnerPair>& pairs, bool sideA, double time, std::vector<Occupancy>& occupancy,
                  size_t residueCount)
{
    std::vector<int> residues;
    for (const PartnerPair& pair : pairs)
        residues.push_back(sideA ? pair.a : pair.b);
    sortUnique(residues);
    occupancy.resize(residueCount);
    for (const int residue : residues)
        occupancy[size_t(residue)].mark(time);
}

void markPairs(const std::vector<PartnerPair>& pairs, double time, std::map<PartnerPair, Occupancy>& occupancy)
{
    for (const PartnerPair& pair : pairs)
        occupancy[pair].mark(time);
}

} // namespace

std::vector<PartnerPair> residuePairsInContact(const std::vector<AtomPair>& heavyContacts, const UnitChemistry& a,
                                               const UnitChemistry& b)
{
    std::vector<PartnerPair> pairs;
    pairs.reserve(heavyContacts.size());
    for (const AtomPair& contact : heavyContacts)
        pairs.push_back(PartnerPair{a.heavyResidue[size_t(contact.a)], b.heavyResidue[size_t(contact.b)]});
    sortUnique(pairs);
    return pairs;
}

bool formsHydrogenBond(const QVector3D& donor, const QVector3D* hydrogens, int hydrogenCount,
                       const QVector3D& acceptor)
{
    if (squaredDistance(donor, acceptor) > hydrogenBondDistanceAngstrom * hydrogenBondDistanceAngstrom)
        return false;
    const QVector3D toAcceptor = acceptor - donor;
    for (int index = 0; index < hydrogenCount; ++index)
        if (cosineBetween(hydrogens[index] - donor, toAcceptor) >= hydrogenBondMinimumCosine)
            return true;
    return false;
}

std::vector<AtomPair> hydrogenBonds(const InterfaceSites& donorSide, const InterfaceSites& acceptorSide)
{
    const UnitChemistry& chemistry = *donorSide.chemistry;
    std::vector<AtomPair> bonds;
    for (const AtomPair& candidate : pairsWithin(donorSide.donors, acceptorSide.acceptors, hydrogenBondDistanceAngstrom))
    {
        const int first = chemistry.hydrogenStart[size_t(candidate.a)];
        const int count = chemistry.hydrogenStart[size_t(candidate.a) + 1] - first;
        if (formsHydrogenBond(donorSide.donors[size_t(candidate.a)], donorSide.hydrogens.data() + first, count,
                              acceptorSide.acceptors[size_t(candidate.b)]))
            bonds.push_back(candidate);
    }
    return bonds;
}

std::vector<PartnerPair> saltBridges(const InterfaceSites& a, const InterfaceSites& b)
{
    std::vector<PartnerPair> groups;
    for (const AtomPair& pair : pairsWithin(a.positive, b.negative, saltBridgeDistanceAngstrom))
        groups.push_back(PartnerPair{a.chemistry->positiveGroup[size_t(pair.a)],
                                     b.chemistry->negativeGroup[size_t(pair.b)]});
    for (const AtomPair& pair : pairsWithin(a.negative, b.positive, saltBridgeDistanceAngstrom))
        groups.push_back(PartnerPair{a.chemistry->negativeGroup[size_t(pair.a)],
                                     b.chemistry->positiveGroup[size_t(pair.b)]});
    sortUnique(groups);
    return groups;
}

void Occupancy::mark(double time)
{
    if (frames == 0)
        firstTime = time;
    ++frames;
    lastTime = time;
}

InterfaceResidueAnalysis::InterfaceResidueAnalysis(const QString& unitAName, const QString& unitBName)
{
    sideA.name = unitAName;
    sideB.name = unitBName;
}

void InterfaceResidueAnalysis::refreshChemistry(int layout, const FrameUnit& a, const FrameUnit& b)
{
    sideA.chemistry = std::make_shared<const UnitChemistry>(describeChemistry(*a.layoutUnit, sideA.residues));
    sideB.chemistry = std::make_shared<const UnitChemistry>(describeChemistry(*b.layoutUnit, sideB.residues));
    hydrogensSeen = hydrogensSeen || sideA.chemistry->hasHydrogens || sideB.chemistry->hasHydrogens;
    chemistryLayout = layout;
}

InterfaceFrame InterfaceResidueAnalysis::frameOf(int layout, const FrameUnit& a, const FrameUnit& b)
{
    if (layout != chemistryLayout)
        refreshChemistry(layout, a, b);
    return InterfaceFrame{interfaceSites(a, sideA.chemistry), interfaceSites(b, sideB.chemistry)};
}

InterfaceCounts InterfaceResidueAnalysis::measure(double time, const InterfaceFrame& frame,
                                                  const std::vector<AtomPair>& heavyContacts)
{
    ++measuredFrames;
    const UnitChemistry& a = *frame.a.chemistry;
    const UnitChemistry& b = *frame.b.chemistry;
    InterfaceCounts counts;

    const std::vector<PartnerPair> contacts = residuePairsInContact(heavyContacts, a, b);
    markPairs(contacts, time, contactPairs);
    markResidues(contacts, true, time, sideA.residueOccupancy, sideA.residues.residues().size());
    markResidues(contacts, false, time, sideB.residueOccupancy, sideB.residues.residues().size());
    counts.residuePairs = int(contacts.size());

    const std::vector<AtomPair> fromA = hydrogenBonds(frame.a, frame.b);
    const std::vector<AtomPair> fromB = hydrogenBonds(frame.b, frame.a);
    markPairs(hydrogenBondResidues(fromA, a, b, true), time, hydrogenBondsFromA);
    markPairs(hydrogenBondResidues(fromB, b, a, false), time, hydrogenBondsFromB);
    counts.hydrogenBonds = int(fromA.size() + fromB.size());

    const std::vector<PartnerPair> bridges = saltBridges(frame.a, frame.b);
    std::vector<PartnerPair> bridgedResidues;
    for (const PartnerPair& bridge : bridges)
        bridgedResidues.push_back(PartnerPair{a.groupResidue[size_t(bridge.a)], b.groupResidue[size_t(bridge.b)]});
    sortUnique(bridgedResidues);
    markPairs(bridgedResidues, time, saltBridgePairs);
    counts.saltBridges = int(bridges.size());
    return counts;
}

bool InterfaceResidueAnalysis::writeTables(PendingOutputs& outputs, const QDir& project, QString* error) const
{
    const auto write = [&](const char* name, const QByteArray& text) {
        const QString path = project.filePath(QLatin1String(name));
        return outputs.write(path, text, "Cannot write metric file: " + path, error);
    };
    const ResidueCatalogue& residuesA = sideA.residues;
    const ResidueCatalogue& residuesB = sideB.residues;
    std::vector<ResiduePairOccupancyRow> hydrogenBondRows =
        pairRows(hydrogenBondsFromA, measuredFrames, sideA.name, residuesA, sideB.name, residuesB);
    const std::vector<ResiduePairOccupancyRow> fromB =
        pairRows(hydrogenBondsFromB, measuredFrames, sideA.name, residuesA, sideB.name, residuesB, true);
    hydrogenBondRows.insert(hydrogenBondRows.end(), fromB.begin(), fromB.end());
    std::stable_sort(hydrogenBondRows.begin(), hydrogenBondRows.end(),
                     [](const auto& one, const auto& other) { return one.occupancy > other.occupancy; });
    return write(ResidueOccupancyFiles::contactOccupancyFile,
                 ResidueOccupancyFiles::pairTableText(
                     ResidueOccupancyFiles::contactOccupancyColumns(),
                     pairRows(contactPairs, measuredFrames, sideA.name, residuesA, sideB.name, residuesB)))
           && write(ResidueOccupancyFiles::interfaceResiduesAFile,
                    ResidueOccupancyFiles::residueTableText(
                        residueRows(sideA.residueOccupancy, measuredFrames, sideA.name, residuesA)))
           && write(ResidueOccupancyFiles::interfaceResiduesBFile,
                    ResidueOccupancyFiles::residueTableText(
                        residueRows(sideB.residueOccupancy, measuredFrames, sideB.name, residuesB)))
           && write(ResidueOccupancyFiles::hydrogenBondOccupancyFile,
                    ResidueOccupancyFiles::pairTableText(ResidueOccupancyFiles::hydrogenBondOccupancyColumns(),
                                                         hydrogenBondRows))
           && write(ResidueOccupancyFiles::saltBridgeOccupancyFile,
                    ResidueOccupancyFiles::pairTableText(
                        ResidueOccupancyFiles::saltBridgeOccupancyColumns(),
                        pairRows(saltBridgePairs, measuredFrames, sideA.name, residuesA, sideB.name, residuesB)));
}
