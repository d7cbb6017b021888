// Reading trajectories: atom lines by column, frames and their units from real GROMACS output
// (chains restored from processed.pdb, labels from the segment map, the legacy refusal), the
// compact form against frames read one by one, streaming in the memory of one layout, refusals
// (a cut-off last frame, coordinates no simulation reaches, non-regular files), the fixed camera,
// GRO files, XTC views against their PDB forms (every stored coordinate form, refusals, a cut-off
// file), and which file each trajectory view and "Latest GROMACS structure" read.
#include "trajectory/trajectoryloader.h"
#include "trajectory/xtcfile.h"
#include "pdblines.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace
{

const QString dataDir = QStringLiteral(QUORMD_TEST_DATA "/trajectory");
// A real 3al1 run folder with every view as XTC and as PDB (see its README).
const QString viewsDir = dataDir + "/3al1_views";

const char* const legacyMessage =
    "Trajectory PDB does not preserve two mapped protein-unit chain identities. This file was likely generated "
    "by a legacy GRO-reference pipeline. Regenerate and rerun the project with Quor MD v1.0.0 so different "
    "protein colours and trajectory-derived protein-protein metrics can be calculated correctly.";

// Ends the whole program when the file cannot be read. QVERIFY cannot be used here, since on
// failure it returns without a value, and an empty text would let tests that compare against it
// pass or fail for the wrong reason.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The model blocks of a trajectory PDB, each from its MODEL line to its ENDMDL line.
QStringList modelBlocks(const QString& text)
{
    // Lines before a MODEL line, such as CRYST1, are collected but dropped when that line clears
    // the block; text after the last ENDMDL is never added to the result. Each block can therefore
    // be written out as a file that holds one frame and nothing else.
    QStringList blocks;
    QString block;
    for (const QString& line : text.split('\n'))
    {
        if (line.startsWith("MODEL"))
            block.clear();
        block += line + '\n';
        if (line.startsWith("ENDMDL"))
            blocks << block;
    }
    return blocks;
}

// Atom lines of a small synthetic frame whose x coordinate tells frame and serial apart.
QString frameAtom(int frame, int serial, QChar chain = ' ', const QString& residue = "ALA")
{
    // Frame 2, serial 3 gives x = 23.000. The z value fills its eight columns, so y and z stand
    // together as "-0.5001234.567" and can only be told apart by column, not by splitting at
    // blanks. The serial also serves as the residue number.
    return pdbAtomLine("ATOM", serial, "CA", residue, chain, serial, 10.0 * frame + serial, -0.5, 1234.567) + "\n";
}

// The trajectory with coordinates written as "-0.000" in every frame, as a trajectory centred on
// the origin has them: in frame f (from 0), x of atom 3 + f, and y and z of atom 100.
QString withNegativeZeros(const QString& text)
{
    QStringList lines = text.split('\n');
    // Starts at -1 so that the first MODEL line makes it 0. atom is counted by the ++ in the first
    // ATOM branch, which runs for an ATOM line even when its comparison fails; the second ATOM
    // branch must therefore test atom without counting again. In frame 0 atoms 3 and 100 change,
    // in frame 1 atoms 4 and 100. The replacements have the width of the fields they cover, so no
    // column moves.
    int frame = -1;
    int atom = 0;
    for (QString& line : lines)
    {
        if (line.startsWith("MODEL"))
        {
            ++frame;
            atom = 0;
        }
        else if (line.startsWith("ATOM") && ++atom == 3 + frame)
            line.replace(30, 8, "  -0.000");
        else if (line.startsWith("ATOM") && atom == 100)
            line.replace(38, 16, "  -0.000  -0.000");
    }
    return lines.join('\n');
}

int atomCount(const std::vector<PdbProtein>& units)
{
    int atoms = 0;
    for (const PdbProtein& unit : units)
        atoms += unit.atomCount();
    return atoms;
}

// One "name:atoms" entry per unit, such as "Chain_A:150", in the order of the units. Comparing
// these lists checks names, sizes and order together, and a failure prints them readably.
QStringList unitSummary(const std::vector<PdbProtein>& units)
{
    QStringList summary;
    for (const PdbProtein& unit : units)
        summary << QString("%1:%2").arg(unit.name).arg(unit.atomCount());
    return summary;
}

// Everything a frame's units carry, to compare two readings of the same frame; the atoms' source
// lines only with compareLines.
void compareUnits(const std::vector<PdbProtein>& actual, const std::vector<PdbProtein>& expected,
                  bool compareLines = true)
{
    // Must come first: on a difference QCOMPARE leaves this function, so the loops below index
    // both sides only when they have the same number of units and of atoms per unit. It leaves
    // only this function, though: the failure is recorded and the calling test goes on.
    QCOMPARE(unitSummary(actual), unitSummary(expected));
    for (size_t u = 0; u < expected.size(); ++u)
    {
        QCOMPARE(actual[u].color, expected[u].color);
        QCOMPARE(actual[u].loaded, expected[u].loaded);
        QCOMPARE(actual[u].filePath, expected[u].filePath);
        QCOMPARE(actual[u].minBounds, expected[u].minBounds);
        QCOMPARE(actual[u].maxBounds, expected[u].maxBounds);
        for (size_t a = 0; a < expected[u].atoms.size(); ++a)
        {
            const AtomRecord& x = actual[u].atoms[a];
            const AtomRecord& y = expected[u].atoms[a];
            if (compareLines)
                QCOMPARE(x.line, y.line);
            QCOMPARE(x.position, y.position);
            QCOMPARE(x.chainId, y.chainId);
            QCOMPARE(x.serial, y.serial);
            QCOMPARE(x.atomName, y.atomName);
            QCOMPARE(x.residueName, y.residueName);
            QCOMPARE(x.residueSeq, y.residueSeq);
            QCOMPARE(x.element, y.element);
            QCOMPARE(x.occupancy, y.occupancy);
            QCOMPARE(x.tempFactor, y.tempFactor);
            QCOMPARE(x.recordType, y.recordType);
        }
    }
}

// The chain letters of processed.pdb's atoms with residue number and atom name, in file order.
QStringList referenceAtoms(const QString& processedPdb, QChar chain)
{
    // The entries have the form unitAtoms gives, such as "N:101", so the two lists can be compared
    // directly. The chain letter is at column 21, so an ATOM line must have at least 22
    // characters.
    QStringList atoms;
    for (const QString& line : readText(processedPdb).split('\n'))
        if (line.startsWith("ATOM") && line.at(21) == chain)
            atoms << line.mid(12, 4).trimmed() + ":" + line.mid(22, 4).trimmed();
    return atoms;
}

// The units of a streamed frame, as a whole-file reading gives them.
std::vector<PdbProtein> unitsOf(const StreamedFrame& streamed)
{
    // Makes a trajectory of this one frame, so the index is 0 whatever streamed.index says. The
    // layouts are taken over whole, emptied ones included, because frame.layout is an index into
    // that list.
    return Trajectory{streamed.layouts, {streamed.frame}}.frameUnits(0);
}

// Writes frames (x, y, z of every atom, nm) as an XTC file at precision; frame i has step 10 i.
QString writeXtc(const QString& path, const std::vector<std::vector<float>>& frames, float precision)
{
    // open, one write per frame and commit have to follow each other in this order, and the path
    // is returned only after commit succeeded. Failures end the program, as this helper also runs
    // inside data functions and returns a value, where QVERIFY does not fit.
    XtcWriter writer;
    QString error;
    if (!writer.open(path, &error))
        qFatal("%s", qPrintable(error));
    for (size_t index = 0; index < frames.size(); ++index)
    {
        // positions is one flat list: coordinate axis of atom i is at 3 * i + axis. The precision
        // is the number of steps per nm, so 1000 keeps 0.001 nm. The box stays a cube of 5 nm
        // although the small system's atoms reach beyond it; the tests look at positions only.
        XtcFrame frame;
        frame.step = 10 * std::int64_t(index);
        frame.time = float(index);
        frame.precision = precision;
        frame.box = {{{5.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 5.0f}}};
        frame.positions = frames[index];
        if (!writer.write(frame, &error))
            qFatal("%s", qPrintable(error));
    }
    if (!writer.commit(&error))
        qFatal("%s", qPrintable(error));
    return path;
}

// A small system as a reference PDB: unit A, a water, unit B, a sodium ion, and (for more than
// nine atoms) the rest of unit B; serial i is the i-th atom of the XTC frames.
QString smallSystemReference(int atoms)
{
    struct Atom
    {
        const char* name;
        const char* residue;
        char chain;
        int residueSeq;
    };
    // Twelve atoms, so atoms must not be larger than 12. Unit B is interrupted by the ion: its
    // atoms have serials 7, 8, 10, 11 and 12. A reader that drops solvent without keeping count of
    // it would give the last three the coordinates of other atoms.
    const Atom system[] = {{"N", "ALA", 'A', 1},   {"CA", "ALA", 'A', 1},  {"C", "ALA", 'A', 1},
                           {"OW", "SOL", ' ', 2},  {"HW1", "SOL", ' ', 2}, {"HW2", "SOL", ' ', 2},
                           {"N", "GLY", 'B', 3},   {"CA", "GLY", 'B', 3},  {"NA", "NA", ' ', 4},
                           {"C", "GLY", 'B', 3},   {"O", "GLY", 'B', 3},   {"H", "GLY", 'B', 3}};
    QString text = "MODEL        1\n";
    for (int serial = 1; serial <= atoms; ++serial)
    {
        const Atom& atom = system[serial - 1];
        text += pdbAtomLine("ATOM", serial, atom.name, atom.residue, atom.chain, atom.residueSeq, 1.0, 2.0, 3.0,
                            QString(QChar(atom.name[0]))) + "\n";
    }
    return text + "TER\nENDMDL\n";
}

// Coordinate axis of atom (from 0) in frame as a count of 0.001 nm, negative on the y axis.
int smallSystemThousandthsNm(int frame, int atom, int axis)
{
    // No two coordinates of the small system are equal, so a swapped atom, axis or frame shows up.
    // Frame 1, atom 7, axis 1 gives 8000 + 100 + 7 + 1 = 8108, negative on y: -8108, which is
    // -8.108 nm.
    const int count = 1000 * (atom + 1) + 100 * axis + 7 * frame + 1;
    return axis == 1 ? -count : count;
}

// Those counts plus 0.4 of a unit away from zero, as nm: at 0.001 nm the 0.4 is rounded away,
// at 0.0001 nm it is kept.
std::vector<std::vector<float>> smallSystemFrames(int atoms, int frames)
{
    auto positions = std::vector<std::vector<float>>(size_t(frames));
    for (int frame = 0; frame < frames; ++frame)
        for (int atom = 0; atom < atoms; ++atom)
            for (int axis = 0; axis < 3; ++axis)
            {
                // The 0.4 takes the sign of the count, so that it points away from zero on y as
                // well: -8108 becomes -8.1084 nm, stored as -8108 at 0.001 nm and as -81084 at
                // 0.0001 nm. Adding +0.4 to a negative count would move it towards zero and change
                // the expected digits.
                const int count = smallSystemThousandthsNm(frame, atom, axis);
                positions[size_t(frame)].push_back(float((count + (count < 0 ? -0.4 : 0.4)) * 0.001));
            }
    return positions;
}

QStringList unitAtoms(const PdbProtein& unit)
{
    QStringList atoms;
    for (const AtomRecord& atom : unit.atoms)
        atoms << atom.atomName + ":" + QString::number(atom.residueSeq);
    return atoms;
}

} // namespace

