#include "trajectory/trajectoryloader.h"

#include "model/pdbmodel.h"
#include "model/unitloader.h"
#include "project/gromacsproject.h"
#include "trajectory/xtcfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

namespace
{

constexpr int minimumAtomLineLength = 54;
constexpr int minimumGroAtomLineLength = 44;
constexpr int paletteSize = 8;
constexpr qint64 readChunkSize = 4 << 20;

// x, y and z take columns 31-38, 39-46 and 47-54 of an atom line.
constexpr int coordinateColumnsStart = 30; // 0-based
constexpr int coordinateColumnsEnd = 54;   // 0-based, exclusive
constexpr int coordinateWidth = 8;

// No simulation puts an atom near +-100000 A (10000 nm) along any axis; refusing anything beyond
// keeps the integer cell indices of the metrics' neighbour grids in range.
constexpr double coordinateLimitAngstrom = 1.0e5;
constexpr double coordinateLimitNm = coordinateLimitAngstrom / 10.0;

// Columns first..last (1-based, inclusive), clipped to the line; empty past its end.
QStringView column(QStringView line, int first, int last)
{
    if (line.size() < first)
        return QStringView();
    return line.mid(first - 1, std::min<qsizetype>(last, line.size()) - first + 1);
}

// The text trimmed, as a base-10 integer; 0 when it is not one or does not fit in 32 bits.
int iSafe(QStringView text, bool* ok)
{
    bool parsed = false;
    const int value = text.trimmed().toInt(&parsed, 10);
    if (ok)
        *ok = parsed;
    return parsed ? value : 0;
}

bool readReal(QStringView text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

double realOrZero(QStringView text)
{
    double value = 0.0;
    return readReal(text, value) ? value : 0.0;
}

QString trimmedText(QStringView text)
{
    return text.trimmed().toString();
}

QString elementOrFromName(const QString& element, const QString& atomName)
{
    if (!element.isEmpty())
        return element;
    if (!atomName.isEmpty())
        return atomName.left(1).toUpper();
    return QStringLiteral("C");
}

bool startsWith(const char* line, qsizetype length, const char* prefix)
{
    const qsizetype prefixLength = qsizetype(std::strlen(prefix));
    return length >= prefixLength && std::memcmp(line, prefix, size_t(prefixLength)) == 0;
}

bool isAtomLine(const char* line, qsizetype length)
{
    return startsWith(line, length, "ATOM") || startsWith(line, length, "HETATM");
}

// Calls handleLine(begin, length, offset) for every line of the file from its current position
// on, without the line ending ("\n" or "\r\n"); offset is where the line starts in the file. Reads
// a few megabytes at a time so that a large file is never held whole, and stops early when
// handleLine returns false. Having read to the end, tells whether the last line lacks its "\n".
template <typename Handler>
bool forEachLine(QFile& file, Handler&& handleLine)
{
    QByteArray buffer;
    qint64 bufferOffset = file.pos(); // where buffer[0] lies in the file
    bool firstLine = bufferOffset == 0;
    auto handle = [&](const char* begin, qsizetype length, const char* data) {
        if (length > 0 && begin[length - 1] == '\r')
            --length;
        if (firstLine && startsWith(begin, length, "\xEF\xBB\xBF"))
        {
            begin += 3;
            length -= 3;
        }
        firstLine = false;
        return handleLine(begin, length, bufferOffset + (begin - data));
    };
    for (;;)
    {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + readChunkSize);
        const qint64 got = file.read(buffer.data() + kept, readChunkSize);
        buffer.resize(kept + std::max<qint64>(got, 0));
        if (got <= 0)
            break;
        const char* data = buffer.constData();
        qsizetype start = 0;
        while (const void* newline = std::memchr(data + start, '\n', size_t(buffer.size() - start)))
        {
            const qsizetype end = static_cast<const char*>(newline) - data;
            if (!handle(data + start, end - start, data))
                return false;
            start = end + 1;
        }
        buffer.remove(0, start);
        bufferOffset += start;
    }
    if (buffer.isEmpty())
        return false;
    handle(buffer.constData(), buffer.size(), buffer.constData());
    return true;
}

// A coordinate field exactly as "%8.3f" writes it, as thousandths of an angstrom. Any other
// spelling is refused, so that the field can always be written back character for character;
// so is "-0.000", which the integer 0 cannot tell from "0.000" (see isNegativeZero).
bool readWrittenCoordinate(const char* field, std::int32_t& milli)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (field[4] != '.' || !isDigit(field[5]) || !isDigit(field[6]) || !isDigit(field[7]))
        return false;
    int at = 0;
    while (at < 4 && field[at] == ' ')
        ++at;
    const bool negative = at < 4 && field[at] == '-';
    if (negative)
        ++at;
    if (at == 4 || (field[at] == '0' && at < 3))
        return false;
    std::int32_t whole = 0;
    for (; at < 4; ++at)
    {
        if (!isDigit(field[at]))
            return false;
        whole = whole * 10 + (field[at] - '0');
    }
    const std::int32_t value = whole * 1000 + (field[5] - '0') * 100 + (field[6] - '0') * 10 + (field[7] - '0');
    if (negative && value == 0)
        return false;
    milli = negative ? -value : value;
    return true;
}

// "%8.3f" writes a coordinate between -0.0005 and 0 as "-0.000".
bool isNegativeZero(const char* field)
{
    return std::memcmp(field, "  -0.000", coordinateWidth) == 0;
}

void writeCoordinate(QChar* field, std::int32_t milli, bool negativeZero)
{
    std::uint32_t magnitude = milli < 0 ? std::uint32_t(-std::int64_t(milli)) : std::uint32_t(milli);
    char text[coordinateWidth];
    std::fill(text, text + coordinateWidth, ' ');
    for (int at = 7; at >= 5; --at, magnitude /= 10)
        text[at] = char('0' + magnitude % 10);
    text[4] = '.';
    int at = 3;
    do
    {
        text[at--] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && at >= 0);
    if ((milli < 0 || negativeZero) && at >= 0)
        text[at] = '-';
    for (int i = 0; i < coordinateWidth; ++i)
        field[i] = QLatin1Char(text[i]);
}

// Moves an atom to the coordinates xyz (thousandths of an angstrom) of another frame whose line
// was the same apart from columns 31-54, and gives it that frame's line. Bit 1 << axis of
// negativeZeroAxes marks a coordinate written as "-0.000".
void placeAtom(AtomRecord& atom, const std::int32_t* xyz, unsigned negativeZeroAxes)
{
    atom.position = TrajectoryFrame::positionFromMilli(xyz);
    QChar* fields = atom.line.data() + coordinateColumnsStart;
    for (int axis = 0; axis < 3; ++axis)
    {
        const bool negativeZero = (negativeZeroAxes >> axis) & 1u;
        writeCoordinate(fields + axis * coordinateWidth, xyz[axis], negativeZero);
        if (negativeZero)
            atom.position[axis] = -0.0f; // as parsing the line gives it
    }
}

