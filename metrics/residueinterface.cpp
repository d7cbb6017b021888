/*
 * Turns one frame's heavy-atom contacts between two units into residue contacts, hydrogen bonds
 * and salt bridges, and gathers over the frames how often each was seen. For a frame, frameOf
 * supplies the interface sites and measure then takes them with the heavy atoms and their contact
 * list, returns that frame's counts and marks the occupancies. The free functions work on one
 * frame and keep no state; the running totals live in InterfaceResidueAnalysis. Residue numbers
 * from each side's catalogue key those totals, and writeTables turns them back into labels and
 * divides by the number of measured frames.
 */
#include "metrics/residueinterface.h"

#include "metrics/residueoccupancyfiles.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace
{

// The cosine falls as the angle grows, so an angle of at most 30 degrees is a cosine of at least
// about 0.866; comparing cosines spares an arc cosine for each hydrogen.
const double hydrogenBondMinimumCosine = std::cos(qDegreesToRadians(hydrogenBondAngleDegrees));

// std::unique drops only neighbouring duplicates, so the sort has to come first: (2,5), (1,7),
// (2,5) becomes (1,7), (2,5).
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
    // A zero product means that a vector has no length, and the division is skipped. The clamp
    // keeps a rounded quotient just outside -1 to 1 within the range of a cosine.
    const double lengths = uu * vv;
    return lengths > 0.0 ? std::clamp(dot / std::sqrt(lengths), -1.0, 1.0) : 1.0;
}

// The residues the hydrogen bonds from one side join, (residue of A, residue of B), each once.
std::vector<PartnerPair> hydrogenBondResidues(const std::vector<InterfaceHydrogenBond>& bonds, bool donorIsA,
                                              const UnitChemistry& a, const UnitChemistry& b)
{
    // Goes from atoms to residues: two bonds between the same two residues, in the same direction,
    // leave one pair, so that markPairs counts the frame once for it.
    std::vector<PartnerPair> residues;
    for (const InterfaceHydrogenBond& bond : bonds)
        if (bond.donorIsA == donorIsA)
            residues.push_back(
                PartnerPair{a.heavyResidue[size_t(bond.atoms.a)], b.heavyResidue[size_t(bond.atoms.b)]});
    sortUnique(residues);
    return residues;
}

// The number and the insertion code are joined, so residue 52 with insertion code A reads 52A; a
// blank chain becomes an empty text.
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
    // The map is ordered by residue pair and can't be ordered by count, so its entries are copied.
    // The stable sort then keeps the map's order among pairs with equal counts.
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
        // A pair seen in 40 of 160 measured frames gets 0.25. The divisor isn't zero here, since a
        // pair enters the maps only through measure, which counts its frame first.
        rows.push_back(ResiduePairOccupancyRow{a, b, double(occupancy.frames) / measuredFrames, occupancy.firstTime,
                                               occupancy.lastTime});
    }
    return rows;
}

std::vector<ResidueOccupancyRow> residueRows(const std::vector<Occupancy>& occupancies, int measuredFrames,
                                             const QString& unit, const ResidueCatalogue& residues)
{
    // Sorts residue numbers instead of the occupancies, because the position in the vector is what
    // identifies the residue. Residues never marked are passed over, and an empty vector gives no
    // rows.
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
    // A residue may have several partners in one frame: (3,7) and (3,9) give residue 3 of unit A
    // twice. Without this step the frame would count twice for it.
    sortUnique(residues);
    // Must come before the indexing below. Entries already there keep their counts, and residue
    // numbers new to the vector start with zero frames.
    occupancy.resize(residueCount);
    for (const int residue : residues)
        occupancy[size_t(residue)].mark(time);
}

// Expects each pair once per call; a repeat would count the same frame again and could lift an
// occupancy above 1. A pair not met before gets a zeroed entry from the map's operator[].
void markPairs(const std::vector<PartnerPair>& pairs, double time, std::map<PartnerPair, Occupancy>& occupancy)
{
    for (const PartnerPair& pair : pairs)
        occupancy[pair].mark(time);
}

} // namespace

