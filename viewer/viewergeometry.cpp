/*
 * Turns protein units into what a 3D view draws: bonds, contact lines, backbone segments,
 * interface flags, colours, labels and pixel positions. The bond, contact and interface code first
 * gathers candidate atoms, then keeps pairs by distance. The camera functions form a chain: centre
 * and radius are measured from the atoms, screenProjection combines them with angles, zoom and
 * widget size, and projectPoint applies the result to one atom. atomAtPixel goes through the same
 * projection, so picking agrees with positions projected that way. The water cache is a WaterTest
 * owned by the caller, so the functions keep no state of their own.
 */
#include "viewer/viewergeometry.h"

#include "metrics/neighborgrid.h"
#include "model/pdbmodel.h"

#include <QLatin1String>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <tuple>

namespace
{

constexpr float minimumBondDistance = 0.35f; // closer pairs are duplicates, not bonds
// The upper limits here are inclusive and in angstrom, so a pair exactly at its limit still counts
// as bonded.
constexpr float hydrogenBondLimit = 1.25f;
constexpr float sulfurBondLimit = 2.25f;
constexpr float heavyAtomBondLimit = 1.9f;
constexpr float peptideBondLimit = 1.75f;
constexpr float disulfideMinimum = 1.8f;
constexpr float disulfideMaximum = 2.3f;

// Euclidean length; QVector3D scales by the largest component, so coincident points give 0.
float distance(const QVector3D& a, const QVector3D& b)
{
    return (a - b).length();
}

// The record type matters because a calcium ion is also named CA but is normally stored as HETATM;
// without this test it would join the backbone trace and the contact search.
bool isCAlphaAtomRecord(const AtomRecord& atom)
{
    return atom.recordType == QLatin1String("ATOM")
           && PdbModel::normalizeAtomName(atom.atomName) == QLatin1String("CA");
}

// The element for bond lengths: the element column, else the first letter of the atom name.
QString bondElement(const AtomRecord& atom)
{
    const QString element = atom.element.trimmed().toUpper();
    if (!element.isEmpty())
        return element;
    // With a blank element column, an atom named SG yields S and so gets the longer sulphur limit.
    return PdbModel::normalizeAtomName(atom.atomName).left(1).toUpper();
}

// What sets the bond length limit of an atom within its residue. A pair takes the later of
// its two atoms' classes: a hydrogen limits any pair, a sulphur any pair without hydrogen.
enum class BondClass
{
    // The order of the enumerators is part of the logic: residueBondLimit picks the stricter rule
    // with std::max, so a new class must be placed by precedence.
    heavy,
    sulfur,
    hydrogen,
};

BondClass bondClass(const AtomRecord& atom)
{
    const QString element = bondElement(atom);
    if (element == QLatin1String("H"))
        return BondClass::hydrogen;
    if (element == QLatin1String("S"))
        return BondClass::sulfur;
    return BondClass::heavy;
}

float residueBondLimit(BondClass first, BondClass second)
{
    // For a carbon and a sulphur the maximum is sulfur, giving 2.25; for a carbon and a hydrogen
    // it is hydrogen, giving 1.25.
    switch (std::max(first, second))
    {
    case BondClass::hydrogen:
        return hydrogenBondLimit;
    case BondClass::sulfur:
        return sulfurBondLimit;
    case BondClass::heavy:
        break;
    }
    return heavyAtomBondLimit;
}

using ResidueGroupKey = std::tuple<ushort, int, QString>; // chain, number, insertion code

// Atom indices per residue and per chain role, in file order, waters left out.
struct BondCandidates
{
    std::map<ResidueGroupKey, std::vector<int>> residues;
    // A multimap, because several atoms of one chain can share a residue number, for instance
    // through insertion codes or alternate positions.
    std::map<ushort, std::multimap<int, int>> carbonyls; // chain -> residue number -> atom index
    std::map<ushort, std::multimap<int, int>> amides;    // chain -> residue number -> atom index
    std::vector<int> sulfurs;                            // cysteine SG atoms of the unit
};

// Sorts the atoms into the groups that the three bond searches work on, in a single pass. The
// stored values are indices into the given vector, so they hold only while that vector keeps its
// order.
BondCandidates bondCandidates(const std::vector<AtomRecord>& atoms)
{
    BondCandidates candidates;
    WaterTest waterTest;
    // Consecutive atoms mostly belong to one residue, so its group is looked up once per run.
    ResidueGroupKey groupKey;
    // Points into the residues map. Inserting into a std::map does not move existing entries, so
    // the pointer stays valid while other groups are added.
    std::vector<int>* group = nullptr;
    for (int index = 0; index < int(atoms.size()); ++index)
    {
        const AtomRecord& atom = atoms[size_t(index)];
        if (ViewerGeometry::isWater(waterTest, atom.residueName))
            continue;
        const ushort chain = atom.chainId.unicode();
        const ResidueGroupKey key(chain, atom.residueSeq, atom.insertionCode);
        // The null test covers the first atom that is not water, when groupKey holds no real
        // residue yet. A residue whose atoms are scattered through the file still ends in one
        // group, because the map is looked up by key.
        if (!group || key != groupKey)
        {
            groupKey = key;
            group = &candidates.residues[key];
        }
        group->push_back(index);
        const QString name = PdbModel::normalizeAtomName(atom.atomName);
        if (name == QLatin1String("C"))
            candidates.carbonyls[chain].emplace(atom.residueSeq, index);
        else if (name == QLatin1String("N"))
            candidates.amides[chain].emplace(atom.residueSeq, index);
        else if (name == QLatin1String("SG"))
            candidates.sulfurs.push_back(index);
    }
    return candidates;
}

// Tests each pair within one residue once, so the cost grows with the square of the residue size:
// 20 atoms give 190 pairs.
void appendResidueBonds(const std::vector<AtomRecord>& atoms, const std::vector<int>& residue,
                        std::vector<AtomBond>& bonds)
{
    // Classes are worked out once per atom here, which keeps the string handling out of the pair
    // loop.
    std::vector<BondClass> classes;
    classes.reserve(residue.size());
    for (int index : residue)
        classes.push_back(bondClass(atoms[size_t(index)]));
    for (size_t i = 0; i < residue.size(); ++i)
    {
        for (size_t j = i + 1; j < residue.size(); ++j)
        {
            const float d = distance(atoms[size_t(residue[i])].position, atoms[size_t(residue[j])].position);
            // Two bonded carbons about 1.5 apart pass the 1.9 limit, while carbons two bonds
            // apart, at about 2.5, do not. The lower bound drops overlapping positions of the same
            // atom.
            if (d >= minimumBondDistance && d <= residueBondLimit(classes[i], classes[j]))
                bonds.push_back({residue[i], residue[j]});
        }
    }
}

// Links the C of residue n to the N of residue n + 1 in the same chain. Consecutive numbers alone
// are not enough: the distance must also fit, so a break in the chain gets no bond.
void appendPeptideBonds(const std::vector<AtomRecord>& atoms, const std::multimap<int, int>& carbonyls,
                        const std::multimap<int, int>& amides, std::vector<AtomBond>& bonds)
{
    for (const auto& [residueSeq, carbon] : carbonyls)
    {
        // A carbon of residue 41 is tried against each N numbered 42; if there is none the range
        // is empty and the loop does nothing.
        const auto [begin, end] = amides.equal_range(residueSeq + 1);
        for (auto amide = begin; amide != end; ++amide)
        {
            if (distance(atoms[size_t(carbon)].position, atoms[size_t(amide->second)].position) <= peptideBondLimit)
                bonds.push_back({carbon, amide->second});
        }
    }
}

// Compares the sulphurs of the whole unit, so bridges between two chains of a unit are found, but
// not those between different units. A typical S-S bond of about 2.05 lies inside the accepted
// range.
void appendDisulfideBonds(const std::vector<AtomRecord>& atoms, const std::vector<int>& sulfurs,
                          std::vector<AtomBond>& bonds)
{
    for (size_t i = 0; i < sulfurs.size(); ++i)
    {
        for (size_t j = i + 1; j < sulfurs.size(); ++j)
        {
            const float d = distance(atoms[size_t(sulfurs[i])].position, atoms[size_t(sulfurs[j])].position);
            if (d >= disulfideMinimum && d <= disulfideMaximum)
                bonds.push_back({sulfurs[i], sulfurs[j]});
        }
    }
}

std::vector<QVector3D> cAlphaPositions(const PdbProtein& unit)
{
    std::vector<QVector3D> positions;
    for (const AtomRecord& atom : unit.atoms)
    {
        if (isCAlphaAtomRecord(atom))
            positions.push_back(atom.position);
    }
    return positions;
}

// A distance is at least its largest component, so pairs farther apart along one axis than
// the limit are rejected without computing the length.
bool mayBeCloserThan(const QVector3D& a, const QVector3D& b, float limit)
{
    const QVector3D delta = a - b;
    return std::abs(delta.x()) < limit && std::abs(delta.y()) < limit && std::abs(delta.z()) < limit;
}

// Compares each position of one unit with each of the other. The cheap per-axis test comes first
// because nearly all pairs of large units are far apart; both tests are strict, so a pair exactly
// at the limit is left out.
void appendContactCandidates(const std::vector<QVector3D>& first, const std::vector<QVector3D>& second,
                             std::vector<ContactLine>& candidates)
{
    for (const QVector3D& a : first)
    {
        for (const QVector3D& b : second)
        {
            if (!mayBeCloserThan(a, b, ViewerGeometry::contactDistanceLimit))
                continue;
            const float d = distance(a, b);
            if (d < ViewerGeometry::contactDistanceLimit)
                candidates.push_back({a, b, d});
        }
    }
}

// The residue number travels with the position because backboneChains sorts by it before looking
// for gaps.
struct CAlphaEntry
{
    int residueSeq = 0;
    QVector3D position;
};

// Entries stay in file order here, and the map hands the chains on in order of their identifier.
std::map<QChar, std::vector<CAlphaEntry>> cAlphasByChain(const PdbProtein& unit)
{
    std::map<QChar, std::vector<CAlphaEntry>> chains;
    for (const AtomRecord& atom : unit.atoms)
    {
        if (isCAlphaAtomRecord(atom))
            chains[atom.chainId].push_back({atom.residueSeq, atom.position});
    }
    return chains;
}

// Needs at least one entry, since it reads the front without a test, and expects them sorted by
// residue number. Each step longer than the gap distance starts a new segment, so two gaps give
// three segments; a segment may hold a single point.
std::vector<std::vector<QVector3D>> splitAtGaps(const std::vector<CAlphaEntry>& cAlphas)
{
    std::vector<std::vector<QVector3D>> segments(1);
    segments.back().push_back(cAlphas.front().position);
    for (size_t i = 1; i < cAlphas.size(); ++i)
    {
        if (distance(cAlphas[i].position, cAlphas[i - 1].position) > ViewerGeometry::backboneGapDistance)
            segments.emplace_back();
        segments.back().push_back(cAlphas[i].position);
    }
    return segments;
}

// The heavy atoms of one unit: their indices and positions, in atom order.
struct HeavyAtoms
{
    std::vector<int> indices;
    std::vector<QVector3D> positions;
};

// Leaves out waters and hydrogens. The two vectors grow together, so entry k of both describes the
// same atom, and indices[k] leads back to its residue.
HeavyAtoms heavyAtoms(const PdbProtein& unit)
{
    HeavyAtoms heavy;
    WaterTest waterTest;
    for (int index = 0; index < unit.atomCount(); ++index)
    {
        const AtomRecord& atom = unit.atoms[size_t(index)];
        if (ViewerGeometry::isWater(waterTest, atom.residueName) || bondClass(atom) == BondClass::hydrogen)
            continue;
        heavy.indices.push_back(index);
        heavy.positions.push_back(atom.position);
    }
    return heavy;
}

// Checks the exact distance itself, limit included, so points that the grid might visit beyond the
// limit do no harm. Squared lengths avoid a square root per point.
bool hasPointWithin(const NeighborGrid& grid, const QVector3D& position, float limit)
{
    const float limitSquared = limit * limit;
    bool found = false;
    grid.forEachWithin(position, double(limit), [&](const QVector3D& point) {
        found = found || (point - position).lengthSquared() <= limitSquared;
    });
    return found;
}

ResidueGroupKey residueGroupKey(const AtomRecord& atom)
{
    return ResidueGroupKey(atom.chainId.unicode(), atom.residueSeq, atom.insertionCode);
}

// The residues of one unit with a heavy atom near a heavy atom of any of the partner grids.
std::set<ResidueGroupKey> residuesNearPartners(const PdbProtein& unit, const HeavyAtoms& heavy,
                                               const std::vector<const NeighborGrid*>& partners)
{
    std::set<ResidueGroupKey> residues;
    for (size_t k = 0; k < heavy.indices.size(); ++k)
    {
        const ResidueGroupKey key = residueGroupKey(unit.atoms[size_t(heavy.indices[k])]);
        // One close atom marks the whole residue, so its remaining atoms need no grid search.
        if (residues.count(key))
            continue;
        for (const NeighborGrid* partner : partners)
        {
            if (hasPointWithin(*partner, heavy.positions[k], ViewerGeometry::interfaceDistance))
            {
                residues.insert(key);
                break;
            }
        }
    }
    return residues;
}

} // namespace

