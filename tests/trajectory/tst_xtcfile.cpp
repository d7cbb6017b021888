// The XTC codec against the engine: every frame of real GROMACS files read as gmx dump reads it,
// our writer giving the engine's own bytes (from its integers and from positions, as trjconv
// rounds them), the engine reading frames only our writer makes (axes stored one by one, run
// numbers above 64 bits), the scan and seeking, and damaged files: every cut of two small files,
// a table of mutations and a fixed-seed mutation loop, each refused with the frame named or
// decoded, never a crash or hang.
#include "trajectory/xtcfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

namespace
{

// QUORMD_TEST_DATA has to be a string literal supplied by the build, because it is joined with
// "/xtc" while compiling. The folder holds the reference files; the tests only read from it and
// write their own files elsewhere.
const QString dataDir = QStringLiteral(QUORMD_TEST_DATA "/xtc");

QString dataFile(const QString& name)
{
    return dataDir + QLatin1Char('/') + name;
}

// A missing file ends the whole run through qFatal. The function is also called from the _data
// functions and has to return bytes, so a caller never goes on with an empty array that would look
// like an empty trajectory.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Opening with WriteOnly truncates, so tests can write one path again and again without bytes of a
// longer earlier version staying behind. The file is closed when the function returns, before
// anyone reads it back.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Searches PATH and gives an empty string when gmx is absent. The tests ask for that first, run
// their own checks either way and skip just the comparison with the engine.
QString gmxExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("gmx"));
}

// What reading a whole file gave: the frames before a refusal, and the refusal.
struct Reading
{
    // These three outcomes stay apart: opened false means not even the start was accepted, opened
    // with atEnd false means a later frame was refused, and atEnd true means a clean end. In the
    // first case atomCount stays 0 and frames stays empty.
    bool opened = false;
    int atomCount = 0;
    std::vector<XtcFrame> frames;
    bool atEnd = false;
    QString error;
};

// XtcReader::next returns false both at a clean end and at a refusal, so atEnd is asked after the
// loop to tell the two apart. Frames read before a refusal are kept, which lets the damage tests
// check how far the reader got.
Reading readAll(const QString& path)
{
    Reading reading;
    XtcReader reader;
    reading.opened = reader.open(path, &reading.error);
    if (!reading.opened)
        return reading;
    reading.atomCount = reader.atomCount();
    XtcFrame frame;
    while (reader.next(frame, &reading.error))
        reading.frames.push_back(frame);
    reading.atEnd = reader.atEnd();
    return reading;
}

// The file takes its place only through commit. Returning early on a failed write destroys the
// writer uncommitted, so a half-written trajectory never counts as a result.
bool writeAll(const QString& path, const std::vector<XtcFrame>& frames, QString* error)
{
    XtcWriter writer;
    if (!writer.open(path, error))
        return false;
    for (const XtcFrame& frame : frames)
        if (!writer.write(frame, error))
            return false;
    return writer.commit(error);
}

// One frame as gmx dump prints it: its numbers as printed.
struct DumpedFrame
{
    // Step, time, precision and coordinates stay as the text gmx printed. Our values are formatted
    // the same way and compared as strings, so parsing adds no rounding of its own.
    int atoms = 0;
    QString step;
    QString time;
    QString precision;
    QStringList box;       // 9 values
    QStringList positions; // 3 per atom
};

// For a line such as "box[    0]={ 6.00000e+00,  0.00000e+00,  0.00000e+00}" this gives the three
// numbers as strings. The padding must be trimmed or the later string comparison would fail on
// spaces. The line must contain both braces: without them the whole line would be split instead,
// so callers pass only box and x lines.
QStringList numbersAfterBrace(const QString& line)
{
    const int open = line.indexOf('{');
    const int close = line.indexOf('}');
    QStringList numbers = line.mid(open + 1, close - open - 1).split(',');
    for (QString& number : numbers)
        number = number.trimmed();
    return numbers;
}

// The frames of path as the engine reads them; empty with *failure set when gmx dump fails.
std::vector<DumpedFrame> gmxDump(const QString& path, QString* failure)
{
    QProcess gmx;
    // The arguments go as a list, without a shell, so a path with spaces needs no quoting.
    // waitForFinished also collects the output while it waits, so a long dump cannot block gmx on
    // a full pipe.
    gmx.start(gmxExecutable(), {QStringLiteral("dump"), QStringLiteral("-f"), path});
    std::vector<DumpedFrame> frames;
    // Three separate failures are caught: no end within two minutes (or no start at all), a crash,
    // and an ordinary exit with an error code. The message keeps the last 2000 characters of
    // stderr, where gmx states its reason.
    if (!gmx.waitForFinished(120000) || gmx.exitStatus() != QProcess::NormalExit || gmx.exitCode() != 0)
    {
        *failure = QString("gmx dump failed on %1: %2").arg(path, QString::fromLocal8Bit(gmx.readAllStandardError().right(2000)));
        return frames;
    }
    static const QRegularExpression header(
        R"(natoms=\s*(\d+)\s+step=\s*(-?\d+)\s+time=\s*(\S+)\s+prec=\s*(\S+))");
    // A header line starts a new frame, and the box and position lines after it are added to the
    // newest one, so the order of the dump decides which frame they belong to. The space in " x["
    // keeps velocity and force lines out. Rows before any header are ignored, since frames.back()
    // needs a frame.
    for (const QString& line : QString::fromLatin1(gmx.readAllStandardOutput()).split('\n'))
    {
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch())
        {
            DumpedFrame frame;
            frame.atoms = match.captured(1).toInt();
            frame.step = match.captured(2);
            frame.time = match.captured(3);
            frame.precision = match.captured(4);
            frames.push_back(frame);
        }
        else if (line.contains(QLatin1String("box[")) && !frames.empty())
            frames.back().box << numbersAfterBrace(line);
        else if (line.contains(QLatin1String(" x[")) && !frames.empty())
            frames.back().positions << numbersAfterBrace(line);
    }
    return frames;
}

// The formats passed in must match those of gmx dump digit for digit, as the results are compared
// as text.
QString printed(float value, const char* format)
{
    return QString::asprintf(format, double(value));
}