// The axes of the atom at slot that negativeZeros (places 3 * slot + axis, ascending, read from
// next on) marks, as bits 1 << axis; next moves past them.
unsigned negativeZeroAxesAt(int slot, std::vector<std::int32_t>::const_iterator& next,
                            std::vector<std::int32_t>::const_iterator end)
{
    unsigned axes = 0;
    for (; next != end && *next / 3 == slot; ++next)
        axes |= 1u << (*next % 3);
    return axes;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// What display_segment_map.tsv says: the unit label of each chemical chain and the number of
// segments of each unit.
struct SegmentMap
{
    QHash<QChar, QString> labelOfChain;
    QHash<QString, int> segmentCountOfLabel;
    QSet<QString> labels;
};

SegmentMap readSegmentMap(const QString& path)
{
    SegmentMap map;
    if (!QFileInfo(path).isFile())
        return map;
    for (const QStringList& fields : GromacsProject::readSegmentMapRows(path))
    {
        if (fields.size() < 5 || fields[0].isEmpty())
            continue;
        bool countOk = false;
        const int segmentCount = fields[4].toInt(&countOk, 10);
        map.labelOfChain.insert(fields[0].front(), fields[2]);
        map.segmentCountOfLabel.insert(fields[2], countOk ? segmentCount : 0);
        map.labels.insert(fields[2]);
    }
    return map;
}


// The layout that following frames are compared with, and where its atoms sit.
struct CurrentLayout
{
    int index = -1;                  // into Trajectory::layouts; -1 before the first frame
    std::vector<QString> unitKeys;   // key of each unit
    std::vector<int> unitStarts;     // place of each unit's first atom in unit order
    std::vector<int> slotOfAtom;     // unit-order place of each atom in file order
    bool linesPrepared = false;      // lines and lineStarts below are filled
    bool asciiLines = true;          // every atom line is plain ASCII, so columns are bytes
    QByteArray lines;                // the atom lines in file order, end to end
    std::vector<qsizetype> lineStarts; // start of each line in lines, plus the end
};

// Reads the records of one trajectory file in order and builds its frames. A frame whose atom
// lines repeat those of the current layout, apart from coordinates written as "%8.3f", keeps only
// its coordinates; any other frame is read in full and becomes the next layout. A frame that only
// the end of the file closes is handed on only when nothing shows it was cut off there.
// Takes each frame as it is completed, with the file offset of its first atom line; false stops
// the reading.
using FrameSink = std::function<bool(TrajectoryFrame&& frame, qint64 fileOffset)>;

class FrameReader
{
public:
    // With keepEveryLayout false, a layout's entry in layouts is emptied once the next layout
    // replaces it.
    FrameReader(const QString& path, const SegmentMap& segments, const std::vector<QChar>& chainReference,
                std::vector<std::vector<PdbProtein>>& layouts, bool keepEveryLayout, FrameSink sink)
        : path(path)
        , segments(segments)
        , chainReference(chainReference)
        , layouts(layouts)
        , keepEveryLayout(keepEveryLayout)
        , sink(std::move(sink))
    {
    }

    // False once the sink has asked to stop or the file is refused (see failureText()).
    bool readLine(const char* line, qsizetype length, qint64 offset)
    {
        ++lineNumber;
        lastLineIsAtom = isAtomLine(line, length);
        if (lastLineIsAtom)
            return length < minimumAtomLineLength || readAtomLine(line, length, offset);
        lastLineClosesRecords = length == 0 || startsWith(line, length, "TER") || startsWith(line, length, "END");
        if (startsWith(line, length, "MODEL"))
        {
            if (modelOpen && !flush())
                return false;
            modelOpen = true;
            modelNumber = QString::fromLatin1(line + 5, length - 5).trimmed();
            resetAtomCounter();
        }
        else if (startsWith(line, length, "ENDMDL"))
        {
            if (!flush())
                return false;
            modelOpen = false;
            modelNumber.clear();
            resetAtomCounter();
        }
        return true;
    }

    // At the end of the file (lastLineCut: it ends inside a line): takes in the frame still being
    // read (atoms after the last ENDMDL, or a file without MODEL records) unless it is incomplete.
    // False when it is (see failureText()) or the sink stopped.
    bool finish(bool lastLineCut)
    {
        const QString reason = lastFrameIncompleteReason(lastLineCut);
        if (reason.isEmpty())
            return flush();
        failure = QString("The last frame of trajectory PDB %1 is incomplete (%2); the file was probably cut off "
                          "while it was being written.")
                      .arg(path, reason);
        return false;
    }

    // Why the file was refused; empty while it is not.
    const QString& failureText() const { return failure; }

    // From now on, notes for every atom record read in full (an ATOM or HETATM line whose x, y
    // and z parse) whether its atom was kept, that is, is neither water nor an ion.
    void noteKeptRecords(std::vector<bool>& kept) { keptRecords = &kept; }
    // The unit-order place of each kept atom of the current layout, in file order.
    const std::vector<int>& layoutSlots() const { return layout.slotOfAtom; }

private:
    bool readAtomLine(const char* line, qsizetype length, qint64 offset)
    {
        if (atomCounter == 0)
            frameOffset = offset;
        if (comparingWithLayout)
        {
            prepareLayoutLines();
            if (comparingWithLayout && readRepeatedAtom(line, length))
                return true;
        }
        bool ok = false;
        AtomRecord atom = TrajectoryLoader::parsePdbAtomLine(QString::fromUtf8(line, length), &ok);
        const bool kept = ok && !TrajectoryLoader::isSolventOrIon(atom.residueName);
        if (ok && keptRecords)
            keptRecords->push_back(kept);
        if (!kept)
            return true;
        if (!coordinatesInRange(atom))
            return false;
        if (comparingWithLayout)
            readFrameInFull();
        if (!chainReference.empty() && atomCounter < int(chainReference.size()))
            atom.chainId = chainReference[size_t(atomCounter)];
        ++atomCounter;
        appendToUnit(unitKey(atom.chainId), std::move(atom));
        return true;
    }

    // Refuses an atom that lies where no simulation reaches (or at a coordinate too large for
    // single precision).
    bool coordinatesInRange(const AtomRecord& atom)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            if (std::abs(atom.position[axis]) <= coordinateLimitAngstrom)
                continue;
            const int fieldStart = coordinateColumnsStart + 1 + axis * coordinateWidth;
            const QString written = column(atom.line, fieldStart, fieldStart + coordinateWidth - 1).trimmed().toString();
            const QString frame = modelNumber.isEmpty() ? QString("line %1").arg(lineNumber)
                                                        : QString("MODEL %1, line %2").arg(modelNumber).arg(lineNumber);
            failure = QString("Trajectory PDB %1 holds a coordinate no simulation reaches: %2 = %3 Å for atom %4 "
                              "(%5 %6 %7) in %8. Coordinates beyond %9 Å are refused.")
                          .arg(path, QString(QChar('x' + axis)), written)
                          .arg(atom.serial)
                          .arg(atom.atomName, atom.residueName)
                          .arg(atom.residueSeq)
                          .arg(frame)
                          .arg(coordinateLimitAngstrom, 0, 'f', 0);
            return false;
        }
        return true;
    }

    // True when the line is the layout's next atom line with other coordinates; these are kept.
    bool readRepeatedAtom(const char* line, qsizetype length)
    {
        if (atomCounter >= int(layout.slotOfAtom.size()))
            return false;
        const char* expected = layout.lines.constData() + layout.lineStarts[size_t(atomCounter)];
        const qsizetype expectedLength = layout.lineStarts[size_t(atomCounter) + 1] - layout.lineStarts[size_t(atomCounter)];
        if (length != expectedLength || std::memcmp(line, expected, coordinateColumnsStart) != 0
            || std::memcmp(line + coordinateColumnsEnd, expected + coordinateColumnsEnd,
                           size_t(length - coordinateColumnsEnd)) != 0)
            return false;
        std::int32_t xyz[3];
        unsigned negativeZeroAxes = 0;
        for (int axis = 0; axis < 3; ++axis)
        {
            const char* field = line + coordinateColumnsStart + axis * coordinateWidth;
            if (readWrittenCoordinate(field, xyz[axis]))
                continue;
            if (!isNegativeZero(field))
                return false;
            xyz[axis] = 0;
            negativeZeroAxes |= 1u << axis;
        }
        if (coordinates.empty())
            coordinates.resize(layout.slotOfAtom.size() * 3);
        const int slot = layout.slotOfAtom[size_t(atomCounter)];
        std::copy(xyz, xyz + 3, coordinates.begin() + 3 * slot);
        for (int axis = 0; negativeZeroAxes != 0 && axis < 3; ++axis)
            if ((negativeZeroAxes >> axis) & 1u)
                negativeZeros.push_back(3 * slot + axis);
        ++atomCounter;
        ++repeatedAtoms;
        return true;
    }

    // The lines to compare with are gathered only when a frame follows the layout's own.
    void prepareLayoutLines()
    {
        if (layout.linesPrepared)
            return;
        layout.linesPrepared = true;
        const std::vector<PdbProtein>& units = layouts[size_t(layout.index)];
        std::vector<const AtomRecord*> atomAtSlot;
        for (const PdbProtein& unit : units)
            for (const AtomRecord& atom : unit.atoms)
                atomAtSlot.push_back(&atom);
        layout.lineStarts.push_back(0);
        for (int slot : layout.slotOfAtom)
        {
            const QString& text = atomAtSlot[size_t(slot)]->line;
            layout.asciiLines = layout.asciiLines && isAscii(text);
            layout.lines += text.toLatin1();
            layout.lineStarts.push_back(layout.lines.size());
        }
        comparingWithLayout = layout.asciiLines;
    }

    // Turns the frame being compared into one read in full: its atoms so far become complete
    // records, taken from the layout and moved to this frame's coordinates.
    void readFrameInFull()
    {
        comparingWithLayout = false;
        std::vector<unsigned char> negativeZeroAxes;
        if (!negativeZeros.empty())
        {
            negativeZeroAxes.assign(layout.slotOfAtom.size(), 0);
            for (std::int32_t place : negativeZeros)
                negativeZeroAxes[size_t(place / 3)] |= (unsigned char)(1u << (place % 3));
        }
        const std::vector<PdbProtein>& units = layouts[size_t(layout.index)];
        for (int atomIndex = 0; atomIndex < repeatedAtoms; ++atomIndex)
        {
            const int slot = layout.slotOfAtom[size_t(atomIndex)];
            const auto unitAfter = std::upper_bound(layout.unitStarts.begin(), layout.unitStarts.end(), slot);
            const size_t unitIndex = size_t(unitAfter - layout.unitStarts.begin() - 1);
            AtomRecord atom = units[unitIndex].atoms[size_t(slot - layout.unitStarts[unitIndex])];
            placeAtom(atom, coordinates.data() + 3 * slot, negativeZeroAxes.empty() ? 0u : negativeZeroAxes[size_t(slot)]);
            appendToUnit(layout.unitKeys[unitIndex], std::move(atom));
        }
        repeatedAtoms = 0;
        coordinates.clear();
        negativeZeros.clear();
    }

    void resetAtomCounter()
    {
        // Atoms already counted in this frame would no longer line up with the layout's.
        if (comparingWithLayout && repeatedAtoms > 0)
            readFrameInFull();
        atomCounter = 0;
    }

    QString unitKey(QChar chain) const
    {
        const auto label = segments.labelOfChain.constFind(chain);
        if (label != segments.labelOfChain.constEnd())
            return *label;
        return QStringLiteral("Chain_") + chain;
    }

    QString unitName(const QString& key) const
    {
        const int segmentCount = segments.segmentCountOfLabel.value(key, 0);
        if (segmentCount >= 2)
            return QString("%1 [split into %2 simulated segments]").arg(key).arg(segmentCount);
        return key;
    }

    void appendToUnit(const QString& key, AtomRecord atom)
    {
        PdbProtein& unit = frameUnits[key];
        fileOrder.emplace_back(&unit, int(unit.atoms.size()));
        unit.atoms.push_back(std::move(atom));
    }

    // The atoms of the frame being read so far.
    int frameAtoms() const { return repeatedAtoms + int(fileOrder.size()); }

    // Hands on the frame read so far, if any; false when the sink asks to stop.
    bool flush()
    {
        if (comparingWithLayout)
        {
            if (repeatedAtoms == 0)
                return true;
            if (repeatedAtoms == int(layout.slotOfAtom.size()))
            {
                std::sort(negativeZeros.begin(), negativeZeros.end());
                TrajectoryFrame frame{layout.index, std::move(coordinates), std::move(negativeZeros)};
                coordinates = {};
                negativeZeros = {};
                previousFrameAtoms = repeatedAtoms;
                repeatedAtoms = 0;
                return sink(std::move(frame), frameOffset);
            }
            readFrameInFull();
        }
        return flushFrameReadInFull();
    }

    bool flushFrameReadInFull()
    {
        if (frameUnits.empty())
            return true;
        CurrentLayout next;
        next.index = int(layouts.size());
        QHash<const PdbProtein*, int> unitIndex;
        int atomTotal = 0;
        for (auto& [key, unit] : frameUnits)
        {
            unitIndex.insert(&unit, int(next.unitKeys.size()));
            next.unitKeys.push_back(key);
            next.unitStarts.push_back(atomTotal);
            atomTotal += unit.atomCount();
        }
        for (const auto& [unit, indexInUnit] : fileOrder)
            next.slotOfAtom.push_back(next.unitStarts[size_t(unitIndex.value(unit))] + indexInUnit);

        std::vector<PdbProtein> units;
        for (auto& [key, unit] : frameUnits)
        {
            unit.name = unitName(key);
            unit.loaded = true;
            units.push_back(std::move(unit));
        }
        TrajectoryLoader::assignDefaultColors(units);
        if (!keepEveryLayout && layout.index >= 0)
            layouts[size_t(layout.index)] = std::vector<PdbProtein>();
        layouts.push_back(std::move(units));

        layout = std::move(next);
        frameUnits.clear();
        fileOrder.clear();
        comparingWithLayout = true;
        previousFrameAtoms = atomTotal;
        return sink(TrajectoryFrame{layout.index, {}, {}}, frameOffset);
    }

    // Empty when the file's last frame is complete; else what gives it away. A frame closed by its
    // ENDMDL is complete, as the writer puts ENDMDL after the last atom; one that only the end of
    // the file closes is cut off when the file ends inside one of its lines or when it has fewer
    // atoms than the frame before it.
    QString lastFrameIncompleteReason(bool lastLineCut) const
    {
        if (modelOpen)
            return modelNumber.isEmpty() ? QStringLiteral("its MODEL has no ENDMDL")
                                         : QString("MODEL %1 has no ENDMDL").arg(modelNumber);
        const int atoms = frameAtoms();
        if (lastLineCut && (lastLineIsAtom || (atoms > 0 && !lastLineClosesRecords)))
            return QStringLiteral("its last line is cut off");
        if (atoms > 0 && atoms < previousFrameAtoms)
            return QString("it has %1 atoms, the frame before it %2").arg(atoms).arg(previousFrameAtoms);
        return QString();
    }

    const QString path;
    const SegmentMap& segments;
    const std::vector<QChar>& chainReference;
    std::vector<std::vector<PdbProtein>>& layouts;
    const bool keepEveryLayout;
    FrameSink sink;
    std::vector<bool>* keptRecords = nullptr;

    int atomCounter = 0;
    bool modelOpen = false;
    QString modelNumber;    // the number of the open MODEL record, as written
    qint64 lineNumber = 0;  // of the line being read, counted from where the reading started
    bool lastLineIsAtom = false;        // the line read last is an ATOM or HETATM record
    bool lastLineClosesRecords = false; // it is blank, a TER or an END... record
    qint64 frameOffset = 0; // where the first atom line of the frame being read starts
    QString failure;

    CurrentLayout layout;
    bool comparingWithLayout = false;   // the frame being read still repeats the layout
    int repeatedAtoms = 0;              // its atoms so far, all repeating the layout's
    std::vector<std::int32_t> coordinates; // their coordinates, in the layout's unit order
    std::vector<std::int32_t> negativeZeros; // places in coordinates written as "-0.000"

    // A frame read in full: its units by key, and each atom's unit and place in file order.
    std::map<QString, PdbProtein> frameUnits;
    std::vector<std::pair<const PdbProtein*, int>> fileOrder;
    int previousFrameAtoms = 0; // atoms of the frame handed on last
};