// Tests of the trajectory and structure reading. A slot whose name ends in _data fills a table,
// and Qt Test runs the slot of the same name once per row, which fetches its columns by name with
// QFETCH. The tests need no particular order: each writes its inputs itself or reads the stored
// run folders.
class TrajectoryLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesAtomLineByColumns_data();
    void parsesAtomLineByColumns();
    void solventAndIons_data();
    void solventAndIons();

    void restoresChainsOfRealGromacsTrajectory();
    void identicalChainsNeedTheChainReference_data();
    void identicalChainsNeedTheChainReference();
    void chainsKeptByTheEngineNeedNoReference();
    void compactFramesEqualFramesReadOneByOne_data();
    void compactFramesEqualFramesReadOneByOne();
    void streamedFramesCanBeReadAgainFromTheirOffset_data();
    void streamedFramesCanBeReadAgainFromTheirOffset();
    void frameBoundaries_data();
    void frameBoundaries();
    void solventDoesNotShiftTheChainReference();
    void segmentMapLabelsAndSplitUnits();
    void paletteRepeatsAfterEightUnits();
    void failuresLeaveDefinedState();
    void truncatedAndMalformedFiles_data();
    void truncatedAndMalformedFiles();
    void refusesCoordinatesNoSimulationReaches_data();
    void refusesCoordinatesNoSimulationReaches();
    void refusesNonRegularFiles();

    void xtcViewsEqualTheirPdbForms_data();
    void xtcViewsEqualTheirPdbForms();
    void streamedXtcFramesCanBeReadAgainFromTheirOffset();
    void xtcCoordinatesInEveryStoredForm_data();
    void xtcCoordinatesInEveryStoredForm();
    void xtcRefusals_data();
    void xtcRefusals();
    void cutOffXtcIsStreamedUpToTheCutOnly();
    void xtcReferencePathByFile_data();
    void xtcReferencePathByFile();

    void fixedSceneCoversAllFrames_data();
    void fixedSceneCoversAllFrames();

    void readsRealGroWithWaterAndIons();
    void groUnitsAndLetters_data();
    void groUnitsAndLetters();
    void groFailures_data();
    void groFailures();

    void trajectorySourceForView_data();
    void trajectorySourceForView();
    void latestStructureFileOrder();
    void loadsLatestStructureByKind();

private:
    QString write(const QString& name, const QString& text) { return writeTextFile(folder, name, text); }

    // Shared by the tests and removed with the object. Writing a name again replaces the old
    // content, so a test writes its file right before reading it. The names that start with
    // "missing" must stay unwritten, and tests that depend on which files a folder holds use a
    // temporary folder of their own.
    QTemporaryDir folder;
};

void TrajectoryLoaderTest::parsesAtomLineByColumns_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QChar>("chain");
    QTest::addColumn<QString>("element");
    QTest::addColumn<double>("occupancy");
    QTest::addColumn<QVector3D>("position");

    // Lines as gmx trjconv writes them: blank chain, hydrogens without an element.
    const QString carbon = "ATOM      5  CA  GLU   101      29.390  19.320  25.380  1.00  0.00           C";
    // The name H1 is all that tells the element here, since columns 76 and 77 are blank; the digit
    // must not become part of it.
    const QString hydrogen = "ATOM      2  H1  GLU   101      30.980  19.010  24.220  1.00  0.00            ";
    QTest::newRow("GROMACS carbon, blank chain") << carbon << true << QChar(' ') << "C" << 1.0
                                                  << QVector3D(29.39f, 19.32f, 25.38f);
    QTest::newRow("GROMACS hydrogen, blank element") << hydrogen << true << QChar(' ') << "H" << 1.0
                                                      << QVector3D(30.98f, 19.01f, 24.22f);
    QTest::newRow("chain kept") << "ATOM      1  N   GLU A 101      -3.013  -3.323  -6.155  1.00  0.00           N"
                                << true << QChar('A') << "N" << 1.0 << QVector3D(-3.013f, -3.323f, -6.155f);
    // Column 53 is the last one of z, so 54 characters are the shortest line with full
    // coordinates. What lies behind is absent: occupancy reads as 0.0, and the element is taken
    // from the atom name CA, which gives C. One character less is refused, as a row below shows.
    QTest::newRow("54 characters") << carbon.left(54) << true << QChar(' ') << "C" << 0.0
                                   << QVector3D(29.39f, 19.32f, 25.38f);
    QTest::newRow("lower-case element") << QString(carbon).replace(76, 2, "fe") << true << QChar(' ') << "FE" << 1.0
                                        << QVector3D(29.39f, 19.32f, 25.38f);
    QTest::newRow("HETATM") << QString(carbon).replace(0, 6, "HETATM") << true << QChar(' ') << "C" << 1.0
                            << QVector3D(29.39f, 19.32f, 25.38f);
    // With neither a name nor an element to go by, the atom counts as carbon.
    QTest::newRow("no atom name, no element")
        << QString(hydrogen).replace(12, 4, "    ") << true << QChar(' ') << "C" << 1.0 << QVector3D(30.98f, 19.01f, 24.22f);
    // Rows that are refused for their record type or length expect an untouched record: blank
    // chain, no element, occupancy 1.0 and the origin as position.
    QTest::newRow("53 characters") << carbon.left(53) << false << QChar(' ') << "" << 1.0 << QVector3D();
    QTest::newRow("lower-case record") << QString(carbon).replace(0, 4, "atom") << false << QChar(' ') << "" << 1.0
                                       << QVector3D();
    QTest::newRow("TER record") << QString(carbon).replace(0, 6, "TER   ") << false << QChar(' ') << "" << 1.0
                                << QVector3D();
    // Refused as well, but only after the other columns were read: the record keeps element, x and
    // z, and y is 0. "nineteen" has eight characters, so the columns behind it stay in place.
    QTest::newRow("y not a number") << QString(carbon).replace(38, 8, "nineteen") << false << QChar(' ')
                                    << "C" << 1.0 << QVector3D(29.39f, 0.0f, 25.38f);
}

void TrajectoryLoaderTest::parsesAtomLineByColumns()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QChar, chain);
    QFETCH(QString, element);
    QFETCH(double, occupancy);
    QFETCH(QVector3D, position);

    // Starts as the opposite of the expected value, so a parser that does not set it fails the
    // next check.
    bool parsed = !ok;
    const AtomRecord atom = TrajectoryLoader::parsePdbAtomLine(line, &parsed);
    QCOMPARE(parsed, ok);
    QCOMPARE(atom.chainId, chain);
    QCOMPARE(atom.element, element);
    QCOMPARE(atom.occupancy, occupancy);
    QCOMPARE(atom.position, position);
    // An expected element marks the rows whose fields are filled in, the one with the unreadable y
    // included; the other refused rows have no residue or source line to compare.
    if (!element.isEmpty())
    {
        QCOMPARE(atom.line, line);
        QCOMPARE(atom.residueName, QString("GLU"));
        QCOMPARE(atom.residueSeq, 101);
        QCOMPARE(atom.tempFactor, 0.0);
    }
}

void TrajectoryLoaderTest::solventAndIons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("solventOrIon");
    // " wat " and "cl" show that blanks around the name and its case do not matter. CA is a
    // residue name here, the calcium ion, not the carbon atom of that name.
    for (const char* name : {"SOL", "HOH", " wat ", "TIP3", "NA", "cl", "K", "MG", "CA"})
        QTest::newRow(name) << QString(name) << true;
    // The whole name must match, not its beginning: TIP3 is water, but TIP3P, NA+ and CAL are not
    // in the list, and neither is the empty name.
    for (const char* name : {"TIP3P", "NA+", "CAL", "ALA", "C", "ZN", ""})
        QTest::newRow(name) << QString(name) << false;
}

void TrajectoryLoaderTest::solventAndIons()
{
    QFETCH(QString, name);
    QFETCH(bool, solventOrIon);
    QCOMPARE(TrajectoryLoader::isSolventOrIon(name), solventOrIon);
}

// The continuous trajectory of a real 3al1 run: blank chain column, chains back from processed.pdb.
void TrajectoryLoaderTest::restoresChainsOfRealGromacsTrajectory()
{
    const QString run = dataDir + "/3al1";
    Trajectory trajectory;
    // A successful reading must leave the error text alone; the marker would be gone if it were
    // cleared or set.
    QString error = "untouched";
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(run + "/md_gui_continuous_trajectory.pdb", trajectory, &error,
                                                run + "/display_segment_map.tsv", run + "/processed.pdb"));
    QCOMPARE(error, QString("untouched"));
    QCOMPARE(trajectory.frameCount(), 3);

    // The last frame rather than the first: it is built from the shared units and its own
    // coordinates, so names, colours and chains must survive that step too.
    const std::vector<PdbProtein> last = trajectory.frameUnits(2);
    QCOMPARE(unitSummary(last), QStringList({"3al1_protein_chain_A:216", "3al1_protein_chain_B:216"}));
    QCOMPARE(last[0].color, QColor(70, 130, 255));
    QCOMPARE(last[1].color, QColor(255, 120, 80));
    // The trajectory has no chain letters of its own, so this shows that the split falls on the
    // right atom: both units must list the same atoms in the same order as their chain in
    // processed.pdb.
    QCOMPARE(unitAtoms(last[0]), referenceAtoms(run + "/processed.pdb", 'A'));
    QCOMPARE(unitAtoms(last[1]), referenceAtoms(run + "/processed.pdb", 'B'));
    for (const PdbProtein& unit : last)
    {
        QVERIFY(unit.loaded);
        QVERIFY(unit.filePath.isEmpty());
        // The labels end in the chain letter, as in "3al1_protein_chain_A", so the last character
        // of the name is what each atom's chain must be.
        QVERIFY(std::all_of(unit.atoms.begin(), unit.atoms.end(),
                            [&](const AtomRecord& atom) { return atom.chainId == unit.name.back(); }));
    }
    QCOMPARE(last[0].atoms[1].atomName, QString("H1"));
    QCOMPARE(last[0].atoms[1].element, QString("H"));
    // The third MODEL block's first atom, as written.
    const QString firstLine = modelBlocks(readText(run + "/md_gui_continuous_trajectory.pdb"))[2].section('\n', 1, 1);
    // This frame keeps coordinates and no text, so its line is put together again when asked for;
    // it has to equal the file's line character by character.
    QCOMPARE(last[0].atoms[0].line, firstLine);
    QCOMPARE(last[0].atoms[0].position, TrajectoryLoader::parsePdbAtomLine(firstLine).position);
}

void TrajectoryLoaderTest::identicalChainsNeedTheChainReference_data()
{
    QTest::addColumn<bool>("withSegmentMap");
    QTest::addColumn<bool>("withReference");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("units");

    QTest::newRow("map and reference") << true << true << true
                                       << QStringList({"1hpv_protease_dimer_chain_A:150", "1hpv_protease_dimer_chain_B:150"});
    // Without a segment map the restored letter still separates the units, and their names are
    // made from it.
    QTest::newRow("reference only") << false << true << true << QStringList({"Chain_A:150", "Chain_B:150"});
    // The map announces two units, but with a blank chain column all 300 atoms fall into one.
    // Showing that would colour both proteins alike, so the file is refused with the legacy
    // message.
    QTest::newRow("map only: refused") << true << false << false << QStringList();
    // The same atoms load when no map says that there should be two units.
    QTest::newRow("neither: one blank-chain unit") << false << false << true << QStringList({"Chain_ :300"});
}

// 1HPV: two identical chains, told apart only by processed.pdb's atom order.
void TrajectoryLoaderTest::identicalChainsNeedTheChainReference()
{
    QFETCH(bool, withSegmentMap);
    QFETCH(bool, withReference);
    QFETCH(bool, loads);
    QFETCH(QStringList, units);

    const QString run = dataDir + "/1hpv";
    // Not empty at the start, so that the refused row can show that the output is cleared.
    std::vector<std::vector<PdbProtein>> frames(1);
    QString error;
    QCOMPARE(TrajectoryLoader::loadMultiModelPdb(run + "/md_gui_continuous_trajectory.pdb", frames, &error,
                                                 withSegmentMap ? run + "/display_segment_map.tsv" : QString(),
                                                 withReference ? run + "/processed.pdb" : QString()),
             loads);
    if (!loads)
    {
        QCOMPARE(error, QString(legacyMessage));
        QVERIFY(frames.empty());
        return;
    }
    QCOMPARE(frames.size(), size_t(3));
    // Checked for the three frames, because chains must be restored in later frames as well as in
    // the first.
    for (const std::vector<PdbProtein>& frame : frames)
        QCOMPARE(unitSummary(frame), units);
    if (units.size() == 2)
    {
        // Chain B's atoms come after all of chain A's in the file.
        QCOMPARE(frames[1][0].atoms.back().serial, 150);
        // Serial 150 is followed by 1565, yet each unit has 150 atoms: the serials have a gap, and
        // the units keep the numbers as they stand in the file instead of counting anew.
        QCOMPARE(frames[1][1].atoms.front().serial, 1565);
        // Names and residue numbers are the same in both chains, so no field of an atom line could
        // tell which chain it belongs to.
        QCOMPARE(unitAtoms(frames[1][0]), unitAtoms(frames[1][1]));
    }
}

