#include "model/pdbmodel.h"

#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include <cmath>

namespace
{

constexpr int minimumCoordinateLineLength = 54;

// Columns first..last (1-based, inclusive), clipped to the line; empty when the line is shorter.
QStringView column(QStringView line, int first, int last)
{
    if (line.size() < first)
        return {};
    return line.mid(first - 1, std::min<qsizetype>(last, line.size()) - first + 1);
}

int parseIntOrZero(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool parseCoordinate(QStringView text, float& value)
{
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = float(parsed);
    return true;
}

double parseDoubleOrZero(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

bool isCoordinateRecord(const char* begin, qsizetype length)
{
    return (length >= 4 && std::equal(begin, begin + 4, "ATOM"))
           || (length >= 6 && std::equal(begin, begin + 6, "HETATM"));
}

// Fills atom from a coordinate line; false when x, y or z do not parse.
bool readAtomRecord(const QString& line, AtomRecord& atom)
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    if (!parseCoordinate(column(line, 31, 38), x) || !parseCoordinate(column(line, 39, 46), y)
        || !parseCoordinate(column(line, 47, 54), z))
        return false;
    atom.recordType = column(line, 1, 6).trimmed().toString();
    atom.serial = parseIntOrZero(column(line, 7, 11));
    atom.atomName = column(line, 13, 16).trimmed().toString();
    atom.altLoc = column(line, 17, 17).trimmed().toString();
    atom.residueName = column(line, 18, 20).trimmed().toString().toUpper();
    atom.chainId = line.at(21);
    atom.residueSeq = parseIntOrZero(column(line, 23, 26));
    atom.insertionCode = column(line, 27, 27).trimmed().toString();
    atom.position = QVector3D(x, y, z);
    atom.occupancy = parseDoubleOrZero(column(line, 55, 60));
    atom.tempFactor = parseDoubleOrZero(column(line, 61, 66));
    atom.element = column(line, 77, 78).trimmed().toString().toUpper();
    atom.line = line;
    return true;
}

} // namespace

bool PdbModel::loadPdb(const QString& path, PdbProtein& protein, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = QStringLiteral("Cannot open PDB: ") + path;
        return false;
    }
    const QByteArray content = file.readAll();

    protein = PdbProtein();
    protein.filePath = path;
    protein.name = QFileInfo(path).baseName();

    const char* data = content.constData();
    const qsizetype size = content.size();
    qsizetype start = 0;
    while (start < size)
    {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = size;
        qsizetype length = end - start;
        if (length > 0 && data[start + length - 1] == '\r')
            --length;
        if (isCoordinateRecord(data + start, length))
        {
            const QString line = QString::fromUtf8(data + start, length);
            AtomRecord atom;
            if (line.size() >= minimumCoordinateLineLength && readAtomRecord(line, atom)
                && (atom.altLoc.isEmpty() || atom.altLoc == QLatin1String("A")))
                protein.atoms.push_back(std::move(atom));
        }
        start = end + 1;
    }

    if (protein.atoms.empty())
    {
        if (error)
            *error = QStringLiteral("No ATOM/HETATM coordinate records found.");
        return false;
    }
    protein.loaded = true;
    protein.updateBounds();
    return true;
}

QString PdbModel::normalizeAtomName(QString name)
{
    return name.trimmed().toUpper();
}

bool PdbModel::isWater(const QString& residueName)
{
    const QString name = residueName.trimmed().toUpper();
    return name == QLatin1String("HOH") || name == QLatin1String("WAT") || name == QLatin1String("SOL")
           || name == QLatin1String("TIP3");
}