// The first frame must still show at least two of the units the segment map names.
bool keepsMappedUnitsApart(const std::vector<PdbProtein>& firstFrame, const SegmentMap& segments)
{
    if (segments.labels.size() < 2)
        return true;
    QSet<QString> found;
    for (const PdbProtein& unit : firstFrame)
    {
        QString label = unit.name;
        const qsizetype splitNote = label.indexOf(QLatin1String(" [split into "));
        if (splitNote >= 0)
            label.truncate(splitNote);
        if (segments.labels.contains(label))
            found.insert(label);
    }
    return found.size() >= 2;
}

// Whether each atom of the units, in unit order, is water.
std::vector<bool> waterMask(const std::vector<PdbProtein>& units)
{
    std::vector<bool> water;
    for (const PdbProtein& unit : units)
        for (const AtomRecord& atom : unit.atoms)
            water.push_back(PdbModel::isWater(atom.residueName));
    return water;
}

// Refuses a GRO atom line whose x, y, z (nm) lie where no simulation reaches.
bool groCoordinatesInRange(QStringView line, double x, double y, double z, const QString& path, int lineNumber,
                           QString* error)
{
    const double xyz[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::abs(xyz[axis]) <= coordinateLimitNm)
            continue;
        const int fieldStart = 21 + axis * coordinateWidth;
        if (error)
            *error = QString("GRO %1 holds a coordinate no simulation reaches: %2 = %3 nm for atom %4 (%5 %6 %7) "
                             "at line %8. Coordinates beyond %9 nm are refused.")
                         .arg(path, QString(QChar('x' + axis)),
                              column(line, fieldStart, fieldStart + coordinateWidth - 1).trimmed().toString())
                         .arg(iSafe(column(line, 16, 20), nullptr))
                         .arg(column(line, 11, 15).trimmed().toString(), column(line, 6, 10).trimmed().toString())
                         .arg(iSafe(column(line, 1, 5), nullptr))
                         .arg(lineNumber)
                         .arg(coordinateLimitNm, 0, 'f', 0);
        return false;
    }
    return true;
}