// The raw trajectory, made from md.tpr, keeps chains A and B and carries CRYST1.
void TrajectoryLoaderTest::chainsKeptByTheEngineNeedNoReference()
{
    const QString run = dataDir + "/3al1";
    Trajectory trajectory;
    // A null error pointer is allowed, and no chain reference is given: the letters in the file
    // are enough for the map.
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(run + "/md_raw_protein_trajectory.pdb", trajectory, nullptr,
                                                run + "/display_segment_map.tsv"));
    QCOMPARE(trajectory.frameCount(), 2);
    const std::vector<PdbProtein> frame = trajectory.frameUnits(1);
    QCOMPARE(unitSummary(frame), QStringList({"3al1_protein_chain_A:216", "3al1_protein_chain_B:216"}));
    QCOMPARE(unitAtoms(frame[1]), referenceAtoms(run + "/processed.pdb", 'B'));
    QCOMPARE(frame[1].atoms[1].element, QString("H"));
}

void TrajectoryLoaderTest::compactFramesEqualFramesReadOneByOne_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("negativeZeros");
    QTest::newRow("3al1 continuous") << "3al1" << "md_gui_continuous_trajectory.pdb" << false;
    QTest::newRow("3al1 raw") << "3al1" << "md_raw_protein_trajectory.pdb" << false;
    QTest::newRow("1hpv continuous") << "1hpv" << "md_gui_continuous_trajectory.pdb" << false;
    QTest::newRow("1hpv, -0.000 in every frame") << "1hpv" << "md_gui_continuous_trajectory.pdb" << true;
}

// Frames after the first keep only their coordinates; given back, each must be exactly what a
// file holding just that frame reads as, "-0.000" included.
void TrajectoryLoaderTest::compactFramesEqualFramesReadOneByOne()
{
    QFETCH(QString, run);
    QFETCH(QString, file);
    QFETCH(bool, negativeZeros);
    const QString map = dataDir + "/" + run + "/display_segment_map.tsv";
    const QString reference = dataDir + "/" + run + "/processed.pdb";
    QString path = dataDir + "/" + run + "/" + file;
    if (negativeZeros)
    {
        const QString text = withNegativeZeros(readText(path));
        // Three fields per frame (one x, one y, one z) in three frames make nine. The count also
        // shows that the original text had none, so the rows with and without negative zeros
        // differ in this point.
        QCOMPARE(text.count("  -0.000"), 9);
        path = write("negative_zeros.pdb", text);
    }

    Trajectory trajectory;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(path, trajectory, nullptr, map, reference));
    // One layout for the whole file means that the frames share their units, which is the compact
    // form this test is about. With a layout per frame the comparison below would hold without
    // testing it.
    QCOMPARE(trajectory.layouts.size(), size_t(1));
    std::vector<std::vector<PdbProtein>> frames;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(path, frames, nullptr, map, reference));

    const QStringList blocks = modelBlocks(readText(path));
    QCOMPARE(trajectory.frameCount(), int(blocks.size()));
    for (int index = 0; index < blocks.size(); ++index)
    {
        std::vector<std::vector<PdbProtein>> single;
        // A file of one block has only a first frame, which is read in full and not given back
        // from coordinates, so it can serve as the measure for the others. The name is used again
        // for each block.
        QVERIFY(TrajectoryLoader::loadMultiModelPdb(write("single.pdb", blocks[index]), single, nullptr, map, reference));
        QCOMPARE(single.size(), size_t(1));
        compareUnits(trajectory.frameUnits(index), single[0]);
        // The overload that returns plain units per frame has to agree with the compact one.
        compareUnits(frames[size_t(index)], single[0]);
    }
}

void TrajectoryLoaderTest::streamedFramesCanBeReadAgainFromTheirOffset_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("file");
    // The second frame loses an atom, so that every frame has a layout of its own (a layout never
    // comes back), and the line ends become CRLF.
    QTest::addColumn<bool>("changedLayout");
    QTest::addColumn<bool>("negativeZeros");
    QTest::newRow("3al1 continuous") << "3al1" << "md_gui_continuous_trajectory.pdb" << false << false;
    QTest::newRow("1hpv continuous") << "1hpv" << "md_gui_continuous_trajectory.pdb" << false << false;
    QTest::newRow("1hpv, -0.000 in every frame") << "1hpv" << "md_gui_continuous_trajectory.pdb" << false << true;
    QTest::newRow("3al1, changed layout, CRLF") << "3al1" << "md_gui_continuous_trajectory.pdb" << true << false;
}

// Streamed frames are those of the whole-file reading, and reading again from a frame's offset
// gives that frame first. Streaming holds the units of the frame's own layout only; the whole-file
// reading keeps every layout.
void TrajectoryLoaderTest::streamedFramesCanBeReadAgainFromTheirOffset()
{
    QFETCH(QString, run);
    QFETCH(QString, file);
    QFETCH(bool, changedLayout);
    QFETCH(bool, negativeZeros);
    const QString map = dataDir + "/" + run + "/display_segment_map.tsv";
    const QString reference = dataDir + "/" + run + "/processed.pdb";
    QString path = dataDir + "/" + run + "/" + file;
    if (negativeZeros)
        path = write("negative_zeros.pdb", withNegativeZeros(readText(path)));
    if (changedLayout)
    {
        QStringList blocks = modelBlocks(readText(path));
        QVERIFY(blocks.size() >= 3);
        QStringList lines = blocks[1].split('\n');
        // One atom line less makes the second frame differ from the first, so it cannot share the
        // first frame's layout. The third frame has the first one's atoms again but still gets a
        // layout of its own.
        lines.removeAt(lines.indexOf(QRegularExpression("^ATOM ")) + 3);
        blocks[1] = lines.join('\n');
        path = write("changed.pdb", blocks.join(QString()).replace("\n", "\r\n"));
    }

    Trajectory loaded;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(path, loaded, nullptr, map, reference));
    // In the changed file frames 0, 1 and 2 use layouts 0, 1 and 2; otherwise all frames use
    // layout 0.
    QCOMPARE(loaded.layouts.size(), size_t(changedLayout ? 3 : 1));
    for (const std::vector<PdbProtein>& units : loaded.layouts)
        QVERIFY(!units.empty());
    std::vector<qint64> offsets;
    QVERIFY(TrajectoryLoader::streamMultiModelPdb(
        path,
        [&](const StreamedFrame& streamed) {
            // The checks sit in a lambda without a result because QCOMPARE leaves its function
            // with a plain return, which a callback returning bool does not allow. A failed check
            // ends this inner lambda, is recorded, and the streaming continues.
            [&] {
                QCOMPARE(streamed.index, int(offsets.size()));
                QCOMPARE(streamed.frame.layout, loaded.frames[size_t(streamed.index)].layout);
                QCOMPARE(streamed.layouts.size(), size_t(streamed.frame.layout) + 1);
                // The list keeps a place for each earlier layout, so that layout numbers mean the
                // same as in the whole-file reading, but only the frame's own place, the last,
                // holds units. For frame 2 of the changed file that is three places with the first
                // two empty.
                for (size_t layout = 0; layout < streamed.layouts.size(); ++layout)
                    QCOMPARE(streamed.layouts[layout].empty(), layout != size_t(streamed.frame.layout));
                compareUnits(unitsOf(streamed), loaded.frameUnits(streamed.index));
            }();
            // Added after the checks, which take the number of offsets so far as the expected
            // index of this frame.
            offsets.push_back(streamed.fileOffset);
            return true;
        },
        nullptr, map, reference));
    QCOMPARE(int(offsets.size()), loaded.frameCount());

    for (int index = 0; index < loaded.frameCount(); ++index)
    {
        int handed = 0;
        // Returning false ends the streaming after the first frame handed out. The call still
        // returns true, since being stopped by the callback is no failure, and handed must be
        // exactly 1.
        QVERIFY(TrajectoryLoader::streamMultiModelPdb(
            path,
            [&](const StreamedFrame& streamed) {
                ++handed;
                compareUnits(unitsOf(streamed), loaded.frameUnits(index));
                return false;
            },
            nullptr, map, reference, offsets[size_t(index)]));
        QCOMPARE(handed, 1);
    }
}

void TrajectoryLoaderTest::frameBoundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("frames"); // per frame: the serials of its atoms

    const QString atoms1 = frameAtom(1, 1) + frameAtom(1, 2) + frameAtom(1, 3);
    const QString atoms2 = frameAtom(2, 1) + frameAtom(2, 2) + frameAtom(2, 3);
    const QString atoms3 = frameAtom(3, 1) + frameAtom(3, 2) + frameAtom(3, 3);
    QTest::newRow("no MODEL records") << atoms1 + "TER\nEND\n" << QStringList({"1 2 3"});
    // The next MODEL line closes a model that is still open; without that both models would become
    // one frame of six atoms.
    QTest::newRow("MODEL without ENDMDL before the next MODEL")
        << "MODEL 1\n" + atoms1 + "MODEL 2\n" + atoms2 + "ENDMDL\n" << QStringList({"1 2 3", "1 2 3"});
    // The end of the file closes these atoms. They count as a complete frame because there are as
    // many as in the frame before and the last line is whole.
    QTest::newRow("atoms after the last ENDMDL")
        << "MODEL 1\n" + atoms1 + "ENDMDL\n" + atoms2 << QStringList({"1 2 3", "1 2 3"});
    // Here no model is open when MODEL 3 comes, so the line closes nothing, and the three loose
    // atoms and the three of model 3 form one frame.
    QTest::newRow("atoms between ENDMDL and MODEL join the next model")
        << "MODEL 1\n" + atoms1 + "ENDMDL\n" + atoms2 + "MODEL 3\n" + atoms3 + "ENDMDL\n"
        << QStringList({"1 2 3", "1 2 3 1 2 3"});
    // Frame numbers follow the frames that hold atoms, not the MODEL numbers: model 3 becomes the
    // second frame.
    QTest::newRow("empty model is no frame")
        << "MODEL 1\n" + atoms1 + "ENDMDL\nMODEL 2\nTER\nENDMDL\nMODEL 3\n" + atoms2 + "ENDMDL\n"
        << QStringList({"1 2 3", "1 2 3"});
    // This row and the next two change the atoms for one frame and then return to the first set,
    // which must not leave atoms of another frame in the result.
    QTest::newRow("a frame lacks its last atom")
        << "MODEL 1\n" + atoms1 + "ENDMDL\nMODEL 2\n" + frameAtom(2, 1) + frameAtom(2, 2) + "ENDMDL\nMODEL 3\n" + atoms3
               + "ENDMDL\n"
        << QStringList({"1 2 3", "1 2", "1 2 3"});
    QTest::newRow("a frame has an extra atom")
        << "MODEL 1\n" + atoms1 + "ENDMDL\nMODEL 2\n" + atoms2 + frameAtom(2, 4) + "ENDMDL\nMODEL 3\n" + atoms3 + "ENDMDL\n"
        << QStringList({"1 2 3", "1 2 3 4", "1 2 3"});
    QTest::newRow("an atom changes mid-frame")
        << "MODEL 1\n" + atoms1 + "ENDMDL\nMODEL 2\n" + frameAtom(2, 1) + frameAtom(2, 5) + frameAtom(2, 3)
               + "ENDMDL\nMODEL 3\n" + atoms3 + "ENDMDL\n"
        << QStringList({"1 2 3", "1 5 3", "1 2 3"});
    // "  22.0  " is the same number as "  22.000", but a line rebuilt from the coordinate would
    // not be the one in the file. The frame must keep its text as written.
    QTest::newRow("coordinate not written as %8.3f")
        << "MODEL 1\n" + atoms1 + "ENDMDL\nMODEL 2\n" + frameAtom(2, 1) + QString(frameAtom(2, 2)).replace(30, 8, "  22.0  ")
               + frameAtom(2, 3) + "ENDMDL\n"
        << QStringList({"1 2 3", "1 2 3"});
    // The atoms are the same ones, but something besides the coordinates differs, so the first
    // frame's fields cannot be reused for this one.
    QTest::newRow("occupancy changes in a frame")
        << "MODEL 1\n" + atoms1 + "ENDMDL\nMODEL 2\n" + frameAtom(2, 1) + QString(frameAtom(2, 2)).replace(54, 6, "  0.50")
               + frameAtom(2, 3) + "ENDMDL\n"
        << QStringList({"1 2 3", "1 2 3"});
    // Water and ions differ in place and number between the two models. Since they are dropped
    // before frames are compared, both still hold atoms 1 and 2.
    QTest::newRow("water and ions left out")
        << "MODEL 1\n" + frameAtom(1, 1) + frameAtom(1, 7, ' ', "SOL") + frameAtom(1, 2) + frameAtom(1, 8, ' ', "NA")
               + "ENDMDL\nMODEL 2\n" + frameAtom(2, 1) + frameAtom(2, 2) + frameAtom(2, 9, ' ', "CL") + "ENDMDL\n"
        << QStringList({"1 2", "1 2"});
    QTest::newRow("CRLF line endings") << QString("MODEL 1\n" + atoms1 + "ENDMDL\nMODEL 2\n" + atoms2 + "ENDMDL\n")
                                              .replace("\n", "\r\n")
                                       << QStringList({"1 2 3", "1 2 3"});
}

