#pragma once

#include "model/pdbprotein.h"

#include <QColor>
#include <QString>

#include <vector>

// A unit given another name on loading because an earlier unit already had the name its file
// gave it.
struct UnitRename
{
    QString fileName;   // the name from the file (its base name, maybe with "_chain_<id>")
    QString uniqueName; // the name the unit carries instead, "<fileName>_<n>"
};

// How input structures become protein units and how the units are placed relative to each
// other before a simulation. Shared by the window and the command-line program.
class UnitLoader
{
public:
    // Entry index % 12 of the fixed unit palette.
    static QColor paletteColor(int index);

    // Reads one PDB file. A file with several chains becomes one unit per chain (named
    // "<base>_chain_<id>", ordered by chain character; a blank or NUL chain counts as "A"),
    // otherwise the file is one unit. Units are coloured from palette entry firstColorIndex on
    // and appended to units. A name that a unit already in units carries gets the first free
    // suffix "_2", "_3", ...: units are told apart by name in the segment map and the analysis.
    // Each such rename is appended to *renames. On failure nothing is appended and *error holds
    // the reader's text.
    static bool loadUnits(const QString& path, int firstColorIndex, std::vector<PdbProtein>& units,
                          QString* error = nullptr, std::vector<UnitRename>* renames = nullptr);

    // One unit per chain group of fileUnit, in group order; just fileUnit when it has one chain.
    static std::vector<PdbProtein> splitByChain(const PdbProtein& fileUnit);

    // Initial-pose modes: only a mode beginning with "Keep original coordinates" keeps the
    // imported pose; "Near-contact" packs the units 6 A apart, any other mode 40 A apart.
    static bool keepsOriginalPose(const QString& mode);
    static double arrangementGap(const QString& mode);

    // Centres every unit on its ATOM-record centre and lines the units up along x, in order,
    // their bounding spheres (radius at least 5 A) exactly gap apart, the row centred on 0.
    // When one row would reach beyond -999.999 A, the lowest coordinate a PDB file holds, the
    // units are dealt in order into the fewest equal rows that fit, stacked along y with their
    // spheres at least gap apart, the whole layout centred on 0. Should atoms outside the
    // spheres (HETATM records) still leave the writable range, the layout is moved into it.
    static void arrangeInRows(std::vector<PdbProtein>& units, double gap);
};