PdbProtein groUnit(const QString& baseName, int number)
{
    PdbProtein unit;
    unit.name = baseName + QStringLiteral("_protein_%1").arg(number);
    return unit;
}

void closeGroUnit(PdbProtein& unit, std::vector<PdbProtein>& units)
{
    unit.loaded = true;
    unit.updateBounds();
    units.push_back(std::move(unit));
}

const QString unitsNotApartText = QStringLiteral(
    "Trajectory PDB does not preserve two mapped protein-unit chain identities. This file was likely "
    "generated by a legacy GRO-reference pipeline. Regenerate and rerun the project with Quor MD "
    "v1.0.0 so different protein colours and trajectory-derived protein-protein metrics can be "
    "calculated correctly.");

// Reads the frames of a trajectory PDB from startOffset on and hands each to sink as soon as it is
// complete, so that only the layouts (with keepEveryLayout false, only the current one) and the
// frame being read are held. When the reading starts at the beginning of the file, its first frame
// must keep the mapped units apart. *opened (when not null) tells whether the file could be opened.
bool readFrames(const QString& path, qint64 startOffset, const QString& segmentMapPath,
                const QString& chainReferencePath, std::vector<std::vector<PdbProtein>>& layouts,
                bool keepEveryLayout, const FrameSink& sink, QString* error, bool* opened)
{
    if (opened)
        *opened = false;
    if (!PdbModel::checkRegularFile(path, QStringLiteral("trajectory PDB"), error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = QStringLiteral("Cannot open trajectory PDB: ") + path;
        return false;
    }
    if (opened)
        *opened = true;
    if (startOffset > 0 && !file.seek(startOffset))
    {
        if (error)
            *error = QStringLiteral("No frames found in trajectory PDB.");
        return false;
    }
    const SegmentMap segments = readSegmentMap(segmentMapPath);
    const std::vector<QChar> chainReference = TrajectoryLoader::readChainReference(chainReferencePath);

    bool framesFound = false;
    bool unitsApart = true;
    bool stopped = false;
    FrameReader reader(path, segments, chainReference, layouts, keepEveryLayout,
                       [&](TrajectoryFrame&& frame, qint64 fileOffset) {
                           if (!framesFound && startOffset == 0)
                               unitsApart = keepsMappedUnitsApart(layouts[size_t(frame.layout)], segments);
                           framesFound = true;
                           stopped = !unitsApart || !sink(std::move(frame), fileOffset);
                           return !stopped;
                       });
    const bool lastLineCut = forEachLine(file, [&](const char* line, qsizetype length, qint64 offset) {
        return reader.readLine(line, length, offset);
    });
    if (!stopped && reader.failureText().isEmpty())
        reader.finish(lastLineCut);

    if (!reader.failureText().isEmpty())
    {
        if (error)
            *error = reader.failureText();
        return false;
    }
    if (!framesFound)
    {
        if (error)
            *error = QStringLiteral("No frames found in trajectory PDB.");
        return false;
    }
    if (!unitsApart)
    {
        if (error)
            *error = unitsNotApartText;
        return false;
    }
    return true;
}

// Reads a whole trajectory into trajectory with readFramesInto(layouts, sink, error, opened), a
// reader of the form of readFrames that keeps every layout; *opened (when not null) tells whether
// the file could be opened. A file that could not be opened leaves trajectory untouched.
template <typename ReadFrames>
bool readWholeTrajectory(Trajectory& trajectory, QString* error, bool* opened, ReadFrames&& readFramesInto)
{
    Trajectory read;
    bool wasOpened = false;
    const bool ok = readFramesInto(read.layouts,
                                   [&read](TrajectoryFrame&& frame, qint64) {
                                       read.frames.push_back(std::move(frame));
                                       return true;
                                   },
                                   error, &wasOpened);
    if (opened)
        *opened = wasOpened;
    if (!wasOpened)
        return false;
    trajectory = ok ? std::move(read) : Trajectory();
    return ok;
}

// Reads a whole trajectory PDB into trajectory.
bool readTrajectory(const QString& path, Trajectory& trajectory, QString* error, const QString& segmentMapPath,
                    const QString& chainReferencePath, bool* opened)
{
    return readWholeTrajectory(trajectory, error, opened,
                               [&](std::vector<std::vector<PdbProtein>>& layouts, const FrameSink& sink,
                                   QString* readError, bool* wasOpened) {
                                   return readFrames(path, 0, segmentMapPath, chainReferencePath, layouts, true,
                                                     sink, readError, wasOpened);
                               });
}

// ---- XTC trajectories -----------------------------------------------------------------------

// The atoms of a reference PDB as the trajectory reader makes units of them, and where the atom
// of each of its records goes.
struct ReferenceLayout
{
    std::vector<PdbProtein> units; // the units of its first frame, as a trajectory PDB's first frame gives them
    // Per atom record in file order (one per atom of an XTC frame): the unit-order place of its
    // atom, or -1 for water and ions, which no frame holds.
    std::vector<int> slotOfRecord;
};

// Reads the first frame of a reference PDB exactly as the first frame of a trajectory PDB is read.
bool readReferenceLayout(const QString& path, const SegmentMap& segments, const std::vector<QChar>& chainReference,
                         ReferenceLayout& reference, QString* error)
{
    if (!PdbModel::checkRegularFile(path, QStringLiteral("reference PDB"), error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = QStringLiteral("Cannot open reference PDB: ") + path;
        return false;
    }
    std::vector<std::vector<PdbProtein>> layouts;
    std::vector<bool> kept;
    FrameReader reader(path, segments, chainReference, layouts, true, [](TrajectoryFrame&&, qint64) { return false; });
    reader.noteKeptRecords(kept);
    const bool lastLineCut = forEachLine(file, [&](const char* line, qsizetype length, qint64 offset) {
        return reader.readLine(line, length, offset);
    });
    if (layouts.empty() && reader.failureText().isEmpty())
        reader.finish(lastLineCut);
    if (!reader.failureText().isEmpty())
    {
        if (error)
            *error = reader.failureText();
        return false;
    }
    if (layouts.empty())
    {
        if (error)
            *error = QStringLiteral("No protein atoms found in reference PDB: ") + path;
        return false;
    }
    if (!keepsMappedUnitsApart(layouts[0], segments))
    {
        if (error)
            *error = unitsNotApartText;
        return false;
    }
    reference.units = std::move(layouts[0]);
    const std::vector<int>& slotOfKept = reader.layoutSlots();
    size_t nextKept = 0;
    reference.slotOfRecord.clear();
    for (const bool keptRecord : kept)
        reference.slotOfRecord.push_back(keptRecord ? slotOfKept[nextKept++] : -1);
    return true;
}

// x, y, z of one atom of an XTC frame as thousandths of an angstrom. At 0.001 nm, the pipeline's
// precision, a stored integer is 0.01 A, so times 10 it gives the "%8.3f" a PDB view of the same
// frame holds; other frames give their positions rounded. False, with *axisBeyond set, when one
// lies beyond the coordinate limit.
bool xtcMilliCoordinates(const XtcFrame& frame, int atom, std::int32_t* xyz, int* axisBeyond)
{
    const bool storedAtPipelinePrecision = frame.precision == 1000.0f && !frame.scaled.empty();
    for (int axis = 0; axis < 3; ++axis)
    {
        const size_t at = 3 * size_t(atom) + size_t(axis);
        const double milli = storedAtPipelinePrecision ? 10.0 * double(frame.scaled[at])
                                                       : std::round(double(frame.positions[at]) * 10000.0);
        if (!(std::abs(milli) <= coordinateLimitAngstrom * 1000.0))
        {
            *axisBeyond = axis;
            return false;
        }
        xyz[axis] = std::int32_t(milli);
    }
    return true;
}

const AtomRecord& atomAtSlot(const std::vector<PdbProtein>& units, int slot)
{
    for (const PdbProtein& unit : units)
    {
        if (slot < unit.atomCount())
            return unit.atoms[size_t(slot)];
        slot -= unit.atomCount();
    }
    return units.back().atoms.back();
}

QString xtcCoordinateBeyondLimitText(const QString& path, const XtcFrame& frame, int atom, int axis,
                                     const AtomRecord& record, int frameIndex)
{
    return QString("XTC trajectory %1 holds a coordinate no simulation reaches: %2 = %3 nm for atom %4 (%5 %6 %7) "
                   "in frame %8. Coordinates beyond %9 Å are refused.")
        .arg(path, QString(QChar('x' + axis)))
        .arg(double(frame.positions[3 * size_t(atom) + size_t(axis)]), 0, 'f', 3)
        .arg(record.serial)
        .arg(record.atomName, record.residueName)
        .arg(record.residueSeq)
        .arg(frameIndex)
        .arg(coordinateLimitAngstrom, 0, 'f', 0);
}

// Moves the layout's atoms to the coordinates of the first frame read, which then needs none of
// its own, as the first frame of a layout read from a PDB file.
void placeLayout(std::vector<PdbProtein>& units, const std::vector<std::int32_t>& milliCoordinates)
{
    const std::int32_t* xyz = milliCoordinates.data();
    for (PdbProtein& unit : units)
    {
        for (AtomRecord& atom : unit.atoms)
        {
            placeAtom(atom, xyz, 0u);
            xyz += 3;
        }
        unit.updateBounds();
    }
}

// Reads the frames of an XTC file from startOffset on, each with the one layout of the reference
// PDB, and hands each to sink as soon as it is decoded, with the offset of its first byte.
// *opened (when not null) tells whether the file could be opened as an XTC file.
bool readXtcFrames(const QString& path, const QString& referencePath, qint64 startOffset,
                   const QString& segmentMapPath, const QString& chainReferencePath,
                   std::vector<std::vector<PdbProtein>>& layouts, const FrameSink& sink, QString* error, bool* opened)
{
    if (opened)
        *opened = false;
    XtcReader reader;
    if (!reader.open(path, error))
        return false;
    if (opened)
        *opened = true;
    ReferenceLayout reference;
    if (!readReferenceLayout(referencePath, readSegmentMap(segmentMapPath), TrajectoryLoader::readChainReference(chainReferencePath),
                             reference, error))
        return false;
    if (reader.atomCount() != int(reference.slotOfRecord.size()))
    {
        if (error)
            *error = QString("XTC trajectory %1 has %2 atoms per frame, but its reference %3 has %4 atom records; both "
                             "must hold the same atoms in the same order.")
                         .arg(path)
                         .arg(reader.atomCount())
                         .arg(referencePath)
                         .arg(reference.slotOfRecord.size());
        return false;
    }
    if (startOffset > 0 && !reader.seek(startOffset, 0, error))
        return false;

    layouts.push_back(std::move(reference.units));
    std::vector<PdbProtein>& units = layouts.back();
    size_t slotCount = 0;
    for (const PdbProtein& unit : units)
        slotCount += size_t(unit.atomCount());
    XtcFrame xtc;
    for (int index = 0;; ++index)
    {
        const qint64 offset = reader.position();
        if (!reader.next(xtc, error))
        {
            if (!reader.atEnd() || index > 0)
                return reader.atEnd();
            if (error)
                *error = QStringLiteral("No frames found in XTC trajectory: ") + path;
            return false;
        }
        TrajectoryFrame frame{0, std::vector<std::int32_t>(3 * slotCount), {}};
        for (int atom = 0; atom < reader.atomCount(); ++atom)
        {
            const int slot = reference.slotOfRecord[size_t(atom)];
            int axis = 0;
            if (slot >= 0 && !xtcMilliCoordinates(xtc, atom, frame.milliCoordinates.data() + 3 * slot, &axis))
            {
                if (error)
                    *error = xtcCoordinateBeyondLimitText(path, xtc, atom, axis, atomAtSlot(units, slot), index);
                return false;
            }
        }
        if (index == 0)
        {
            placeLayout(units, frame.milliCoordinates);
            frame.milliCoordinates = {};
        }
        if (!sink(std::move(frame), offset))
            return true;
    }
}

} // namespace

bool Trajectory::empty() const
{
    return frames.empty();
}

int Trajectory::frameCount() const
{
    return int(frames.size());
}

void Trajectory::clear()
{
    layouts.clear();
    frames.clear();
}

std::vector<PdbProtein> Trajectory::frameUnits(int index) const
{
    const TrajectoryFrame& frame = frames[size_t(index)];
    std::vector<PdbProtein> units = layouts[size_t(frame.layout)];
    if (frame.milliCoordinates.empty())
        return units;
    const std::int32_t* xyz = frame.milliCoordinates.data();
    auto negativeZero = frame.negativeZeros.cbegin();
    int slot = 0;
    for (PdbProtein& unit : units)
    {
        for (AtomRecord& atom : unit.atoms)
        {
            placeAtom(atom, xyz, negativeZeroAxesAt(slot++, negativeZero, frame.negativeZeros.cend()));
            xyz += 3;
        }
        unit.updateBounds();
    }
    return units;
}

bool Trajectory::fixedScene(QVector3D& center, float& radius) const
{
    QVector3D low(1e9f, 1e9f, 1e9f);
    QVector3D high(-1e9f, -1e9f, -1e9f);
    bool found = false;
    const auto widen = [&](const QVector3D& p) {
        low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
        high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
        found = true;
    };
    std::vector<std::vector<bool>> waterOfLayout;
    for (const std::vector<PdbProtein>& units : layouts)
        waterOfLayout.push_back(waterMask(units));
    for (const TrajectoryFrame& frame : frames)
    {
        const std::vector<bool>& water = waterOfLayout[size_t(frame.layout)];
        if (frame.milliCoordinates.empty())
        {
            size_t slot = 0;
            for (const PdbProtein& unit : layouts[size_t(frame.layout)])
                for (const AtomRecord& atom : unit.atoms)
                    if (!water[slot++])
                        widen(atom.position);
            continue;
        }
        const std::int32_t* xyz = frame.milliCoordinates.data();
        for (size_t slot = 0; slot < water.size(); ++slot, xyz += 3)
            if (!water[slot])
                widen(TrajectoryFrame::positionFromMilli(xyz));
    }
    if (!found)
        return false;

    center = (low + high) / 2.0f;
    const QVector3D half = high - center;
    const float largest = std::max({std::abs(half.x()), std::abs(half.y()), std::abs(half.z())});
    if (largest == 0.0f)
    {
        radius = 10.0f;
        return true;
    }
    // Scaled by the largest component so that squaring large coordinates cannot overflow.
    const QVector3D scaled = half / largest;
    radius = largest * std::sqrt(QVector3D::dotProduct(scaled, scaled)) + 5.0f;
    if (radius <= 10.0f)
        radius = 10.0f;
    return true;
}

bool TrajectoryLoader::loadMultiModelPdb(const QString& path, Trajectory& trajectory, QString* error,
                                         const QString& segmentMapPath, const QString& chainReferencePath)
{
    return readTrajectory(path, trajectory, error, segmentMapPath, chainReferencePath, nullptr);
}

bool TrajectoryLoader::streamMultiModelPdb(const QString& path, const TrajectoryFrameHandler& handleFrame,
                                           QString* error, const QString& segmentMapPath,
                                           const QString& chainReferencePath, qint64 startOffset)
{
    std::vector<std::vector<PdbProtein>> layouts;
    int index = 0;
    return readFrames(path, startOffset, segmentMapPath, chainReferencePath, layouts, false,
                      [&](TrajectoryFrame&& frame, qint64 fileOffset) {
                          return handleFrame(StreamedFrame{layouts, frame, index++, fileOffset});
                      },
                      error, nullptr);
}

bool TrajectoryLoader::loadMultiModelPdb(const QString& path, std::vector<std::vector<PdbProtein>>& frames,
                                         QString* error, const QString& segmentMapPath,
                                         const QString& chainReferencePath)
{
    Trajectory trajectory;
    bool opened = false;
    const bool read = readTrajectory(path, trajectory, error, segmentMapPath, chainReferencePath, &opened);
    if (!opened)
        return false;
    frames.clear();
    if (!read)
        return false;
    frames.reserve(size_t(trajectory.frameCount()));
    for (int index = 0; index < trajectory.frameCount(); ++index)
        frames.push_back(trajectory.frameUnits(index));
    return true;
}

bool TrajectoryLoader::loadXtc(const QString& path, const QString& referencePath, Trajectory& trajectory,
                               QString* error, const QString& segmentMapPath, const QString& chainReferencePath)
{
    return readWholeTrajectory(trajectory, error, nullptr,
                               [&](std::vector<std::vector<PdbProtein>>& layouts, const FrameSink& sink,
                                   QString* readError, bool* opened) {
                                   return readXtcFrames(path, referencePath, 0, segmentMapPath, chainReferencePath,
                                                        layouts, sink, readError, opened);
                               });
}

bool TrajectoryLoader::streamXtc(const QString& path, const QString& referencePath,
                                 const TrajectoryFrameHandler& handleFrame, QString* error,
                                 const QString& segmentMapPath, const QString& chainReferencePath, qint64 startOffset)
{
    std::vector<std::vector<PdbProtein>> layouts;
    int index = 0;
    return readXtcFrames(path, referencePath, startOffset, segmentMapPath, chainReferencePath, layouts,
                         [&](TrajectoryFrame&& frame, qint64 fileOffset) {
                             return handleFrame(StreamedFrame{layouts, frame, index++, fileOffset});
                         },
                         error, nullptr);
}

bool TrajectoryLoader::isXtcFile(const QString& path)
{
    return path.endsWith(QLatin1String(".xtc"), Qt::CaseInsensitive);
}

QString TrajectoryLoader::xtcReferencePath(const QString& xtcPath)
{
    static const QHash<QString, QString> referenceOfXtc = {
        {"md_gui_whole.xtc", "md_gui_whole_reference.pdb"},
        {"md_gui_nojump.xtc", "md_gui_whole_reference.pdb"},
        {"md_gui_fitted.xtc", "md_gui_whole_reference.pdb"},
        {"md_bound_cluster.xtc", "md_gui_whole_reference.pdb"},
        {"md_raw_protein_trajectory.xtc", "md_gui_whole_reference.pdb"},
        {"md_analysis_whole.xtc", "md_analysis_whole_reference.pdb"},
        {"md_analysis_continuous.xtc", "md_analysis_whole_reference.pdb"},
        {"md_vmd_fitted.xtc", "md_analysis_whole_reference.pdb"},
        {"md_reference_anchored_trajectory.xtc", "md_reference_anchored_reference.pdb"},
    };
    const QFileInfo xtc(xtcPath);
    const QDir dir = xtc.dir();
    QStringList candidates;
    const auto own = referenceOfXtc.constFind(xtc.fileName());
    if (own != referenceOfXtc.constEnd())
        candidates << dir.filePath(*own);
    candidates << dir.filePath("processed.pdb");
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate))
            return candidate;
    return candidates.front();
}