// Frames start and end as the records say; each atom keeps its own line and coordinates.
void TrajectoryLoaderTest::frameBoundaries()
{
    QFETCH(QString, text);
    QFETCH(QStringList, frames);

    Trajectory trajectory;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(write("frames.pdb", text), trajectory));
    QCOMPARE(trajectory.frameCount(), int(frames.size()));
    // The carriage returns are removed here because an atom's line must not contain one either;
    // the CRLF row would otherwise look for lines in the wrong form.
    const QStringList sourceLines = QString(text).remove('\r').split('\n');
    for (int index = 0; index < trajectory.frameCount(); ++index)
    {
        const std::vector<PdbProtein> units = trajectory.frameUnits(index);
        QCOMPARE(units.size(), size_t(1));
        QStringList serials;
        for (const AtomRecord& atom : units[0].atoms)
        {
            serials << QString::number(atom.serial);
            QVERIFY2(sourceLines.contains(atom.line), qPrintable(atom.line));
            bool ok = false;
            // The expected x is taken from the atom's own line, so line and position must belong
            // together. As x tells frame and serial apart, a coordinate from a neighbouring atom
            // or frame is noticed.
            QCOMPARE(atom.position.x(), float(atom.line.mid(30, 8).trimmed().toDouble(&ok)));
            QVERIFY(ok);
        }
        QCOMPARE(serials.join(' '), frames[index]);
        // The bounds have to follow each frame: the atoms move by 10 in x from one to the next, so
        // bounds kept from the first frame would be too small in the second.
        const auto largestX = std::max_element(units[0].atoms.begin(), units[0].atoms.end(),
                                               [](const AtomRecord& a, const AtomRecord& b) {
                                                   return a.position.x() < b.position.x();
                                               });
        QCOMPARE(units[0].maxBounds.x(), largestX->position.x());
    }
}

// Solvent and ions advance neither the trajectory's atom count nor the reference's.
void TrajectoryLoaderTest::solventDoesNotShiftTheChainReference()
{
    // Without solvent the reference reads A, B. The trajectory's atoms 1 and 3 are its first and
    // second protein atoms and get these letters; if water and ions were counted on both sides,
    // atom 3 would get the ion's letter I.
    const QString reference = write("processed.pdb", pdbAtomLine("ATOM", 1, "CA", "ALA", 'A', 1, 0, 0, 0) + "\n"
                                                         + pdbAtomLine("HETATM", 2, "OW", "HOH", 'W', 2, 0, 0, 0) + "\n"
                                                         + pdbAtomLine("HETATM", 3, "NA", "NA", 'I', 3, 0, 0, 0) + "\n"
                                                         + pdbAtomLine("ATOM", 4, "CA", "ALA", 'B', 1, 0, 0, 0) + "\n");
    const QString trajectoryText = "MODEL 1\n" + frameAtom(1, 1) + frameAtom(1, 2, ' ', "SOL") + frameAtom(1, 3)
                                   + frameAtom(1, 4) + "ENDMDL\n";
    std::vector<std::vector<PdbProtein>> frames;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(write("traj.pdb", trajectoryText), frames, nullptr, QString(), reference));
    // The fourth atom is beyond the reference and keeps its own (blank) chain.
    QCOMPARE(unitSummary(frames[0]), QStringList({"Chain_ :1", "Chain_A:1", "Chain_B:1"}));
    QCOMPARE(frames[0][1].atoms[0].serial, 1);
    QCOMPARE(frames[0][2].atoms[0].serial, 3);
}

void TrajectoryLoaderTest::segmentMapLabelsAndSplitUnits()
{
    // Comment and blank lines are passed over. A and B name the same parent and form one unit; for
    // C the later line wins, so it joins D as "ligand" and "partner" never appears. "many" is no
    // number, so E gets its label without a segment note. F has too few columns and the last line
    // has no chain, so both are ignored and F is named from its letter.
    const QString map = write("display_segment_map.tsv",
                              "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\tsegment_count\n"
                              "\n"
                              "A\t1\treceptor\t1\t2\n"
                              "B\t1\treceptor\t2\t2\n"
                              "C\t2\tpartner\t1\t2\n"
                              "C\t2\tligand\t1\t2\n"
                              "D\t2\tligand\t2\t2\n"
                              "E\t3\tpeptide\t1\tmany\n"
                              "F\t3\tshort\t1\n"
                              "\t3\tnochain\t1\t1\n");
    const QString text = "MODEL 1\n" + frameAtom(1, 1, 'A') + frameAtom(1, 2, 'B') + frameAtom(1, 3, 'C')
                         + frameAtom(1, 4, 'D') + frameAtom(1, 5, 'E') + frameAtom(1, 6, 'F') + "ENDMDL\n";
    std::vector<std::vector<PdbProtein>> frames;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(write("split.pdb", text), frames, nullptr, map));
    // The units are ordered by name, with upper case before lower case, and not by their place in
    // the file: "receptor" comes first in the file and last here.
    QCOMPARE(unitSummary(frames[0]), QStringList({"Chain_F:1", "ligand [split into 2 simulated segments]:2",
                                                  "peptide:1", "receptor [split into 2 simulated segments]:2"}));
    QCOMPARE(frames[0][1].color, QColor(255, 120, 80));
    // Colours go by this order too, so the receptor gets the fourth colour of the palette and not
    // the first.
    QCOMPARE(frames[0][3].color, QColor(190, 120, 255));
    // Joining segments into one unit does not change the atoms: the ligand's second atom keeps
    // chain D.
    QCOMPARE(frames[0][1].atoms[1].chainId, QChar('D'));
}

void TrajectoryLoaderTest::paletteRepeatsAfterEightUnits()
{
    QString text;
    // Chains A to I, one atom each, in a file without MODEL lines. The ninth unit has index 8, and
    // 8 modulo the palette's eight colours is 0, so it has the first colour again.
    for (int serial = 1; serial <= 9; ++serial)
        text += frameAtom(1, serial, QChar('A' + serial - 1));
    std::vector<std::vector<PdbProtein>> frames;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(write("nine.pdb", text), frames));
    QCOMPARE(frames[0].size(), size_t(9));
    QCOMPARE(frames[0][7].name, QString("Chain_H"));
    QCOMPARE(frames[0][7].color, QColor(180, 220, 90));
    QCOMPARE(frames[0][8].color, QColor(70, 130, 255));
}

void TrajectoryLoaderTest::failuresLeaveDefinedState()
{
    // Outputs with two frames each show the two kinds of failure: a file that cannot be opened
    // leaves them as they were, while one that is opened and then refused leaves them empty.
    std::vector<std::vector<PdbProtein>> frames(2);
    Trajectory trajectory;
    trajectory.frames.resize(2);
    QString error;
    const QString missing = folder.filePath("missing.pdb");
    QVERIFY(!TrajectoryLoader::loadMultiModelPdb(missing, frames, &error));
    QCOMPARE(error, "Cannot open trajectory PDB: " + missing);
    QCOMPARE(frames.size(), size_t(2));
    QVERIFY(!TrajectoryLoader::loadMultiModelPdb(missing, trajectory, nullptr));
    QCOMPARE(trajectory.frameCount(), 2);

    // Water alone makes no frame, so the file counts as having none.
    const QString solventOnly = write("solvent.pdb", "REMARK only water\nMODEL 1\n" + frameAtom(1, 1, ' ', "SOL") + "ENDMDL\n");
    QVERIFY(!TrajectoryLoader::loadMultiModelPdb(solventOnly, frames, &error));
    QCOMPARE(error, QString("No frames found in trajectory PDB."));
    QVERIFY(frames.empty());

    // Two mapped units, but every atom lands in one of them.
    const QString map = write("map.tsv", "A\t1\treceptor\t1\t1\nB\t2\tligand\t1\t1\n");
    // The map names units 1 and 2, but both atoms are in chain A, so "ligand" stays without atoms.
    // The file is refused just like one with blank chains.
    const QString oneChain = write("onechain.pdb", "MODEL 1\n" + frameAtom(1, 1, 'A') + frameAtom(1, 2, 'A') + "ENDMDL\n");
    QVERIFY(!TrajectoryLoader::loadMultiModelPdb(oneChain, trajectory, &error, map));
    QCOMPARE(error, QString(legacyMessage));
    QVERIFY(trajectory.empty());
    // Frames refer to layouts by number, so both lists have to be emptied together.
    QVERIFY(trajectory.layouts.empty());
}

void TrajectoryLoaderTest::truncatedAndMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("frames");         // the complete frames, all handed out while streaming
    QTest::addColumn<int>("lastFrameAtoms"); // of the last of them
    QTest::addColumn<QString>("error");      // %1: the file; empty when the file reads

    // As gmx trjconv -o writes it: MODEL, ATOM lines, TER, ENDMDL for each of 3 frames of 432 atoms.
    QFile real(dataDir + "/3al1/md_gui_continuous_trajectory.pdb");
    QVERIFY(real.open(QIODevice::ReadOnly));
    const QByteArray text = real.readAll();
    // ENDMDL does not contain the text MODEL, so the last match is the third frame's opening line.
    const qsizetype thirdModel = text.lastIndexOf("MODEL");
    const qsizetype lastEnd = text.lastIndexOf("ENDMDL");
    // The start of the 101st atom line of the third frame.
    qsizetype cut = thirdModel;
    // 101 line ends are passed: that of the MODEL line and those of 100 atom lines.
    for (int line = 0; line < 101; ++line)
        cut = text.indexOf('\n', cut) + 1;
    // The first 100 atom lines of the first frame.
    const qsizetype firstAtom = text.indexOf("\nATOM") + 1;
    qsizetype afterHundred = firstAtom;
    for (int line = 0; line < 100; ++line)
        afterHundred = text.indexOf('\n', afterHundred) + 1;
    const QByteArray firstFrameAtoms = text.mid(firstAtom, afterHundred - firstAtom);
    const QString incomplete = "The last frame of trajectory PDB %1 is incomplete (%2); the file was probably cut off "
                               "while it was being written.";
    // "%1" is filled in with itself, so that the place for the file name is still there when the
    // test puts in the path. Both values go into one arg call, which does not search the inserted
    // text again.
    const QString thirdModelOpen = incomplete.arg("%1", "MODEL 3 has no ENDMDL");

    QTest::newRow("complete") << text << 3 << 432 << QString();
    QTest::newRow("cut inside a line") << text.left(cut + 40) << 2 << 432 << thirdModelOpen;
    // The cut falls inside x (columns 30 to 37). The digits that remain could still read as a
    // number, so the missing ENDMDL has to decide, not the look of the line.
    QTest::newRow("cut inside a coordinate") << text.left(cut + 33) << 2 << 432 << thirdModelOpen;
    // Here the last line is whole, and only the missing ENDMDL shows that 332 atoms are absent.
    QTest::newRow("cut after a line") << text.left(cut) << 2 << 432 << thirdModelOpen;
    QTest::newRow("cut before ENDMDL") << text.left(lastEnd) << 2 << 432 << thirdModelOpen;
    // What remains of the word is "END", which is a record of its own in a PDB file but does not
    // close a model.
    QTest::newRow("cut inside ENDMDL") << text.left(lastEnd + 3) << 2 << 432 << thirdModelOpen;
    // A model that was opened but has no atoms yet still means that the writing stopped early, so
    // the file is refused although its three frames are complete.
    QTest::newRow("cut after the next MODEL line")
        << text + "MODEL        4\n" << 3 << 432 << incomplete.arg("%1", "MODEL 4 has no ENDMDL");
    // Without MODEL lines there is no ENDMDL to wait for, so the unfinished last line is the sign.
    // No earlier frame exists, and none is handed out.
    QTest::newRow("no MODEL records, cut inside a line")
        << firstFrameAtoms + "ATOM    101  C" << 0 << 0 << incomplete.arg("%1", "its last line is cut off");
    QTest::newRow("atoms after the last ENDMDL, cut inside a line")
        << text + firstFrameAtoms.left(40) << 3 << 432 << incomplete.arg("%1", "its last line is cut off");
    // The last line is whole and no model is open, so the number of atoms is what gives the cut
    // away: 100 against 432.
    QTest::newRow("atoms after the last ENDMDL, fewer than the frame before")
        << text + firstFrameAtoms << 3 << 432 << incomplete.arg("%1", "it has 100 atoms, the frame before it 432");

    // ENDMDL comes after a frame's last atom: a frame it closes is complete.
    QTest::newRow("last frame closed by ENDMDL with fewer atoms") << text.left(cut) + "TER\nENDMDL\n" << 3 << 100 << QString();
    QTest::newRow("no line end after the last ENDMDL") << text.chopped(1) << 3 << 432 << QString();
    QTest::newRow("END after the last ENDMDL, as the reference-anchored trajectory has it")
        << text + "END\n" << 3 << 432 << QString();
    QTest::newRow("END without a line end") << text + "END" << 3 << 432 << QString();
    // With no frame before it there is no number to compare with, so 100 atoms are accepted.
    QTest::newRow("no MODEL records") << firstFrameAtoms + "TER\nEND\n" << 1 << 100 << QString();

    // The bytes come from a formula and not from a random generator, so each run reads the same
    // ones.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);
    QTest::newRow("binary garbage") << garbage << 0 << 0 << "No frames found in trajectory PDB.";
    QTest::newRow("empty file") << QByteArray() << 0 << 0 << "No frames found in trajectory PDB.";
    QByteArray mangled = text;
    // Text of the same length is put in place of the old, and the two bytes fall between the
    // temperature factor and the element, so the fields that are read keep their columns and
    // values.
    mangled.replace("  0.00           C", "  0.00    \xff\xfe     C");
    QTest::newRow("invalid UTF-8 in some lines") << mangled << 3 << 432 << QString();
}

