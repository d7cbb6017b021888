// The merged complex PDB and its segment map: whole texts against reference files, the columns
// of an atom line, where exploratory mode splits a unit, how chain characters run over many
// segments, whether GROMACS pdb2gmx accepts the merged HIV-1 protease dimer (1HPV) and keeps a
// residue that differs from its predecessor only by an insertion code.
#include "atomrecords.h"
#include "fifo.h"
#include "model/pdbmodel.h"
#include "model/unitloader.h"
#include "pdblines.h"
#include "project/gromacsproject.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>

// Builds small PdbProtein units in memory, or loads them from sample PDB files, and passes them to
// the GromacsProject text functions, whose output is compared as text, line by line or column by
// column. In the table-driven tests a _data slot fills rows that the slot of the same name
// fetches, and the metatype declarations here let atoms and units travel as such columns. The
// helpers in the unnamed namespace build input or cut output into comparable pieces. The tests
// with gmx also write the merged text to a temporary folder, run the program there and read its
// processed.pdb back. The tests share no state, as units and folders are local to a test.
Q_DECLARE_METATYPE(AtomRecord)
Q_DECLARE_METATYPE(PdbProtein)

namespace
{

// Five tab-separated columns and a closing newline, so expected maps are built by appending rows
// straight to it.
const QString mapHeader = "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\tsegment_count\n";

// Puts the atom on input chain A and takes the first character of the name as element, so CA
// becomes a carbon. Tests that need another chain overwrite chainId afterwards.
AtomRecord proteinAtom(const QString& name, const QString& residue, int residueSeq, const QVector3D& position)
{
    return makeAtom("ATOM", name, residue, 'A', residueSeq, position, name.left(1));
}

// The unit is filled by hand instead of by a loader, so loaded is set here, and updateBounds runs
// last because the atoms must already be in place.
PdbProtein makeUnit(const QString& name, std::vector<AtomRecord> atoms)
{
    PdbProtein unit;
    unit.name = name;
    unit.atoms = std::move(atoms);
    unit.loaded = true;
    unit.updateBounds();
    return unit;
}

// GLY 56 ending in atom cName at the origin and GLY 57 starting with atom nName at (distance, 0, 0).
PdbProtein twoGlycines(float distance, const QString& cName = "C", const QString& nName = "N")
{
    // The C-N distance equals the argument because C sits at the origin and N on the x axis. Atoms
    // 0 to 2 belong to GLY 56 and atoms 3 to 5 to GLY 57; gapDetection_data relies on index 3
    // being the start of the second residue.
    return makeUnit("gapped", {proteinAtom("N", "GLY", 56, {-2.4f, 1.2f, 0}), proteinAtom("CA", "GLY", 56, {-1.5f, 0, 0}),
                               proteinAtom(cName, "GLY", 56, {0, 0, 0}), proteinAtom(nName, "GLY", 57, {distance, 0, 0}),
                               proteinAtom("CA", "GLY", 57, {distance + 1.5f, 0, 0}),
                               proteinAtom("C", "GLY", 57, {distance + 2.4f, 1.2f, 0})});
}

// Receptor GLY 56-57 (input chain X) with a 2.5 A C-N gap, a water between them and a HETATM
// sugar atom without element; the ligand unit is one alanine with a hydrogen (input chain A).
std::vector<PdbProtein> goldenUnits()
{
    // Occupancy and temperature factor differ from the 1.00 and 0.00 that the other atoms print,
    // so the reference text shows that both values come from the atom.
    AtomRecord hydrogen = makeAtom("ATOM", "H", "GLY", 'X', 57, {3.2f, 0.45f, -0.38f}, "H");
    hydrogen.occupancy = 0.5;
    hydrogen.tempFactor = 12.34;
    // With the element left empty the writer has to derive it from the atom name C1.
    AtomRecord ligandCarbon = makeAtom("HETATM", "C1", "NAG", 'X', 401, {8.125f, -3.5f, 1.0f}, "");
    ligandCarbon.tempFactor = 45.6;
    // C of GLY 56 is at x 0.551 and N of GLY 57 at x 3.051, with equal y and z, which makes the
    // gap exactly 2.5 A. The water stands between them in the atom list, so the comparison has to
    // reach across a record that is not written.
    const PdbProtein receptor = makeUnit(
        "receptor", {makeAtom("ATOM", "N", "GLY", 'X', 56, {-1.458f, 0.0f, 0.0f}, "N"),
                     makeAtom("ATOM", "CA", "GLY", 'X', 56, {0.0f, 0.0f, 0.0f}, "C"),
                     makeAtom("ATOM", "C", "GLY", 'X', 56, {0.551f, 1.42f, 0.0f}, "C"),
                     makeAtom("ATOM", "O", "GLY", 'X', 56, {-0.2f, 2.39f, 0.13f}, "O"),
                     makeAtom("HETATM", "O", "HOH", 'X', 301, {5.0f, 5.0f, 5.0f}, "O"),
                     makeAtom("ATOM", "N", "GLY", 'X', 57, {3.051f, 1.42f, 0.0f}, "N"), hydrogen,
                     makeAtom("ATOM", "CA", "GLY", 'X', 57, {3.8f, 2.6f, 0.0f}, "C"),
                     makeAtom("ATOM", "C", "GLY", 'X', 57, {5.2f, 2.2f, 0.1f}, "C"),
                     makeAtom("ATOM", "O", "GLY", 'X', 57, {5.6f, 1.1f, -0.3f}, "O"), ligandCarbon});
    const PdbProtein partner =
        makeUnit("ligand", {makeAtom("ATOM", "N", "ALA", 'A', 1, {12.0f, -14.25f, 20.5f}, "N"),
                            makeAtom("ATOM", "CA", "ALA", 'A', 1, {13.2f, -13.5f, 20.9f}, "C"),
                            makeAtom("ATOM", "C", "ALA", 'A', 1, {14.4f, -14.4f, 21.1f}, "C"),
                            makeAtom("ATOM", "O", "ALA", 'A', 1, {14.3f, -15.6f, 20.8f}, "O"),
                            makeAtom("ATOM", "CB", "ALA", 'A', 1, {13.5f, -12.3f, 20.0f}, "C"),
                            makeAtom("ATOM", "HB1", "ALA", 'A', 1, {12.7f, -11.6f, 20.1f}, "H")});
    return {receptor, partner};
}

// A file that can't be opened yields the reason as text, so the comparison in the test fails and
// shows the path. Text mode turns CRLF line ends into plain newlines before comparing.
QString readGolden(const QString& name)
{
    QFile file(QStringLiteral(QUORMD_TEST_DATA "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read golden file ") + file.fileName();
    return QString::fromUtf8(file.readAll());
}

// Text ending in a newline gives a last empty entry, so a lost or doubled final newline still
// changes the list. Comparing lists also lets QCOMPARE report the index of the first differing
// line.
QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

// The prefix is escaped and anchored at the line start. "TER" therefore finds the TER records but
// not the lines "REMARK Auto TER ...".
QStringList linesStartingWith(const QString& text, const QString& prefix)
{
    return lines(text).filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
}

// A merged complex text without its second line, the generation time stamp.
QString withoutTimeStamp(const QString& text)
{
    // The text must have at least two lines, since index 1 is removed without a check. The merged
    // text has its header even for an empty unit list.
    QStringList all = lines(text);
    all.removeAt(1);
    return all.join(QLatin1Char('\n'));
}

// Writes the atom as the only one of a single intact unit, so it gets serial 1 and chain A
// whatever its input chain was. The first ATOM line is returned, else the first HETATM line, else
// an empty string, as for a water, which is not written.
QString atomLineOf(const AtomRecord& atom)
{
    const QString text = GromacsProject::mergedComplexPdbText({makeUnit("single", {atom})}, false);
    return linesStartingWith(text, "ATOM").value(0, linesStartingWith(text, "HETATM").value(0));
}

// Input chain q must be replaced by the segment chain. Alternate location and insertion code are
// both B, so a B in column 17 or a blank in column 27 reveals that the two were mixed up.
AtomRecord referenceAtom()
{
    AtomRecord atom = makeAtom("ATOM", "CA", "LYS", 'q', 42, {11.104f, -6.134f, 2.897f}, "C");
    atom.altLoc = "B";
    atom.insertionCode = "B";
    atom.occupancy = 0.75;
    atom.tempFactor = 23.45;
    return atom;
}

// Chain characters of the ATOM records of a PDB file, in order of first appearance.
QString chainsOfAtomRecords(const QString& path)
{
    // The chain character is column 22, index 21, and the size check keeps at(21) inside short
    // lines. HETATM lines are ignored, and a chain that appears again later is not added twice. An
    // unreadable file gives an empty string, which matches no expected chain list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString chains;
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine());
        if (line.startsWith(QLatin1String("ATOM")) && line.size() > 21 && !chains.contains(line.at(21)))
            chains += line.at(21);
    }
    return chains;
}