bool TrajectoryLoader::loadTrajectory(const QString& path, Trajectory& trajectory, QString* error,
                                      const QString& segmentMapPath, const QString& chainReferencePath)
{
    if (isXtcFile(path))
        return loadXtc(path, xtcReferencePath(path), trajectory, error, segmentMapPath, chainReferencePath);
    return loadMultiModelPdb(path, trajectory, error, segmentMapPath, chainReferencePath);
}

bool TrajectoryLoader::streamTrajectory(const QString& path, const TrajectoryFrameHandler& handleFrame,
                                        QString* error, const QString& segmentMapPath,
                                        const QString& chainReferencePath, qint64 startOffset)
{
    if (isXtcFile(path))
        return streamXtc(path, xtcReferencePath(path), handleFrame, error, segmentMapPath, chainReferencePath,
                         startOffset);
    return streamMultiModelPdb(path, handleFrame, error, segmentMapPath, chainReferencePath, startOffset);
}

std::vector<QChar> TrajectoryLoader::readChainReference(const QString& path)
{
    std::vector<QChar> chains;
    QFile file(path);
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return chains;
    forEachLine(file, [&](const char* line, qsizetype length, qint64) {
        if (!isAtomLine(line, length))
            return true;
        bool ok = false;
        const AtomRecord atom = TrajectoryLoader::parsePdbAtomLine(QString::fromUtf8(line, length), &ok);
        if (ok && !TrajectoryLoader::isSolventOrIon(atom.residueName))
            chains.push_back(atom.chainId);
        return true;
    });
    return chains;
}