// A file cut off while it was being written is refused, by the whole-file reading and by
// streaming, which hands out only the frames before the incomplete one; damaged files that are
// not cut off load what they hold.
void TrajectoryLoaderTest::truncatedAndMalformedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, frames);
    QFETCH(int, lastFrameAtoms);
    QFETCH(QString, error);

    const QString path = folder.filePath("damaged.pdb");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The path is known only now, so the placeholder is replaced here; texts without one stay as
    // they are.
    const QString expectedError = QString(error).replace("%1", path);
    const QString reference = dataDir + "/3al1/processed.pdb";

    Trajectory trajectory;
    QString actual;
    QCOMPARE(TrajectoryLoader::loadMultiModelPdb(path, trajectory, &actual, QString(), reference), error.isEmpty());
    QCOMPARE(actual, expectedError);
    if (error.isEmpty())
    {
        QCOMPARE(trajectory.frameCount(), frames);
        // frames - 1 is a valid index because the rows without an error hold at least one frame.
        QCOMPARE(atomCount(trajectory.frameUnits(frames - 1)), lastFrameAtoms);
    }
    else
        QVERIFY(trajectory.empty());

    int handed = 0;
    int lastHandedAtoms = 0;
    actual.clear();
    QCOMPARE(TrajectoryLoader::streamMultiModelPdb(
                 path,
                 [&](const StreamedFrame& streamed) {
                     ++handed;
                     // Only the number of atoms is needed, so the frame's layout is counted
                     // directly and its coordinates need not be put in.
                     lastHandedAtoms = atomCount(streamed.layouts[size_t(streamed.frame.layout)]);
                     return true;
                 },
                 &actual, QString(), reference),
             error.isEmpty());
    QCOMPARE(actual, expectedError);
    // In the cut-off rows the whole-file reading gives nothing, but streaming has already handed
    // out the complete frames when it reports the same error. A caller that streams must therefore
    // look at the result before it relies on what it collected.
    QCOMPARE(handed, frames);
    QCOMPARE(lastHandedAtoms, lastFrameAtoms);
}

void TrajectoryLoaderTest::refusesCoordinatesNoSimulationReaches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("frames");    // read, or handed out before the refusal
    QTest::addColumn<QString>("error"); // %1: the file; empty when the file reads

    // Axis 0, 1 and 2 start at columns 30, 38 and 46. field must have exactly eight characters, or
    // the columns behind it move.
    const auto withField = [](const QString& line, int axis, const char* field) {
        return QString(line).replace(30 + 8 * axis, 8, field);
    };
    const QString frame1 = "MODEL        1\n" + frameAtom(1, 1) + frameAtom(1, 2) + "ENDMDL\n";
    const QString refused = "Trajectory PDB %1 holds a coordinate no simulation reaches: %2 for atom %3 in %4. "
                            "Coordinates beyond 100000 Å are refused.";
    QTest::newRow("1e30 in the second model")
        << frame1 + "MODEL        2\n" + frameAtom(2, 1) + withField(frameAtom(2, 2), 0, "    1e30") + "ENDMDL\n"
        << 1 << refused.arg("%1", "x = 1e30 Å", "2 (CA ALA 2)", "MODEL 2, line 7");
    // 1e39 is larger than a float can hold and would turn into infinity, so the check has to see
    // the value before it is narrowed; the message shows it as the file has it. Without MODEL
    // lines only the line number is named.
    QTest::newRow("beyond single precision, no MODEL records")
        << frameAtom(1, 1) + withField(frameAtom(1, 2), 2, "    1e39")
        << 0 << refused.arg("%1", "z = 1e39 Å", "2 (CA ALA 2)", "line 2");
    QTest::newRow("eight digits") << frame1 + "MODEL        2\n" + withField(frameAtom(2, 1), 1, "-9999999") + "ENDMDL\n"
                                  << 1 << refused.arg("%1", "y = -9999999 Å", "1 (CA ALA 1)", "MODEL 2, line 6");
    // The limit itself is allowed; only values beyond it are refused.
    QTest::newRow("100000 is still read") << frame1 + "MODEL        2\n" + withField(frameAtom(2, 1), 0, "  100000")
                                                 + frameAtom(2, 2) + "ENDMDL\n"
                                          << 2 << QString();
    QTest::newRow("water is left out wherever it is")
        << frame1 + "MODEL        2\n" + frameAtom(2, 1) + withField(frameAtom(2, 3, ' ', "SOL"), 0, "    1e30")
               + frameAtom(2, 2) + "ENDMDL\n"
        << 2 << QString();
}

// A coordinate no simulation reaches (and that would overflow the metrics' integer grid cells) is
// refused with the value, the frame and the atom, before any frame holding it is handed out.
void TrajectoryLoaderTest::refusesCoordinatesNoSimulationReaches()
{
    QFETCH(QString, text);
    QFETCH(int, frames);
    QFETCH(QString, error);

    const QString path = write("far.pdb", text);
    const QString expectedError = QString(error).replace("%1", path);
    Trajectory trajectory;
    QString actual;
    QCOMPARE(TrajectoryLoader::loadMultiModelPdb(path, trajectory, &actual), error.isEmpty());
    QCOMPARE(actual, expectedError);
    // A refusal leaves no frames, not even the good ones read before it.
    QCOMPARE(trajectory.frameCount(), error.isEmpty() ? frames : 0);

    int handed = 0;
    actual.clear();
    QCOMPARE(TrajectoryLoader::streamMultiModelPdb(
                 path,
                 [&](const StreamedFrame&) {
                     ++handed;
                     return true;
                 },
                 &actual),
             error.isEmpty());
    QCOMPARE(actual, expectedError);
    QCOMPARE(handed, frames);
}

// A FIFO would never end; it is refused before it is opened, and as a segment map or chain
// reference it is not read.
void TrajectoryLoaderTest::refusesNonRegularFiles()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("md_gui_continuous_trajectory.pdb");
    const QString groFifo = dir.filePath("md.gro");
    // Nothing ever writes to these FIFOs, so opening one for reading in the ordinary way would
    // block the test. Each call has to find out the file's type first.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(mkfifo(QFile::encodeName(groFifo).constData(), 0600), 0);

    Trajectory trajectory;
    trajectory.frames.resize(2);
    QString error;
    QVERIFY(!TrajectoryLoader::loadMultiModelPdb(fifo, trajectory, &error));
    QCOMPARE(error, "Cannot open trajectory PDB: " + fifo + " (not a regular file)");
    // As with a missing file, the output keeps its two frames, since nothing was read.
    QCOMPARE(trajectory.frameCount(), 2);
    error.clear();
    QVERIFY(!TrajectoryLoader::streamMultiModelPdb(fifo, [](const StreamedFrame&) { return true; }, &error));
    QCOMPARE(error, "Cannot open trajectory PDB: " + fifo + " (not a regular file)");
    // A folder is no regular file either and gives the same message.
    QVERIFY(!TrajectoryLoader::loadMultiModelPdb(dir.path(), trajectory, &error));
    QCOMPARE(error, "Cannot open trajectory PDB: " + dir.path() + " (not a regular file)");

    const QString run = dataDir + "/3al1";
    // The optional files are treated as absent instead of failing the reading. With neither map
    // nor reference the blank-chain file becomes one unit of 432 atoms.
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(run + "/md_gui_continuous_trajectory.pdb", trajectory, &error, fifo, fifo));
    QCOMPARE(unitSummary(trajectory.frameUnits(0)), QStringList({"Chain_ :432"}));

    std::vector<PdbProtein> units(1);
    QVERIFY(!TrajectoryLoader::loadGroAsProteins(groFifo, units, &error));
    QCOMPARE(error, "Cannot open GRO: " + groFifo + " (not a regular file)");
    QCOMPARE(units.size(), size_t(1));
}

void TrajectoryLoaderTest::xtcViewsEqualTheirPdbForms_data()
{
    QTest::addColumn<QString>("view"); // the trajectory view showing the XTC file; empty for none
    QTest::addColumn<QString>("xtc");
    QTest::addColumn<QString>("pdb");
    // The PDB form written with the one-frame reference has its very lines; the forms written
    // with md.tpr spell chains and elements in their own columns, read into the same records.
    QTest::addColumn<bool>("sameLines");
    QTest::newRow("continuous") << "continuous" << "md_gui_nojump.xtc" << "md_gui_continuous_trajectory.pdb" << true;
    QTest::newRow("aligned") << "aligned" << "md_gui_fitted.xtc" << "md_gui_protein_trajectory.pdb" << true;
    QTest::newRow("cluster") << "cluster" << "md_bound_cluster.xtc" << "md_bound_cluster_trajectory.pdb" << false;
    // An empty view name skips the check of which file a view chooses; only the contents of the
    // two forms are compared.
    QTest::newRow("raw") << "" << "md_raw_protein_trajectory.xtc" << "md_raw_protein_trajectory.pdb" << false;
    QTest::newRow("analysis continuous") << "" << "md_analysis_continuous.xtc" << "md_analysis_continuous.pdb" << true;
}

// Each view of a real run read from its XTC file gives, frame by frame, what its multi-model PDB
// form gives: the same units, records and coordinates (the PDB form was written from the same
// 0.001 nm integers, so they agree exactly).
void TrajectoryLoaderTest::xtcViewsEqualTheirPdbForms()
{
    QFETCH(QString, view);
    QFETCH(QString, xtc);
    QFETCH(QString, pdb);
    QFETCH(bool, sameLines);
    const QString map = viewsDir + "/display_segment_map.tsv";
    const QString chains = viewsDir + "/processed.pdb";
    // Makes sure that the XTC file compared below is the one the user would see in this view,
    // although the PDB form lies in the same folder.
    if (!view.isEmpty())
        QCOMPARE(TrajectoryLoader::trajectorySourceForView(viewsDir, view).path, viewsDir + "/" + xtc);

    Trajectory fromXtc;
    Trajectory fromPdb;
    QString error;
    // The same call reads both forms. For the XTC file no atom reference is passed: the reader has
    // to find the PDB with the atoms beside it, since the XTC file holds coordinates only.
    QVERIFY2(TrajectoryLoader::loadTrajectory(viewsDir + "/" + xtc, fromXtc, &error, map, chains), qPrintable(error));
    QVERIFY2(TrajectoryLoader::loadTrajectory(viewsDir + "/" + pdb, fromPdb, &error, map, chains), qPrintable(error));
    QCOMPARE(fromXtc.frameCount(), 5);
    QCOMPARE(fromXtc.frameCount(), fromPdb.frameCount());
    QCOMPARE(fromXtc.layouts.size(), size_t(1));
    QCOMPARE(unitSummary(fromXtc.frameUnits(0)), QStringList({"3al1_protein_chain_A:216", "3al1_protein_chain_B:216"}));
    // Where the lines differ between the two forms, the fields read from them must still be equal.
    for (int index = 0; index < fromXtc.frameCount(); ++index)
        compareUnits(fromXtc.frameUnits(index), fromPdb.frameUnits(index), sameLines);
}

