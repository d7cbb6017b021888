// Residue vocabularies of PdbModel: standard amino acids, common cofactors, ions and the
// heavy atoms a complete residue must have.
#include "model/pdbmodel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace
{

QString lookupName(const QString& residueName)
{
    // The tables below hold upper-case names without blanks, so " ala" has to become "ALA" before
    // it can match.
    return residueName.trimmed().toUpper();
}

} // namespace

bool PdbModel::isStandardResidue(const QString& residueName)
{
    // HID, HIE and HIP are the force-field names for the protonation states of histidine, so a
    // prepared structure still counts as standard.
    static const QSet<QString> aa = {
        "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "HID", "HIE", "HIP",
        "ILE", "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
    return aa.contains(lookupName(residueName));
}

bool PdbModel::isCommonCofactor(const QString& residueName)
{
    static const QSet<QString> cof = {"ATP", "ADP", "AMP", "GTP", "GDP", "GMP", "NAD", "NADH", "NAP",
                                      "FAD", "FMN", "HEM", "COA", "SAM", "SAH", "PLP", "BIOT", "RET"};
    return cof.contains(lookupName(residueName));
}

// Chloride is in the set too, so true means one of the listed ions rather than strictly a metal.
bool PdbModel::isMetalIon(const QString& name)
{
    // "CA" here is calcium: callers pass residue names and element symbols, never atom names.
    static const QSet<QString> ions = {"NA", "CL", "K", "MG", "CA", "ZN",
                                       "FE", "CU", "MN", "CO", "NI", "CD"};
    return ions.contains(lookupName(name));
}

std::set<QString> PdbModel::expectedHeavyAtoms(const QString& residueName)
{
    // The four histidine names differ in their hydrogens only, so they share one list of heavy
    // atoms.
    static const QStringList histidine = {"CB", "CG", "ND1", "CD2", "CE1", "NE2"};
    // Only side chains are listed, since the backbone is added below. A residue added to
    // isStandardResidue() needs an entry here as well, otherwise just its backbone is expected.
    static const QHash<QString, QStringList> sideChains = {
        {"ALA", {"CB"}},
        {"ARG", {"CB", "CG", "CD", "NE", "CZ", "NH1", "NH2"}},
        {"ASN", {"CB", "CG", "OD1", "ND2"}},
        {"ASP", {"CB", "CG", "OD1", "OD2"}},
        {"CYS", {"CB", "SG"}},
        {"GLN", {"CB", "CG", "CD", "OE1", "NE2"}},
        {"GLU", {"CB", "CG", "CD", "OE1", "OE2"}},
        {"GLY", {}},
        {"HIS", histidine},
        {"HID", histidine},
        {"HIE", histidine},
        {"HIP", histidine},
        {"ILE", {"CB", "CG1", "CG2", "CD1"}},
        {"LEU", {"CB", "CG", "CD1", "CD2"}},
        {"LYS", {"CB", "CG", "CD", "CE", "NZ"}},
        {"MET", {"CB", "CG", "SD", "CE"}},
        {"PHE", {"CB", "CG", "CD1", "CD2", "CE1", "CE2", "CZ"}},
        {"PRO", {"CB", "CG", "CD"}},
        {"SER", {"CB", "OG"}},
        {"THR", {"CB", "OG1", "CG2"}},
        {"TRP", {"CB", "CG", "CD1", "CD2", "NE1", "CE2", "CE3", "CZ2", "CZ3", "CH2"}},
        {"TYR", {"CB", "CG", "CD1", "CD2", "CE1", "CE2", "CZ", "OH"}},
        {"VAL", {"CB", "CG1", "CG2"}},
    };
    // ALA gives these four plus CB, five names in all. GLY, with its empty list, and a residue
    // missing from the table both give just the four, so the result alone does not tell them
    // apart. The terminal OXT is not expected of any residue.
    std::set<QString> names = {"N", "CA", "C", "O"};
    const auto found = sideChains.constFind(lookupName(residueName));
    if (found != sideChains.constEnd())
        names.insert(found->cbegin(), found->cend());
    return names;
}