// Remembers the last name and its answer, so a run of atoms from one residue costs one lookup. The
// answer depends on the name alone, which lets a caller carry one WaterTest across units.
bool ViewerGeometry::isWater(WaterTest& test, const QString& residueName)
{
    if (residueName != test.residueName)
        test = {residueName, PdbModel::isWater(residueName)};
    return test.water;
}

// Walks the unit with a fixed stride to thin out large structures. sampleLimit must not be zero,
// as it is a divisor.
std::vector<int> ViewerGeometry::sampledAtomIndices(const PdbProtein& unit, int sampleLimit)
{
    const int count = unit.atomCount();
    // Integer division makes the limit approximate: 2500 atoms with a limit of 1000 give stride 2
    // and up to 1250 indices, and 1999 atoms give stride 1 and are all visited.
    const int stride = std::max(1, count / sampleLimit);
    std::vector<int> indices;
    indices.reserve(size_t(count / stride + 1));
    WaterTest waterTest;
    for (int index = 0; index < count; index += stride)
    {
        if (!isWater(waterTest, unit.atoms[size_t(index)].residueName))
            indices.push_back(index);
    }
    return indices;
}

// Shrinks a disc with depth. For a scene radius of 50 the divisor is 151, so a base size of 6
// pixels becomes about 4 at depth 50 and about 8 at depth -50, before clamping. The minimum in
// size must not exceed the maximum.
float ViewerGeometry::discRadius(float depth, float sceneRadius, float zoom, const DiscSize& size)
{
    const float radius = (1.0f - depth / (3.0f * sceneRadius + 1.0f)) * (size.pixelsPerZoom * zoom);
    return std::clamp(radius, size.minimum, size.maximum);
}