// Residue labels (chain, number and insertion code, e.g. "A48A") of the C-alpha atoms of a PDB
// file, in file order.
QStringList alphaCarbonResidues(const QString& path)
{
    // Reads fixed columns with zero-based offsets: atom name 13-16, chain 22, residue number
    // 23-26, insertion code 27. The parts are trimmed, so chain A, "  48" and "A" join to "A48A",
    // and a residue without a code gives just "A48". An unreadable file gives an empty list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringList();
    QStringList residues;
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine());
        if (line.startsWith(QLatin1String("ATOM")) && line.mid(12, 4).trimmed() == QLatin1String("CA"))
            residues << line.mid(21, 1) + line.mid(22, 4).trimmed() + line.mid(26, 1).trimmed();
    }
    return residues;
}

// Runs gmx pdb2gmx on combined_complex.pdb of the folder, writing processed.pdb and topol.top;
// the merged output and error text goes to output.
bool runPdb2gmx(const QString& gmx, const QTemporaryDir& folder, QByteArray& output)
{
    QProcess pdb2gmx;
    // The file names in the arguments are relative, so the temporary folder has to be the working
    // directory; the files pdb2gmx writes land there too and vanish with the folder.
    pdb2gmx.setWorkingDirectory(folder.path());
    pdb2gmx.setProcessChannelMode(QProcess::MergedChannels);
    pdb2gmx.start(gmx, {"pdb2gmx", "-f", "combined_complex.pdb", "-o", "processed.pdb", "-p", "topol.top", "-ff",
                        "amber99sb-ildn", "-water", "tip3p", "-ignh"});
    // With standard input closed, a question from pdb2gmx meets end of file instead of waiting for
    // an answer until the timeout.
    pdb2gmx.closeWriteChannel();
    const bool finished = pdb2gmx.waitForFinished(60000);
    output = pdb2gmx.readAll();
    if (!finished)
        output += "\ngmx pdb2gmx did not finish within 60 s";
    // The exit code means something only after a normal exit, so a crash is ruled out before the
    // code is compared with 0.
    return finished && pdb2gmx.exitStatus() == QProcess::NormalExit && pdb2gmx.exitCode() == 0;
}