// Compares every frame with the engine's reading of the same file: counts, step and time,
// precision, box and positions as printed, and, where the print has the digits, the integers.
void compareWithEngine(const QString& path, const std::vector<XtcFrame>& frames)
{
    // QVERIFY2, QCOMPARE and QFAIL return from this function only, not from the test that called
    // it. Both callers therefore make it their last statement; code placed after such a call would
    // still run after a failed comparison.
    QString failure;
    const std::vector<DumpedFrame> dumped = gmxDump(path, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(frames.size(), dumped.size());
    for (size_t index = 0; index < frames.size(); ++index)
    {
        const XtcFrame& ours = frames[index];
        const DumpedFrame& engine = dumped[index];
        const QString where = QString("%1 frame %2").arg(QFileInfo(path).fileName()).arg(index);
        QCOMPARE(ours.atomCount(), engine.atoms);
        QCOMPARE(QString::number(ours.step), engine.step);
        QCOMPARE(printed(ours.time, "%.7e"), engine.time);
        // A frame stored as plain floats has precision 0 here, while the dump prints -1 for it.
        // For compressed frames %g gives the engine's text, for instance 1000 or 1e+07.
        QCOMPARE(ours.precision == 0.0f ? QStringLiteral("-1") : printed(ours.precision, "%g"), engine.precision);
        QStringList box;
        for (const auto& vector : ours.box)
            for (const float value : vector)
                box << printed(value, "%.5e");
        // The nine values are flattened vector by vector, in the order of the dump's three box
        // rows.
        QCOMPARE(box, engine.box);
        QCOMPARE(int(ours.positions.size()), int(engine.positions.size()));
        // Six printed digits give the integer back below 1000 nm at precision 1000, below 100 nm at 10000.
        const bool integersPrinted = ours.precision > 0.0f && ours.precision <= 10000.0f;
        // Compressed frames must carry one integer per coordinate and float frames none. The loop
        // below indexes scaled on the strength of this check.
        QCOMPARE(ours.scaled.size(), ours.precision > 0.0f ? ours.positions.size() : size_t(0));
        for (size_t at = 0; at < ours.positions.size(); ++at)
        {
            const QString value = printed(ours.positions[at], "%.5e");
            if (value != engine.positions[int(at)])
                QFAIL(qPrintable(QString("%1 coordinate %2: %3, gmx %4").arg(where).arg(at).arg(value, engine.positions[int(at)])));
            // The printed value times the precision gives the stored integer back: 1.23400e+00 at
            // precision 1000 is 1234. At precision 1e7 six digits are too few, so only the printed
            // positions are compared there.
            if (integersPrinted && std::lround(engine.positions[int(at)].toDouble() * ours.precision) != ours.scaled[at])
                QFAIL(qPrintable(QString("%1 coordinate %2: integer %3, gmx %4").arg(where).arg(at).arg(ours.scaled[at]).arg(engine.positions[int(at)])));
        }
    }
}

// The frames of a file as positions only, as a program that has no integers hands them over.
std::vector<XtcFrame> asPositions(std::vector<XtcFrame> frames, int atoms, float precision)
{
    // The frames arrive by value, so the caller's copies keep their integers. Cutting to the first
    // atoms (30 floats for 10 atoms) makes a smaller system out of a larger one, and clearing
    // scaled forces the writer to round the positions itself at the new precision. Step, time and
    // box stay as they were.
    for (XtcFrame& frame : frames)
    {
        frame.positions.resize(3 * size_t(atoms));
        frame.scaled.clear();
        frame.precision = precision;
    }
    return frames;
}

// The integers are not filled in, so positions and precision alone determine what gets written.
// Callers change single fields afterwards when they need another step or a bad value.
XtcFrame syntheticFrame(const std::vector<float>& positions, float precision)
{
    XtcFrame frame;
    frame.step = 250;
    frame.time = 0.5f;
    frame.box = {{{6.0f, 0.0f, 0.0f}, {0.0f, 6.0f, 0.0f}, {0.0f, 0.0f, 6.0f}}};
    frame.precision = precision;
    frame.positions = positions;
    return frame;
}

// Water-like triples on a grid (runs, swapped oxygens, growing and shrinking run sizes), then a
// few atoms far apart.
std::vector<float> waterBox(int molecules)
{
    // The fixed seed makes each call with the same count give the same atoms, so a failing
    // coordinate can be found again. The result has 3 * molecules + 4 atoms: 904 for 300
    // molecules, 34 for 10.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
    std::vector<float> positions;
    for (int molecule = 0; molecule < molecules; ++molecule)
    {
        // The molecule number is read as digits: 237 stands at x = 7, y = 3, z = 2 grid steps of
        // 0.31 nm. Neighbours in the list are mostly neighbours in space, which gives the small
        // differences that runs need.
        const float x = 0.31f * (molecule % 10), y = 0.31f * (molecule / 10 % 10), z = 0.31f * (molecule / 100);
        // The first atom of a triple has dx 0 and sits on the grid point; the other two are moved
        // along x and raised by 0.06 nm in y. All three stay close enough together to be stored as
        // differences.
        for (const float dx : {0.0f, 0.08f, -0.03f})
            positions.insert(positions.end(), {x + dx + jitter(random), y + 0.06f * (dx != 0.0f), z + jitter(random)});
    }
    // Each value gives one atom, 4.7 becoming (4.7, 9.4, -4.7). The long jumps between them break
    // the runs and widen the range of the whole frame.
    for (const float far : {4.7f, -1.2f, 3.3f, 0.01f})
        positions.insert(positions.end(), {far, 2.0f * far, -far});
    return positions;
}

// Atoms 1 nm apart along every axis: at precision 1e6 the axes span more than 2^24 units (stored
// one by one) and each run number takes 65 bits.
std::vector<float> wideDiagonal(int atoms)
{
    // The atom count matters: 40 atoms span 39 nm, or 39,000,000 units at precision 1e6, against
    // 16,777,216 for 2^24. With fewer than 18 atoms the axes would fall below that limit and the
    // row would no longer test separate axes.
    std::vector<float> positions;
    for (int atom = 0; atom < atoms; ++atom)
        positions.insert(positions.end(), {1.0f * atom, 1.0f * atom + 0.25f, -1.0f * atom});
    return positions;
}

// Atoms scattered in a cube of edge nm: at precision 1e6 each axis spans about 2^22 units, still
// stored as one product, of more than 64 bits.
std::vector<float> scattered(int atoms, float edge)
{
    // With an edge of 4.5 nm an axis spans up to 4.5 million units, below 2^24, while the product
    // of three such spans can reach about 9.1e19, above 2^64 (about 1.8e19). A larger edge could
    // push an axis over 2^24 and a smaller one could bring the product under 64 bits, so change
    // edge and precision together.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> along(0.0f, edge);
    std::vector<float> positions;
    for (int coordinate = 0; coordinate < 3 * atoms; ++coordinate)
        positions.push_back(along(random));
    return positions;
}

// Frames of random walks. Frame i spans 2^(3 + i % 64) units in all, split over the axes, with
// atoms at both corners, so that a whole atom takes every size from 4 bits to 67; its step size
// is random, so that runs take compression sizes from the smallest to the largest the spans
// allow, growing and shrinking, and jumps end runs. Every integer stays within 2^21 units, where
// positions converted at precision 1000 round back to the same integers.
std::vector<XtcFrame> randomWalkFrames(int frameCount, int atoms)
{
    std::mt19937 random(20240617);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<XtcFrame> frames;
    for (int index = 0; index < frameCount; ++index)
    {
        XtcFrame frame = syntheticFrame(std::vector<float>(3 * size_t(atoms)), 1000.0f);
        frame.step = index;
        frame.scaled.resize(frame.positions.size());
        // Runs from 3 to 66 and then starts again, so the frame count should be at least 64 to
        // meet every size; 192 frames give three different walks for each.
        const int totalBits = 3 + index % 64;
        std::int32_t low[3];
        std::int32_t span[3];
        int smallestBits = 22;
        for (int axis = 0; axis < 3; ++axis)
        {
            // The first axes take the remainder: 8 bits become 3, 3 and 2. At most each axis gets
            // 22 bits (66 / 3), which is why smallestBits can start at 22.
            const int bits = totalBits / 3 + (axis < totalBits % 3 ? 1 : 0);
            smallestBits = std::min(smallestBits, bits);
            span[axis] = std::int32_t(1) << bits;
            // The random shift ends at 2^22 - span, so the highest value, low + span - 1, is at
            // most 2^21 - 1. With 22 bits the shift can only be 0 and the axis fills the whole
            // range from -2^21.
            low[axis] = -(std::int32_t(1) << 21)
                        + std::uniform_int_distribution<std::int32_t>(0, (std::int32_t(1) << 22) - span[axis])(random);
        }
        // A power of two from 1 up to the narrowest span. With step 1 the moves are under half a
        // unit and are cut to 0, so atoms repeat; with large steps many moves hit the edge of the
        // span and are clamped.
        const double step = double(std::int64_t(1) << std::uniform_int_distribution<int>(0, smallestBits)(random));
        for (int atom = 0; atom < atoms; ++atom)
            for (int axis = 0; axis < 3; ++axis)
            {
                const size_t at = 3 * size_t(atom) + size_t(axis);
                // A fresh place anywhere in the span. It is kept for about one coordinate in
                // twenty, which makes the jump that can end a run; the branches below replace it
                // otherwise.
                std::int64_t walked = low[axis] + std::int64_t(unit(random) * span[axis]);
                // The first two atoms sit at the lowest and highest corner, so the frame's minimum
                // and maximum are exactly low and low + span - 1 whatever the walk does. With 3
                // bits an axis then covers exactly 8 values. Without them the sizes would depend
                // on chance.
                if (atom == 0 || atom == 1)
                    walked = atom == 0 ? low[axis] : low[axis] + span[axis] - 1;
                else if (unit(random) > 0.05)
                    walked = frame.scaled[at - 3] + std::int64_t((unit(random) - 0.5) * step);
                // A walk may step out of the span, which would widen the frame's range beyond the
                // size wanted, so it is held at the edge.
                frame.scaled[at] = std::int32_t(std::clamp<std::int64_t>(walked, low[axis], low[axis] + span[axis] - 1));
                frame.positions[at] = float(frame.scaled[at]) * (1.0f / 1000.0f);
            }
        frames.push_back(frame);
    }
    return frames;
}

// Where the frames of a file start, from the scan.
std::vector<qint64> frameOffsets(const QString& path)
{
    // The offsets come in file order, and callers run binary searches on them, so they must stay
    // ascending. A failed scan ends the run, since the _data functions that call this have no
    // result to work with.
    XtcIndex index;
    QString error;
    if (!XtcFile::scan(path, index, &error))
        qFatal("cannot scan %s: %s", qPrintable(path), qPrintable(error));
    std::vector<qint64> offsets;
    for (const XtcFrameEntry& entry : index.frames)
        offsets.push_back(entry.offset);
    return offsets;
}

// Byte offsets of a compressed frame's fields.
constexpr int atomsAt = 4;
// Magic, atom count, step and time take bytes 0 to 15 and the nine box floats bytes 16 to 51,
// which puts the second atom count at 52. In a frame stored as floats the positions follow right
// after it, from byte 56, and the offsets below do not apply.
constexpr int coordinateAtomsAt = 52;
constexpr int precisionAt = 56;
constexpr int minimumXAt = 60;
// The three minimums stand at 60, 64 and 68 and the three maximums at 72, 76 and 80, so this field
// follows at 84.
constexpr int sizeIndexAt = 84;
// One 32-bit word under magic 1995, with the compressed data from byte 92. Under magic 2023 the
// size takes eight bytes from here and the data starts four bytes later.
constexpr int byteCountAt = 88;

// Works on its own copy, so the pristine bytes can serve many rows and calls can be nested to
// damage two fields at once. XTC numbers are big-endian. Nothing checks the position: at + 4 must
// not exceed the size.
QByteArray withWord(QByteArray bytes, qint64 at, std::uint32_t word)
{
    qToBigEndian<quint32>(word, bytes.data() + at);
    return bytes;
}

QByteArray withFloat(const QByteArray& bytes, qint64 at, float value)
{
    // The bit pattern is copied, not converted, so NaN and infinity reach the file unchanged.
    // 1000.0f becomes the word 0x447a0000.
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return withWord(bytes, at, word);
}

std::uint32_t wordAt(const QByteArray& bytes, qint64 at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

} // namespace

// QTest keeps row values in QVariant, so the types used as table columns have to be registered,
// and that must happen outside a namespace.
Q_DECLARE_METATYPE(XtcFrame)
Q_DECLARE_METATYPE(std::vector<float>)

class XtcFileTest : public QObject
{
    Q_OBJECT

private slots:
    void engineFiles_data();
    // Qt Test finds a test's rows by the name of the test plus _data, so both engine tests forward
    // to the one shared table. engineFiles_data itself is not run as a test because of its ending.
    void readsEveryFrameAsTheEngineDoes_data() { engineFiles_data(); }
    void readsEveryFrameAsTheEngineDoes();
    void rewritesEngineFilesByteForByte_data() { engineFiles_data(); }
    void rewritesEngineFilesByteForByte();
    void roundsPositionsAsTrjconvDoes_data();
    void roundsPositionsAsTrjconvDoes();
    void engineReadsFramesOnlyOurWriterMakes_data();
    void engineReadsFramesOnlyOurWriterMakes();
    void writesRandomFramesAsTheEngineDoes();

    void scanFindsFramesWithoutDecoding();
    void seekContinuesAtAScannedFrame();
    void readsTheSixtyFourBitSizeOfNewerEngines();

    void refusesDamagedFiles_data();
    void refusesDamagedFiles();
    void refusesEveryCut_data();
    void refusesEveryCut();
    void survivesRandomMutations();
    void refusesNonRegularFiles();

    void refusesFramesItCannotWrite_data();
    void refusesFramesItCannotWrite();
    void keepsTheOldFileUntilCommitted();

private:
    // One folder serves all tests and disappears with the test object. Each test uses file names
    // of its own and overwrites them row by row, so a new test needs a name not yet taken.
    QTemporaryDir folder;
};

void XtcFileTest::engineFiles_data()
{
    // A precision of 0 marks a file whose frames are plain floats. The counts are fixed numbers,
    // so a reader that stopped early without an error would still fail.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("atoms");
    QTest::addColumn<float>("precision");
    QTest::newRow("protein, mdrun group output") << "protein.xtc" << 11 << 432 << 1000.0f;
    QTest::newRow("one frame") << "single_frame.xtc" << 1 << 432 << 1000.0f;
    QTest::newRow("solvated, 12075 atoms") << "solvated.xtc" << 3 << 12075 << 1000.0f;
    QTest::newRow("5 atoms, floats") << "five_atoms.xtc" << 11 << 5 << 0.0f;
    // This row and the next stand on either side of the format's limit: up to 9 atoms are stored
    // as floats, from 10 on they are compressed.
    QTest::newRow("9 atoms, floats") << "nine_atoms.xtc" << 11 << 9 << 0.0f;
    QTest::newRow("10 atoms, compressed") << "ten_atoms.xtc" << 11 << 10 << 1000.0f;
    QTest::newRow("precision 10000") << "protein_precision_10000.xtc" << 3 << 432 << 10000.0f;
    QTest::newRow("precision 1e7, axes one by one") << "protein_precision_1e7.xtc" << 2 << 432 << 1.0e7f;
}

void XtcFileTest::readsEveryFrameAsTheEngineDoes()
{
    QFETCH(QString, file);
    QFETCH(int, frames);
    QFETCH(int, atoms);
    QFETCH(float, precision);
    const Reading reading = readAll(dataFile(file));
    QVERIFY2(reading.atEnd, qPrintable(reading.error));
    QCOMPARE(reading.atomCount, atoms);
    QCOMPARE(int(reading.frames.size()), frames);
    QCOMPARE(reading.frames.front().precision, precision);
    // The checks above need only the stored files, so they have already run when a machine without
    // gmx skips the rest.
    if (gmxExecutable().isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
    compareWithEngine(dataFile(file), reading.frames);
}

void XtcFileTest::rewritesEngineFilesByteForByte()
{
    QFETCH(QString, file);
    const Reading reading = readAll(dataFile(file));
    QVERIFY2(reading.atEnd, qPrintable(reading.error));
    const QString rewritten = folder.filePath("rewritten_" + file);
    QString error;
    // The frames are handed over as read, integers included, so no rounding takes part and any
    // difference lies in the encoding. Frames without integers are written from their floats.
    QVERIFY2(writeAll(rewritten, reading.frames, &error), qPrintable(error));
    QVERIFY(readBytes(rewritten) == readBytes(dataFile(file)));
}

void XtcFileTest::roundsPositionsAsTrjconvDoes_data()
{
    // Each file was written by gmx trjconv from the positions of protein.xtc (see the README).
    QTest::addColumn<QString>("expected");
    // firstFrame and frames pick a stretch of protein.xtc and must stay within its 11 frames,
    // since the iterators built from them are not checked.
    QTest::addColumn<int>("firstFrame");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("atoms");
    QTest::addColumn<float>("precision");
    QTest::newRow("10 atoms") << "ten_atoms.xtc" << 0 << 11 << 10 << 1000.0f;
    QTest::newRow("9 atoms") << "nine_atoms.xtc" << 0 << 11 << 9 << 0.0f;
    QTest::newRow("5 atoms") << "five_atoms.xtc" << 0 << 11 << 5 << 0.0f;
    // The expected file holds one frame, the second of the source, so this row starts at index 1.
    QTest::newRow("frame at 0.008 ps") << "single_frame.xtc" << 1 << 1 << 432 << 1000.0f;
    QTest::newRow("precision 10000") << "protein_precision_10000.xtc" << 0 << 3 << 432 << 10000.0f;
    QTest::newRow("precision 1e7") << "protein_precision_1e7.xtc" << 0 << 2 << 432 << 1.0e7f;
}

void XtcFileTest::roundsPositionsAsTrjconvDoes()
{
    QFETCH(QString, expected);
    QFETCH(int, firstFrame);
    QFETCH(int, frames);
    QFETCH(int, atoms);
    QFETCH(float, precision);
    const Reading source = readAll(dataFile("protein.xtc"));
    QVERIFY2(source.atEnd, qPrintable(source.error));
    const std::vector<XtcFrame> chosen(source.frames.begin() + firstFrame, source.frames.begin() + firstFrame + frames);
    const QString written = folder.filePath("rounded_" + expected);
    QString error;
    // The source positions carry three decimals, but the writer sees only floats: a stored 1234
    // arrives as 1.234 and must come out as 12340 at precision 10000. A rounding step done in
    // another way than the engine's shows up as a differing byte.
    QVERIFY2(writeAll(written, asPositions(chosen, atoms, precision), &error), qPrintable(error));
    QVERIFY(readBytes(written) == readBytes(dataFile(expected)));
}

void XtcFileTest::engineReadsFramesOnlyOurWriterMakes_data()
{
    QTest::addColumn<std::vector<float>>("positions");
    QTest::addColumn<float>("precision");
    QTest::newRow("water box at 1000") << waterBox(300) << 1000.0f;
    QTest::newRow("water box at 100") << waterBox(300) << 100.0f;
    QTest::newRow("wide diagonal at 1e6") << wideDiagonal(40) << 1.0e6f;
    QTest::newRow("whole atoms above 64 bits") << scattered(12, 4.5f) << 1.0e6f;
    // Twelve atoms at one point: minimum and maximum are equal on every axis and every difference
    // is zero.
    QTest::newRow("one atom repeated") << std::vector<float>(3 * 12, 1.5f) << 1000.0f;
    // Ten atoms, just enough for compression. The x axis spans 1,800,000 units, and the values
    // 0.0005 and -0.0005 lie half a unit from zero at precision 1000, where rounding is most
    // delicate.
    QTest::newRow("negative and spread") << std::vector<float>{-900.0f, 5.0f, 0.0f, 900.0f, -5.0f, 1.0f, 0.0f, 0.0f,
                                                                0.0f, 0.001f, 0.0f, 0.0f, -0.0004f, 0.0005f, -0.0005f,
                                                                1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 3.0f, 3.0f, 3.0f,
                                                                3.001f, 3.0f, 3.0f, 3.0f, 3.001f, 3.0f}
                                          << 1000.0f;
}

void XtcFileTest::engineReadsFramesOnlyOurWriterMakes()
{
    QFETCH(std::vector<float>, positions);
    QFETCH(float, precision);
    const QString path = folder.filePath(QStringLiteral("synthetic.xtc"));
    std::vector<XtcFrame> frames{syntheticFrame(positions, precision)};
    // The first frame already holds its own copy. The shift is 37.1 units at precision 1000 and
    // 3.71 at 100, so the second frame has other integers and other roundings.
    for (float& value : positions)
        value += 0.0371f;
    frames.push_back(syntheticFrame(positions, precision));
    // Steps are signed; a negative one must survive both our reader and the engine's.
    frames.back().step = -7;
    QString error;
    QVERIFY2(writeAll(path, frames, &error), qPrintable(error));

    const Reading reading = readAll(path);
    QVERIFY2(reading.atEnd, qPrintable(reading.error));
    QCOMPARE(reading.frames.size(), frames.size());
    for (size_t index = 0; index < frames.size(); ++index)
        for (size_t at = 0; at < positions.size(); ++at)
        {
            const double exact = double(frames[index].positions[at]) * precision;
            // Half a unit is the rounding itself. The relative part allows for float arithmetic on
            // large values: at 900 nm and precision 1000 the exact value is 900000 and 0.9 more is
            // accepted.
            QVERIFY2(std::fabs(reading.frames[index].scaled[at] - exact) <= 0.5 + 1e-6 * std::fabs(exact),
                     qPrintable(QString("coordinate %1: %2 for %3").arg(at).arg(reading.frames[index].scaled[at]).arg(exact)));
        }
    if (gmxExecutable().isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
    compareWithEngine(path, reading.frames);
}

void XtcFileTest::writesRandomFramesAsTheEngineDoes()
{
    const std::vector<XtcFrame> frames = randomWalkFrames(192, 400);
    const QString ours = folder.filePath(QStringLiteral("random_walks.xtc"));
    QString error;
    QVERIFY2(writeAll(ours, frames, &error), qPrintable(error));
    const Reading reading = readAll(ours);
    QVERIFY2(reading.atEnd, qPrintable(reading.error));
    QCOMPARE(reading.frames.size(), frames.size());
    // Exact equality is required, unlike in the synthetic frames, because the integers were given
    // and not rounded from positions.
    for (size_t index = 0; index < frames.size(); ++index)
        QVERIFY2(reading.frames[index].scaled == frames[index].scaled, qPrintable(QString("frame %1").arg(index)));
    if (gmxExecutable().isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
    // The engine reads the file and writes the same frames again with its own encoder.
    const QString engine = folder.filePath(QStringLiteral("random_walks_trjconv.xtc"));
    QProcess gmx;
    gmx.start(gmxExecutable(), {QStringLiteral("trjconv"), QStringLiteral("-f"), ours, QStringLiteral("-o"), engine});
    // Answers the question for the output group with the first one, the whole system. Closing the
    // channel next means that a further question meets the end of input instead of waiting for the
    // timeout.
    gmx.write("0\n");
    gmx.closeWriteChannel();
    QVERIFY2(gmx.waitForFinished(120000) && gmx.exitStatus() == QProcess::NormalExit && gmx.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(gmx.readAllStandardError().right(2000))));
    const QByteArray engineBytes = readBytes(engine);
    const QByteArray ourBytes = readBytes(ours);
    if (engineBytes != ourBytes)
    {
        const std::vector<qint64> offsets = frameOffsets(engine);
        // The form with both ends stops at the end of the shorter file, so files of different
        // length can be compared. Both agree up to the byte found, hence the frame holding it
        // starts at the same place in both and the engine's offsets serve for ours.
        const auto differing = std::mismatch(ourBytes.begin(), ourBytes.end(), engineBytes.begin(), engineBytes.end());
        const qint64 at = differing.first - ourBytes.begin();
        // The last start not after the byte gives the frame: with starts 0, 100 and 250, byte 120
        // is in frame 1.
        const auto frame = std::upper_bound(offsets.begin(), offsets.end(), at) - offsets.begin() - 1;
        QFAIL(qPrintable(QString("the engine's bytes differ from byte %1, in frame %2").arg(at).arg(frame)));
    }
}

void XtcFileTest::scanFindsFramesWithoutDecoding()
{
    const QString path = dataFile("protein.xtc");
    XtcIndex index;
    QString error;
    QVERIFY2(XtcFile::scan(path, index, &error), qPrintable(error));
    const Reading reading = readAll(path);
    QCOMPARE(index.atomCount, 432);
    QCOMPARE(index.frames.size(), reading.frames.size());
    for (size_t frame = 0; frame < index.frames.size(); ++frame)
    {
        QCOMPARE(index.frames[frame].step, reading.frames[frame].step);
        QCOMPARE(index.frames[frame].time, reading.frames[frame].time);
    }
    QCOMPARE(index.frames.front().offset, qint64(0));
    // Frames whose coordinates are corrupt are still found: only the sizes are checked.
    QByteArray bytes = readBytes(path);
    const qint64 second = index.frames[1].offset;
    // Compressed data starts at byte 92 of a frame, so bytes 100 and 101 lie inside it while the
    // size field at 88 stays intact. The scan can still step to the next frame.
    bytes[second + 100] = char(~bytes[second + 100]);
    bytes[second + 101] = char(~bytes[second + 101]);
    writeBytes(folder.filePath("corrupt_data.xtc"), bytes);
    XtcIndex corrupt;
    QVERIFY2(XtcFile::scan(folder.filePath("corrupt_data.xtc"), corrupt, &error), qPrintable(error));
    QCOMPARE(corrupt.frames.size(), index.frames.size());
}

void XtcFileTest::seekContinuesAtAScannedFrame()
{
    const QString path = dataFile("solvated.xtc");
    const Reading reading = readAll(path);
    const std::vector<qint64> offsets = frameOffsets(path);
    XtcReader reader;
    QString error;
    QVERIFY(reader.open(path, &error));
    XtcFrame frame;
    // Forward, back to the start, then on by one: each read must continue from the seek, not from
    // where the last read stopped. The second argument of seek is the frame number, which later
    // messages use.
    for (const int target : {2, 0, 1})
    {
        QVERIFY(reader.seek(offsets[size_t(target)], target, &error));
        QVERIFY2(reader.next(frame, &error), qPrintable(error));
        QCOMPARE(frame.step, reading.frames[size_t(target)].step);
        QVERIFY(frame.scaled == reading.frames[size_t(target)].scaled);
    }
    // From the last of the three frames one read succeeds and the next finds the end, so atEnd
    // also has to hold after a seek.
    QVERIFY(reader.seek(offsets[2], 2, &error));
    QVERIFY(reader.next(frame, &error));
    QVERIFY(!reader.next(frame, &error));
    QVERIFY(reader.atEnd());
    // An offset past the end is refused by seek itself, before any read, and the message carries
    // the number passed in.
    QVERIFY(!reader.seek(QFileInfo(path).size() + 4, 3, &error));
    QVERIFY2(error.contains("no frame 3"), qPrintable(error));
}

void XtcFileTest::readsTheSixtyFourBitSizeOfNewerEngines()
{
    // GROMACS 2023 and later may write magic 2023, whose compressed size is a 64-bit number.
    const QByteArray original = readBytes(dataFile("ten_atoms.xtc"));
    const std::vector<qint64> offsets = frameOffsets(dataFile("ten_atoms.xtc"));
    QByteArray converted;
    for (size_t frame = 0; frame < offsets.size(); ++frame)
    {
        // The pieces are cut from the unchanged original, so its offsets stay valid although each
        // converted frame grows by four bytes.
        const qint64 end = frame + 1 < offsets.size() ? offsets[frame + 1] : original.size();
        QByteArray bytes = withWord(original.mid(offsets[frame], end - offsets[frame]), 0, 2023);
        // Four zero bytes before the old 32-bit size form the high half of a big-endian 64-bit
        // number, leaving its value as it was.
        bytes.insert(byteCountAt, QByteArray(4, '\0'));
        converted += bytes;
    }
    const QString path = folder.filePath("magic2023.xtc");
    writeBytes(path, converted);
    const Reading reading = readAll(path);
    const Reading expected = readAll(dataFile("ten_atoms.xtc"));
    QVERIFY2(reading.atEnd, qPrintable(reading.error));
    QCOMPARE(reading.frames.size(), expected.frames.size());
    for (size_t frame = 0; frame < expected.frames.size(); ++frame)
        QVERIFY(reading.frames[frame].scaled == expected.frames[frame].scaled);

    // Sets the high half of the first frame's size to 1, which makes it more than 2^32 bytes. A
    // reader that used only the low half would take the frame as good. Since it is the first
    // frame, open already refuses it.
    writeBytes(path, withWord(converted, byteCountAt, 1));
    const Reading huge = readAll(path);
    QVERIFY(!huge.opened);
    QVERIFY2(huge.error.contains("frame 0 is cut off"), qPrintable(huge.error));
}

void XtcFileTest::refusesDamagedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("framesRead");
    QTest::addColumn<QString>("message");     // empty: the frames before the damage end the file cleanly
    QTest::addColumn<QString>("scanMessage"); // empty: the scan finds every frame
    // Damage the scan sees as the reader does.
    const auto refused = [](const char* name, const QByteArray& content, int framesRead, const QString& message) {
        QTest::newRow(name) << content << framesRead << message << message;
    };

    const QByteArray protein = readBytes(dataFile("protein.xtc"));
    const std::vector<qint64> at = frameOffsets(dataFile("protein.xtc"));
    refused("empty file", QByteArray(), 0, "No frames found");
    // Twenty bytes are less than a header, so the tail counts as cut off, although its first word
    // is no magic number either.
    refused("trailing bytes", protein + QByteArray(20, '\0'), 11, "frame 11 is cut off");

    // Both counts are changed together, so that they agree and the check against the size in the
    // file has to catch them. Positions for that many atoms would take about 26 GB, so the refusal
    // has to come first.
    refused("atom count 2^31 - 1", withWord(withWord(protein, atomsAt, 0x7fffffff), coordinateAtomsAt, 0x7fffffff), 0,
            "frame 0 has 2147483647 atoms, more than its");
    refused("negative atom count",
            withWord(withWord(protein, atomsAt, std::uint32_t(-5)), coordinateAtomsAt, std::uint32_t(-5)), 0,
            "frame 0 has a negative atom count (-5)");
    refused("header and coordinates disagree", withWord(protein, at[3] + coordinateAtomsAt, 433), 3,
            "frame 3 counts 433 atoms in its coordinates but 432 in its header");
    // The frame agrees with itself here and is wrong only against the first frame, which sets the
    // count for the whole file.
    refused("atom count changes", withWord(withWord(protein, at[3] + atomsAt, 431), at[3] + coordinateAtomsAt, 431), 3,
            "frame 3 has 431 atoms, the first frame 432");
    refused("compressed size beyond the file", withWord(protein, at[2] + byteCountAt, 0x40000000), 2,
            "frame 2 is cut off");
    // Read as a signed number this is -16, whereas the row above has a positive size of 1 GiB that
    // is merely longer than the file.
    refused("negative compressed size", withWord(protein, at[2] + byteCountAt, 0xfffffff0), 2,
            "frame 2 has an impossible compressed size");
    // Reader and scan differ here. The reader decodes frame 2 and runs out of data, while the scan
    // only steps over it, lands 100 bytes early and finds no magic number for frame 3.
    QTest::newRow("compressed size 100 bytes short")
        << withWord(protein, at[2] + byteCountAt, wordAt(protein, at[2] + byteCountAt) - 100) << 2
        << "frame 2 has corrupt compressed coordinates" << "frame 3 does not start with the XTC magic number";
    // 8 and 73 lie just outside the valid range, -1 and 2^30 far outside, where an unchecked table
    // lookup would read foreign memory.
    for (const std::int32_t index : {8, 73, -1, 1 << 30})
    {
        const QString name = QString("compression index %1").arg(index);
        refused(qPrintable(name), withWord(protein, at[1] + sizeIndexAt, std::uint32_t(index)), 1,
                QString("frame 1 has compression index %1, outside 9..72").arg(index));
    }
    for (const float precision : {0.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        const QString name = QString("precision %1").arg(double(precision));
        refused(qPrintable(name), withFloat(protein, at[4] + precisionAt, precision), 4, "frame 4 has precision");
    }
    refused("minimum above maximum", withWord(protein, at[1] + minimumXAt, 0x7fffff00), 1,
            "frame 1 has an impossible x range");
    refused("wrong magic number", withWord(protein, at[3], 1996), 3,
            "frame 3 does not start with the XTC magic number 1995 or 2023 (it reads 1996)");
    // The time is the fourth word of the header, at byte 12.
    refused("time not a number", withFloat(protein, at[3] + 12, std::numeric_limits<float>::quiet_NaN()), 3,
            "frame 3 holds a time or box value that is not a finite number");

    const QByteArray five = readBytes(dataFile("five_atoms.xtc"));
    const std::vector<qint64> fiveAt = frameOffsets(dataFile("five_atoms.xtc"));
    // The floats start at byte 56, so this is the third one, z of the first atom in frame 1. The
    // scan does not look at positions and finds every frame.
    QTest::newRow("float coordinate not a number")
        << withFloat(five, fiveAt[1] + coordinateAtomsAt + 4 + 8, std::numeric_limits<float>::infinity()) << 1
        << "frame 1 holds a position that is not a finite number" << QString();
    // Three bytes less leave the last float of frame 10 incomplete; the ten frames before it must
    // still be read.
    refused("floats cut off", five.left(five.size() - 3), 10, "frame 10 is cut off");
}

void XtcFileTest::refusesDamagedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, framesRead);
    QFETCH(QString, message);
    QFETCH(QString, scanMessage);
    const QString path = folder.filePath(QStringLiteral("damaged.xtc"));
    writeBytes(path, content);

    const Reading reading = readAll(path);
    // The frames before the damage must come through. Damage in frame 0 already fails in open,
    // which counts as zero frames.
    QCOMPARE(int(reading.frames.size()), framesRead);
    QCOMPARE(reading.atEnd, message.isEmpty());
    QVERIFY2(reading.error.contains(message), qPrintable(reading.error));
    if (!message.isEmpty())
        QVERIFY2(reading.error.contains(QDir::toNativeSeparators(path)), qPrintable(reading.error));

    XtcIndex index;
    QString scanError;
    QCOMPARE(XtcFile::scan(path, index, &scanError), scanMessage.isEmpty());
    QVERIFY2(scanError.contains(scanMessage), qPrintable(scanError));
}

void XtcFileTest::refusesEveryCut_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("compressed") << "ten_atoms.xtc";
    QTest::newRow("floats") << "five_atoms.xtc";
}