// Carbon and atoms without an element take the unit's colour, which keeps units distinguishable;
// elements without a colour of their own get a lighter shade of it.
QColor ViewerGeometry::atomColor(const AtomRecord& atom, const QColor& unitColor)
{
    // Compared in place rather than trimmed and upper-cased into a new string: this runs for
    // every drawn atom on every paint.
    const QStringView element = QStringView(atom.element).trimmed();
    const auto is = [&element](const char* name) {
        return element.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    QColor color;
    if (element.isEmpty() || is("C"))
        color = unitColor;
    else if (is("O"))
        color = QColor(240, 80, 80);
    else if (is("N"))
        color = QColor(80, 130, 245);
    else if (is("S"))
        color = QColor(240, 210, 70);
    else if (is("P"))
        color = QColor(255, 150, 60);
    else if (PdbModel::isMetalIon(atom.residueName) || PdbModel::isMetalIon(element.toString()))
        color = QColor(190, 190, 210);
    else
        color = unitColor.lighter(120);
    // The unit colour may be translucent, and this makes the result opaque in each branch.
    color.setAlpha(255);
    return color;
}

// Returns pairs of indices into unit.atoms, so the result must be rebuilt when the atoms change.
// Peptide bonds join different residue numbers and therefore cannot repeat a bond found within a
// residue.
std::vector<AtomBond> ViewerGeometry::bondedAtomPairs(const PdbProtein& unit)
{
    const BondCandidates candidates = bondCandidates(unit.atoms);
    std::vector<AtomBond> bonds;
    // Only an estimate to save reallocations, for example 900 slots for 800 atoms.
    bonds.reserve(unit.atoms.size() + unit.atoms.size() / 8);
    for (const auto& [key, residue] : candidates.residues)
        appendResidueBonds(unit.atoms, residue, bonds);
    for (const auto& [chain, carbonyls] : candidates.carbonyls)
    {
        const auto amides = candidates.amides.find(chain);
        if (amides != candidates.amides.end())
            appendPeptideBonds(unit.atoms, carbonyls, amides->second, bonds);
    }
    appendDisulfideBonds(unit.atoms, candidates.sulfurs, bonds);
    return bonds;
}

// Compares alpha carbons of different units only, each pair of units once, and returns the closest
// pairs in ascending distance.
std::vector<ContactLine> ViewerGeometry::contactLines(const std::vector<PdbProtein>& units)
{
    std::vector<std::vector<QVector3D>> cAlphas;
    cAlphas.reserve(units.size());
    for (const PdbProtein& unit : units)
        cAlphas.push_back(cAlphaPositions(unit));

    std::vector<ContactLine> candidates;
    for (size_t i = 0; i < cAlphas.size(); ++i)
    {
        for (size_t j = i + 1; j < cAlphas.size(); ++j)
            appendContactCandidates(cAlphas[i], cAlphas[j], candidates);
    }
    const size_t shown = std::min(candidates.size(), size_t(contactLineLimit));
    // Only the part that is kept gets sorted, which is cheaper than a full sort when there are
    // many candidates. Bounding shown by the candidate count keeps the middle iterator in range.
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(shown), candidates.end(),
                      [](const ContactLine& a, const ContactLine& b) { return a.distance < b.distance; });
    candidates.resize(shown);
    return candidates;
}