AtomRecord TrajectoryLoader::parsePdbAtomLine(const QString& line, bool* ok)
{
    AtomRecord atom;
    if (ok)
        *ok = false;
    if (!line.startsWith(QLatin1String("ATOM")) && !line.startsWith(QLatin1String("HETATM")))
        return atom;
    if (line.size() < minimumAtomLineLength)
        return atom;

    const QStringView text(line);
    atom.recordType = trimmedText(column(text, 1, 6));
    atom.serial = iSafe(column(text, 7, 11), nullptr);
    atom.atomName = trimmedText(column(text, 13, 16));
    atom.altLoc = trimmedText(column(text, 17, 17));
    atom.residueName = trimmedText(column(text, 18, 20)).toUpper();
    const QStringView chain = column(text, 22, 22).trimmed();
    atom.chainId = chain.isEmpty() ? QLatin1Char(' ') : chain.front();
    atom.residueSeq = iSafe(column(text, 23, 26), nullptr);
    atom.insertionCode = trimmedText(column(text, 27, 27));
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    const bool xOk = readReal(column(text, 31, 38), x);
    const bool yOk = readReal(column(text, 39, 46), y);
    const bool zOk = readReal(column(text, 47, 54), z);
    atom.position = QVector3D(float(x), float(y), float(z));
    atom.occupancy = realOrZero(column(text, 55, 60));
    atom.tempFactor = realOrZero(column(text, 61, 66));
    atom.element = elementOrFromName(trimmedText(column(text, 77, 78)).toUpper(), atom.atomName);
    atom.line = line;
    if (ok)
        *ok = xOk && yOk && zOk;
    return atom;
}