std::vector<PartnerPair> residuePairsInContact(const std::vector<AtomPair>& heavyContacts, const UnitChemistry& a,
                                               const UnitChemistry& b)
{
    // The contacts come atom by atom of unit A, so a pair of residues mostly repeats the one
    // before; dropping those repeats first leaves little to sort.
    std::vector<PartnerPair> pairs;
    for (const AtomPair& contact : heavyContacts)
    {
        const PartnerPair pair{a.heavyResidue[size_t(contact.a)], b.heavyResidue[size_t(contact.b)]};
        // Only the pair just before is compared, so (1,4), (1,4), (1,5), (1,4) still keeps three
        // entries; sortUnique removes the last repeat.
        if (pairs.empty() || !(pairs.back() == pair))
            pairs.push_back(pair);
    }
    sortUnique(pairs);
    return pairs;
}

// The distance is tested first, squared against 12.25, so that distant pairs cost no angle. One
// fitting hydrogen is enough; with a count of zero the pointer is not read and the result is
// false.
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

bool hydrogenBondBetween(const InterfaceSide& donorSide, int donor, const InterfaceSide& acceptorSide, int acceptor)
{
    const UnitChemistry& donors = *donorSide.sites.chemistry;
    // A negative number marks a heavy atom that is no donor. Otherwise it is the donor's place in
    // hydrogenStart, not its heavy-atom index.
    const int number = donors.heavyDonor[size_t(donor)];
    if (number < 0 || !acceptorSide.sites.chemistry->heavyAcceptor[size_t(acceptor)])
        return false;
    // The donor's hydrogens run from its own start up to the next donor's, so hydrogenStart needs
    // one entry past the last donor. With starts 0, 3, 4, donor 0 owns hydrogens 0 to 2 and donor
    // 1 owns hydrogen 3.
    const int first = donors.hydrogenStart[size_t(number)];
    return formsHydrogenBond(donorSide.heavy[size_t(donor)], donorSide.sites.hydrogens.data() + first,
                             donors.hydrogenStart[size_t(number) + 1] - first, acceptorSide.heavy[size_t(acceptor)]);
}

std::vector<InterfaceHydrogenBond> hydrogenBonds(const std::vector<AtomPair>& heavyContacts, const InterfaceSide& a,
                                                 const InterfaceSide& b)
{
    std::vector<InterfaceHydrogenBond> bonds;
    for (const AtomPair& contact : heavyContacts)
    {
        // Both directions are tested independently, so a contact whose atoms each donate and
        // accept can give two bonds. The stored contact stays in the order A, B either way;
        // donorIsA alone tells the direction.
        if (hydrogenBondBetween(a, contact.a, b, contact.b))
            bonds.push_back(InterfaceHydrogenBond{contact, true});
        if (hydrogenBondBetween(b, contact.b, a, contact.a))
            bonds.push_back(InterfaceHydrogenBond{contact, false});
    }
    return bonds;
}

std::vector<PartnerPair> saltBridges(const std::vector<AtomPair>& heavyContacts, const InterfaceSide& a,
                                     const InterfaceSide& b)
{
    const UnitChemistry& chemistryA = *a.sites.chemistry;
    const UnitChemistry& chemistryB = *b.sites.chemistry;
    // The contact list reaches 4.5 A, further than a bridge may, so each candidate is measured
    // again against 4.0 A, squared to 16.
    const float bridgeSquared = saltBridgeDistanceAngstrom * saltBridgeDistanceAngstrom;
    std::vector<PartnerPair> groups;
    for (const AtomPair& contact : heavyContacts)
    {
        const size_t i = size_t(contact.a);
        const size_t j = size_t(contact.b);
        // Stays at -1 unless the charges are opposite. Both numbers are set together, so testing
        // bridge.a below is enough.
        PartnerPair bridge{-1, -1};
        if (chemistryA.heavyPositiveGroup[i] >= 0 && chemistryB.heavyNegativeGroup[j] >= 0)
            bridge = PartnerPair{chemistryA.heavyPositiveGroup[i], chemistryB.heavyNegativeGroup[j]};
        else if (chemistryA.heavyNegativeGroup[i] >= 0 && chemistryB.heavyPositiveGroup[j] >= 0)
            bridge = PartnerPair{chemistryA.heavyNegativeGroup[i], chemistryB.heavyPositiveGroup[j]};
        if (bridge.a >= 0 && squaredDistance(a.heavy[i], b.heavy[j]) <= bridgeSquared)
            groups.push_back(bridge);
    }
    // Several atom pairs can join the same two groups: two charged atoms on each side, all within
    // reach, give four entries that become one bridge.
    sortUnique(groups);
    return groups;
}