// The result runs parallel to units and their atoms: flags[i][k] belongs to units[i].atoms[k].
// Each unit is searched against all the others, so both sides of an interface are marked.
std::vector<std::vector<bool>> ViewerGeometry::interfaceResidueAtoms(const std::vector<PdbProtein>& units)
{
    std::vector<HeavyAtoms> heavy;
    std::vector<NeighborGrid> grids;
    heavy.reserve(units.size());
    grids.reserve(units.size());
    for (const PdbProtein& unit : units)
    {
        heavy.push_back(heavyAtoms(unit));
        // All grids are built before the next loop takes their addresses, because a vector that
        // grows would move its elements and leave the pointers dangling.
        grids.emplace_back(heavy.back().positions, interfaceDistance);
    }

    std::vector<std::vector<bool>> flags;
    flags.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i)
    {
        std::vector<const NeighborGrid*> partners;
        for (size_t j = 0; j < units.size(); ++j)
        {
            // A unit is never its own partner, otherwise each of its residues would be near
            // itself; units without heavy atoms have nothing to find.
            if (j != i && !heavy[j].positions.empty())
                partners.push_back(&grids[j]);
        }
        const std::set<ResidueGroupKey> residues = residuesNearPartners(units[i], heavy[i], partners);
        std::vector<bool> unitFlags(units[i].atoms.size(), false);
        WaterTest waterTest;
        for (size_t index = 0; index < unitFlags.size(); ++index)
        {
            const AtomRecord& atom = units[i].atoms[index];
            // Flags the residue's hydrogens too, although only heavy atoms were searched. Waters
            // are tested again because one could share chain, number and insertion code with a
            // marked residue.
            unitFlags[index] = !residues.empty() && !isWater(waterTest, atom.residueName)
                               && residues.count(residueGroupKey(atom)) > 0;
        }
        flags.push_back(std::move(unitFlags));
    }
    return flags;
}