// Drops the header row, skips the empty entry after the final newline and joins the first
// character of the remaining rows. A map with rows for chains A and B gives "AB".
QString firstColumn(const QString& tsv)
{
    QString chains;
    for (const QString& row : lines(tsv).mid(1))
    {
        if (!row.isEmpty())
            chains += row.at(0);
    }
    return chains;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data only
// to fill the table of its test. A new test must be declared here, or it is never run.
class ComplexPdbTest : public QObject
{
    Q_OBJECT

private slots:
    void segmentMapReaderSkipsAFifo();
    void textsMatchReferenceFiles_data();
    void textsMatchReferenceFiles();
    void headerStampsLocalGenerationTime();
    void atomFieldsSitInTheirColumns_data();
    void atomFieldsSitInTheirColumns();
    void atomLineVariants_data();
    void atomLineVariants();
    void gapDetection_data();
    void gapDetection();
    void unitsWithoutWrittenAtomsKeepTheirSegment();
    void chainAlphabetWrapsAfterSixtyTwoSegments();
    void serialsWidenInsteadOfWrapping();
    void mergedEntryReadsBackAsItsNonWaterAtoms();
    void pdb2gmxKeepsSegmentChains_data();
    void pdb2gmxKeepsSegmentChains();
    void pdb2gmxKeepsInsertionCodeResidues_data();
    void pdb2gmxKeepsInsertionCodeResidues();
};

void ComplexPdbTest::textsMatchReferenceFiles_data()
{
    // Column names and types must match the QFETCH calls of the test slot, since Qt looks them up
    // by name at run time and the compiler can't check them.
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<QString>("pdbFile");
    QTest::addColumn<QString>("mapFile");
    QTest::newRow("intact") << false << "complex_intact.pdb" << "segment_map_intact.tsv";
    QTest::newRow("exploratory") << true << "complex_exploratory.pdb" << "segment_map_exploratory.tsv";
}

void ComplexPdbTest::textsMatchReferenceFiles()
{
    QFETCH(bool, exploratory);
    QFETCH(QString, pdbFile);
    QFETCH(QString, mapFile);
    const std::vector<PdbProtein> units = goldenUnits();
    // Only the PDB text carries a generation time, so only its second line is removed; the segment
    // map is compared whole.
    QCOMPARE(lines(withoutTimeStamp(GromacsProject::mergedComplexPdbText(units, exploratory))), lines(readGolden(pdbFile)));
    QCOMPARE(lines(GromacsProject::displaySegmentMapText(units, exploratory)), lines(readGolden(mapFile)));
}

void ComplexPdbTest::headerStampsLocalGenerationTime()
{
    // A zone far from UTC, so a stamp in UTC instead of local time cannot pass by chance.
    const QByteArray zone = qgetenv("TZ");
    // POSIX counts zone offsets west of Greenwich as positive, so -05:45 means a local time 5 h 45
    // min ahead of UTC.
    qputenv("TZ", "<+0545>-05:45");
    // The guard restores the zone even when a failed check returns early, so later tests don't run
    // in the altered one. A null value means TZ was not set before, and it is then removed rather
    // than set to an empty string.
    const auto restoreZone = qScopeGuard([&] { zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone); });
    // The stamp holds whole seconds only: written at 12:00:05.9 it reads 12:00:05, which is
    // earlier than the real time. One second of slack covers the cut fraction.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    const QString stampLine = lines(GromacsProject::mergedComplexPdbText({}, false)).value(1);
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY2(QRegularExpression("^REMARK Generated \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(stampLine).hasMatch(),
             qPrintable(stampLine));
    // "REMARK Generated " is 17 characters long, so the date starts at index 17. ISO text without
    // an offset is parsed as local time, which makes it comparable with before and after.
    const QDateTime stamp = QDateTime::fromString(stampLine.mid(17), Qt::ISODate);
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(stampLine));
}

