#pragma once

#include "model/atomrecord.h"
#include "model/pdbprotein.h"

#include <QString>
#include <QVector3D>

#include <cstdint>
#include <functional>
#include <vector>

// One frame of a trajectory: which layout it has and where its atoms are.
struct TrajectoryFrame
{
    // The position of one atom of milliCoordinates (its x, y, z at xyz), as frameUnits() gives it.
    static QVector3D positionFromMilli(const std::int32_t* xyz)
    {
        return QVector3D(float(xyz[0] / 1000.0), float(xyz[1] / 1000.0), float(xyz[2] / 1000.0));
    }

    int layout = 0; // index into Trajectory::layouts
    // x, y, z of every atom in unit order, in thousandths of an angstrom, as "%8.3f" wrote them
    // (so the atoms' source lines can be rebuilt exactly) or an XTC file holds them; empty when
    // the frame is the one its layout was built from and the layout's own positions apply.
    std::vector<std::int32_t> milliCoordinates;
    // The places in milliCoordinates (3 * atom + axis), ascending, of the coordinates written as
    // "-0.000", which the integer 0 alone would give back as "0.000".
    std::vector<std::int32_t> negativeZeros;
};

// A trajectory held compactly: the atom records of each distinct layout once, and per frame only
// the coordinates (12 bytes an atom). frameUnits() gives a frame back as complete units, exactly
// as if every frame had been kept as its own list of PdbProtein.
struct Trajectory
{
    // The units of each distinct frame layout (sorted by unit key, named, coloured, complete atom
    // records) as the first frame with that layout had them.
    std::vector<std::vector<PdbProtein>> layouts;
    std::vector<TrajectoryFrame> frames;

    bool empty() const;
    int frameCount() const;
    void clear();
    // The units of frame index (0-based, in range): atoms, positions, source lines and bounds.
    std::vector<PdbProtein> frameUnits(int index) const;
    // One camera for all frames: the centre of the box around every non-water atom of every
    // frame, and half its diagonal plus 5 A (at least 10 A). False when there is no such atom.
    bool fixedScene(QVector3D& center, float& radius) const;
};

// A frame handed out while a trajectory file is being read.
struct StreamedFrame
{
    // One entry per layout read so far, indexed by TrajectoryFrame::layout; indices grow as new
    // layouts appear and a layout never comes back. Only the frame's own entry
    // (layouts[frame.layout]) holds units: an earlier layout's entry is emptied once a new layout
    // replaces it, so that a file whose layout keeps changing is read in the memory of one.
    const std::vector<std::vector<PdbProtein>>& layouts;
    const TrajectoryFrame& frame;
    int index;         // 0-based, counted from where the reading started
    // Where the frame starts in its file (a PDB frame's first atom line, an XTC frame's first
    // byte): reading from there gives this frame first.
    qint64 fileOffset;
};

// Takes one frame; returns false to stop the reading.
using TrajectoryFrameHandler = std::function<bool(const StreamedFrame& frame)>;

// The trajectory file behind a trajectory view, and what the viewer calls it.
struct TrajectorySource
{
    QString path;        // the file in the project folder (may not exist)
    QString description; // e.g. "continuous no-jump interaction trajectory"
};

// Readers of the pipeline's trajectory files (multi-model PDB and XTC) and GRO structures. Stateless.
class TrajectoryLoader
{
public:
    // Reads a trajectory in the form its name says: an ".xtc" file (any case) as XTC with the
    // atom records of xtcReferencePath(path), anything else as a multi-model PDB. The arguments
    // and refusals are those of loadXtc and loadMultiModelPdb.
    static bool loadTrajectory(const QString& path, Trajectory& trajectory, QString* error = nullptr,
                               const QString& segmentMapPath = QString(),
                               const QString& chainReferencePath = QString());
    // The same, frame by frame, as streamXtc and streamMultiModelPdb do.
    static bool streamTrajectory(const QString& path, const TrajectoryFrameHandler& handleFrame,
                                 QString* error = nullptr, const QString& segmentMapPath = QString(),
                                 const QString& chainReferencePath = QString(), qint64 startOffset = 0);
    static bool isXtcFile(const QString& path);
    // The PDB whose atom records the atoms of the pipeline's XTC file at xtcPath take, one for one
    // in order: the one-frame reference written beside it (md_gui_whole_reference.pdb for the
    // stage-10 views, md_analysis_whole_reference.pdb for the analysis trajectories,
    // md_reference_anchored_reference.pdb for the reference-anchored one), else processed.pdb
    // beside it; when neither exists, the first of them (so that a refusal names it).
    static QString xtcReferencePath(const QString& xtcPath);