// Finds the atom whose projected centre is closest to the pixel, by testing each atom that is not
// water. If none lies within radius, the returned pick reports nothing found.
AtomPick ViewerGeometry::atomAtPixel(const std::vector<PdbProtein>& units, const ScreenProjection& projection,
                                     const QPointF& pixel, float radius)
{
    AtomPick pick;
    float bestSquared = radius * radius;
    float bestDepth = 0.0f;
    for (int unit = 0; unit < int(units.size()); ++unit)
    {
        const std::vector<AtomRecord>& atoms = units[size_t(unit)].atoms;
        WaterTest waterTest;
        for (int index = 0; index < int(atoms.size()); ++index)
        {
            const AtomRecord& atom = atoms[size_t(index)];
            if (isWater(waterTest, atom.residueName))
                continue;
            const ProjectedPoint point = projectPoint(projection, atom.position);
            const QPointF offset = point.screen - pixel;
            const float squared = float(offset.x() * offset.x() + offset.y() * offset.y());
            // The first hit may lie exactly on the radius; later ones must be closer, or equally
            // close and nearer to the viewer. With radius 6, an offset of (3, 4) gives 25 against
            // 36 and is taken; another atom at (0, 5) also gives 25 and replaces it only if its
            // depth is smaller.
            const bool better = pick.found()
                                    ? squared < bestSquared || (squared == bestSquared && point.depth < bestDepth)
                                    : squared <= bestSquared;
            if (better)
            {
                pick = {unit, index};
                bestSquared = squared;
                bestDepth = point.depth;
            }
        }
    }
    return pick;
}