void Occupancy::mark(double time)
{
    // The count, not the time, tells the first sighting, since 0 ps is a valid time. Frames must
    // be marked in time order: marks at 10 and 30 ps give 2 frames, first 10, last 30.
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

// Both sides are read together and the layout number is noted last. The catalogues persist from
// layout to layout, and the occupancies rely on a residue number keeping its meaning there.
void InterfaceResidueAnalysis::refreshChemistry(int layout, const FrameUnit& a, const FrameUnit& b)
{
    sideA.chemistry = std::make_shared<const UnitChemistry>(describeChemistry(*a.layoutUnit, sideA.residues));
    sideB.chemistry = std::make_shared<const UnitChemistry>(describeChemistry(*b.layoutUnit, sideB.residues));
    // Once set, this stays set, even if a later layout has no hydrogens.
    hydrogensSeen = hydrogensSeen || sideA.chemistry->hasHydrogens || sideB.chemistry->hasHydrogens;
    chemistryLayout = layout;
}

InterfaceFrame InterfaceResidueAnalysis::frameOf(int layout, const FrameUnit& a, const FrameUnit& b)
{
    // The layout starts at -1, so the first frame with a layout number from 0 up reads the
    // chemistry before it is used.
    if (layout != chemistryLayout)
        refreshChemistry(layout, a, b);
    return InterfaceFrame{interfaceSites(a, sideA.chemistry), interfaceSites(b, sideB.chemistry)};
}

InterfaceCounts InterfaceResidueAnalysis::measure(double time, const InterfaceFrame& frame,
                                                  const std::vector<QVector3D>& heavyA,
                                                  const std::vector<QVector3D>& heavyB,
                                                  const std::vector<AtomPair>& heavyContacts)
{
    // Counted even when the frame has no contacts, because this is the divisor of every occupancy;
    // skipping empty frames would raise them all.
    ++measuredFrames;
    // The chemistry comes from the frame and not from the sides, so the indices in heavyContacts
    // must refer to the same layout as the frame passed in.
    const UnitChemistry& a = *frame.a.chemistry;
    const UnitChemistry& b = *frame.b.chemistry;
    const InterfaceSide sideOfA{heavyA, frame.a};
    const InterfaceSide sideOfB{heavyB, frame.b};
    InterfaceCounts counts;

    const std::vector<PartnerPair> contacts = residuePairsInContact(heavyContacts, a, b);
    markPairs(contacts, time, contactPairs);
    markResidues(contacts, true, time, sideA.residueOccupancy, sideA.residues.residues().size());
    markResidues(contacts, false, time, sideB.residueOccupancy, sideB.residues.residues().size());
    counts.residuePairs = int(contacts.size());

    const std::vector<InterfaceHydrogenBond> bonds = hydrogenBonds(heavyContacts, sideOfA, sideOfB);
    markPairs(hydrogenBondResidues(bonds, true, a, b), time, hydrogenBondsFromA);
    markPairs(hydrogenBondResidues(bonds, false, a, b), time, hydrogenBondsFromB);
    // Counts atom pairs, while the maps hold residue pairs: two bonds between the same residues
    // add 2 here but mark one frame there.
    counts.hydrogenBonds = int(bonds.size());

    const std::vector<PartnerPair> bridges = saltBridges(heavyContacts, sideOfA, sideOfB);
    std::vector<PartnerPair> bridgedResidues;
    for (const PartnerPair& bridge : bridges)
        bridgedResidues.push_back(PartnerPair{a.groupResidue[size_t(bridge.a)], b.groupResidue[size_t(bridge.b)]});
    // Different group pairs can lie in the same two residues. They mark that residue pair once,
    // while the count below still has each group pair.
    sortUnique(bridgedResidues);
    markPairs(bridgedResidues, time, saltBridgePairs);
    counts.saltBridges = int(bridges.size());
    return counts;
}

// The writes are chained with &&, so the first that fails ends the chain, later tables are neither
// built nor written, and the result is false.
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
    // The map's keys are (residue of A, residue of B) here too; the last argument swaps the labels
    // so that unit B's donor fills the first column.
    const std::vector<ResiduePairOccupancyRow> fromB =
        pairRows(hydrogenBondsFromB, measuredFrames, sideA.name, residuesA, sideB.name, residuesB, true);
    hydrogenBondRows.insert(hydrogenBondRows.end(), fromB.begin(), fromB.end());
    // Each list is sorted already, but their joined rows are not. With 0.5 and 0.2 from A and 0.5
    // and 0.3 from B, the order becomes A 0.5, B 0.5, B 0.3, A 0.2; on a tie the stable sort
    // leaves A's donors first.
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