bool TrajectoryLoader::isSolventOrIon(const QString& residueName)
{
    const QString name = residueName.trimmed().toUpper();
    return PdbModel::isWater(name) || name == QLatin1String("NA") || name == QLatin1String("CL")
           || name == QLatin1String("K") || name == QLatin1String("MG") || name == QLatin1String("CA");
}

void TrajectoryLoader::assignDefaultColors(std::vector<PdbProtein>& units)
{
    // The trajectory palette is the first eight colours of the input units' palette.
    for (size_t index = 0; index < units.size(); ++index)
    {
        units[index].color = UnitLoader::paletteColor(int(index % paletteSize));
        units[index].loaded = true;
        units[index].updateBounds();
    }
}

bool TrajectoryLoader::loadGroAsProteins(const QString& path, std::vector<PdbProtein>& units, QString* error)
{
    if (!PdbModel::checkRegularFile(path, QStringLiteral("GRO"), error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        if (error)
            *error = QStringLiteral("Cannot open GRO: ") + path;
        return false;
    }
    if (file.atEnd())
        return false;
    file.readLine();
    if (file.atEnd())
        return false;
    bool countOk = false;
    const int atomCount = QString::fromUtf8(file.readLine()).trimmed().toInt(&countOk, 10);
    if (!countOk || atomCount < 1)
    {
        if (error)
            *error = QStringLiteral("Invalid GRO atom count.");
        return false;
    }

    units.clear();
    const QString baseName = QFileInfo(path).baseName();
    int unitNumber = 1;
    PdbProtein unit = groUnit(baseName, unitNumber);
    int previousResidue = 0;
    bool hasPrevious = false;
    for (int lineIndex = 0; lineIndex < atomCount && !file.atEnd(); ++lineIndex)
    {
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (line.size() < minimumGroAtomLineLength)
            continue;
        const QStringView text(line);
        const int residueNumber = iSafe(column(text, 1, 5), nullptr);
        const QString residueName = trimmedText(column(text, 6, 10)).toUpper();
        const QString atomName = trimmedText(column(text, 11, 15));
        const int atomNumber = iSafe(column(text, 16, 20), nullptr);
        if (isSolventOrIon(residueName))
            continue;
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        if (!readReal(column(text, 21, 28), x) || !readReal(column(text, 29, 36), y)
            || !readReal(column(text, 37, 44), z))
            continue;
        const int lineNumber = lineIndex + 3; // after the title and the count
        if (!groCoordinatesInRange(text, x, y, z, path, lineNumber, error))
        {
            units.clear();
            return false;
        }
        // A GRO file lists the molecules one after the other; numbering starting again means the
        // next one has begun.
        if (hasPrevious && previousResidue > 0 && residueNumber < previousResidue)
        {
            closeGroUnit(unit, units);
            unit = groUnit(baseName, ++unitNumber);
        }

        AtomRecord atom;
        atom.recordType = QStringLiteral("ATOM");
        atom.serial = atomNumber;
        atom.atomName = atomName;
        atom.residueName = residueName;
        atom.chainId = QLatin1Char(char('A' + (unitNumber - 1) % 26));
        atom.residueSeq = residueNumber;
        atom.position = QVector3D(float(x * 10.0), float(y * 10.0), float(z * 10.0));
        atom.occupancy = 1.0;
        atom.element = elementOrFromName(QString(), atomName);
        unit.atoms.push_back(std::move(atom));
        previousResidue = residueNumber;
        hasPrevious = true;
    }
    if (!unit.atoms.empty())
        closeGroUnit(unit, units);
    assignDefaultColors(units);
    if (units.empty())
    {
        if (error)
            *error = QStringLiteral("No protein atoms found in GRO file.");
        return false;
    }
    return true;
}

TrajectorySource TrajectoryLoader::trajectorySourceForView(const QString& projectDir, const QString& view)
{
    // Each candidate in its two forms: the XTC file, and the multi-model PDB of older run folders.
    struct Candidate
    {
        const char* xtc;
        const char* pdb;
        const char* description;
    };
    const Candidate continuous = {"md_gui_nojump.xtc", "md_gui_continuous_trajectory.pdb",
                                  "continuous no-jump interaction trajectory"};
    Candidate own = continuous;
    if (view == QLatin1String("reference"))
        own = {"md_reference_anchored_trajectory.xtc", "md_reference_anchored_trajectory.pdb",
               "reference-anchored interaction trajectory (protein 1 aligned; partner motion visible)"};
    else if (view == QLatin1String("aligned"))
        own = {"md_gui_fitted.xtc", "md_gui_protein_trajectory.pdb", "aligned conformation trajectory (fit applied)"};
    else if (view == QLatin1String("cluster"))
        own = {"md_bound_cluster.xtc", "md_bound_cluster_trajectory.pdb",
               "bound-complex cluster inspection view (not dissociation evidence)"};
    const Candidate candidates[] = {
        own,
        {continuous.xtc, continuous.pdb, "continuous no-jump interaction trajectory (fallback)"},
        {"md_gui_fitted.xtc", "md_gui_protein_trajectory.pdb", "PBC-corrected aligned trajectory (fallback)"},
        {"md_vmd_fitted.xtc", "md_vmd_pbc_protein_trajectory.pdb", "PBC-corrected fitted analysis trajectory"},
        {"md_raw_protein_trajectory.xtc", "md_raw_protein_trajectory.pdb", "raw trajectory (PBC artefacts may remain)"},
    };

    const QDir dir(projectDir);
    for (const Candidate& candidate : candidates)
    {
        const QString xtc = dir.filePath(QLatin1String(candidate.xtc));
        if (QFileInfo::exists(xtc) && QFileInfo::exists(xtcReferencePath(xtc)))
            return {xtc, QLatin1String(candidate.description)};
        const QString pdb = dir.filePath(QLatin1String(candidate.pdb));
        if (QFileInfo::exists(pdb))
            return {pdb, QLatin1String(candidate.description)};
    }
    const Candidate& last = candidates[std::size(candidates) - 1];
    return {dir.filePath(QLatin1String(last.pdb)), QLatin1String(last.description)};
}

QString TrajectoryLoader::latestStructureFile(const QString& projectDir)
{
    // From the most advanced pipeline stage back to the input.
    const char* const names[] = {"md_gui_latest_protein_structure.pdb", "md.gro", "npt.gro", "nvt.gro", "em.gro",
                                 "solv_ions.gro", "processed.pdb", "combined_complex.pdb"};
    const QDir dir(projectDir);
    for (const char* name : names)
    {
        const QString path = dir.filePath(QLatin1String(name));
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

bool TrajectoryLoader::loadLatestStructure(const QString& path, std::vector<PdbProtein>& units, QString* error)
{
    QString readerError;
    if (path.endsWith(QLatin1String("md_gui_latest_protein_structure.pdb"), Qt::CaseInsensitive))
    {
        const QDir dir = QFileInfo(path).dir();
        Trajectory trajectory;
        if (!loadMultiModelPdb(path, trajectory, &readerError, dir.filePath("display_segment_map.tsv"),
                               dir.filePath("processed.pdb")))
        {
            if (error)
                *error = QStringLiteral("Viewer could not load chain-preserved latest PDB: ") + readerError;
            return false;
        }
        units = trajectory.frameUnits(0);
        return true;
    }
    if (path.endsWith(QLatin1String(".gro"), Qt::CaseInsensitive))
    {
        std::vector<PdbProtein> groUnits;
        if (!loadGroAsProteins(path, groUnits, &readerError))
        {
            if (error)
                *error = QStringLiteral("Viewer could not load GRO: ") + readerError;
            return false;
        }
        units = std::move(groUnits);
        return true;
    }
    PdbProtein unit;
    if (!PdbModel::loadPdb(path, unit, &readerError))
    {
        if (error)
            *error = QStringLiteral("Viewer could not load PDB: ") + readerError;
        return false;
    }
    unit.color = QColor(80, 160, 255);
    units = {unit};
    return true;
}