void XtcFileTest::refusesEveryCut()
{
    QFETCH(QString, file);
    const QByteArray bytes = readBytes(dataFile(file));
    const std::vector<qint64> starts = frameOffsets(dataFile(file));
    const QString path = folder.filePath(QStringLiteral("cut.xtc"));
    // Every length from one byte to one short of the whole file is tried. Length 0 is the "empty
    // file" row of the damage table.
    for (qint64 length = 1; length < bytes.size(); ++length)
    {
        writeBytes(path, bytes.left(length));
        const Reading reading = readAll(path);
        // Counts the frames that fit completely. A float frame of 5 atoms takes 116 bytes: a cut
        // at 115 gives 0 whole frames, a cut at 116 gives 1.
        const int whole = int(std::upper_bound(starts.begin(), starts.end(), length) - starts.begin()) - 1;
        // A cut exactly between two frames leaves a shorter but valid file, which must be read to
        // a clean end; any other cut names the first incomplete frame.
        const bool atFrameStart = std::binary_search(starts.begin(), starts.end(), length);
        const QString where = QString("cut at %1: ").arg(length);
        QVERIFY2(int(reading.frames.size()) == whole, qPrintable(where + reading.error));
        QVERIFY2(reading.atEnd == atFrameStart, qPrintable(where + reading.error));
        if (!atFrameStart)
            QVERIFY2(reading.error.contains(QString("frame %1 is cut off").arg(whole)), qPrintable(where + reading.error));
    }
}

