#include "model/pdbmodel.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace
{

constexpr int minimumCoordinateLineLength = 54;

// Columns first..last (1-based, inclusive), clipped to the line; empty when the line is shorter.
// Works on QStringView (any line) and QLatin1String (a pure-ASCII line, where bytes are columns).
template <typename View>
View column(View line, int first, int last)
{
    if (line.size() < first)
        return View();
    return line.mid(first - 1, std::min<qsizetype>(last, line.size()) - first + 1);
}

bool parseNumber(QStringView text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

bool parseNumber(QStringView text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// Plain decimal numbers are parsed straight from the bytes; anything unusual (a sign "+",
// exotic spellings) takes the QString route so both paths accept exactly the same texts.
template <typename Number>
bool parseNumber(QLatin1String text, Number& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [stop, status] = std::from_chars(begin, end, value);
    if (status == std::errc() && stop == end && begin != end)
        return true;
    return parseNumber(QStringView(QString(text)), value);
}

template <typename View>
int intOrZero(View text)
{
    int value = 0;
    return parseNumber(text.trimmed(), value) ? value : 0;
}

template <typename View>
double doubleOrZero(View text)
{
    double value = 0.0;
    return parseNumber(text.trimmed(), value) ? value : 0.0;
}

// A number too large for single precision (1e39, or 1e400 beyond even double precision) is kept
// as the largest float of its sign instead of becoming infinite: the atom stays in the unit, and
// the preflight refuses its position. The texts "inf" and "nan" are no coordinates.
template <typename View>
bool parseCoordinate(View text, float& coordinate)
{
    double value = 0.0;
    const bool parsed = parseNumber(text.trimmed(), value);
    const bool overflowed = !parsed && std::isinf(value);
    if (!overflowed && !(parsed && std::isfinite(value)))
        return false;
    const double largest = double(std::numeric_limits<float>::max());
    coordinate = float(std::clamp(value, -largest, largest));
    return true;
}

template <typename View>
QString trimmedText(View text)
{
    return text.trimmed().toString();
}

// Record names, atom names, residue names and elements repeat from atom to atom; sharing one
// string per distinct text saves most of the allocations of a large file. Keys point into the
// file's bytes, which outlive the pool.
class TextPool
{
public:
    QString text(QLatin1String field, bool upperCase)
    {
        const QLatin1String key = field.trimmed();
        const auto found = texts.constFind(key);
        if (found != texts.constEnd())
            return *found;
        const QString value = upperCase ? key.toString().toUpper() : key.toString();
        texts.insert(key, value);
        return value;
    }

private:
    QHash<QLatin1String, QString> texts;
};

struct FieldPools
{
    TextPool recordTypes;
    TextPool atomNames;
    TextPool residueNames;
    TextPool elements;
};

QString fieldText(QStringView field, TextPool*, bool upperCase)
{
    const QString text = field.trimmed().toString();
    return upperCase ? text.toUpper() : text;
}

QString fieldText(QLatin1String field, TextPool* pool, bool upperCase)
{
    return pool->text(field, upperCase);
}

// Fills atom from a coordinate line; false when x, y or z do not parse.
template <typename View>
bool readAtomRecord(View line, AtomRecord& atom, FieldPools& pools)
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    if (!parseCoordinate(column(line, 31, 38), x) || !parseCoordinate(column(line, 39, 46), y)
        || !parseCoordinate(column(line, 47, 54), z))
        return false;
    atom.recordType = fieldText(column(line, 1, 6), &pools.recordTypes, false);
    atom.serial = intOrZero(column(line, 7, 11));
    atom.atomName = fieldText(column(line, 13, 16), &pools.atomNames, false);
    atom.altLoc = trimmedText(column(line, 17, 17));
    atom.residueName = fieldText(column(line, 18, 20), &pools.residueNames, true);
    atom.chainId = QChar(line.at(21));
    atom.residueSeq = intOrZero(column(line, 23, 26));
    atom.insertionCode = trimmedText(column(line, 27, 27));
    atom.position = QVector3D(x, y, z);
    atom.occupancy = doubleOrZero(column(line, 55, 60));
    atom.tempFactor = doubleOrZero(column(line, 61, 66));
    atom.element = fieldText(column(line, 77, 78), &pools.elements, true);
    return true;
}

bool isCoordinateRecord(const char* begin, qsizetype length)
{
    return (length >= 4 && std::equal(begin, begin + 4, "ATOM"))
           || (length >= 6 && std::equal(begin, begin + 6, "HETATM"));
}

bool isAscii(const char* begin, qsizetype length)
{
    return std::all_of(begin, begin + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Reads one coordinate line (given as bytes without its line ending) into atom; false when the
// line is too short, a coordinate does not parse or the alternate location is not kept.
bool readCoordinateLine(const char* begin, qsizetype length, AtomRecord& atom, FieldPools& pools)
{
    bool read = false;
    if (isAscii(begin, length))
    {
        const QLatin1String line(begin, length);
        read = length >= minimumCoordinateLineLength && readAtomRecord(line, atom, pools);
        if (read)
            atom.line = line.toString();
    }
    else
    {
        QString line = QString::fromUtf8(begin, length);
        read = line.size() >= minimumCoordinateLineLength && readAtomRecord(QStringView(line), atom, pools);
        if (read)
            atom.line = std::move(line);
    }
    return read && (atom.altLoc.isEmpty() || atom.altLoc == QLatin1String("A"));
}

} // namespace

bool PdbModel::checkRegularFile(const QString& path, const QString& kind, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return true;
    if (error)
        *error = QStringLiteral("Cannot open ") + kind + QStringLiteral(": ") + path + QStringLiteral(" (not a regular file)");
    return false;
}

bool PdbModel::loadPdb(const QString& path, PdbProtein& protein, QString* error)
{
    if (!checkRegularFile(path, QStringLiteral("PDB"), error))
        return false;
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
    const bool hasByteOrderMark = content.startsWith("\xEF\xBB\xBF");
    qsizetype start = hasByteOrderMark ? 3 : 0;
    FieldPools pools;
    protein.atoms.reserve(size_t(size / 81));
    while (start < size)
    {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = size;
        qsizetype length = end - start;
        if (length > 0 && data[start + length - 1] == '\r')
            --length;
        AtomRecord atom;
        if (isCoordinateRecord(data + start, length) && readCoordinateLine(data + start, length, atom, pools))
            protein.atoms.push_back(std::move(atom));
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

bool PdbModel::fitsCoordinateColumns(float coordinate)
{
    if (!std::isfinite(coordinate))
        return false;
    // Clear of the limits the rounding cannot matter; near them the written text decides.
    if (coordinate > -999.99f && coordinate < 9999.99f)
        return true;
    return QString::number(double(coordinate), 'f', 3).size() <= 8;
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
