#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QVector3D>

#include <array>
#include <cstdint>
#include <vector>

// One frame of a GROMACS compressed trajectory (XTC). Frames of more than 9 atoms store every
// coordinate as an integer count of 1/precision nm; frames of at most 9 atoms store plain floats.
struct XtcFrame
{
    std::int64_t step = 0; // simulation step (the file holds it as a 32-bit integer)
    float time = 0.0f;     // ps, as stored
    // Box vectors a, b, c as rows, nm: box[vector][axis].
    std::array<std::array<float, 3>, 3> box{};
    // Integer units per nm (1000 writes 0.001 nm); 0 for a frame of at most 9 atoms, stored as floats.
    float precision = 1000.0f;
    // x, y, z of every atom in atom order, nm. Read from a compressed frame, each is its integer
    // times the single-precision 1/precision, exactly as GROMACS computes it.
    std::vector<float> positions;
    // x, y, z of every atom in units of 1/precision nm, exactly as stored; empty for a frame of at
    // most 9 atoms.
    std::vector<std::int32_t> scaled;

    int atomCount() const { return int(positions.size() / 3); }
    QVector3D position(int atom) const
    {
        return QVector3D(positions[3 * atom], positions[3 * atom + 1], positions[3 * atom + 2]);
    }
};

// Where a frame starts in its file, and its header, as a scan finds them.
struct XtcFrameEntry
{
    qint64 offset = 0; // byte offset of the frame's first byte
    std::int64_t step = 0;
    float time = 0.0f; // ps
};

// The frames of an XTC file, found without decoding their coordinates.
struct XtcIndex
{
    int atomCount = 0; // of every frame
    std::vector<XtcFrameEntry> frames;
};

// Reads an XTC file frame by frame. Every count read from the file is checked against the file
// before it is used, so a cut-off or corrupt file is refused with a message naming the frame,
// after the frames before it were handed out; memory grows only with the frame's own size.
//
//     XtcReader reader;
//     if (!reader.open(path, &error)) ...
//     XtcFrame frame;
//     while (reader.next(frame, &error)) ...
//     if (!reader.atEnd()) ... error names the refused frame
class XtcReader
{
public:
    // Opens path and reads the atom count from the first frame's header. Refuses a file that
    // cannot be opened, is not a regular file, is empty or does not start with an XTC frame.
    bool open(const QString& path, QString* error = nullptr);
    // The atom count of every frame, from the first frame's header.
    int atomCount() const { return atoms; }
    // Reads the next frame into frame, reusing its buffers. False at the end of the file (then
    // atEnd() is true and *error is left alone) and when the frame is refused (*error says why;
    // the reader then stays closed until it is opened again).
    bool next(XtcFrame& frame, QString* error = nullptr);
    // True once every frame of the file has been read.
    bool atEnd() const { return ended; }
    // Where the frame that next() reads starts in the file (an offset seek() takes).
    qint64 position() const { return file.pos(); }
    // Continues at the frame starting at offset (an XtcFrameEntry::offset of the same file), which
    // messages call frame frameIndex.
    bool seek(qint64 offset, int frameIndex, QString* error = nullptr);

private:
    bool fail(const QString& reason, QString* error);

    QFile file;
    qint64 fileSize = 0;
    int atoms = 0;
    int frameIndex = 0; // of the frame next() reads
    bool ended = false;
    std::vector<std::uint8_t> bytes; // the frame being decoded, with zero padding behind it
};

// Writes frames to an XTC file that GROMACS reads back: more than 9 atoms compressed exactly as
// GROMACS compresses them, at most 9 as plain floats. Nothing replaces the file at path before
// commit() succeeds.
class XtcWriter
{
public:
    bool open(const QString& path, QString* error = nullptr);
    // Appends one frame. Its atoms are its positions; with more than 9 atoms, frame.scaled is
    // written when it holds one integer per coordinate, otherwise each position is rounded at
    // frame.precision as GROMACS rounds it. Refuses a step beyond 32 bits, a precision that is not
    // positive, a number that is not finite and a coordinate the precision cannot hold.
    bool write(const XtcFrame& frame, QString* error = nullptr);
    // Writes the file in place of any file at path.
    bool commit(QString* error = nullptr);

private:
    QSaveFile file;
    std::vector<std::uint8_t> bytes;      // the frame being encoded
    std::vector<std::int32_t> integers;   // its coordinates in the order the compression reorders them
};

class XtcFile
{
public:
    // Finds every frame of path from the frame headers and the sizes of their compressed data,
    // checking each against the file, without decoding coordinates. Refuses what XtcReader
    // refuses short of the coordinates themselves.
    static bool scan(const QString& path, XtcIndex& index, QString* error = nullptr);
};