void ComplexPdbTest::atomFieldsSitInTheirColumns_data()
{
    // Columns are counted from 1 and both ends are included, as in the PDB format. The rows join
    // without a gap from 1 to 78, so together they check every character of the line.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("field");
    QTest::newRow("record name") << 1 << 6 << "ATOM  ";
    QTest::newRow("serial") << 7 << 11 << "    1";
    QTest::newRow("space after serial") << 12 << 12 << " ";
    QTest::newRow("atom name") << 13 << 16 << "CA  ";
    QTest::newRow("no alternate location") << 17 << 17 << " ";
    QTest::newRow("residue name") << 18 << 20 << "LYS";
    QTest::newRow("space before chain") << 21 << 21 << " ";
    QTest::newRow("segment chain, not input chain") << 22 << 22 << "A";
    QTest::newRow("residue number") << 23 << 26 << "  42";
    QTest::newRow("insertion code") << 27 << 27 << "B";
    QTest::newRow("blank after insertion code") << 28 << 30 << "   ";
    QTest::newRow("x") << 31 << 38 << "  11.104";
    QTest::newRow("y") << 39 << 46 << "  -6.134";
    QTest::newRow("z") << 47 << 54 << "   2.897";
    QTest::newRow("occupancy") << 55 << 60 << "  0.75";
    QTest::newRow("temperature factor") << 61 << 66 << " 23.45";
    QTest::newRow("blank") << 67 << 76 << "          ";
    QTest::newRow("element") << 77 << 78 << " C";
}

void ComplexPdbTest::atomFieldsSitInTheirColumns()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, field);
    const QString line = atomLineOf(referenceAtom());
    // The line must end right after the element, with no padding up to 80 columns.
    QCOMPARE(line.size(), 78);
    // Turns the one-based range into start and length: x in columns 31 to 38 becomes mid(30, 8).
    QCOMPARE(line.mid(first - 1, last - first + 1), field);
}

void ComplexPdbTest::atomLineVariants_data()
{
    QTest::addColumn<AtomRecord>("atom");
    QTest::addColumn<QString>("line");
    const QVector3D p(1, 2, 3);
    AtomRecord zinc = makeAtom("HETATM", "ZN", "ZN", 'Z', 401, {-0.5f, 0, 100.25f}, "ZN");
    QTest::newRow("HETATM ion, short residue name left-aligned")
        << zinc << "HETATM    1 ZN   ZN  A 401      -0.500   0.000 100.250  1.00  0.00          ZN";
    // The record name is matched exactly. Lower-case hetatm, like the empty name in the next row,
    // is written as ATOM.
    QTest::newRow("lower-case hetatm") << makeAtom("hetatm", "O1", "SO4", 'A', 7, p, "O")
                                       << "ATOM      1 O1   SO4 A   7       1.000   2.000   3.000  1.00  0.00           O";
    QTest::newRow("empty record name") << makeAtom("", "O1", "SO4", 'A', 7, p, "O")
                                       << "ATOM      1 O1   SO4 A   7       1.000   2.000   3.000  1.00  0.00           O";
    QTest::newRow("long residue name cut") << makeAtom("HETATM", "C1", "NAGX", 'A', 7, p, "C")
                                           << "HETATM    1 C1   NAG A   7       1.000   2.000   3.000  1.00  0.00           C";
    // The element comes from the first letter of the name in upper case, while the name itself
    // keeps its lower case. Without a name, as in the next row, the element falls back to C.
    QTest::newRow("element from atom name") << makeAtom("ATOM", "ca", "GLY", 'A', 7, p, "")
                                            << "ATOM      1 ca   GLY A   7       1.000   2.000   3.000  1.00  0.00           C";
    QTest::newRow("element without atom name") << makeAtom("ATOM", "", "GLY", 'A', 7, p, "")
                                               << "ATOM      1      GLY A   7       1.000   2.000   3.000  1.00  0.00           C";
    QTest::newRow("no insertion code") << makeAtom("ATOM", "N", "GLY", 'A', 48, p, "N")
                                       << "ATOM      1 N    GLY A  48       1.000   2.000   3.000  1.00  0.00           N";
    QTest::newRow("negative residue number") << makeAtom("ATOM", "N", "GLY", 'A', -3, p, "N")
                                             << "ATOM      1 N    GLY A  -3       1.000   2.000   3.000  1.00  0.00           N";
    // These values are exact in binary, so they are true ties. Rounding halves to even would give
    // 1.062, -2.312, 0.12 and 10.62 instead of the expected 1.063, -2.313, 0.13 and 10.63.
    AtomRecord ties = makeAtom("ATOM", "N", "GLY", 'A', 7, {1.0625f, -2.3125f, 0}, "N");
    ties.occupancy = 0.125;
    ties.tempFactor = 10.625;
    QTest::newRow("exact halves round away from zero")
        << ties << "ATOM      1 N    GLY A   7       1.063  -2.313   0.000  0.13 10.63           N";
    // The name HD211, the number 10000 and the coordinate -1000.500 each need one character more
    // than their field. Nothing is cut, so the line grows from 78 to 81 characters and later
    // fields move right.
    QTest::newRow("wide values widen the line")
        << makeAtom("ATOM", "HD211", "LEU", 'A', 10000, {-1000.5f, 2, 3}, "H")
        << "ATOM      1 HD211 LEU A10000    -1000.500   2.000   3.000  1.00  0.00           H";
}