QString ViewerGeometry::residueLabel(const PdbProtein& unit, const AtomRecord& atom, bool chinese)
{
    const bool blank = atom.chainId.isSpace() || atom.chainId.isNull();
    // Number and insertion code are joined without a space, so 52 with code A reads 52A.
    const QString residue = QString::number(atom.residueSeq) + atom.insertionCode;
    if (chinese)
    {
        const QString chain = blank ? QStringLiteral("空白鏈") : QStringLiteral("鏈 %1").arg(atom.chainId);
        return QStringLiteral("%1 %2（%3，%4）").arg(atom.residueName, residue, chain, unit.name);
    }
    const QString chain = blank ? QStringLiteral("blank chain") : QStringLiteral("chain %1").arg(atom.chainId);
    // Passing all texts in one arg call fills the places in a single pass, so a percent sign with
    // a digit inside a unit name is not taken for another placeholder.
    return QStringLiteral("%1 %2 (%3, %4)").arg(atom.residueName, residue, chain, unit.name);
}

// Gives one entry per chain with at least two alpha carbons, since a single point makes no line.
// Sorting must precede splitAtGaps, which compares neighbours in the list.
std::vector<BackboneChain> ViewerGeometry::backboneChains(const PdbProtein& unit)
{
    std::vector<BackboneChain> chains;
    for (auto& [chainId, cAlphas] : cAlphasByChain(unit))
    {
        if (cAlphas.size() < 2)
            continue;
        std::sort(cAlphas.begin(), cAlphas.end(),
                  [](const CAlphaEntry& a, const CAlphaEntry& b) { return a.residueSeq < b.residueSeq; });
        chains.push_back({chainId, splitAtGaps(cAlphas)});
    }
    return chains;
}