void XtcFileTest::survivesRandomMutations()
{
    // Bit flips, words replaced by telling values, cuts and inserted or removed bytes. Each damaged
    // file is refused with the frame after the last one read named, or read to its end; the scan
    // agrees with the reader on every file read to its end.
    const QString path = folder.filePath(QStringLiteral("mutated.xtc"));
    std::vector<QByteArray> sources;
    std::vector<std::vector<qint64>> sourceOffsets;
    for (const char* name : {"protein.xtc", "ten_atoms.xtc", "five_atoms.xtc", "protein_precision_1e7.xtc"})
    {
        sources.push_back(readBytes(dataFile(name)));
        sourceOffsets.push_back(frameOffsets(dataFile(name)));
    }
    // Values at the edges of the checks: 9 and 10 atoms, compression indices 9, 72 and 73, the
    // largest and smallest signed number, -1, and both sides of 2^24.
    const std::uint32_t telling[] = {0, 1, 9, 10, 72, 73, 0x7fffffff, 0x80000000, 0xffffffff, 0x00ffffff, 0x01000000};
    std::mt19937 random(20240607);
    int refused = 0;
    for (int trial = 0; trial < 3000; ++trial)
    {
        const size_t source = random() % sources.size();
        QByteArray bytes = sources[source];
        // Gives a position from 0 to size - 1; size must be above 0. Plain remainders of the
        // generator are used because the standard distributions may give other numbers on another
        // library, and a trial number should mean the same damage everywhere.
        const auto offset = [&](qint64 size) { return qint64(random() % std::uint64_t(size)); };
        switch (random() % 5)
        {
        case 0:
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[offset(bytes.size())] = char(bytes[offset(bytes.size())] ^ (1 << (random() % 8)));
            break;
        case 1: // a header or compressed field of some frame
        {
            const std::vector<qint64>& starts = sourceOffsets[source];
            // The 24 words cover bytes 0 to 95: the header, all fields of a compressed frame and
            // the first word of its data. In float frames the later ones fall on positions.
            const qint64 field = starts[random() % starts.size()] + 4 * qint64(random() % 24);
            // The limit keeps all four bytes inside the array when the field chosen lies at the
            // very end of the file.
            bytes = withWord(bytes, std::min(field, bytes.size() - 4), telling[random() % std::size(telling)]);
            break;
        }
        case 2:
            // The new length can be 0, the one case in which the message names no frame; the check
            // at the end of the loop allows for it.
            bytes.truncate(offset(bytes.size()));
            break;
        case 3:
            bytes.insert(offset(bytes.size()), QByteArray(1 + int(random() % 8), char(random())));
            break;
        default:
            bytes.remove(offset(bytes.size()), 1 + int(random() % 8));
            break;
        }
        writeBytes(path, bytes);
        const Reading reading = readAll(path);
        for (const XtcFrame& frame : reading.frames)
            QCOMPARE(frame.atomCount(), reading.atomCount);
        XtcIndex index;
        QString scanError;
        const bool scanned = XtcFile::scan(path, index, &scanError);
        if (reading.atEnd)
        {
            // Agreement is asked in this direction only. The scan does not decode coordinates, so
            // it may accept a file whose data the reader refuses.
            QVERIFY2(scanned, qPrintable(QString("trial %1: %2").arg(trial).arg(scanError)));
            QCOMPARE(index.frames.size(), reading.frames.size());
            continue;
        }
        ++refused;
        // The space after the number keeps "frame 1" from being found in "frame 10".
        const QString named = QString("frame %1 ").arg(reading.frames.size());
        QVERIFY2(reading.error.contains(named) || (!reading.opened && reading.error.startsWith("No frames")),
                 qPrintable(QString("trial %1: %2").arg(trial).arg(reading.error)));
    }
    // Makes sure the loop really tests refusals: more than a third of the 3000 trials must end in
    // one, or the mutations have stopped reaching anything that matters.
    QVERIFY(refused > 1000);
}

