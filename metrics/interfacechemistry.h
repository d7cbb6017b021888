#pragma once

#include "metrics/frameunits.h"
#include "model/atomrecord.h"
#include "model/pdbprotein.h"

#include <QVector3D>

#include <map>
#include <memory>
#include <vector>

// What a protein unit's atom records say about the chemistry of its interface: the residue of each
// heavy atom, the hydrogen-bond donors with their hydrogens and the acceptors, and the charged
// groups that can form salt bridges. Read once per trajectory layout; the positions of one frame
// are then taken for these atoms only.

// The residues of one unit, numbered in the order they first appear.
class ResidueCatalogue
{
public:
    // The residue's number, given on first sight.
    int idOf(const ResidueKey& key);
    // Every residue seen, by number.
    const std::vector<ResidueKey>& residues() const { return keys; }

private:
    std::map<ResidueKey, int> ids;
    std::vector<ResidueKey> keys;
};

// The interface chemistry of one unit in one layout. Atom numbers are indices into the unit's atoms.
struct UnitChemistry
{
    std::vector<int> heavyResidue; // the residue of each heavy atom, in LayoutUnit::heavyAtoms order

    // Hydrogen-bond donors: N and O atoms (by the first letter of the name, as gmx hbond tells them)
    // bound to at least one hydrogen. A trajectory file holds no bonds: a hydrogen is bound to the
    // nearest heavy atom of its residue within 1.3 A (N-H, O-H and C-H bonds are 0.96 to 1.09 A). Donor d's hydrogens are
    // hydrogenAtoms[hydrogenStart[d] .. hydrogenStart[d + 1]).
    std::vector<int> donorAtoms;
    std::vector<int> donorResidue;
    std::vector<int> hydrogenStart;
    std::vector<int> hydrogenAtoms;
    // Hydrogen-bond acceptors: every N and O atom.
    std::vector<int> acceptorAtoms;
    std::vector<int> acceptorResidue;

    // Charged groups: the side chains of Lys (NZ), Arg (NE, NH1, NH2), His protonated on both
    // ring nitrogens (ND1, NE2), Asp (OD1, OD2) and Glu (OE1, OE2), and the free termini of each
    // chain (the first residue's N; the last residue's carboxylate oxygens). Atoms of one group
    // share a group number.
    std::vector<int> positiveAtoms;
    std::vector<int> positiveGroup;
    std::vector<int> negativeAtoms;
    std::vector<int> negativeGroup;
    std::vector<int> groupResidue; // by group number

    bool hasHydrogens = false; // the unit holds at least one hydrogen atom
};

// The chemistry of a unit found in a layout; residues are numbered by catalogue.
UnitChemistry describeChemistry(const LayoutUnit& located, ResidueCatalogue& catalogue);

// The positions of one unit's interface atoms in one frame, in the order of its chemistry's lists.
struct InterfaceSites
{
    std::shared_ptr<const UnitChemistry> chemistry;
    std::vector<QVector3D> donors;
    std::vector<QVector3D> hydrogens;
    std::vector<QVector3D> acceptors;
    std::vector<QVector3D> positive;
    std::vector<QVector3D> negative;
};

InterfaceSites interfaceSites(const FrameUnit& unit, std::shared_ptr<const UnitChemistry> chemistry);