void ComplexPdbTest::atomLineVariants()
{
    QFETCH(AtomRecord, atom);
    QFETCH(QString, line);
    QCOMPARE(atomLineOf(atom), line);
}

void ComplexPdbTest::gapDetection_data()
{
    QTest::addColumn<PdbProtein>("unit");
    QTest::addColumn<QStringList>("autoTerRemarks");
    // The remark names the segment that begins, the total for the unit, the one-based unit number
    // and the first residue after the gap.
    const QStringList before57 = {"REMARK Auto TER begins segment 2/2 of protein unit 1 (gapped) before GLY57"};

    QTest::newRow("2.5 A gap") << twoGlycines(2.5f) << before57;
    // The limit is exclusive: a distance of exactly 2.0 A keeps the chain whole, and 2.01 A in the
    // next row splits it.
    QTest::newRow("exactly 2.0 A is bonded") << twoGlycines(2.0f) << QStringList();
    QTest::newRow("just over 2.0 A") << twoGlycines(2.01f) << before57;
    // Renaming the C leaves no C-N pair to measure, so even 5 A causes no split. The next row does
    // the same with the N.
    QTest::newRow("previous residue without C") << twoGlycines(5.0f, "CB") << QStringList();
    QTest::newRow("current residue without N") << twoGlycines(5.0f, "C", "NX") << QStringList();
    QTest::newRow("names compared normalised") << twoGlycines(2.5f, " c ", "n") << before57;

    // The extra C at x = -9 goes in at index 3, after the first C and before GLY 57. Measured from
    // it, the N at 1.33 would be 10.33 A away and cause a split; from the first C it is bonded.
    PdbProtein secondCarbon = twoGlycines(1.33f);
    secondCarbon.atoms.insert(secondCarbon.atoms.begin() + 3, proteinAtom("C", "GLY", 56, {-9, 0, 0}));
    QTest::newRow("first C of the residue decides") << secondCarbon << QStringList();

    // Only the atoms of the second residue move to chain B. The 2.5 A distance would split a
    // single chain, but residues of different input chains are not measured against each other.
    PdbProtein otherChain = twoGlycines(2.5f);
    for (size_t i = 3; i < otherChain.atoms.size(); ++i)
        otherChain.atoms[i].chainId = 'B';
    QTest::newRow("chains are not compared with each other") << otherChain << QStringList();

    // Both residues now have number 56 and differ only in the code, so a split appears only if the
    // code counts as part of the residue identity.
    PdbProtein insertion = twoGlycines(2.5f);
    for (size_t i = 3; i < insertion.atoms.size(); ++i)
    {
        insertion.atoms[i].residueSeq = 56;
        insertion.atoms[i].insertionCode = "A";
    }
    QTest::newRow("gap before an insertion-code residue")
        << insertion
        << QStringList{"REMARK Auto TER begins segment 2/2 of protein unit 1 (gapped) before GLY56A"};

    // GLY 56 and GLY 58 with a modified residue between them that sits bonded to both.
    const auto withModifiedResidue = [](float distance56To58) {
        return makeUnit("gapped", {proteinAtom("C", "GLY", 56, {0, 0, 0}), proteinAtom("N", "MSE", 57, {1.3f, 0, 0}),
                                   proteinAtom("C", "MSE", 57, {distance56To58 - 1.3f, 0, 0}),
                                   proteinAtom("N", "GLY", 58, {distance56To58, 0, 0})});
    };
    QTest::newRow("non-standard residue skipped, neighbours bonded") << withModifiedResidue(1.9f) << QStringList();
    QTest::newRow("non-standard residue skipped, neighbours apart")
        << withModifiedResidue(3.0f)
        << QStringList{"REMARK Auto TER begins segment 2/2 of protein unit 1 (gapped) before GLY58"};

    // The last C of GLY 57 is at x = 4.9, so N of ALA 58 at x = 20 lies about 15 A away and opens
    // a second gap. The total in both remarks must then be 3.
    PdbProtein twoGaps = twoGlycines(2.5f);
    twoGaps.atoms.push_back(proteinAtom("N", "ALA", 58, {20, 0, 0}));
    QTest::newRow("two gaps give three segments")
        << twoGaps
        << QStringList{"REMARK Auto TER begins segment 2/3 of protein unit 1 (gapped) before GLY57",
                       "REMARK Auto TER begins segment 3/3 of protein unit 1 (gapped) before ALA58"};
}

