/*
 * Orders and compares residue keys, and derives geometry and residue groups from the atom list of
 * one protein unit. The bounds are stored state: translate() refreshes them itself, while code
 * that changes atoms directly has to call updateBounds() afterwards. Centre, radius and residue
 * groups are computed anew on each call. The centre and the radius select atoms through the same
 * filter, so with equal flags they describe the same part of the structure.
 */
#include "model/pdbprotein.h"

#include "model/pdbmodel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

bool ResidueKey::operator<(const ResidueKey& other) const
{
    // std::tie binds references to named values, so the character codes are copied into locals
    // first.
    const ushort chainCode = chain.unicode();
    const ushort otherChainCode = other.chain.unicode();
    return std::tie(chainCode, residueSeq, insertionCode, residueName)
           < std::tie(otherChainCode, other.residueSeq, other.insertionCode, other.residueName);
}

// Compares the same four fields as operator<, so two keys are equal exactly when neither sorts
// before the other.
bool ResidueKey::operator==(const ResidueKey& other) const
{
    return chain == other.chain && residueSeq == other.residueSeq
           && insertionCode == other.insertionCode && residueName == other.residueName;
}

namespace
{

bool isConsidered(const AtomRecord& atom, bool atomRecordsOnly)
{
    // Water is ruled out before the record type is looked at, so a water written as an ATOM record
    // does not count either.
    if (PdbModel::isWater(atom.residueName))
        return false;
    return !atomRecordsOnly || atom.recordType == QLatin1String("ATOM");
}

QVector3D meanPosition(const std::vector<AtomRecord>& atoms)
{
    QVector3D sum;
    for (const AtomRecord& atom : atoms)
        sum += atom.position;
    return sum / float(atoms.size());
}

} // namespace

void PdbProtein::updateBounds()
{
    if (atoms.empty())
    {
        minBounds = QVector3D();
        maxBounds = QVector3D();
        return;
    }
    // Starting from the first atom instead of zero keeps the origin out of the box: x values 10
    // and 12 give 10 to 12, not 0 to 12.
    QVector3D low = atoms.front().position;
    QVector3D high = low;
    for (const AtomRecord& atom : atoms)
    {
        const QVector3D& p = atom.position;
        low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
        high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
    }
    minBounds = low;
    maxBounds = high;
}

void PdbProtein::translate(const QVector3D& delta)
{
    for (AtomRecord& atom : atoms)
        atom.position += delta;
    updateBounds();
}

int PdbProtein::atomCount() const
{
    return int(atoms.size());
}

QVector3D PdbProtein::center(bool atomRecordsOnly) const
{
    if (atoms.empty())
        return QVector3D();
    QVector3D sum;
    int count = 0;
    for (const AtomRecord& atom : atoms)
    {
        if (!isConsidered(atom, atomRecordsOnly))
            continue;
        sum += atom.position;
        ++count;
    }
    // A unit of waters only ends here; atoms is not empty at this point, so the mean never divides
    // by zero.
    if (count == 0)
        return meanPosition(atoms);
    return sum / float(count);
}

double PdbProtein::radiusFromCenter(const QVector3D& c, bool atomRecordsOnly) const
{
    double maxSquared = 0.0;
    for (const AtomRecord& atom : atoms)
    {
        if (isConsidered(atom, atomRecordsOnly))
            maxSquared = std::max(maxSquared, double((atom.position - c).lengthSquared()));
    }
    // Zero means that no atom qualified or that all qualifying atoms lie exactly at c, as with a
    // single ATOM record beside a ligand; the second pass then measures every atom, waters
    // included.
    if (maxSquared <= 0.0)
    {
        for (const AtomRecord& atom : atoms)
            maxSquared = std::max(maxSquared, double((atom.position - c).lengthSquared()));
    }
    return std::sqrt(maxSquared);
}

ResidueMap PdbProtein::residues() const
{
    ResidueMap map;
    for (const AtomRecord& atom : atoms)
    {
        if (PdbModel::isWater(atom.residueName))
            continue;
        const ResidueKey key{atom.chainId, atom.residueSeq, atom.insertionCode, atom.residueName};
        // The first atom of a residue creates its entry; later ones are appended, so each group
        // keeps file order.
        map[key].push_back(atom);
    }
    return map;
}

int PdbProtein::residueCount() const
{
    // Same keys as residues(), without copying the atoms.
    std::set<ResidueKey> keys;
    for (const AtomRecord& atom : atoms)
    {
        if (!PdbModel::isWater(atom.residueName))
            keys.insert(ResidueKey{atom.chainId, atom.residueSeq, atom.insertionCode, atom.residueName});
    }
    return int(keys.size());
}
