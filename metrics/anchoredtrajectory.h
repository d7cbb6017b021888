#pragma once

#include "metrics/geometry.h"
#include "metrics/seriesfiles.h"
#include "trajectory/trajectoryloader.h"
#include "trajectory/xtcfile.h"

#include <QByteArray>
#include <QChar>
#include <QSaveFile>
#include <QString>
#include <QVector3D>

#include <memory>
#include <vector>

// The lines of one layout's model, and where each atom's x, y and z go: every frame of the layout
// writes its coordinates over those of the frame before.
struct ModelText
{
    std::vector<int> order;           // the unit-order place of each written atom
    QByteArray text;                  // the atom lines, a TER after each run of one unit's atoms, then ENDMDL
    std::vector<int> coordinateStart; // where each written atom's 24 coordinate columns begin in text
};

// Writes every frame superposed on the C-alpha atoms of unit A of frame 0, so that unit A stays
// still and the partner's motion relative to it shows: an XTC file at 0.001 nm, as the engine
// writes the other views, with a one-frame reference PDB of its atoms, and, when asked for, the
// multi-model PDB form, in which each model keeps its frame number. The atoms go in the chain order
// of processed.pdb (chainReference), so that the files read back into the same units as the
// trajectory. An XTC file holds one set of atoms: a frame whose atoms differ from those of the
// first frame written (a trajectory PDB whose atoms change) goes into the PDB form only. The files
// are written beside their places and only replace them when the analysis puts all its outputs in
// place, so a failed analysis never leaves a partial trajectory behind. The XTC frames are encoded
// and written on a thread of their own, in the order they come, while the analysis measures the
// next frame (and places the atoms of a frame that only the XTC file needs); at most four frames
// wait for it.
class AnchoredTrajectoryWriter
{
public:
    AnchoredTrajectoryWriter(const QString& xtcPath, std::vector<QChar> chainReference);
    ~AnchoredTrajectoryWriter();

    // Before the first frame: the frame times in ps by frame index (a frame past their end takes
    // its index), where the XTC file's reference PDB goes, and where the multi-model PDB form
    // goes (empty: none).
    void prepare(const std::vector<double>& frameTimes, const QString& referencePath, const QString& pdbPath);

    // Adds a frame; fit moves it onto the reference.
    void add(const StreamedFrame& streamed, const Superposition& fit);

    // Ends the files, still beside their places, and hands the reference PDB and the PDB form to
    // outputs; referenceCaCount is the number of C-alpha atoms of unit A in frame 0.
    bool finish(size_t referenceCaCount, PendingOutputs& outputs, QString* error);

    // Puts the XTC file in place.
    bool commit(QString* error);

private:
    class XtcThread;

    // Hands the frame to the XTC thread: placed by fit there, or, without fit, as placed holds it.
    void writeXtcFrame(const StreamedFrame& streamed, const Superposition* fit);
    // Waits until every XTC frame handed over is written; the first failure goes to xtcError.
    void endXtcThread();

    QString xtcPath;
    XtcWriter xtc;
    bool xtcOpened = false;
    QString xtcError;           // why a frame could not be written, empty while all were
    QByteArray xtcAtoms;        // the model lines of the XTC file's atoms, coordinates blank
    QByteArray firstModel;      // the first frame written, as the reference PDB holds it
    std::vector<double> frameTimes;
    QString referencePath;
    std::unique_ptr<QSaveFile> pdb; // null when no PDB form is written
    std::vector<QChar> chainReference;
    int modelLayout = -1; // the layout model was made for
    bool modelInXtc = false; // the model's atoms are those of the XTC file
    ModelText model;
    std::shared_ptr<const std::vector<int>> modelOrder; // model.order, for the XTC thread
    std::vector<QVector3D> placed;
    std::unique_ptr<XtcThread> xtcThread; // writes to xtc; started by the first XTC frame
};