void ComplexPdbTest::gapDetection()
{
    QFETCH(PdbProtein, unit);
    QFETCH(QStringList, autoTerRemarks);
    const std::vector<PdbProtein> units = {unit};

    const QString exploratory = GromacsProject::mergedComplexPdbText(units, true);
    QCOMPARE(linesStartingWith(exploratory, "REMARK Auto TER"), autoTerRemarks);
    // Every split starts one more segment, so n remarks mean n + 1 segments, and each segment is
    // closed by its own TER record.
    const int segments = autoTerRemarks.size() + 1;
    QCOMPARE(linesStartingWith(exploratory, "TER").size(), segments);
    QString expectedMap = mapHeader;
    for (int i = 1; i <= segments; ++i)
        expectedMap += QString("%1\t1\tgapped\t%2\t%3\n").arg(QChar('A' + i - 1)).arg(i).arg(segments);
    QCOMPARE(GromacsProject::displaySegmentMapText(units, true), expectedMap);

    // The same unit with its gap still gives one segment and no split remark when exploratory mode
    // is off.
    const QString intact = GromacsProject::mergedComplexPdbText(units, false);
    QVERIFY(linesStartingWith(intact, "REMARK Auto TER").isEmpty());
    QCOMPARE(GromacsProject::displaySegmentMapText(units, false), mapHeader + "A\t1\tgapped\t1\t1\n");
}

void ComplexPdbTest::unitsWithoutWrittenAtomsKeepTheirSegment()
{
    PdbProtein empty;
    empty.name = "empty";
    // The three residue names, one in lower case, are all recognised as water, so the unit writes
    // no atom but still gets its remark, its TER and chain B.
    const PdbProtein water = makeUnit("water", {makeAtom("HETATM", "O", "hoh", 'A', 1, {0, 0, 0}, "O"),
                                                makeAtom("HETATM", "OW", "SOL", 'A', 2, {1, 0, 0}, "O"),
                                                makeAtom("HETATM", "O", "TIP3", 'A', 3, {2, 0, 0}, "O")});
    const PdbProtein peptide = makeUnit("peptide", {proteinAtom("N", "GLY", 1, {1, 2, 3})});
    // The peptide comes last to show both counters at once: its chain is C because the two units
    // before it used up A and B, yet its atom has serial 1 because skipped atoms take no number.
    const std::vector<PdbProtein> units = {empty, water, peptide};

    QCOMPARE(withoutTimeStamp(GromacsProject::mergedComplexPdbText(units, true)),
             QString("REMARK Quor MD merged full-atom complex\n"
                     "REMARK v1.0.0 assigns deterministic chemical-chain IDs and writes display_segment_map.tsv.\n"
                     "REMARK EXPLORATORY MODE: automatic TER splitting can create separate simulated segments.\n"
                     "REMARK Protein unit 1: empty; simulated segment count = 1\n"
                     "TER\n"
                     "REMARK Protein unit 2: water; simulated segment count = 1\n"
                     "TER\n"
                     "REMARK Protein unit 3: peptide; simulated segment count = 1\n"
                     "ATOM      1 N    GLY C   1       1.000   2.000   3.000  1.00  0.00           N\n"
                     "TER\n"
                     "END\n"));
    QCOMPARE(GromacsProject::displaySegmentMapText(units, true),
             mapHeader
                 + QString("A\t1\tempty\t1\t1\n"
                     "B\t2\twater\t1\t1\n"
                     "C\t3\tpeptide\t1\t1\n"));
}