void XtcFileTest::refusesNonRegularFiles()
{
    QString error;
    XtcReader reader;
    QVERIFY(!reader.open(folder.path(), &error));
    QVERIFY2(error.contains("not a regular file"), qPrintable(error));
    XtcIndex index;
    QVERIFY(!XtcFile::scan(folder.filePath("missing.xtc"), index, &error));
    QVERIFY2(error.startsWith("Cannot open XTC trajectory: "), qPrintable(error));
    XtcFrame frame;
    // The reader has never opened a file, since the folder was refused, so next must return false
    // instead of reading.
    QVERIFY(!reader.next(frame, &error));
}

void XtcFileTest::refusesFramesItCannotWrite_data()
{
    QTest::addColumn<XtcFrame>("frame");
    QTest::addColumn<QString>("message");
    // With 34 atoms the frame takes the compressed path. Each row starts from this good frame
    // again, so it has a single fault and its message can come from one check only.
    const XtcFrame water = syntheticFrame(waterBox(10), 1000.0f);
    XtcFrame frame = water;
    // The first value above the signed 32-bit maximum, 2147483647.
    frame.step = std::int64_t(1) << 31;
    QTest::newRow("step beyond 32 bits") << frame << "has step 2147483648, beyond the 32 bits";
    frame = water;
    frame.precision = 0.0f;
    QTest::newRow("precision 0") << frame << "has precision 0, not a positive number";
    frame = water;
    // 3e6 nm at precision 1000 is 3,000,000,000 units, more than a signed 32-bit integer can hold.
    frame.positions[4] = 3.0e6f;
    QTest::newRow("position beyond 32-bit integers") << frame << "has position 3e+06 nm, too large for precision 1000";
    frame = water;
    // Each end fits by itself, at -1.2e9 and 1.2e9 units, but the distance of 2.4e9 does not.
    // Checking single positions would miss this.
    frame.positions[0] = -1.2e6f;
    frame.positions[3] = 1.2e6f;
    QTest::newRow("span beyond 32-bit integers") << frame << "spans more along x than precision 1000";
    frame = water;
    frame.positions[7] = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("position not a number") << frame << "not a finite number";
    // Four values are one atom and a third of another.
    frame = syntheticFrame({1.0f, 2.0f, 3.0f, 4.0f}, 1000.0f);
    QTest::newRow("positions not triples") << frame << "not x, y, z triples";
}

