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

// The interface chemistry of one unit in one layout, by heavy atom in LayoutUnit::heavyAtoms order:
// every hydrogen bond and salt bridge joins two heavy atoms closer than the 0.45 nm contact
// cutoff, so the kernels find them among the heavy-atom contacts.
struct UnitChemistry
{
    std::vector<int> heavyResidue; // the residue number of each heavy atom

    // Hydrogen-bond donors: N and O atoms (by the first letter of the name, as gmx hbond tells them)
    // bound to at least one hydrogen. A trajectory file holds no bonds: a hydrogen is bound to the
    // nearest heavy atom of its residue within 1.3 A (N-H, O-H and C-H bonds are 0.96 to 1.09 A).
    std::vector<int> heavyDonor; // the donor number of each heavy atom, -1 for none
    // Donor d's hydrogens are hydrogenAtoms[hydrogenStart[d] .. hydrogenStart[d + 1]), as indices
    // into the unit's atoms.
    std::vector<int> hydrogenStart;
    std::vector<int> hydrogenAtoms;
    // Hydrogen-bond acceptors: every N and O atom.
    std::vector<char> heavyAcceptor; // 1 for an acceptor

    // Charged groups: the side chains of Lys (NZ), Arg (NE, NH1, NH2), His protonated on both
    // ring nitrogens (ND1, NE2), Asp (OD1, OD2) and Glu (OE1, OE2), and the free termini of each
    // chain (the first residue's N; the last residue's carboxylate oxygens).
    std::vector<int> heavyPositiveGroup; // the group number of each heavy atom, -1 for none
    std::vector<int> heavyNegativeGroup;
    std::vector<int> groupResidue; // by group number

    bool hasHydrogens = false; // the unit holds at least one hydrogen atom
};

// The chemistry of a unit found in a layout; residues are numbered by catalogue.
UnitChemistry describeChemistry(const LayoutUnit& located, ResidueCatalogue& catalogue);

// One unit's atoms in one frame as the interface kernels read them, besides its heavy atoms.
struct InterfaceSites
{
    std::shared_ptr<const UnitChemistry> chemistry;
    std::vector<QVector3D> hydrogens; // the donors' hydrogens, in UnitChemistry::hydrogenAtoms order
};

InterfaceSites interfaceSites(const FrameUnit& unit, std::shared_ptr<const UnitChemistry> chemistry);