    // Reads an XTC trajectory into the frames loadMultiModelPdb gives for the same frames written
    // as PDB: the units, names, colours and atom records come from the first frame of referencePath
    // (chains from chainReferencePath, labels from segmentMapPath, water and ions left out), the
    // coordinates of every frame from the XTC file, as thousandths of an angstrom (at the pipeline's
    // precision of 0.001 nm exactly the stored integers times 10, otherwise the positions rounded).
    // Refuses an XTC file whose frames hold another number of atoms than the reference's records,
    // a reference whose units the segment map cannot tell apart, a damaged or cut-off XTC file (a
    // viewer shows no trajectory whose end is missing, as for a cut-off PDB) and a coordinate
    // beyond +-100000 A. A file that cannot be opened leaves the output untouched; *error is set
    // only on failure.
    static bool loadXtc(const QString& path, const QString& referencePath, Trajectory& trajectory,
                        QString* error = nullptr, const QString& segmentMapPath = QString(),
                        const QString& chainReferencePath = QString());
    // Reads the same frames one at a time from startOffset (0 or a StreamedFrame::fileOffset of
    // the same file), as streamMultiModelPdb does; every frame has the one layout of the reference.
    // A damaged or cut-off frame ends the reading with false after the frames before it were
    // handed out.
    static bool streamXtc(const QString& path, const QString& referencePath, const TrajectoryFrameHandler& handleFrame,
                          QString* error = nullptr, const QString& segmentMapPath = QString(),
                          const QString& chainReferencePath = QString(), qint64 startOffset = 0);

    // Reads a multi-model trajectory PDB into frames of protein units (water and ions left out),
    // keeping the units of every layout. Atoms take their chemical chain from the atom order of
    // chainReferencePath (processed.pdb) and their unit label from segmentMapPath
    // (display_segment_map.tsv); either path may be empty or missing. Refuses:
    // - a file in which two mapped units can no longer be told apart;
    // - a file cut off while it was written: its last MODEL lacks its ENDMDL, or its last frame,
    //   ended by the end of the file rather than an ENDMDL, ends in a line without its line end or
    //   has fewer atoms than the frame before it;
    // - an x, y or z beyond +-100000 A (or not a finite single-precision number): no simulation
    //   comes near it, and the metrics' integer grid cells stay in range;
    // - anything but a regular file (a FIFO would never end).
    // A file that cannot be opened leaves the output untouched; *error is set only on failure.
    static bool loadMultiModelPdb(const QString& path, Trajectory& trajectory, QString* error = nullptr,
                                  const QString& segmentMapPath = QString(),
                                  const QString& chainReferencePath = QString());
    // Reads the same frames one at a time from startOffset (0 or a StreamedFrame::fileOffset of
    // the same file) and hands each to handleFrame as soon as it is complete, so that a trajectory
    // of any length and any sequence of layouts is measured in the memory of one layout and one
    // frame. True when a frame was read (and, from the start, its first frame keeps the mapped
    // units apart), also when handleFrame stopped; false on the refusals above, after the frames
    // before the refused one were handed out.
    static bool streamMultiModelPdb(const QString& path, const TrajectoryFrameHandler& handleFrame,
                                    QString* error = nullptr, const QString& segmentMapPath = QString(),
                                    const QString& chainReferencePath = QString(), qint64 startOffset = 0);
    // The same, every frame as its own list of units.
    static bool loadMultiModelPdb(const QString& path, std::vector<std::vector<PdbProtein>>& frames,
                                  QString* error = nullptr, const QString& segmentMapPath = QString(),
                                  const QString& chainReferencePath = QString());

    // The chain of every atom of processed.pdb that the readers keep (solvent and ions left out),
    // in file order; empty when there is no such file.
    static std::vector<QChar> readChainReference(const QString& path);

    // One ATOM/HETATM line of at least 54 characters, read by columns. *ok (when not null) is
    // true only when x, y and z all parsed as numbers.
    static AtomRecord parsePdbAtomLine(const QString& line, bool* ok = nullptr);
    // Water and the ions NA, CL, K, MG, CA.
    static bool isSolventOrIon(const QString& residueName);
    // Unit i gets colour i mod 8 of the palette; every unit is marked loaded, bounds refreshed.
    static void assignDefaultColors(std::vector<PdbProtein>& units);

    // Reads a GRO file (nanometres) into protein units, split wherever the residue numbering
    // starts again; water and ions are left out, coordinates become angstrom. Refuses anything
    // but a regular file, and an x, y or z beyond +-10000 nm, as the trajectory reader does.
    static bool loadGroAsProteins(const QString& path, std::vector<PdbProtein>& units, QString* error = nullptr);

    // The file of a trajectory view ("continuous", "reference", "aligned", "cluster"; anything else
    // counts as "continuous") in projectDir: the view's own file, else the first fallback that
    // exists, else the last fallback. Each view and fallback is an XTC file, present when it and
    // its reference PDB exist, or the multi-model PDB of older run folders.
    static TrajectorySource trajectorySourceForView(const QString& projectDir, const QString& view);
    // The structure file of the most advanced pipeline stage present in projectDir, or empty.
    static QString latestStructureFile(const QString& projectDir);
    // Reads such a file as viewer units: the chain-preserving latest PDB as a trajectory frame, a
    // GRO file as GRO units, any other PDB as one unit. On failure *error holds the log line.
    static bool loadLatestStructure(const QString& path, std::vector<PdbProtein>& units, QString* error = nullptr);
};
