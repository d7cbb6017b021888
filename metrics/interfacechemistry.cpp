/*
 * Turns a protein unit's atom records into tables of residue numbers, donors, acceptors and
 * charged groups, one entry per heavy atom. describeChemistry cuts the unit into residue runs,
 * marks the hydrogen-bond sites and side-chain charges of each run, then adds the chain termini.
 * These steps work by atom index over the whole unit, and a last step picks out the heavy atoms in
 * the layout's order. interfaceSites later joins the finished tables with the hydrogen positions
 * of one frame, so the tables are shared and only positions are taken per frame.
 */
#include "metrics/interfacechemistry.h"

#include "metrics/geometry.h"
#include "model/pdbmodel.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace
{

// In angstrom, as the atom positions are. The limit is compared as a square, 1.69, and is
// inclusive.
constexpr float bondToHydrogenLimitAngstrom = 1.3f;

// The chain and the insertion code are part of the key, so residue 52 of two chains, or 52 and 52A
// of one chain, count as different residues.
ResidueKey residueKeyOf(const AtomRecord& atom)
{
    return ResidueKey{atom.chainId, atom.residueSeq, atom.insertionCode, atom.residueName};
}

// The atoms [first, end) of one residue, consecutive in the unit.
struct ResidueRun
{
    int first = 0;
    int end = 0;
    int residue = 0; // catalogue number
};

// A new run starts where the key differs from that of the current run's first atom. If atoms 0 to
// 9 share one key and 10 to 16 the next, the runs are [0, 10) and [10, 17). A residue whose atoms
// are split by another's gives two runs with the same catalogue number, and each is searched on
// its own for hydrogens and charged atoms.
std::vector<ResidueRun> residueRuns(const PdbProtein& unit, ResidueCatalogue& catalogue)
{
    std::vector<ResidueRun> runs;
    for (int index = 0; index < unit.atomCount(); ++index)
    {
        const ResidueKey key = residueKeyOf(unit.atoms[size_t(index)]);
        // The test for an empty list must come first, because back() needs an element.
        if (runs.empty() || !(residueKeyOf(unit.atoms[size_t(runs.back().first)]) == key))
            runs.push_back(ResidueRun{index, index, catalogue.idOf(key)});
        runs.back().end = index + 1;
    }
    return runs;
}

// Every atom name is compared in this normalised form, while residue names are compared as they
// are stored.
QString nameOf(const AtomRecord& atom)
{
    return PdbModel::normalizeAtomName(atom.atomName);
}

// gmx hbond tells donors and acceptors by the first letter of the atom name.
bool isNitrogenOrOxygen(const AtomRecord& atom)
{
    const QString name = nameOf(atom);
    return isHeavy(atom) && (name.startsWith('N') || name.startsWith('O'));
}

// The heavy atom of the run nearest to the hydrogen, within a bond length; -1 when none is.
int boundHeavyAtom(const PdbProtein& unit, const ResidueRun& run, int hydrogen)
{
    const QVector3D& at = unit.atoms[size_t(hydrogen)].position;
    int nearest = -1;
    // Starting at the limit lets one comparison serve as both the cutoff and the search for the
    // nearest atom. With no heavy atom in reach, nearest stays -1.
    float nearestSquared = bondToHydrogenLimitAngstrom * bondToHydrogenLimitAngstrom;
    for (int index = run.first; index < run.end; ++index)
    {
        const AtomRecord& atom = unit.atoms[size_t(index)];
        if (!isHeavy(atom))
            continue;
        const float squared = squaredDistance(atom.position, at);
        if (squared <= nearestSquared)
        {
            nearest = index;
            nearestSquared = squared;
        }
    }
    return nearest;
}

// What the chemistry says about each atom of the unit, before it is read out for the heavy atoms.
struct AtomChemistry
{
    std::vector<int> residue;
    std::vector<int> donor;
    std::vector<char> acceptor;
    std::vector<int> positiveGroup;
    std::vector<int> negativeGroup;

    // -1 stands for none because 0 is a valid donor or group number. The residue's 0 is only a
    // placeholder: the runs cover every atom and overwrite it.
    explicit AtomChemistry(int atomCount)
        : residue(size_t(atomCount), 0)
        , donor(size_t(atomCount), -1)
        , acceptor(size_t(atomCount), 0)
        , positiveGroup(size_t(atomCount), -1)
        , negativeGroup(size_t(atomCount), -1)
    {
    }
};

// The first pass hangs each hydrogen on its heavy atom and the second numbers the donors.
// Collecting first keeps the hydrogens of one donor together in hydrogenAtoms, wherever they stand
// in the residue. Hydrogens bound to carbon are left behind by the second pass.
void addHydrogenBondSites(const PdbProtein& unit, const ResidueRun& run, UnitChemistry& chemistry,
                          AtomChemistry& atoms)
{
    std::vector<std::vector<int>> hydrogensOf(size_t(run.end - run.first));
    for (int index = run.first; index < run.end; ++index)
    {
        if (isHeavy(unit.atoms[size_t(index)]))
            continue;
        // Set before the bond is looked for, so a hydrogen without a heavy atom in reach still
        // counts here.
        chemistry.hasHydrogens = true;
        const int heavy = boundHeavyAtom(unit, run, index);
        if (heavy >= 0)
            hydrogensOf[size_t(heavy - run.first)].push_back(index);
    }
    for (int index = run.first; index < run.end; ++index)
    {
        if (!isNitrogenOrOxygen(unit.atoms[size_t(index)]))
            continue;
        atoms.acceptor[size_t(index)] = 1;
        const std::vector<int>& hydrogens = hydrogensOf[size_t(index - run.first)];
        // An N or O without hydrogens, such as a carbonyl oxygen, stays an acceptor only.
        if (hydrogens.empty())
            continue;
        // hydrogenStart holds one entry more than there are donors, so its size less one is the
        // next donor number, taken before the push below. Two donors with 3 and 1 hydrogens grow
        // it from {0} to {0, 3} and {0, 3, 4}.
        atoms.donor[size_t(index)] = int(chemistry.hydrogenStart.size()) - 1;
        chemistry.hydrogenAtoms.insert(chemistry.hydrogenAtoms.end(), hydrogens.begin(), hydrogens.end());
        chemistry.hydrogenStart.push_back(int(chemistry.hydrogenAtoms.size()));
    }
}

// The atoms of the run with one of the names, as one charged group.
void addChargedGroup(const PdbProtein& unit, const ResidueRun& run, const QSet<QString>& names, bool positive,
                     UnitChemistry& chemistry, AtomChemistry& atoms)
{
    // The number is used up only if an atom matches, so a run without the names leaves no gap.
    // Positive and negative groups share this numbering.
    const int group = int(chemistry.groupResidue.size());
    bool any = false;
    for (int index = run.first; index < run.end; ++index)
    {
        if (!names.contains(nameOf(unit.atoms[size_t(index)])))
            continue;
        (positive ? atoms.positiveGroup : atoms.negativeGroup)[size_t(index)] = group;
        any = true;
    }
    if (any)
        chemistry.groupResidue.push_back(run.residue);
}

bool hasAtoms(const PdbProtein& unit, const ResidueRun& run, const QStringList& names)
{
    for (const QString& name : names)
    {
        bool found = false;
        for (int index = run.first; index < run.end && !found; ++index)
            found = nameOf(unit.atoms[size_t(index)]) == name;
        if (!found)
            return false;
    }
    return true;
}

// Histidine carries a charge when the topology names it so (HIP in AMBER, HSP in CHARMM, HISH in
// OPLS and GROMOS) or when both ring nitrogens hold their hydrogen.
bool isProtonatedHistidine(const PdbProtein& unit, const ResidueRun& run, const QString& residueName)
{
    // These names decide alone, even in a unit without hydrogens; the names below also need both
    // HD1 and HE2 present.
    static const QSet<QString> charged = {"HIP", "HSP", "HISH"};
    static const QSet<QString> histidines = {"HIS", "HID", "HIE", "HSD", "HSE", "HISD", "HISE", "HISA", "HISB"};
    if (charged.contains(residueName))
        return true;
    return histidines.contains(residueName) && hasAtoms(unit, run, {"HD1", "HE2"});
}

// A residue gets at most one side-chain group, so the three nitrogens of an arginine act as one
// partner. Neutral forms with names of their own, such as ASH and GLH in AMBER, match no branch
// and stay uncharged.
void addSideChainCharges(const PdbProtein& unit, const ResidueRun& run, UnitChemistry& chemistry, AtomChemistry& atoms)
{
    const QString residueName = unit.atoms[size_t(run.first)].residueName;
    if (residueName == "LYS" || residueName == "LYSH" || residueName == "LYP")
        addChargedGroup(unit, run, {"NZ"}, true, chemistry, atoms);
    else if (residueName == "ARG")
        addChargedGroup(unit, run, {"NE", "NH1", "NH2"}, true, chemistry, atoms);
    else if (isProtonatedHistidine(unit, run, residueName))
        addChargedGroup(unit, run, {"ND1", "NE2"}, true, chemistry, atoms);
    else if (residueName == "ASP")
        addChargedGroup(unit, run, {"OD1", "OD2"}, false, chemistry, atoms);
    else if (residueName == "GLU")
        addChargedGroup(unit, run, {"OE1", "OE2"}, false, chemistry, atoms);
}

// The termini of every chain of the unit: the N of its first residue and the carboxylate oxygens
// of its last (OC1 and OC2 as GROMACS names them, OT1 and OT2 in CHARMM, O with OXT in PDB files).
// A capped terminus (ACE, NME) has none of these atoms and no charged group.
void addTerminalCharges(const PdbProtein& unit, const std::vector<ResidueRun>& runs, UnitChemistry& chemistry,
                        AtomChemistry& atoms)
{
    // In a chain of one residue both indices are the same, and that residue can get a positive and
    // a negative group.
    std::map<ushort, std::pair<size_t, size_t>> firstAndLastRun;
    for (size_t index = 0; index < runs.size(); ++index)
    {
        const ushort chain = unit.atoms[size_t(runs[index].first)].chainId.unicode();
        const auto found = firstAndLastRun.find(chain);
        if (found == firstAndLastRun.end())
            firstAndLastRun[chain] = {index, index};
        else
            found->second.second = index;
    }
    for (const auto& [chain, ends] : firstAndLastRun)
    {
        addChargedGroup(unit, runs[ends.first], {"N"}, true, chemistry, atoms);
        const ResidueRun& last = runs[ends.second];
        QSet<QString> carboxylate = {"OC1", "OC2", "OT1", "OT2", "OXT"};
        // A plain O counts only beside an OXT, since without it the O is an ordinary backbone
        // carbonyl.
        if (hasAtoms(unit, last, {"OXT"}))
            carboxylate.insert("O");
        addChargedGroup(unit, last, carboxylate, false, chemistry, atoms);
    }
}

} // namespace

