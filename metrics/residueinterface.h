#pragma once

#include "metrics/frameunits.h"
#include "metrics/geometry.h"
#include "metrics/interfacechemistry.h"
#include "metrics/seriesfiles.h"

#include <QDir>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// Which residues hold the interface: for every residue pair (one of unit A, one of unit B) the
// frames in which a heavy-atom pair is within 0.45 nm, the hydrogen bonds across the interface and
// the salt bridges between oppositely charged groups, measured frame by frame and kept as
// occupancies, so that the memory does not grow with the number of frames.

constexpr float hydrogenBondDistanceAngstrom = 3.5f; // donor-acceptor, inclusive (gmx hbond -r 0.35)
constexpr double hydrogenBondAngleDegrees = 30.0;    // hydrogen-donor-acceptor, inclusive (gmx hbond -a 30)
constexpr float saltBridgeDistanceAngstrom = 4.0f;   // between charged atoms, inclusive

// A residue (or charged group) of unit A and one of unit B, by number.
struct PartnerPair
{
    int a = 0;
    int b = 0;

    bool operator<(const PartnerPair& other) const { return a < other.a || (a == other.a && b < other.b); }
    bool operator==(const PartnerPair& other) const { return a == other.a && b == other.b; }
};

// The residue pairs with a heavy-atom contact, sorted, each once; heavyContacts index the
// heavy-atom lists of units A and B.
std::vector<PartnerPair> residuePairsInContact(const std::vector<AtomPair>& heavyContacts, const UnitChemistry& a,
                                               const UnitChemistry& b);

// The hydrogen-bond criterion of gmx hbond: the donor within 3.5 A of the acceptor, and for one of
// its hydrogens the angle hydrogen-donor-acceptor at most 30 degrees.
bool formsHydrogenBond(const QVector3D& donor, const QVector3D* hydrogens, int hydrogenCount,
                       const QVector3D& acceptor);

// One unit's heavy atoms and interface sites in one frame.
struct InterfaceSide
{
    const std::vector<QVector3D>& heavy;
    const InterfaceSites& sites;
};

// Whether the heavy atom donor of one side binds the heavy atom acceptor of the other.
bool hydrogenBondBetween(const InterfaceSide& donorSide, int donor, const InterfaceSide& acceptorSide, int acceptor);

// One hydrogen bond across the interface, by heavy atom of each unit.
struct InterfaceHydrogenBond
{
    AtomPair atoms;       // heavy atom of A, heavy atom of B
    bool donorIsA = true; // else the donor is unit B's atom
};

// The hydrogen bonds across the interface, found among the heavy-atom contacts (every donor and
// acceptor 3.5 A apart are among them); a donor and an acceptor count once however many of the
// donor's hydrogens qualify, and each direction counts, as gmx hbond counts them.
std::vector<InterfaceHydrogenBond> hydrogenBonds(const std::vector<AtomPair>& heavyContacts, const InterfaceSide& a,
                                                 const InterfaceSide& b);

// The salt bridges between the units, found among the heavy-atom contacts: (group of A, group of B)
// pairs of oppositely charged groups with two of their atoms within 4.0 A, sorted, each once.
std::vector<PartnerPair> saltBridges(const std::vector<AtomPair>& heavyContacts, const InterfaceSide& a,
                                     const InterfaceSide& b);

// What one frame's interface holds.
struct InterfaceCounts
{
    int residuePairs = 0;  // residue pairs in heavy-atom contact
    int hydrogenBonds = 0; // donor-acceptor pairs, both directions
    int saltBridges = 0;   // charged group pairs
};

// The interface atoms of both units in one frame.
struct InterfaceFrame
{
    InterfaceSites a;
    InterfaceSites b;
};

// How often something was seen: in how many measured frames, and the times of the first and last.
struct Occupancy
{
    int frames = 0;
    double firstTime = 0.0; // ps
    double lastTime = 0.0;  // ps

    void mark(double time);
};

// Measures the interface residues of every frame and keeps their occupancies.
class InterfaceResidueAnalysis
{
public:
    InterfaceResidueAnalysis(const QString& unitAName, const QString& unitBName);

    // The interface atoms of units A and B in a frame; layout is the frame's layout number, and the
    // chemistry is read again only when it changes.
    InterfaceFrame frameOf(int layout, const FrameUnit& a, const FrameUnit& b);

    // Measures a frame at time (ps) and adds it to the occupancies; heavyA and heavyB are the units'
    // heavy atoms and heavyContacts their pairs within 0.45 nm.
    InterfaceCounts measure(double time, const InterfaceFrame& frame, const std::vector<QVector3D>& heavyA,
                            const std::vector<QVector3D>& heavyB, const std::vector<AtomPair>& heavyContacts);

    // Whether either unit held a hydrogen atom in any layout: without hydrogens no donor is known.
    bool sawHydrogens() const { return hydrogensSeen; }
    // Residue pairs that were in contact at least once.
    size_t contactPairCount() const { return contactPairs.size(); }

    // Writes ppi_residue_contact_occupancy.tsv, ppi_interface_residues_A.tsv and _B.tsv,
    // ppi_hbond_occupancy.tsv and ppi_salt_bridge_occupancy.tsv into project, beside their places.
    bool writeTables(PendingOutputs& outputs, const QDir& project, QString* error) const;

private:
    struct UnitSide
    {
        QString name;
        ResidueCatalogue residues;
        std::shared_ptr<const UnitChemistry> chemistry;
        std::vector<Occupancy> residueOccupancy; // by residue number
    };

    void refreshChemistry(int layout, const FrameUnit& a, const FrameUnit& b);

    UnitSide sideA;
    UnitSide sideB;
    int chemistryLayout = -1;
    bool hydrogensSeen = false;
    int measuredFrames = 0;
    std::map<PartnerPair, Occupancy> contactPairs; // (residue of A, residue of B)
    std::map<PartnerPair, Occupancy> hydrogenBondsFromA; // (donor residue of A, acceptor residue of B)
    std::map<PartnerPair, Occupancy> hydrogenBondsFromB; // (acceptor residue of A, donor residue of B)
    std::map<PartnerPair, Occupancy> saltBridgePairs;    // (residue of A, residue of B)
};
