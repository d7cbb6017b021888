#pragma once

#include "model/atomrecord.h"

#include <QColor>
#include <QString>
#include <QVector3D>

#include <map>
#include <vector>

using ResidueMap = std::map<ResidueKey, std::vector<AtomRecord>>;

// One protein unit: the atoms of one loaded file, one chain split off a multichain file,
// or one unit of a trajectory frame. Coordinates in angstrom.
struct PdbProtein
{
    QString filePath;               // source file; empty for units built from a trajectory
    QString name;                   // display name
    QColor color;                   // display colour; invalid until the loader assigns one
    std::vector<AtomRecord> atoms;  // all atoms in file order, waters and HETATM included
    bool loaded = false;            // true once filled by a read, a chain split or a frame
    QVector3D minBounds;            // smallest x, y, z over all atoms
    QVector3D maxBounds;            // largest x, y, z over all atoms

    void updateBounds();
    void translate(const QVector3D& delta);

    int atomCount() const;
    // Mean position of the non-water atoms (only ATOM records when atomRecordsOnly);
    // falls back to the mean of all atoms when none qualifies.
    QVector3D center(bool atomRecordsOnly) const;
    // Largest distance from c to a considered atom, over all atoms when that is not positive.
    double radiusFromCenter(const QVector3D& c, bool atomRecordsOnly) const;
    // Atoms grouped by residue, waters left out.
    ResidueMap residues() const;
    int residueCount() const;
};