void XtcFileTest::refusesFramesItCannotWrite()
{
    QFETCH(XtcFrame, frame);
    QFETCH(QString, message);
    XtcWriter writer;
    QString error;
    QVERIFY(writer.open(folder.filePath(QStringLiteral("refused.xtc")), &error));
    // Opening must succeed, so that the refusal comes from write. The writer is never committed.
    QVERIFY(!writer.write(frame, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void XtcFileTest::keepsTheOldFileUntilCommitted()
{
    const QString path = folder.filePath(QStringLiteral("kept.xtc"));
    writeBytes(path, "old");
    {
        // The inner block destroys the writer before the file is read again. It has written a
        // whole frame but was not committed, so the old content must still be there.
        XtcWriter writer;
        QString error;
        QVERIFY(writer.open(path, &error));
        QVERIFY2(writer.write(syntheticFrame(waterBox(10), 1000.0f), &error), qPrintable(error));
    }
    QCOMPARE(readBytes(path), QByteArray("old"));
    QString error;
    // The same frame with a commit replaces the old content, which shows that the missing commit
    // made the difference above.
    QVERIFY(writeAll(path, {syntheticFrame(waterBox(10), 1000.0f)}, &error));
    QCOMPARE(readAll(path).frames.size(), size_t(1));
}

// Runs without a window system, which these tests do not need. The moc include has to follow
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(XtcFileTest)
#include "tst_xtcfile.moc"