// The unweighted mean position of all atoms except waters; a null pointer or a scene without such
// atoms gives the origin.
QVector3D ViewerGeometry::sceneCenter(const std::vector<PdbProtein>* units)
{
    if (!units)
        return QVector3D();
    // Summed in double, because adding many coordinates in float would lose precision as the sums
    // grow.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    long long count = 0;
    WaterTest waterTest;
    for (const PdbProtein& unit : *units)
    {
        for (const AtomRecord& atom : unit.atoms)
        {
            if (isWater(waterTest, atom.residueName))
                continue;
            x += atom.position.x();
            y += atom.position.y();
            z += atom.position.z();
            ++count;
        }
    }
    if (count == 0)
        return QVector3D();
    return QVector3D(float(x / double(count)), float(y / double(count)), float(z / double(count)));
}

// The distance from center to the farthest atom that is not water, plus a margin of 5. Without
// units it is 80; with units it is at least 6, so later divisions by the radius never meet zero.
float ViewerGeometry::sceneRadius(const std::vector<PdbProtein>* units, const QVector3D& center)
{
    if (!units || units->empty())
        return 80.0f;
    // Comparing squares leaves a single square root for the end.
    float largestSquared = 1.0f;
    WaterTest waterTest;
    for (const PdbProtein& unit : *units)
    {
        for (const AtomRecord& atom : unit.atoms)
        {
            if (!isWater(waterTest, atom.residueName))
                largestSquared = std::max(largestSquared, (atom.position - center).lengthSquared());
        }
    }
    return std::sqrt(largestSquared) + 5.0f;
}

// QMatrix4x4::rotate multiplies from the right, so a point is turned by yaw first and by pitch
// second. Swapping the calls would tilt the axis that yaw turns about.
QMatrix4x4 ViewerGeometry::viewRotation(float yaw, float pitch)
{
    QMatrix4x4 rotation;
    rotation.rotate(pitch, 1.0f, 0.0f, 0.0f);
    rotation.rotate(yaw, 0.0f, 1.0f, 0.0f);
    return rotation;
}

QVector3D ViewerGeometry::rotatePoint(const QMatrix4x4& rotation, const QVector3D& point, const QVector3D& center)
{
    return rotation.map(point - center);
}

// Gathers what stays the same for all atoms of a view, so the rotation matrix is built once rather
// than per point.
ScreenProjection ViewerGeometry::screenProjection(float yaw, float pitch, float zoom, const QSize& widgetSize,
                                                  const QVector3D& center, float radius)
{
    const float width = float(widgetSize.width());
    const float height = float(widgetSize.height());
    float base = std::min(width, height) * 0.42f;
    // Scales the scene to the smaller widget side: 800 by 600 with radius 50 gives 252 / 50, or
    // 5.04 pixels per angstrom at zoom 1. A radius of 1 or less is not divided by, which avoids a
    // huge scale or a division by zero.
    if (radius > 1.0f)
        base = base / radius;
    return {viewRotation(yaw, pitch), center, radius, base * zoom, width / 2.0f, height / 2.0f};
}

ProjectedPoint ViewerGeometry::projectPoint(const ScreenProjection& projection, const QVector3D& point)
{
    const QVector3D r = rotatePoint(projection.rotation, point, projection.center);
    const float radius = projection.radius;
    // Larger z is farther away and drawn smaller. With radius 50 the factor is about 0.92 at z =
    // -50, 0.80 at 0 and 0.71 at 50. The divisor stays positive for points inside the scene
    // radius, so nothing there flips over.
    const float perspective = 1.0f / (1.0f + (r.z() + 1.5f * radius) / (6.0f * radius + 1.0f));
    const float x = projection.halfWidth + r.x() * projection.scale * perspective;
    // Subtracted because widget y grows downwards while scene y points up.
    const float y = projection.halfHeight - r.y() * projection.scale * perspective;
    return {QPointF(x, y), r.z()};
}