// Streamed XTC frames are those of the whole-file reading, each with the offset at which the
// engine's file holds it, and reading again from an offset gives that frame first.
void TrajectoryLoaderTest::streamedXtcFramesCanBeReadAgainFromTheirOffset()
{
    const QString path = viewsDir + "/md_gui_nojump.xtc";
    const QString map = viewsDir + "/display_segment_map.tsv";
    const QString chains = viewsDir + "/processed.pdb";
    Trajectory loaded;
    QVERIFY(TrajectoryLoader::loadTrajectory(path, loaded, nullptr, map, chains));
    // The codec's own index is a second source for the offsets, so they are not just compared with
    // themselves.
    XtcIndex index;
    QVERIFY(XtcFile::scan(path, index));

    std::vector<qint64> offsets;
    QVERIFY(TrajectoryLoader::streamTrajectory(
        path,
        [&](const StreamedFrame& streamed) {
            [&] {
                QCOMPARE(streamed.index, int(offsets.size()));
                // One layout for all frames, so no place in the list is ever emptied here, unlike
                // in the PDB test with the changed atoms.
                QCOMPARE(streamed.layouts.size(), size_t(1));
                compareUnits(unitsOf(streamed), loaded.frameUnits(streamed.index));
            }();
            offsets.push_back(streamed.fileOffset);
            return true;
        },
        nullptr, map, chains));
    std::vector<qint64> scanned;
    for (const XtcFrameEntry& entry : index.frames)
        scanned.push_back(entry.offset);
    QCOMPARE(offsets, scanned);

    // Starts at 1, because the streaming above has already read from the start of the file, where
    // frame 0 lies.
    for (int frame = 1; frame < loaded.frameCount(); ++frame)
    {
        int handed = 0;
        QVERIFY(TrajectoryLoader::streamTrajectory(
            path,
            [&](const StreamedFrame& streamed) {
                ++handed;
                compareUnits(unitsOf(streamed), loaded.frameUnits(frame));
                return false;
            },
            nullptr, map, chains, offsets[size_t(frame)]));
        QCOMPARE(handed, 1);
    }
}

void TrajectoryLoaderTest::xtcCoordinatesInEveryStoredForm_data()
{
    QTest::addColumn<int>("atoms");
    QTest::addColumn<float>("precision");
    QTest::addColumn<bool>("tenthsKept"); // the 0.4 of 0.001 nm in every coordinate survives
    // Nine atoms are the most that the format stores as plain floats; the precision then has no
    // effect, so the 0.4 survives although 1000 is asked for.
    QTest::newRow("9 atoms, stored as floats") << 9 << 1000.0f << true;
    QTest::newRow("12 atoms at 0.001 nm") << 12 << 1000.0f << false;
    QTest::newRow("12 atoms at 0.0001 nm") << 12 << 10000.0f << true;
}

// Frames of at most nine atoms (plain floats) and compressed frames at any precision give every
// protein atom its own coordinates in thousandths of an angstrom, also behind water and ions,
// which are left out; the source lines carry the coordinates as "%8.3f" writes them.
void TrajectoryLoaderTest::xtcCoordinatesInEveryStoredForm()
{
    QFETCH(int, atoms);
    QFETCH(float, precision);
    QFETCH(bool, tenthsKept);
    const QString reference = write("small_reference.pdb", smallSystemReference(atoms));
    const QString path = writeXtc(folder.filePath("small.xtc"), smallSystemFrames(atoms, 2), precision);

    Trajectory trajectory;
    QString error;
    QVERIFY2(TrajectoryLoader::loadXtc(path, reference, trajectory, &error), qPrintable(error));
    QCOMPARE(trajectory.frameCount(), 2);
    for (int frame = 0; frame < 2; ++frame)
    {
        const std::vector<PdbProtein> units = trajectory.frameUnits(frame);
        // Three atoms of unit A, three of water and one ion are not in unit B, so 9 atoms leave it
        // 2 and 12 atoms leave it 5.
        QCOMPARE(unitSummary(units), QStringList({"Chain_A:3", QString("Chain_B:%1").arg(atoms - 7)}));
        for (const PdbProtein& unit : units)
            for (const AtomRecord& atom : unit.atoms)
                for (int axis = 0; axis < 3; ++axis)
                {
                    // The serial counts water and ions too, so serial - 1 is the atom's place in
                    // the XTC frame even though those were left out of the units.
                    const int count = smallSystemThousandthsNm(frame, atom.serial - 1, axis);
                    // One count is 0.001 nm or ten thousandths of an angstrom, and the 0.4 is four
                    // of them. A count of -8108 gives -81080, or -81084 where the tenths are kept,
                    // which is -81.080 or -81.084 angstrom.
                    const int milli = 10 * count + (tenthsKept ? (count < 0 ? -4 : 4) : 0);
                    QCOMPARE(atom.position[axis], float(milli / 1000.0));
                    // The line must show the frame's own coordinates, not the 1.0, 2.0 and 3.0 of
                    // the reference it was made from.
                    QCOMPARE(atom.line.mid(30 + 8 * axis, 8), QString::number(milli / 1000.0, 'f', 3).rightJustified(8));
                }
    }
}

void TrajectoryLoaderTest::xtcRefusals_data()
{
    QTest::addColumn<QString>("xtc");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("segmentMap");
    QTest::addColumn<QString>("chainReference");
    QTest::addColumn<int>("frames");      // read, or handed out before the refusal
    QTest::addColumn<bool>("untouched");  // a failed whole-file reading leaves the output as it was
    QTest::addColumn<QString>("error");   // %1: the XTC file, %2: the reference; empty when it reads

    const QString realXtc = viewsDir + "/md_gui_nojump.xtc";
    const QString map = viewsDir + "/display_segment_map.tsv";
    const QString chains = viewsDir + "/processed.pdb";
    QStringList lines = readText(chains).split('\n');
    // One of the 432 atom lines is taken out. Atoms are matched by their order alone, so every
    // atom after the gap would get its neighbour's coordinates; the differing count is what
    // reveals it.
    lines.removeAt(lines.indexOf(QRegularExpression("^ATOM ")) + 5);
    QTest::newRow("reference lacks an atom")
        << realXtc << write("short_reference.pdb", lines.join('\n')) << map << chains << 0 << false
        << "XTC trajectory %1 has 432 atoms per frame, but its reference %2 has 431 atom records; both must hold the "
           "same atoms in the same order.";
    // The output is emptied here but kept when the XTC file itself is missing, as in the next row.
    QTest::newRow("no reference") << realXtc << folder.filePath("missing_reference.pdb") << map << chains << 0 << false
                                  << "Cannot open reference PDB: %2";
    QTest::newRow("no XTC file") << folder.filePath("missing.xtc") << chains << map << chains << 0 << true
                                 << "Cannot open XTC trajectory: %1";
    // This reference has the right atoms but no chain letters, and no other file supplies them, so
    // the two units of the map cannot be told apart.
    QTest::newRow("blank chains and no chain reference, two mapped units")
        << realXtc << viewsDir + "/md_gui_whole_reference.pdb" << map << QString() << 0 << false << legacyMessage;

    std::vector<std::vector<float>> far = smallSystemFrames(12, 2);
    // 10000.5 nm is 100005 angstrom, just over the limit. The index is 3 * atom + axis with the
    // atom counted from 0, so this is serial 2. The message gives the value in nm, the unit of the
    // file, and counts frames from 0, so "frame 1" is the second and one frame was handed out
    // before.
    far[1][3 * 1] = 10000.5f; // x of atom 2, CA of unit A, beyond 100000 A
    QTest::newRow("protein coordinate beyond the limit")
        << writeXtc(folder.filePath("far.xtc"), far, 1000.0f) << write("far_reference.pdb", smallSystemReference(12))
        << QString() << QString() << 1 << false
        << "XTC trajectory %1 holds a coordinate no simulation reaches: x = 10000.500 nm for atom 2 (CA ALA 1) in "
           "frame 1. Coordinates beyond 100000 Å are refused.";
    std::vector<std::vector<float>> farWater = smallSystemFrames(12, 2);
    // Serial 5 belongs to the water, so the same value is no reason to refuse the file, and both
    // frames are read.
    farWater[1][3 * 4] = 10000.5f; // x of atom 5, a water hydrogen
    QTest::newRow("water beyond the limit is left out")
        << writeXtc(folder.filePath("far_water.xtc"), farWater, 1000.0f)
        << write("far_water_reference.pdb", smallSystemReference(12)) << QString() << QString() << 2 << false
        << QString();
}

// Each refusal names the files and what is wrong, by the whole-file reading and by streaming.
void TrajectoryLoaderTest::xtcRefusals()
{
    QFETCH(QString, xtc);
    QFETCH(QString, reference);
    QFETCH(QString, segmentMap);
    QFETCH(QString, chainReference);
    QFETCH(int, frames);
    QFETCH(bool, untouched);
    QFETCH(QString, error);
    const QString expectedError = QString(error).replace("%1", xtc).replace("%2", reference);

    Trajectory trajectory;
    // Seven is more than any row reads, so finding it afterwards can only mean that the output was
    // not touched.
    trajectory.frames.resize(7);
    QString actual;
    QCOMPARE(TrajectoryLoader::loadXtc(xtc, reference, trajectory, &actual, segmentMap, chainReference),
             error.isEmpty());
    QCOMPARE(actual, expectedError);
    // Seven frames for a file that could not be opened, the row's count on success, and none after
    // any other refusal.
    QCOMPARE(trajectory.frameCount(), untouched ? 7 : error.isEmpty() ? frames : 0);

    int handed = 0;
    actual.clear();
    QCOMPARE(TrajectoryLoader::streamXtc(
                 xtc, reference,
                 [&](const StreamedFrame&) {
                     ++handed;
                     return true;
                 },
                 &actual, segmentMap, chainReference),
             error.isEmpty());
    QCOMPARE(actual, expectedError);
    // The same rows by streaming: frames before the bad coordinate have been handed out, while a
    // problem with the files themselves shows before the first frame.
    QCOMPARE(handed, frames);
}

// An XTC file cut off inside a frame (the engine stopped while writing it) is streamed up to that
// frame, with the codec's message naming it; the whole-file reading refuses it, as it refuses a
// cut-off trajectory PDB, so that no view shows a run whose end is missing.
void TrajectoryLoaderTest::cutOffXtcIsStreamedUpToTheCutOnly()
{
    const QString whole = viewsDir + "/md_gui_nojump.xtc";
    const QString reference = viewsDir + "/md_gui_whole_reference.pdb";
    const QString map = viewsDir + "/display_segment_map.tsv";
    const QString chains = viewsDir + "/processed.pdb";
    XtcIndex index;
    QVERIFY(XtcFile::scan(whole, index));
    QFile source(whole);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString path = folder.filePath("md_gui_nojump.xtc");
    QFile cut(path);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // Keeps frames 0, 1 and 2 whole and the first 100 bytes of frame 3. The copy is closed before
    // it is read, so that its bytes are on disk.
    cut.write(source.read(index.frames[3].offset + 100));
    cut.close();
    QString codecError;
    XtcReader reader;
    XtcFrame frame;
    QVERIFY(reader.open(path));
    // next returns false at the end as well as on an error, so the loop simply runs out, and the
    // message tells that it was the cut that stopped it. The loader has to pass this text on
    // unchanged.
    while (reader.next(frame, &codecError))
    {
    }
    QVERIFY(codecError.contains("frame 3"));

    Trajectory loaded;
    QVERIFY(TrajectoryLoader::loadXtc(whole, reference, loaded, nullptr, map, chains));
    Trajectory trajectory;
    QString error;
    QVERIFY(!TrajectoryLoader::loadXtc(path, reference, trajectory, &error, map, chains));
    QCOMPARE(error, codecError);
    // The three readable frames are not kept, so a caller cannot take the shortened run for the
    // whole one.
    QVERIFY(trajectory.empty());

    int handed = 0;
    error.clear();
    QVERIFY(!TrajectoryLoader::streamXtc(
        path, reference,
        [&](const StreamedFrame& streamed) {
            // handed is both the index of the frame to compare with and the count checked at the
            // end, so it must be raised exactly once per call.
            compareUnits(unitsOf(streamed), loaded.frameUnits(handed++));
            return true;
        },
        &error, map, chains));
    QCOMPARE(error, codecError);
    QCOMPARE(handed, 3);
}

