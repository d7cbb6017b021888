/*
 * Turns an XTC trajectory into multi-model PDB text by using the reference PDB's atom records as
 * templates. The records are read into memory once; each decoded frame then overwrites only their
 * coordinate columns, pairing the nth atom of the frame with the nth record. That pairing is by
 * position alone, so the two counts are compared before the output is opened. The text goes to a
 * QSaveFile, so a return before the commit leaves a file already at the output path as it was.
 */
#include "trajectory/pdbtrajectorywriter.h"

#include "model/pdbmodel.h"
#include "trajectory/xtcfile.h"

#include <QFile>
#include <QSaveFile>
#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool isCoordinateRecord(const QByteArray& line)
{
    // The z field ends at column 54, so placedRecord can cut a record at bytes 30 and 54 without
    // checking its length again.
    return (line.startsWith("ATOM") || line.startsWith("HETATM")) && line.size() >= 54;
}

// The coordinate records of a one-frame PDB, without their line ends.
bool readReferenceRecords(const QString& path, std::vector<QByteArray>& records, QString* error)
{
    if (!PdbModel::checkRegularFile(path, QStringLiteral("Trajectory reference"), error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        setError(error, QStringLiteral("Cannot open trajectory reference: ") + path);
        return false;
    }
    while (!file.atEnd())
    {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // A multi-model reference holds its atoms once, in its first model.
        if (line.startsWith("ENDMDL"))
            break;
        if (isCoordinateRecord(line))
            records.push_back(line);
    }
    return true;
}

double angleDegrees(const QVector3D& u, const QVector3D& v)
{
    // A zero-length edge has no direction; it gets 90 degrees instead of a division by zero.
    const double lengths = double(u.length()) * double(v.length());
    if (lengths <= 0.0)
        return 90.0;
    // Rounding can push the quotient of parallel vectors just past 1, where acos gives NaN.
    const double cosine = std::clamp(double(QVector3D::dotProduct(u, v)) / lengths, -1.0, 1.0);
    constexpr double degreesPerRadian = 57.29577951308232;
    return std::acos(cosine) * degreesPerRadian;
}

// The frame's box as a CRYST1 record: edge lengths in angstrom and the angles between the edges.
QByteArray crystalRecord(const XtcFrame& frame)
{
    const QVector3D a(frame.box[0][0], frame.box[0][1], frame.box[0][2]);
    const QVector3D b(frame.box[1][0], frame.box[1][1], frame.box[1][2]);
    const QVector3D c(frame.box[2][0], frame.box[2][1], frame.box[2][2]);
    char text[96];
    // Box vectors are in nm, hence the factor 10: a 5 nm edge prints as 50.000. The angles follow
    // in the order alpha (b, c), beta (a, c), gamma (a, b).
    std::snprintf(text, sizeof text, "CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f P 1           1\n", 10.0 * a.length(),
                  10.0 * b.length(), 10.0 * c.length(), angleDegrees(b, c), angleDegrees(a, c), angleDegrees(a, b));
    return QByteArray(text);
}

// The record with the atom's coordinates (nm) in angstrom in columns 31-54; false when one does
// not fit its eight columns.
bool placedRecord(const QByteArray& record, const XtcFrame& frame, int atom, QByteArray& placed)
{
    const float x = 10.0f * frame.positions[size_t(3 * atom)];
    const float y = 10.0f * frame.positions[size_t(3 * atom + 1)];
    const float z = 10.0f * frame.positions[size_t(3 * atom + 2)];
    // Checked before formatting because %8.3f sets a minimum width: 10000.0 would print as nine
    // characters and shift the fields after it.
    if (!PdbModel::fitsCoordinateColumns(x) || !PdbModel::fitsCoordinateColumns(y) || !PdbModel::fitsCoordinateColumns(z))
        return false;
    char columns[32];
    std::snprintf(columns, sizeof columns, "%8.3f%8.3f%8.3f", double(x), double(y), double(z));
    // Three fields of eight make the 24 characters. For example, x = 1.2345 nm becomes 12.345
    // angstrom, padded with two spaces.
    placed = record.left(30) + QByteArray(columns, 24) + record.mid(54) + '\n';
    return true;
}

} // namespace

bool PdbTrajectoryWriter::writeFromXtc(const QString& xtcPath, const QString& referencePdbPath,
                                       const QString& outputPath, QString* error)
{
    std::vector<QByteArray> records;
    if (!readReferenceRecords(referencePdbPath, records, error))
        return false;
    XtcReader reader;
    if (!reader.open(xtcPath, error))
        return false;
    if (reader.atomCount() != int(records.size()))
    {
        setError(error, QStringLiteral("%1 has %2 atoms per frame, but its reference %3 has %4.")
                            .arg(xtcPath)
                            .arg(reader.atomCount())
                            .arg(referencePdbPath)
                            .arg(records.size()));
        return false;
    }

    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly))
    {
        setError(error, QStringLiteral("Cannot write: ") + outputPath);
        return false;
    }
    XtcFrame frame;
    QByteArray placed;
    int model = 0;
    // The loop ends both at the end of the trajectory and on a failed read; the atEnd test below
    // tells them apart.
    while (reader.next(frame, error))
    {
        ++model;
        // The number is right-justified to end in column 14.
        QByteArray text = "MODEL " + QByteArray::number(model).rightJustified(8) + '\n' + crystalRecord(frame);
        for (int atom = 0; atom < int(records.size()); ++atom)
        {
            if (!placedRecord(records[size_t(atom)], frame, atom, placed))
            {
                setError(error, QStringLiteral("Frame %1 of %2 has a coordinate of atom %3 beyond the PDB columns.")
                                    .arg(model)
                                    .arg(xtcPath)
                                    .arg(atom + 1));
                return false;
            }
            text += placed;
        }
        text += "TER\nENDMDL\n";
        if (output.write(text) != text.size())
        {
            setError(error, QStringLiteral("Cannot write: ") + outputPath);
            return false;
        }
    }
    if (!reader.atEnd())
        return false;
    // Only here does the new file take the place of the old one, and earlier write errors also
    // make the commit fail.
    if (!output.commit())
    {
        setError(error, QStringLiteral("Cannot write: ") + outputPath);
        return false;
    }
    return true;
}
