#pragma once

#include "model/pdbprotein.h"

#include <QString>

#include <set>

// Stateless PDB reading and residue classification.
class PdbModel
{
public:
    // Reads the ATOM/HETATM records of a PDB file into one unit. On failure returns false and
    // fills *error when it is not null; a path that is not a regular file (a FIFO, a device, a
    // folder) or cannot be opened leaves protein untouched. Coordinates beyond single precision
    // are stored as the largest float of their sign, never as infinity.
    static bool loadPdb(const QString& path, PdbProtein& protein, QString* error = nullptr);
    // False, with *error "Cannot open <kind>: <path> (not a regular file)", when something other
    // than a plain file (or a link to one) stands at path: opening a FIFO waits for a writer and
    // reading a device may never end. True otherwise, also when nothing is there.
    static bool checkRegularFile(const QString& path, const QString& kind, QString* error);

    // The coordinates a PDB coordinate field (8 columns, three decimals) holds, in angstrom.
    static constexpr double lowestWritableCoordinate = -999.999;
    static constexpr double highestWritableCoordinate = 9999.999;
    // Whether the coordinate, written with three decimals, fits the 8 columns of its field;
    // false for infinities and NaN.
    static bool fitsCoordinateColumns(float coordinate);

    // The name trimmed and upper-cased: every atom-name comparison goes through this.
    static QString normalizeAtomName(QString name);
    // True for HOH, WAT, SOL and TIP3 (after trimming and upper-casing).
    static bool isWater(const QString& residueName);

    static bool isStandardResidue(const QString& residueName);
    static bool isCommonCofactor(const QString& residueName);
    static bool isMetalIon(const QString& name);
    // Backbone N, CA, C, O plus the side-chain heavy atoms of a standard residue.
    static std::set<QString> expectedHeavyAtoms(const QString& residueName);
};