int ResidueCatalogue::idOf(const ResidueKey& key)
{
    // emplace leaves a known key alone, so the proposed number is taken only by a new one. Both
    // containers grow together, which keeps keys[idOf(key)] equal to key.
    const auto [found, added] = ids.emplace(key, int(keys.size()));
    if (added)
        keys.push_back(key);
    return found->second;
}

UnitChemistry describeChemistry(const LayoutUnit& located, ResidueCatalogue& catalogue)
{
    UnitChemistry chemistry;
    if (!located.unit)
        return chemistry;
    const PdbProtein& unit = *located.unit;
    const std::vector<ResidueRun> runs = residueRuns(unit, catalogue);
    AtomChemistry atoms(unit.atomCount());
    // This is the start of donor 0. Without it the first donor would be numbered -1, which means
    // none.
    chemistry.hydrogenStart.push_back(0);
    for (const ResidueRun& run : runs)
    {
        std::fill(atoms.residue.begin() + run.first, atoms.residue.begin() + run.end, run.residue);
        addHydrogenBondSites(unit, run, chemistry, atoms);
        addSideChainCharges(unit, run, chemistry, atoms);
    }
    addTerminalCharges(unit, runs, chemistry, atoms);
    // Entry i of each table must belong to entry i of heavyAtoms, because readers index the tables
    // by a heavy atom's place in its position list.
    for (const int atom : located.heavyAtoms)
    {
        chemistry.heavyResidue.push_back(atoms.residue[size_t(atom)]);
        chemistry.heavyDonor.push_back(atoms.donor[size_t(atom)]);
        chemistry.heavyAcceptor.push_back(atoms.acceptor[size_t(atom)]);
        chemistry.heavyPositiveGroup.push_back(atoms.positiveGroup[size_t(atom)]);
        chemistry.heavyNegativeGroup.push_back(atoms.negativeGroup[size_t(atom)]);
    }
    return chemistry;
}

InterfaceSites interfaceSites(const FrameUnit& unit, std::shared_ptr<const UnitChemistry> chemistry)
{
    InterfaceSites sites;
    sites.hydrogens = positionsOf(unit, chemistry->hydrogenAtoms);
    // Moved only after hydrogenAtoms was read through the pointer, as a moved-from shared_ptr is
    // empty.
    sites.chemistry = std::move(chemistry);
    return sites;
}