void ComplexPdbTest::chainAlphabetWrapsAfterSixtyTwoSegments()
{
    std::vector<PdbProtein> units;
    // The alphabet has 26 + 26 + 10 = 62 characters, so 63 units of one atom each are the smallest
    // input that reaches the wrap.
    for (int i = 1; i <= 63; ++i)
        units.push_back(makeUnit(QString("unit%1").arg(i), {proteinAtom("CA", "GLY", 1, {float(i), 0, 0})}));

    const QStringList atomLines = linesStartingWith(GromacsProject::mergedComplexPdbText(units, false), "ATOM");
    QCOMPARE(atomLines.size(), 63);
    QString chains;
    for (const QString& line : atomLines)
        chains += line.at(21);
    QCOMPARE(chains, QString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789A"));
    // Serials run on across units instead of restarting, so the single atom of unit 63 has number
    // 63.
    QCOMPARE(atomLines.last().left(11), QString("ATOM     63"));

    const QStringList mapRows = lines(GromacsProject::displaySegmentMapText(units, false));
    // The header is entry 0 of the list, so entry 62 describes unit 62 with the last character, 9,
    // and entry 63 the unit that uses A again.
    QCOMPARE(mapRows.value(62), QString("9\t62\tunit62\t1\t1"));
    QCOMPARE(mapRows.value(63), QString("A\t63\tunit63\t1\t1"));
}

void ComplexPdbTest::serialsWidenInsteadOfWrapping()
{
    std::vector<AtomRecord> atoms(100000, proteinAtom("CA", "GLY", 1, {0, 0, 0}));
    const QStringList atomLines =
        linesStartingWith(GromacsProject::mergedComplexPdbText({makeUnit("large", std::move(atoms))}, false), "ATOM");
    QCOMPARE(atomLines.size(), 100000);
    // Serial 99999 is the last to fit into five columns. The next one has six digits, which pushes
    // the atom name one column to the right, hence 14 characters in the second check instead of
    // 13.
    QCOMPARE(atomLines.at(99998).left(13), QString("ATOM  99999 C"));
    QCOMPARE(atomLines.at(99999).left(14), QString("ATOM  100000 C"));
}

void ComplexPdbTest::mergedEntryReadsBackAsItsNonWaterAtoms()
{
    std::vector<PdbProtein> units;
    QVERIFY(UnitLoader::loadUnits(QUORMD_TEST_DATA "/1hpv.pdb", 0, units));
    QCOMPARE(units.size(), size_t(2));

    QTemporaryDir folder;
    // Exploratory mode is on although no split is expected. A false gap in the real structure
    // would add a chain and break both the chain comparison and the final "AB" check.
    const QString path = writeTextFile(folder, "combined_complex.pdb", GromacsProject::mergedComplexPdbText(units, true));
    PdbProtein merged;
    QVERIFY(PdbModel::loadPdb(path, merged));

    std::vector<std::pair<AtomRecord, QChar>> expected;
    for (size_t u = 0; u < units.size(); ++u)
    {
        for (const AtomRecord& atom : units[u].atoms)
        {
            // Waters are left out of the merged text, so they must be left out of the expected
            // list too, or the indices below would no longer match.
            if (!PdbModel::isWater(atom.residueName))
                expected.emplace_back(atom, QChar('A' + int(u)));
        }
    }
    // The sizes are compared first because the loop indexes merged.atoms with the length of the
    // expected list; a mismatch returns here.
    QCOMPARE(merged.atoms.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const AtomRecord& original = expected[i].first;
        const AtomRecord& read = merged.atoms[i];
        // Serials are numbered afresh from 1 over both units, without using up a number for a TER
        // record.
        QCOMPARE(read.serial, int(i) + 1);
        QCOMPARE(read.recordType, original.recordType);
        QCOMPARE(read.atomName, original.atomName);
        QCOMPARE(read.residueName, original.residueName);
        QCOMPARE(read.chainId, expected[i].second);
        QCOMPARE(read.residueSeq, original.residueSeq);
        // The file holds coordinates with three decimals, so positions are compared with a
        // tolerance, not for equality.
        QVERIFY((read.position - original.position).length() < 0.001f);
        QCOMPARE(read.occupancy, original.occupancy);
        QCOMPARE(read.tempFactor, original.tempFactor);
    }
    QCOMPARE(firstColumn(GromacsProject::displaySegmentMapText(units, true)), QString("AB"));
}

void ComplexPdbTest::pdb2gmxKeepsSegmentChains_data()
{
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<int>("removedResidueOfChainA");
    QTest::addColumn<QString>("chains");
    QTest::newRow("intact dimer") << false << 0 << "AB";
    // Without residue 50 the neighbours in chain A are too far apart, so the first unit becomes
    // segments A and B and the second unit moves on to C.
    QTest::newRow("exploratory split at a missing residue") << true << 50 << "ABC";
}

void ComplexPdbTest::pdb2gmxKeepsSegmentChains()
{
    QFETCH(bool, exploratory);
    QFETCH(int, removedResidueOfChainA);
    QFETCH(QString, chains);
    const QString gmx = QStandardPaths::findExecutable("gmx");
    // QSKIP leaves the test and reports it as skipped, so a machine without GROMACS doesn't count
    // as a failure.
    if (gmx.isEmpty())
        QSKIP("GROMACS is not installed: no gmx executable on PATH");

    std::vector<PdbProtein> units;
    QVERIFY(UnitLoader::loadUnits(QDir::cleanPath(QUORMD_TEST_DATA "/../../examples/1hpv_protease_dimer.pdb"), 0, units));
    QCOMPARE(units.size(), size_t(2));
    std::vector<AtomRecord>& chainA = units[0].atoms;
    // Only the first unit loses the residue; the second stays whole and must remain one segment.
    // The row with number 0 removes just atoms numbered 0.
    chainA.erase(std::remove_if(chainA.begin(), chainA.end(),
                                [&](const AtomRecord& atom) { return atom.residueSeq == removedResidueOfChainA; }),
                 chainA.end());
    QTemporaryDir folder;
    writeTextFile(folder, "combined_complex.pdb", GromacsProject::mergedComplexPdbText(units, exploratory));

    QByteArray output;
    // On failure the last 3000 bytes of output are shown, as a fatal error of pdb2gmx ends its
    // output.
    QVERIFY2(runPdb2gmx(gmx, folder, output), output.right(3000).constData());
    // The chains pdb2gmx wrote and those in the segment map must both equal the expected text, so
    // the map still describes the processed structure.
    QCOMPARE(chainsOfAtomRecords(folder.filePath("processed.pdb")), chains);
    QCOMPARE(firstColumn(GromacsProject::displaySegmentMapText(units, exploratory)), chains);
}

// Residues 45-50 of both protease chains; in chain A GLY 49 is numbered 48A, right after GLY 48,
// as antibody numbering schemes do. Without the insertion code pdb2gmx would see one GLY 48
// with every atom twice and delete the copies. In exploratory mode residues 48A and 49 are moved
// away from 48, so the split must fall between 48 and 48A, not before 48.
void ComplexPdbTest::pdb2gmxKeepsInsertionCodeResidues_data()
{
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<QStringList>("alphaCarbons");
    QTest::addColumn<QString>("chains");
    // Both units have six residues. The first ends at 49 rather than 50 because 48A takes up one
    // place in the numbering.
    QTest::newRow("intact") << false
                            << QStringList{"A45", "A46", "A47", "A48", "A48A", "A49",
                                           "B45", "B46", "B47", "B48", "B49", "B50"}
                            << "AB";
    QTest::newRow("exploratory, gap before 48A") << true
                                                 << QStringList{"A45", "A46", "A47", "A48", "B48A", "B49",
                                                                "C45", "C46", "C47", "C48", "C49", "C50"}
                                                 << "ABC";
}

void ComplexPdbTest::pdb2gmxKeepsInsertionCodeResidues()
{
    QFETCH(bool, exploratory);
    QFETCH(QStringList, alphaCarbons);
    QFETCH(QString, chains);
    const QString gmx = QStandardPaths::findExecutable("gmx");
    if (gmx.isEmpty())
        QSKIP("GROMACS is not installed: no gmx executable on PATH");

    std::vector<PdbProtein> units;
    QVERIFY(UnitLoader::loadUnits(QUORMD_TEST_DATA "/insertion_code_peptides.pdb", 0, units));
    QCOMPARE(units.size(), size_t(2));
    // Twelve is reached only if 48 and 48A count as two residues, so a lost insertion code shows
    // up here before pdb2gmx runs.
    QCOMPARE(units[0].residueCount() + units[1].residueCount(), 12);
    if (exploratory)
    {
        for (AtomRecord& atom : units[0].atoms)
        {
            // Residue 48A is picked by its code, since its number 48 is shared with the GLY that
            // must stay. Moving 48A and 49 by the same 10 A keeps the bond between them, so just
            // one gap opens.
            if (atom.residueSeq == 49 || atom.insertionCode == "A")
                atom.position += QVector3D(0, 0, 10);
        }
    }
    QTemporaryDir folder;
    writeTextFile(folder, "combined_complex.pdb", GromacsProject::mergedComplexPdbText(units, exploratory));

    QByteArray output;
    QVERIFY2(runPdb2gmx(gmx, folder, output), output.right(3000).constData());
    QCOMPARE(alphaCarbonResidues(folder.filePath("processed.pdb")), alphaCarbons);
    QCOMPARE(firstColumn(GromacsProject::displaySegmentMapText(units, exploratory)), chains);
}

// A FIFO in place of display_segment_map.tsv reads as no map instead of blocking the caller.
void ComplexPdbTest::segmentMapReaderSkipsAFifo()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("display_segment_map.tsv");
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // The list starts with a row, so finding it empty at the end proves that the reader returned
    // and its result replaced the old content.
    std::vector<QStringList> rows{{"earlier"}};
    QVERIFY2(finishesWithoutAWriter(path, [&] { rows = GromacsProject::readSegmentMapRows(path); }),
             "readSegmentMapRows waited for a writer on a FIFO");
    QVERIFY(rows.empty());
}

// No window system is needed, since the tests use only files, processes and text. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(ComplexPdbTest)
#include "tst_complexpdb.moc"