void TrajectoryLoaderTest::xtcReferencePathByFile_data()
{
    QTest::addColumn<QString>("xtc");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("reference");
    const QString processed = "processed.pdb";
    const QString gui = "md_gui_whole_reference.pdb";
    const QString analysis = "md_analysis_whole_reference.pdb";
    const QString anchored = "md_reference_anchored_reference.pdb";
    QTest::newRow("continuous view") << "md_gui_nojump.xtc" << QStringList({gui, processed}) << gui;
    // processed.pdb steps in when the view's own reference is absent; where both exist, as in the
    // row before, the view's own is taken.
    QTest::newRow("cluster view, processed.pdb only") << "md_bound_cluster.xtc" << QStringList({processed}) << processed;
    QTest::newRow("raw view") << "md_raw_protein_trajectory.xtc" << QStringList({gui, processed}) << gui;
    // Each group of files has its own reference: the analysis trajectory takes the analysis one
    // although the view's reference is there too.
    QTest::newRow("analysis trajectory") << "md_analysis_continuous.xtc" << QStringList({gui, analysis, processed})
                                         << analysis;
    QTest::newRow("fitted analysis trajectory") << "md_vmd_fitted.xtc" << QStringList({analysis}) << analysis;
    QTest::newRow("reference-anchored") << "md_reference_anchored_trajectory.xtc" << QStringList({anchored, processed})
                                        << anchored;
    // A file with an unknown name is read with processed.pdb, even beside a view's reference.
    QTest::newRow("another file") << "mine.xtc" << QStringList({gui, processed}) << processed;
    // A path comes back even when no reference exists, so that the message about the failed
    // opening can name the file that was expected.
    QTest::newRow("nothing: the view's own named") << "md_gui_fitted.xtc" << QStringList() << gui;
    QTest::newRow("nothing, another file") << "mine.xtc" << QStringList() << processed;
}

void TrajectoryLoaderTest::xtcReferencePathByFile()
{
    QFETCH(QString, xtc);
    QFETCH(QStringList, present);
    QFETCH(QString, reference);
    QTemporaryDir project;
    for (const QString& name : present)
        writeTextFile(project, name, "x\n");
    // Only the references are written: the choice depends on the name of the XTC file, which need
    // not exist.
    QCOMPARE(TrajectoryLoader::xtcReferencePath(project.filePath(xtc)), project.filePath(reference));
}

void TrajectoryLoaderTest::fixedSceneCoversAllFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector3D>("center");
    QTest::addColumn<float>("radius");

    const auto atom = [](int serial, double x, double y, double z, const char* residue = "ALA") {
        return pdbAtomLine("ATOM", serial, "CA", residue, 'A', serial, x, y, z) + "\n";
    };
    // Over both frames x runs from 0 to 20, so the centre is 10. The radius is half the box
    // diagonal, 10, plus a margin of 5. The first frame alone would give a centre of 2, and the
    // camera would lose the atom in the second.
    QTest::newRow("box over two frames")
        << "MODEL 1\n" + atom(1, 0, 0, 0) + atom(2, 4, 0, 0) + "ENDMDL\nMODEL 2\n" + atom(1, 20, 0, 0) + atom(2, 4, 0, 0)
               + "ENDMDL\n"
        << QVector3D(10, 0, 0) << 15.0f;
    // A box without extent has a half diagonal of 0; with the margin that is 5, which is raised to
    // the least radius of 10.
    QTest::newRow("one point over the whole trajectory")
        << "MODEL 1\n" + atom(1, 3, 4, 5) + atom(2, 3, 4, 5) + "ENDMDL\nMODEL 2\n" + atom(1, 3, 4, 5) + atom(2, 3, 4, 5)
               + "ENDMDL\n"
        << QVector3D(3, 4, 5) << 10.0f;
    // Half the diagonal of a cube with edge 2 is about 1.73, with the margin 6.73, so the least
    // radius applies again.
    QTest::newRow("small box gives at least 10")
        << "MODEL 1\n" + atom(1, 0, 0, 0) + atom(2, 2, 2, 2) + "ENDMDL\n" << QVector3D(1, 1, 1) << 10.0f;
    // The lowest and the highest number that fit into eight columns with three decimals. The half
    // edge is 5499.999, so the radius is about 9526.28 + 5 = 9531.28.
    QTest::newRow("large coordinates")
        << "MODEL 1\n" + atom(1, -999.999, -999.999, -999.999) + atom(2, 9999.999, 9999.999, 9999.999) + "ENDMDL\n"
        << QVector3D(4500, 4500, 4500) << float(std::sqrt(3.0) * 5499.999 + 5.0);
}

void TrajectoryLoaderTest::fixedSceneCoversAllFrames()
{
    QFETCH(QString, text);
    QFETCH(QVector3D, center);
    QFETCH(float, radius);

    Trajectory trajectory;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(write("scene.pdb", text), trajectory));
    QVector3D sceneCenter;
    float sceneRadius = 0.0f;
    QVERIFY(trajectory.fixedScene(sceneCenter, sceneRadius));
    QCOMPARE(sceneCenter, center);
    QCOMPARE(sceneRadius, radius);

    // Water never widens the box; without any other atom there is no scene.
    std::vector<PdbProtein> units = trajectory.frameUnits(0);
    // A copy of a real atom, turned into water by its residue name alone and put far outside the
    // box.
    AtomRecord water = units[0].atoms[0];
    water.residueName = "HOH";
    water.position = QVector3D(5000, -5000, 0);
    units[0].atoms.push_back(water);
    trajectory.layouts.push_back(units);
    // The layout has to be added first, as the frame refers to it by its index, the last one. The
    // frame has no coordinates of its own.
    trajectory.frames.push_back(TrajectoryFrame{int(trajectory.layouts.size()) - 1, {}});
    QVERIFY(trajectory.fixedScene(sceneCenter, sceneRadius));
    QCOMPARE(sceneCenter, center);
    Trajectory onlyWater;
    onlyWater.layouts.push_back({units[0]});
    // The copied unit keeps its name and bounds but has the water as its only atom; a scene taken
    // from unit bounds instead of atoms would wrongly exist here.
    onlyWater.layouts[0][0].atoms = {water};
    onlyWater.frames.push_back(TrajectoryFrame{0, {}});
    QVERIFY(!onlyWater.fixedScene(sceneCenter, sceneRadius));
    QVERIFY(!Trajectory().fixedScene(sceneCenter, sceneRadius));
}

// em.gro of the real runs, trimmed to a few residues and waters, with every ion kept. 1HPV's two
// chains both start at residue 1; 3al1's chain B continues the numbering of chain A (101-112,
// 201-212), so the GRO reader cannot tell its chains apart.
void TrajectoryLoaderTest::readsRealGroWithWaterAndIons()
{
    // Starts with three units, so the reading must replace the list and not add to it.
    std::vector<PdbProtein> units(3);
    QVERIFY(TrajectoryLoader::loadGroAsProteins(dataDir + "/1hpv/em.gro", units));
    QCOMPARE(unitSummary(units), QStringList({"em_protein_1:150", "em_protein_2:150"}));
    QCOMPARE(units[0].color, QColor(70, 130, 255));
    QCOMPARE(units[1].color, QColor(255, 120, 80));
    QCOMPARE(units[1].atoms[0].position, QVector3D(53.63f, 48.31f, 42.01f));
    // The numbers are kept from the file, although only 150 atoms of the first chain stand before
    // this one.
    QCOMPARE(units[1].atoms[0].serial, 1565);
    QCOMPARE(units[1].atoms[0].residueSeq, 1);
    QCOMPARE(units[1].atoms[0].residueName, QString("PRO"));
    QCOMPARE(units[1].atoms[0].element, QString("N"));
    QCOMPARE(units[1].atoms[1].element, QString("H"));
    QCOMPARE(units[1].atoms[0].recordType, QString("ATOM"));
    QCOMPARE(units[1].atoms[0].occupancy, 1.0);
    // A GRO atom has no PDB line to keep, unlike atoms from the other readers, so code that uses
    // the line must expect it to be empty here.
    QVERIFY(units[1].atoms[0].line.isEmpty());
    for (const PdbProtein& unit : units)
    {
        QVERIFY(unit.loaded);
        for (const AtomRecord& atom : unit.atoms)
        {
            QVERIFY(!TrajectoryLoader::isSolventOrIon(atom.residueName));
            // GRO files have no chain column; the letter comes from the unit's number, A for the
            // first and B for the second.
            QCOMPARE(atom.chainId, unit.name.endsWith('1') ? QChar('A') : QChar('B'));
        }
    }

    QVERIFY(TrajectoryLoader::loadGroAsProteins(dataDir + "/3al1/em.gro", units));
    QCOMPARE(unitSummary(units), QStringList({"em_protein_1:432"}));
}

void TrajectoryLoaderTest::groUnitsAndLetters_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("lastChain");

    const auto atom = [](int residue, const char* name, int serial) {
        // The fixed GRO columns: residue number, residue name, atom name and serial with five
        // characters each, then x, y and z in nm with eight each, 44 in all.
        return QString::asprintf("%5d%-5s%5s%5d%8.3f%8.3f%8.3f\n", residue, name, "CA", serial, 1.5, 0.25, -0.125);
    };
    // The numbers jump from 121 to 215 but never go back. A gap alone does not start a new unit.
    QTest::newRow("continuous numbering is one unit")
        << atom(1, "ALA", 1) + atom(120, "GLY", 2) + atom(121, "ALA", 3) + atom(215, "GLY", 4) << 4
        << QStringList({"model_protein_1:4"}) << "A";
    // Going from 120 back to 1 starts the second unit. Water and ion are part of the count of 6
    // but of no unit.
    QTest::newRow("numbering starts again")
        << atom(1, "ALA", 1) + atom(120, "GLY", 2) + atom(1, "ALA", 3) + atom(95, "GLY", 4) + atom(96, "SOL", 5)
               + atom(97, "NA", 6)
        << 6 << QStringList({"model_protein_1:2", "model_protein_2:2"}) << "B";
    // Reading ends with the file, and the box line after the atoms is not taken for a third one.
    QTest::newRow("count beyond the end of the file") << atom(1, "ALA", 1) + atom(2, "GLY", 2) << 50
                                                      << QStringList({"model_protein_1:2"}) << "A";
    // The third atom lies beyond the stated count and is not read.
    QTest::newRow("count stops before the end")
        << atom(1, "ALA", 1) + atom(2, "GLY", 2) + atom(3, "GLY", 3) << 2 << QStringList({"model_protein_1:2"}) << "A";
    QString many;
    // The long lines have residues 30, 29, 28 and so on, each lower than the one before, which
    // makes 27 units. Between them stand lines of residue 1 cut to 30 characters, which lack
    // coordinates. They must not be remembered either: after a 1 the next 29 would be a step up,
    // and no new unit would start.
    for (int unit = 0; unit < 27; ++unit)
        many += atom(30 - unit, "ALA", 2 * unit + 1) + atom(1, "ALA", 2 * unit + 2).left(30) + "\n";
    QStringList manyUnits;
    for (int unit = 1; unit <= 27; ++unit)
        manyUnits << QString("model_protein_%1:1").arg(unit);
    // After 26 letters the chains begin again with A. The skipped lines are part of the count,
    // hence 54.
    QTest::newRow("27th unit is A again, short lines skipped") << many << 54 << manyUnits << "A";
}

void TrajectoryLoaderTest::groUnitsAndLetters()
{
    QFETCH(QString, body);
    QFETCH(int, count);
    QFETCH(QStringList, units);
    QFETCH(QString, lastChain);

    std::vector<PdbProtein> read;
    // The unit names are made from the file name up to its first dot: "model.v2.gro" gives
    // "model".
    QVERIFY(TrajectoryLoader::loadGroAsProteins(
        write("model.v2.gro", "title\n" + QString::number(count) + "\n" + body + "   5.0   5.0   5.0\n"), read));
    QCOMPARE(unitSummary(read), units);
    QCOMPARE(QString(read.back().atoms.back().chainId), lastChain);
    // 1.5, 0.25 and -0.125 nm are 15, 2.5 and -1.25 angstrom, the unit the PDB readers use.
    QCOMPARE(read.front().atoms.front().position, QVector3D(15.0f, 2.5f, -1.25f));
}

