#pragma once

#include "metrics/geometry.h"
#include "trajectory/trajectoryloader.h"

#include <QByteArray>
#include <QChar>
#include <QSaveFile>
#include <QString>
#include <QVector3D>

#include <vector>

// The chain of every atom of processed.pdb that the trajectory reader keeps (solvent and ions left
// out), in file order; empty when there is no such file.
std::vector<QChar> readChainReference(const QString& path);

// The lines of one layout's model, and where each atom's x, y and z go: every frame of the layout
// writes its coordinates over those of the frame before.
struct ModelText
{
    std::vector<int> order;           // the unit-order place of each written atom
    QByteArray text;                  // the atom lines, a TER after each run of one unit's atoms, then ENDMDL
    std::vector<int> coordinateStart; // where each written atom's 24 coordinate columns begin in text
};

// Writes every frame superposed on the C-alpha atoms of unit A of frame 0, so that unit A stays
// still and the partner's motion relative to it shows; each model keeps its frame number. The
// atoms go in the chain order of processed.pdb (chainReference), so that the file reads back into
// the same units as the trajectory. The file is written beside its place and only replaces it when
// the analysis puts all its outputs in place, so a failed analysis never leaves a partial
// trajectory behind.
class AnchoredTrajectoryWriter
{
public:
    AnchoredTrajectoryWriter(const QString& path, std::vector<QChar> chainReference);

    // Adds a frame; fit moves it onto the reference.
    void add(const StreamedFrame& streamed, const Superposition& fit);

    // Ends the file, still beside its place; referenceCaCount is the number of C-alpha atoms of
    // unit A in frame 0.
    bool finish(size_t referenceCaCount, QString* error);

    // The written file, to be put in place.
    QSaveFile& output() { return file; }

private:
    QSaveFile file;
    bool opened = false;
    std::vector<QChar> chainReference;
    int modelLayout = -1; // the layout model was made for
    ModelText model;
    std::vector<QVector3D> placed;
};
