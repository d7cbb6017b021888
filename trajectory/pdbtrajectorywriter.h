#pragma once

#include <QString>

// Writes multi-model PDB trajectories from XTC trajectories, for programs that cannot read XTC
// (the workbench itself reads the XTC). Stateless.
class PdbTrajectoryWriter
{
public:
    // Writes every frame of xtcPath as one MODEL of outputPath: a CRYST1 record from the frame's
    // box, then the ATOM/HETATM records of referencePdbPath (a one-frame PDB of the same atoms in
    // the same order, as trjconv writes it) with the frame's coordinates in their x, y and z
    // columns, then TER and ENDMDL. Frames are read and written one at a time. Refuses a reference
    // whose atom count differs from the trajectory's, a coordinate that does not fit the PDB
    // columns and a damaged trajectory; nothing replaces outputPath unless every frame was written.
    static bool writeFromXtc(const QString& xtcPath, const QString& referencePdbPath, const QString& outputPath,
                             QString* error = nullptr);
};