void TrajectoryLoaderTest::groFailures_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("error");
    // Files without a count line are refused without a message: the error text keeps its old
    // value, so a caller cannot count on finding a reason there.
    QTest::newRow("empty file") << "" << "untouched";
    QTest::newRow("title only") << "title\n" << "untouched";
    QTest::newRow("count not a number") << "title\nmany\n" << "Invalid GRO atom count.";
    QTest::newRow("count zero") << "title\n0\n" << "Invalid GRO atom count.";
    // This is 2 to the power of 32, which does not fit into an int.
    QTest::newRow("count beyond 32 bits") << "title\n4294967296\n" << "Invalid GRO atom count.";
    QTest::newRow("only water and ions")
        << "title\n2\n    1SOL     OW    1   0.126   1.624   1.679\n    2NA      NA    2   1.000   1.000   1.000\n"
        << "No protein atoms found in GRO file.";
    // An atom whose coordinates cannot be read is skipped; as it is the only one, no protein atom
    // remains.
    QTest::newRow("coordinates not numbers")
        << "title\n1\n    1ALA     CA    1   x.126   1.624   1.679\n" << "No protein atoms found in GRO file.";
    const QString firstAtom = "    1ALA     CA    1   0.126   1.624   1.679\n";
    QTest::newRow("beyond 10000 nm")
        << "title\n2\n" + firstAtom + "    1ALA     CB    2   0.126-10000.1   1.679\n"
        << "GRO %1 holds a coordinate no simulation reaches: y = -10000.1 nm for atom 2 (CB ALA 1) at line 4. "
           "Coordinates beyond 10000 nm are refused.";
    // Too large for a float, so again the value must be checked before it is narrowed; the limit
    // is the PDB one given in nm.
    QTest::newRow("beyond single precision")
        << "title\n2\n" + firstAtom + "    2GLY      N    2   0.126   1.624    1e39\n"
        << "GRO %1 holds a coordinate no simulation reaches: z = 1e39 nm for atom 2 (N GLY 2) at line 4. "
           "Coordinates beyond 10000 nm are refused.";
}

void TrajectoryLoaderTest::groFailures()
{
    QFETCH(QString, content);
    QFETCH(QString, error);

    std::vector<PdbProtein> units(1);
    QString actual = "untouched";
    const QString path = write("bad.gro", content);
    QVERIFY(!TrajectoryLoader::loadGroAsProteins(path, units, &actual));
    QCOMPARE(actual, QString(error).replace("%1", path));
    const QString missing = folder.filePath("missing.gro");
    QVERIFY(!TrajectoryLoader::loadGroAsProteins(missing, units, &actual));
    QCOMPARE(actual, "Cannot open GRO: " + missing);
}

void TrajectoryLoaderTest::trajectorySourceForView_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("description");

    // The rows refer to these by index: 0 continuous, 1 reference-anchored, 2 aligned, 3 cluster,
    // 4 fitted analysis, 5 raw.
    const QStringList all = {"md_gui_continuous_trajectory.pdb", "md_reference_anchored_trajectory.pdb",
                             "md_gui_protein_trajectory.pdb", "md_bound_cluster_trajectory.pdb",
                             "md_vmd_pbc_protein_trajectory.pdb", "md_raw_protein_trajectory.pdb"};
    QTest::newRow("continuous") << "continuous" << all << all[0] << "continuous no-jump interaction trajectory";
    QTest::newRow("reference") << "reference" << all << all[1]
                               << "reference-anchored interaction trajectory (protein 1 aligned; partner motion visible)";
    QTest::newRow("aligned") << "aligned" << all << all[2] << "aligned conformation trajectory (fit applied)";
    QTest::newRow("cluster") << "cluster" << all << all[3]
                             << "bound-complex cluster inspection view (not dissociation evidence)";
    QTest::newRow("unknown view is continuous") << "interaction" << all << all[0]
                                                << "continuous no-jump interaction trajectory";
    // Everything except the anchored file is there. The continuous one is preferred to the aligned
    // one, although the list names it last: the order in which files were written plays no part.
    QTest::newRow("reference falls back to continuous")
        << "reference" << all.mid(2) + all.mid(0, 1) << all[0] << "continuous no-jump interaction trajectory (fallback)";
    // The description depends on how the file was reached: the same file is called "aligned
    // conformation trajectory" when its own view asks for it.
    QTest::newRow("reference with only the aligned file")
        << "reference" << QStringList({all[2]}) << all[2] << "PBC-corrected aligned trajectory (fallback)";
    QTest::newRow("aligned missing, continuous present")
        << "aligned" << QStringList({all[0], all[5]}) << all[0] << "continuous no-jump interaction trajectory (fallback)";
    // With the first four absent, the fitted analysis file comes before the raw one.
    QTest::newRow("analysis trajectory") << "cluster" << all.mid(4) << all[4] << "PBC-corrected fitted analysis trajectory";
    QTest::newRow("raw only") << "continuous" << QStringList({all[5]}) << all[5]
                              << "raw trajectory (PBC artefacts may remain)";
    // The raw file's path is returned even though it does not exist, so a caller still has to
    // check that it can be opened.
    QTest::newRow("nothing: last fallback") << "aligned" << QStringList() << all[5]
                                            << "raw trajectory (PBC artefacts may remain)";

    // XTC views, each present with its reference PDB, come before the PDB of the same view.
    const QString guiReference = "md_gui_whole_reference.pdb";
    QTest::newRow("continuous XTC") << "continuous" << all + QStringList({"md_gui_nojump.xtc", guiReference})
                                    << "md_gui_nojump.xtc" << "continuous no-jump interaction trajectory";
    // An XTC file holds no atom names, so without any reference PDB it cannot be shown and is
    // passed over.
    QTest::newRow("XTC without a reference: its PDB")
        << "continuous" << QStringList({"md_gui_nojump.xtc", all[0]}) << all[0]
        << "continuous no-jump interaction trajectory";
    QTest::newRow("aligned XTC read with processed.pdb")
        << "aligned" << QStringList({"md_gui_fitted.xtc", "processed.pdb"}) << "md_gui_fitted.xtc"
        << "aligned conformation trajectory (fit applied)";
    QTest::newRow("cluster XTC") << "cluster" << QStringList({"md_bound_cluster.xtc", guiReference, all[3]})
                                 << "md_bound_cluster.xtc"
                                 << "bound-complex cluster inspection view (not dissociation evidence)";
    QTest::newRow("reference-anchored XTC")
        << "reference"
        << QStringList({"md_reference_anchored_trajectory.xtc", "md_reference_anchored_reference.pdb", all[1]})
        << "md_reference_anchored_trajectory.xtc"
        << "reference-anchored interaction trajectory (protein 1 aligned; partner motion visible)";
    // The view asked for counts more than the file format: its PDB is taken before another view's
    // XTC.
    QTest::newRow("older folder: anchored PDB before the continuous XTC")
        << "reference" << QStringList({all[1], "md_gui_nojump.xtc", guiReference}) << all[1]
        << "reference-anchored interaction trajectory (protein 1 aligned; partner motion visible)";
    // Among the fallbacks the continuous trajectory comes before the aligned one, here in its XTC
    // form.
    QTest::newRow("cluster missing: continuous XTC as fallback")
        << "cluster" << QStringList({"md_gui_nojump.xtc", guiReference, all[2]}) << "md_gui_nojump.xtc"
        << "continuous no-jump interaction trajectory (fallback)";
    QTest::newRow("fitted analysis XTC")
        << "aligned" << QStringList({"md_vmd_fitted.xtc", "md_analysis_whole_reference.pdb"}) << "md_vmd_fitted.xtc"
        << "PBC-corrected fitted analysis trajectory";
    QTest::newRow("raw XTC only") << "continuous" << QStringList({"md_raw_protein_trajectory.xtc", "processed.pdb"})
                                  << "md_raw_protein_trajectory.xtc" << "raw trajectory (PBC artefacts may remain)";
}

void TrajectoryLoaderTest::trajectorySourceForView()
{
    QFETCH(QString, view);
    QFETCH(QStringList, present);
    QFETCH(QString, file);
    QFETCH(QString, description);

    QTemporaryDir project;
    for (const QString& name : present)
        writeTextFile(project, name, "MODEL 1\n");
    // The written files hold no frame, which is enough here: the choice goes by the files present,
    // not by reading them.
    const TrajectorySource source = TrajectoryLoader::trajectorySourceForView(project.path(), view);
    QCOMPARE(source.path, QDir(project.path()).filePath(file));
    QCOMPARE(source.description, description);
}

void TrajectoryLoaderTest::latestStructureFileOrder()
{
    QTemporaryDir project;
    // A folder without any structure gives an empty string, not a path to a missing file.
    QCOMPARE(TrajectoryLoader::latestStructureFile(project.path()), QString());
    const QStringList newestFirst = {"md_gui_latest_protein_structure.pdb", "md.gro", "npt.gro", "nvt.gro",
                                     "em.gro", "solv_ions.gro", "processed.pdb", "combined_complex.pdb"};
    // Goes from the oldest to the newest, so at each step the file just written has to win over
    // all the older ones that are already there.
    for (int index = newestFirst.size() - 1; index >= 0; --index)
    {
        writeTextFile(project, newestFirst[index], "x\n");
        QCOMPARE(TrajectoryLoader::latestStructureFile(project.path()), project.filePath(newestFirst[index]));
    }
}

void TrajectoryLoaderTest::loadsLatestStructureByKind()
{
    QTemporaryDir project;
    const QString run = dataDir + "/3al1/";
    // The segment map and the chain reference are copied next to the structure, because
    // loadLatestStructure is given only its path and has to find them there.
    for (const char* name : {"md_gui_latest_protein_structure.pdb", "display_segment_map.tsv", "processed.pdb"})
        QVERIFY(QFile::copy(run + name, project.filePath(name)));
    QVERIFY(QFile::copy(dataDir + "/1hpv/em.gro", project.filePath("em.gro")));

    std::vector<PdbProtein> units;
    QVERIFY(TrajectoryLoader::loadLatestStructure(project.filePath("md_gui_latest_protein_structure.pdb"), units));
    QCOMPARE(unitSummary(units), QStringList({"3al1_protein_chain_A:216", "3al1_protein_chain_B:216"}));
    // The file's kind decides the reader: a GRO file is split by its residue numbering, and the
    // map and reference of the other run beside it play no part.
    QVERIFY(TrajectoryLoader::loadLatestStructure(project.filePath("em.gro"), units));
    QCOMPARE(unitSummary(units), QStringList({"em_protein_1:150", "em_protein_2:150"}));
    QVERIFY(TrajectoryLoader::loadLatestStructure(project.filePath("processed.pdb"), units));
    // processed.pdb goes through the plain PDB reader: one unit named after the file with a colour
    // outside the palette, although its atoms carry the chains A and B.
    QCOMPARE(unitSummary(units), QStringList({"processed:432"}));
    QCOMPARE(units[0].color, QColor(80, 160, 255));

    QString error;
    QVERIFY(QFile::remove(project.filePath("processed.pdb")));
    writeTextFile(project, "md_gui_latest_protein_structure.pdb", "REMARK nothing\n");
    QVERIFY(!TrajectoryLoader::loadLatestStructure(project.filePath("md_gui_latest_protein_structure.pdb"), units, &error));
    // Each kind puts its own opening words before the message of the reader it used, so both parts
    // are checked.
    QCOMPARE(error, QString("Viewer could not load chain-preserved latest PDB: No frames found in trajectory PDB."));
    writeTextFile(project, "npt.gro", "title\nnone\n");
    QVERIFY(!TrajectoryLoader::loadLatestStructure(project.filePath("npt.gro"), units, &error));
    QCOMPARE(error, QString("Viewer could not load GRO: Invalid GRO atom count."));
    writeTextFile(project, "combined_complex.pdb", "TER\nEND\n");
    QVERIFY(!TrajectoryLoader::loadLatestStructure(project.filePath("combined_complex.pdb"), units, &error));
    QCOMPARE(error, QString("Viewer could not load PDB: No ATOM/HETATM coordinate records found."));
    // The three failures left the units of the last successful reading in place, so the viewer
    // still has its old structure to show.
    QCOMPARE(unitSummary(units), QStringList({"processed:432"}));
}

QTEST_GUILESS_MAIN(TrajectoryLoaderTest)
#include "tst_trajectoryloader.moc"
