// Reading PDB files into a protein unit: which lines count, how each column is read, what a
// failed read leaves behind, and a real entry (HIV-1 protease with inhibitor, 1HPV).
#include "fifo.h"
#include "model/pdbmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <sys/stat.h>

// Writes small PDB texts to a temporary directory, reads them with PdbModel::loadPdb and compares
// the resulting PdbProtein with what was put in. Lines are built to a fixed column layout, then
// altered or cut at chosen columns, so each row differs from a good record in a known way. init
// runs before each test and each data row and supplies a fresh directory for write to fill. Units
// carrying earlier state go into some reads, to tell a read that leaves its target alone from one
// that resets it. The last test reads a real entry from the test data directory instead.
Q_DECLARE_METATYPE(AtomRecord)

namespace
{

// One 80-column coordinate record in the standard layout. name is the raw 4-column field.
QString pdbLine(const char* record, int serial, const char* name, char altLoc, const char* residue,
                char chain, int residueSeq, char insertionCode, double x, double y, double z,
                double occupancy = 1.0, double tempFactor = 20.0, const char* element = " C")
{
    // Coordinates take columns 31 to 54, occupancy 55 to 60, B-factor 61 to 66 and the element 77
    // to 78. The printf widths are minimums, so a value that is too wide pushes the later columns
    // to the right and breaks the layout.
    return QString::asprintf("%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  ",
                             record, serial, name, altLoc, residue, chain, residueSeq, insertionCode,
                             x, y, z, occupancy, tempFactor, element);
}

// A plain protein atom whose serial identifies it in the read result.
QString atomWithSerial(int serial, char altLoc = ' ')
{
    // The serial is also the residue number and the x coordinate: serial 3 gives residue 3 at (3,
    // 2, 3). It must fit the four residue columns.
    return pdbLine("ATOM", serial, " CA ", altLoc, "GLY", 'A', serial, ' ', 1.0 * serial, 2.0, 3.0);
}

// Overwrites line from 1-based column on with text.
QString put(QString line, int column, const QString& text)
{
    // The text replaces as many characters as it has, so the columns behind it stay in place:
    // put(line, 22, "b") changes only index 21, the chain. The line is taken by value, so the
    // caller's copy is unchanged.
    return line.replace(column - 1, text.size(), text);
}

QByteArray joined(const QStringList& lines, const char* ending = "\n")
{
    // join puts the ending only between lines, so one more is added for the last. An empty string
    // in the list becomes a blank line.
    return lines.join(QLatin1String(ending)).toUtf8() + ending;
}

// Matches the full line that readsEveryColumn_data starts from; its rows change only the fields
// their edit affects. altLoc and insertionCode are not set, because blank columns must read as
// empty text.
AtomRecord expectedAtom(const QString& line)
{
    AtomRecord atom;
    atom.recordType = "ATOM";
    atom.serial = 17;
    atom.atomName = "CA";
    atom.residueName = "LYS";
    atom.chainId = 'A';
    atom.residueSeq = 42;
    // QVector3D stores floats, so the expected values are float literals; the number read must end
    // up as the same float.
    atom.position = QVector3D(11.104f, -6.134f, 2.897f);
    atom.occupancy = 0.75;
    atom.tempFactor = 23.45;
    atom.element = "C";
    atom.line = line;
    return atom;
}

} // namespace

class TestPdbReader : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readsEveryColumn_data();
    void readsEveryColumn();
    void selectsCoordinateRecords_data();
    void selectsCoordinateRecords();
    void keepsOnlyFirstAlternateConformer();
    void describesLoadedUnit_data();
    void describesLoadedUnit();

    void unopenableFileLeavesUnitUntouched_data();
    void unopenableFileLeavesUnitUntouched();
    void fileWithoutRecordsResetsUnit_data();
    void fileWithoutRecordsResetsUnit();
    void errorPointerMayBeNull();
    void fifoIsRefusedWithoutWaiting();
    void coordinateColumns_data();
    void coordinateColumns();

    void readsHivProteaseEntry();

private:
    QString write(const QString& fileName, const QByteArray& content);
    static PdbProtein staleUnit();

    // QTemporaryDir deletes its directory when destroyed, so replacing it in init also removes the
    // files of the previous test or row.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestPdbReader::init()
{
    m_dir.reset(new QTemporaryDir);
    // A failure in init makes Qt Test skip the test function that would follow.
    QVERIFY(m_dir->isValid());
}

// QVERIFY leaves the function without a return value, so it cannot be used in one that returns a
// path; a failed write therefore ends the whole run through qFatal. The QFile is closed on return,
// so the content is on disk before the caller reads it.
QString TestPdbReader::write(const QString& fileName, const QByteArray& content)
{
    const QString path = m_dir->filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A unit as left by an earlier read, so that leftovers after a failed read show up.
PdbProtein TestPdbReader::staleUnit()
{
    PdbProtein unit;
    unit.filePath = "/earlier/receptor.pdb";
    unit.name = "receptor";
    unit.color = Qt::red;
    AtomRecord atom;
    atom.recordType = "ATOM";
    atom.atomName = "CA";
    atom.position = QVector3D(5, 6, 7);
    // Two atoms at (5, 6, 7) give a count and bounds that differ from those of an empty unit.
    unit.atoms = {atom, atom};
    unit.loaded = true;
    unit.updateBounds();
    return unit;
}

void TestPdbReader::readsEveryColumn_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<AtomRecord>("expected");

    // Base line for most rows below, which cut it with left or overwrite columns with put.
    const QString full = pdbLine("ATOM", 17, " CA ", ' ', "LYS", 'A', 42, ' ', 11.104, -6.134, 2.897,
                                 0.75, 23.45, " C");
    // Guards the column numbers used below; with another width the edits and cuts would hit the
    // wrong fields.
    QCOMPARE(full.size(), 80);
    QTest::newRow("full 80-column ATOM") << full << expectedAtom(full);

    {
        // -999.999 and 1234.500 fill their eight columns completely, so y and z touch as
        // 0.0011234.500. Only reading by column separates them; splitting at spaces would fail.
        const QString line = pdbLine("HETATM", 9001, " O1 ", 'A', "NAG", 'B', -12, 'C', -999.999,
                                     0.001, 1234.5, 0.5, 99.99, " O");
        AtomRecord atom;
        atom.recordType = "HETATM";
        atom.serial = 9001;
        atom.atomName = "O1";
        atom.altLoc = "A";
        atom.residueName = "NAG";
        atom.chainId = 'B';
        atom.residueSeq = -12;
        atom.insertionCode = "C";
        atom.position = QVector3D(-999.999f, 0.001f, 1234.5f);
        atom.occupancy = 0.5;
        atom.tempFactor = 99.99;
        atom.element = "O";
        atom.line = line;
        QTest::newRow("HETATM, altLoc A, insertion code, negative number") << line << atom;
    }
    {
        // Column 54 ends the z coordinate, so this is the shortest line that still counts. Missing
        // occupancy reads as 0.0, not as 1.0.
        const QString line = full.left(54);
        AtomRecord atom = expectedAtom(line);
        atom.occupancy = 0.0;
        atom.tempFactor = 0.0;
        atom.element.clear();
        QTest::newRow("exactly 54 characters") << line << atom;
    }
    {
        const QString line = full.left(60);
        AtomRecord atom = expectedAtom(line);
        atom.tempFactor = 0.0;
        atom.element.clear();
        QTest::newRow("ends after the occupancy") << line << atom;
    }
    {
        const QString line = full.left(66);
        AtomRecord atom = expectedAtom(line);
        atom.element.clear();
        QTest::newRow("ends after the B-factor") << line << atom;
    }
    {
        // The cut leaves only column 77, and its single character is taken as the element.
        const QString line = put(full, 77, "FE").left(77);
        AtomRecord atom = expectedAtom(line);
        atom.element = "F";
        QTest::newRow("ends inside the element columns") << line << atom;
    }
    {
        // Only the residue name is normalised. The line field must still hold the lower-case text
        // as it stood in the file.
        const QString line = put(put(full, 13, " Cb "), 18, "lys");
        AtomRecord atom = expectedAtom(line);
        atom.atomName = "Cb";
        QTest::newRow("atom name keeps case, residue upper-cased") << line << atom;
    }
    {
        const QString line = put(put(put(full, 1, "HETATM"), 18, "hoh"), 77, " c");
        AtomRecord atom = expectedAtom(line);
        atom.recordType = "HETATM";
        atom.residueName = "HOH";
        atom.element = "C";
        QTest::newRow("lower-case water and element") << line << atom;
    }
    {
        // A blank chain is kept as a space character, the value that ResidueKey sorting and the
        // inhibitor check in readsHivProteaseEntry rely on.
        const QString line = put(full, 22, " ");
        AtomRecord atom = expectedAtom(line);
        atom.chainId = ' ';
        QTest::newRow("blank chain") << line << atom;
    }
    {
        // Chains b and B are different chains, so upper-casing would merge them.
        const QString line = put(full, 22, "b");
        AtomRecord atom = expectedAtom(line);
        atom.chainId = 'b';
        QTest::newRow("lower-case chain kept") << line << atom;
    }
    {
        // An unreadable serial or residue number becomes 0 and the atom is kept, unlike an
        // unreadable coordinate, which drops the record.
        const QString line = put(put(full, 7, "A0B1C"), 23, "****");
        AtomRecord atom = expectedAtom(line);
        atom.serial = 0;
        atom.residueSeq = 0;
        QTest::newRow("serial and residue number not numbers") << line << atom;
    }
    {
        const QString line = put(put(full, 55, "  n/a "), 61, "******");
        AtomRecord atom = expectedAtom(line);
        atom.occupancy = 0.0;
        atom.tempFactor = 0.0;
        QTest::newRow("occupancy and B-factor not numbers") << line << atom;
    }
    {
        // Beyond single precision, and for the last one even double precision: saturated, never
        // infinite, so that the atom survives for the preflight to refuse.
        const QString line = put(full, 31, "    1e39   -1e39   1e400");
        AtomRecord atom = expectedAtom(line);
        // Float ends near 3.4e38 and double near 1.8e308. So 1e39 overflows only when narrowed to
        // float, while 1e400 already overflows as a double; the sign of -1e39 has to survive.
        const float largest = std::numeric_limits<float>::max();
        atom.position = QVector3D(largest, -largest, largest);
        QTest::newRow("coordinates too large for a float") << line << atom;
    }
    {
        // Columns count characters, not UTF-8 bytes.
        const QString line = put(full, 73, QString::fromUtf8("\xC3\x85\xC3\xA9"));
        // Each of the two letters takes two bytes in UTF-8. Counted in bytes, the element would
        // move two places to the right and columns 77 to 78 would read as blank.
        QTest::newRow("non-ASCII segment id before the element") << line << expectedAtom(line);
    }
}

void TestPdbReader::readsEveryColumn()
{
    QFETCH(QString, line);
    QFETCH(AtomRecord, expected);

    PdbProtein unit;
    QString error;
    // The END line shows that reading goes on past the record without adding an atom.
    QVERIFY2(PdbModel::loadPdb(write("one.pdb", line.toUtf8() + "\nEND\n"), unit, &error),
             qPrintable(error));
    // Has to come before front(), which is undefined on an empty vector; a failed QCOMPARE returns
    // from the test.
    QCOMPARE(unit.atomCount(), 1);
    const AtomRecord& atom = unit.atoms.front();
    QCOMPARE(atom.recordType, expected.recordType);
    QCOMPARE(atom.serial, expected.serial);
    QCOMPARE(atom.atomName, expected.atomName);
    QCOMPARE(atom.altLoc, expected.altLoc);
    QCOMPARE(atom.residueName, expected.residueName);
    QCOMPARE(atom.chainId, expected.chainId);
    QCOMPARE(atom.residueSeq, expected.residueSeq);
    QCOMPARE(atom.insertionCode, expected.insertionCode);
    // Compared per axis, so that a failure names the coordinate that is off.
    QCOMPARE(atom.position.x(), expected.position.x());
    QCOMPARE(atom.position.y(), expected.position.y());
    QCOMPARE(atom.position.z(), expected.position.z());
    QCOMPARE(atom.occupancy, expected.occupancy);
    QCOMPARE(atom.tempFactor, expected.tempFactor);
    QCOMPARE(atom.element, expected.element);
    QCOMPARE(atom.line, expected.line);
}

void TestPdbReader::selectsCoordinateRecords_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("serials");

    // Carries serial 3, as does the TER line, so either of them taken for an atom would add a 3 to
    // the result.
    const QString anisou =
        "ANISOU    3  CA  GLY A   3     2406   1892   1614    198    519   -328       C  ";
    QTest::newRow("other record types ignored")
        << joined({"HEADER    HYDROLASE                               18-NOV-94   1HPV",
                   "REMARK   2 RESOLUTION. 1.90 ANGSTROMS.", "CRYST1   58.440   86.000   46.200  90.00  90.00  90.00 P 21 21 2     8",
                   "MODEL        1", atomWithSerial(1), anisou,
                   put(atomWithSerial(2), 1, "HETATM"), "TER       3      GLY A   2",
                   "CONECT    1    2", "ENDMDL", "END"})
        << QList<int>{1, 2};
    // Cutting at 53 turns z from 3.000 into 3.00, which is still a number; only the length rule
    // drops the record.
    QTest::newRow("53 characters is too short")
        << joined({atomWithSerial(1).left(53), atomWithSerial(2).left(54)}) << QList<int>{2};
    QTest::newRow("length counted in characters, not bytes")
        << joined({put(atomWithSerial(1), 12, QString::fromUtf8("\xC3\x85")).left(53), atomWithSerial(2)})
        << QList<int>{2};
    QTest::newRow("record type is case-sensitive")
        << joined({put(atomWithSerial(1), 1, "atom"), put(atomWithSerial(2), 1, "hetatm"),
                   atomWithSerial(3)})
        << QList<int>{3};
    QTest::newRow("record type must start in column 1")
        << joined({" " + atomWithSerial(1), atomWithSerial(2)}) << QList<int>{2};
    // Only the start of the line is compared, so ATOMX passes here.
    QTest::newRow("any line starting with ATOM is a record")
        << joined({put(atomWithSerial(1), 5, "X"), atomWithSerial(2)}) << QList<int>{1, 2};
    QTest::newRow("water HETATM kept")
        << joined({atomWithSerial(1), pdbLine("HETATM", 2, " O  ", ' ', "HOH", 'A', 301, ' ', 1, 1, 1, 1, 30, " O")})
        << QList<int>{1, 2};
    // One bad value on any axis drops the whole record: letters in x, blanks in y and two decimal
    // points in z.
    QTest::newRow("record dropped when a coordinate is not a number")
        << joined({put(atomWithSerial(1), 31, "   x.xxx"), put(atomWithSerial(2), 39, "        "),
                   put(atomWithSerial(3), 47, "  1.2.3 "), atomWithSerial(4)})
        << QList<int>{4};
    QTest::newRow("infinite or not-a-number coordinate texts")
        << joined({put(atomWithSerial(1), 31, "     inf"), put(atomWithSerial(2), 39, "    -inf"),
                   put(atomWithSerial(3), 47, "     nan"), atomWithSerial(4)})
        << QList<int>{4};
    // The match is exact: lower-case a and the digit 1 are dropped just like B and C.
    QTest::newRow("only blank or A alternate location kept")
        << joined({atomWithSerial(1), atomWithSerial(2, 'A'), atomWithSerial(3, 'B'),
                   atomWithSerial(4, 'C'), atomWithSerial(5, 'a'), atomWithSerial(6, '1')})
        << QList<int>{1, 2};
    // Models are not separated and repeats are not removed, so a serial need not be unique within
    // a unit.
    QTest::newRow("all models appended")
        << joined({"MODEL        1", atomWithSerial(1), atomWithSerial(2), "ENDMDL",
                   "MODEL        2", atomWithSerial(1), atomWithSerial(2), "ENDMDL", "END"})
        << QList<int>{1, 2, 1, 2};
    // Record 2 has 53 characters, or 54 with the carriage return still attached. The return must
    // go before the length is checked, or that record would be accepted.
    QTest::newRow("CRLF line endings")
        << joined({"REMARK   1", atomWithSerial(1), atomWithSerial(2).left(53), atomWithSerial(3).left(54),
                   "END"},
                  "\r\n")
        << QList<int>{1, 3};
    QTest::newRow("last line without newline")
        << (joined({atomWithSerial(1)}) + atomWithSerial(2).toUtf8()) << QList<int>{1, 2};
    // Left in place, the mark would keep the first line from starting with ATOM, and serial 1
    // would be lost.
    QTest::newRow("UTF-8 byte-order mark before the first record")
        << (QByteArray("\xEF\xBB\xBF") + joined({atomWithSerial(1), atomWithSerial(2)})) << QList<int>{1, 2};
    QTest::newRow("coordinate with an explicit plus sign")
        << joined({put(atomWithSerial(1), 31, "  +1.500"), atomWithSerial(2)}) << QList<int>{1, 2};
    QTest::newRow("blank lines between records")
        << joined({atomWithSerial(1), "", "", atomWithSerial(2)}) << QList<int>{1, 2};
}

void TestPdbReader::selectsCoordinateRecords()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, serials);

    PdbProtein unit;
    QString error;
    QVERIFY2(PdbModel::loadPdb(write("records.pdb", content), unit, &error), qPrintable(error));
    // Comparing the list of serials checks order and repeats as well as the selection.
    QList<int> read;
    for (const AtomRecord& atom : unit.atoms)
    {
        read << atom.serial;
        QVERIFY2(!atom.line.contains('\r') && !atom.line.contains('\n'), qPrintable(atom.line));
        // The stored line has to be a verbatim piece of the file, not one rebuilt from the parsed
        // fields.
        QVERIFY(content.contains(atom.line.toUtf8()));
    }
    QCOMPARE(read, serials);
}

void TestPdbReader::keepsOnlyFirstAlternateConformer()
{
    // SER 5 has both side-chain conformers, LYS 6 only a B conformer of its whole residue.
    const QByteArray content = joined({
        pdbLine("ATOM", 1, " N  ", ' ', "SER", 'A', 5, ' ', 0, 0, 0),
        pdbLine("ATOM", 2, " CA ", ' ', "SER", 'A', 5, ' ', 1, 0, 0),
        pdbLine("ATOM", 3, " CB ", 'A', "SER", 'A', 5, ' ', 2, 0, 0, 0.6),
        pdbLine("ATOM", 4, " CB ", 'B', "SER", 'A', 5, ' ', 2, 1, 0, 0.4),
        pdbLine("ATOM", 5, " OG ", 'A', "SER", 'A', 5, ' ', 3, 0, 0, 0.6),
        pdbLine("ATOM", 6, " OG ", 'B', "SER", 'A', 5, ' ', 3, 1, 0, 0.4),
        pdbLine("ATOM", 7, " N  ", 'B', "LYS", 'A', 6, ' ', 4, 0, 0, 0.3),
        pdbLine("ATOM", 8, " CA ", 'B', "LYS", 'A', 6, ' ', 5, 0, 0, 0.3),
    });
    PdbProtein unit;
    // Called without the error argument, which is optional.
    QVERIFY(PdbModel::loadPdb(write("altloc.pdb", content), unit));

    const ResidueMap residues = unit.residues();
    // LYS 6 disappears completely because it has no blank or A atoms. The check also protects the
    // dereference of begin() below.
    QCOMPARE(int(residues.size()), 1);
    const auto& [key, atoms] = *residues.begin();
    QCOMPARE(key.residueName, QString("SER"));
    QStringList names;
    for (const AtomRecord& atom : atoms)
        names << atom.atomName + atom.altLoc;
    // Name and altLoc are joined, so CBA is atom CB of conformer A; a B atom would show as CBB.
    QCOMPARE(names, (QStringList{"N", "CA", "CBA", "OGA"}));
    // The dropped atoms reach y = 1 and x = 5, so neither may have entered the bounds.
    QCOMPARE(unit.maxBounds, QVector3D(3, 0, 0));
}

void TestPdbReader::describesLoadedUnit_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "1abc.pdb" << "1abc";
    // Cutting only the last extension would give complex.final.
    QTest::newRow("name ends at the first dot") << "complex.final.pdb" << "complex";
    QTest::newRow("no extension") << "receptor" << "receptor";
    QTest::newRow("spaces kept") << "my ligand.ent" << "my ligand";
}

void TestPdbReader::describesLoadedUnit()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);

    // Each axis has its extreme on a different atom.
    const QString path = write(fileName, joined({
        pdbLine("ATOM", 1, " N  ", ' ', "ALA", 'A', 1, ' ', -4.5, 2.0, 9.0),
        pdbLine("ATOM", 2, " CA ", ' ', "ALA", 'A', 1, ' ', 3.25, -7.0, 0.5),
        pdbLine("ATOM", 3, " C  ", ' ', "ALA", 'A', 1, ' ', 1.0, 8.0, -2.75),
    }));
    // Starting from a filled unit shows that a read replaces the atoms: the count must be 3, not 2
    // + 3.
    PdbProtein unit = staleUnit();
    QString error;
    QVERIFY2(PdbModel::loadPdb(path, unit, &error), qPrintable(error));
    QVERIFY(unit.loaded);
    QCOMPARE(unit.filePath, path);
    QCOMPARE(unit.name, name);
    QCOMPARE(unit.atomCount(), 3);
    // The bounds come from loadPdb itself, as updateBounds is not called after the read. The
    // values are exact in float: x from N, y from CA and z from C.
    QCOMPARE(unit.minBounds, QVector3D(-4.5f, -7.0f, -2.75f));
    QCOMPARE(unit.maxBounds, QVector3D(3.25f, 8.0f, 9.0f));
}

void TestPdbReader::unopenableFileLeavesUnitUntouched_data()
{
    QTest::addColumn<QString>("path");

    // Text added to the end of the error message; it stays empty for a missing file.
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing file") << QStringLiteral("no/such/dir/model.pdb") << QString();
    // init makes a new directory for each row, so the table cannot hold full paths. An empty path
    // tells the test to create a folder itself.
    QTest::newRow("directory") << QString() << QStringLiteral(" (not a regular file)");
}

void TestPdbReader::unopenableFileLeavesUnitUntouched()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (path.isEmpty())
    {
        // The folder carries a .pdb name, so the extension gives no hint that it is not a file.
        QVERIFY(QDir(m_dir->path()).mkdir("folder.pdb"));
        path = m_dir->filePath("folder.pdb");
    }
    else
    {
        path = m_dir->filePath(path);
    }

    // Kept as a separate copy, since loadPdb receives the other one by reference and could change
    // it.
    const PdbProtein before = staleUnit();
    PdbProtein unit = before;
    QString error;
    QVERIFY(!PdbModel::loadPdb(path, unit, &error));
    QCOMPARE(error, "Cannot open PDB: " + path + reason);
    QCOMPARE(unit.filePath, before.filePath);
    QCOMPARE(unit.name, before.name);
    QCOMPARE(unit.color, before.color);
    QCOMPARE(unit.atomCount(), before.atomCount());
    // Still true although the read failed, because the unit goes on describing the earlier file.
    QVERIFY(unit.loaded);
    QCOMPARE(unit.minBounds, before.minBounds);
    QCOMPARE(unit.maxBounds, before.maxBounds);
}

void TestPdbReader::fileWithoutRecordsResetsUnit_data()
{
    // These files can be opened, which sets them apart from the unopenable ones: the earlier
    // content is discarded even though the read fails.
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("TER and END only") << QByteArray("TER\nEND\n");
    QTest::newRow("headers only") << joined({"HEADER    DE NOVO PROTEIN", "REMARK   1 NOTHING", "END"});
    QTest::newRow("records too short") << joined({atomWithSerial(1).left(53), atomWithSerial(2).left(40)});
    QTest::newRow("lower-case records") << joined({put(atomWithSerial(1), 1, "atom")});
    QTest::newRow("coordinates unreadable") << joined({put(atomWithSerial(1), 47, " ------ ")});
    // Dropping the B conformers leaves no atom, which counts the same as a file without records.
    QTest::newRow("only B conformers") << joined({atomWithSerial(1, 'B'), atomWithSerial(2, 'B')});
}

void TestPdbReader::fileWithoutRecordsResetsUnit()
{
    QFETCH(QByteArray, content);

    const QString path = write("empty.model.pdb", content);
    PdbProtein unit = staleUnit();
    QString error;
    QVERIFY(!PdbModel::loadPdb(path, unit, &error));
    QCOMPARE(error, QStringLiteral("No ATOM/HETATM coordinate records found."));
    // Path and name already refer to the new file although loadPdb returned false, so the unit
    // shows which file gave nothing.
    QCOMPARE(unit.filePath, path);
    QCOMPARE(unit.name, QStringLiteral("empty"));
    QVERIFY(!unit.loaded);
    QCOMPARE(unit.atomCount(), 0);
    // A default QColor is invalid, so the red from staleUnit must be gone and not carried over.
    QVERIFY(!unit.color.isValid());
    QCOMPARE(unit.minBounds, QVector3D());
    QCOMPARE(unit.maxBounds, QVector3D());
}

void TestPdbReader::errorPointerMayBeNull()
{
    PdbProtein unit;
    // Covers both ways to fail, an unopenable file and one without records, since each has its own
    // message to write.
    QVERIFY(!PdbModel::loadPdb(m_dir->filePath("missing.pdb"), unit, nullptr));
    QVERIFY(!PdbModel::loadPdb(write("ter.pdb", "TER\nEND\n"), unit, nullptr));
    QVERIFY(!unit.loaded);
    // The same unit is used again: a failed read must not prevent a later one from succeeding.
    QVERIFY(PdbModel::loadPdb(write("one.pdb", joined({atomWithSerial(1)})), unit, nullptr));
    QVERIFY(unit.loaded);
}

void TestPdbReader::fifoIsRefusedWithoutWaiting()
{
    const QString path = m_dir->filePath("pipe.pdb");
    // Opening a FIFO for reading normally blocks until something opens it for writing. mkfifo
    // returns 0 on success, and encodeName converts the path to the bytes the file system uses.
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Starts as true, so the check below passes only if loadPdb really ran and returned false.
    bool loaded = true;
    QString error;
    QVERIFY2(finishesWithoutAWriter(path, [&] {
                 PdbProtein unit;
                 loaded = PdbModel::loadPdb(path, unit, &error);
             }),
             "loadPdb waited for a writer on a FIFO");
    QVERIFY(!loaded);
    QCOMPARE(error, "Cannot open PDB: " + path + " (not a regular file)");
}

void TestPdbReader::coordinateColumns_data()
{
    // A coordinate has eight columns with three decimals. 9999.999 and -999.999 just fill them;
    // 10000.000 and -1000.000 need nine characters.
    QTest::addColumn<float>("coordinate");
    QTest::addColumn<bool>("fits");
    const float largest = std::numeric_limits<float>::max();
    QTest::newRow("lowest") << -999.999f << true;
    // What counts is the value after rounding to three decimals: -999.9994 becomes -999.999 and
    // fits, while -999.9996 becomes -1000.000 and does not.
    QTest::newRow("rounds to -999.999") << -999.9994f << true;
    QTest::newRow("rounds to -1000.000") << -999.9996f << false;
    QTest::newRow("-1000") << -1000.0f << false;
    QTest::newRow("highest") << 9999.999f << true;
    // Floats near 10000 lie about 0.001 apart, so this literal is already stored as 10000.
    QTest::newRow("rounds to 10000.000") << 9999.9996f << false;
    QTest::newRow("largest float") << largest << false;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << false;
    // Comparisons with NaN are false, so a check that only looks for values outside the range
    // would let it pass.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << false;
}

void TestPdbReader::coordinateColumns()
{
    QFETCH(float, coordinate);
    QFETCH(bool, fits);
    QCOMPARE(PdbModel::fitsCoordinateColumns(coordinate), fits);
}

void TestPdbReader::readsHivProteaseEntry()
{
    // Homodimer, chains A and B of 99 residues each (1516 ATOM lines), inhibitor 478 as
    // residue 200 without a chain (35 HETATM) and 80 waters; no alternate locations.
    const QString path = QStringLiteral(QUORMD_TEST_DATA "/1hpv.pdb");
    PdbProtein unit;
    QString error;
    QVERIFY2(PdbModel::loadPdb(path, unit, &error), qPrintable(error));
    QCOMPARE(unit.name, QStringLiteral("1hpv"));
    QCOMPARE(unit.atomCount(), 1516 + 35 + 80);

    int atomRecords = 0;
    int inhibitorAtoms = 0;
    int waters = 0;
    for (const AtomRecord& atom : unit.atoms)
    {
        QCOMPARE(atom.line.size(), 80);
        if (atom.recordType == QLatin1String("ATOM"))
        {
            ++atomRecords;
            QVERIFY(atom.chainId == 'A' || atom.chainId == 'B');
        }
        else
        {
            QCOMPARE(atom.recordType, QStringLiteral("HETATM"));
            QCOMPARE(atom.chainId, QChar(' '));
            // The inhibitor's residue name consists of digits, so the name has to be compared as
            // text.
            if (atom.residueName == QLatin1String("478"))
                ++inhibitorAtoms;
            else if (atom.residueName == QLatin1String("HOH"))
                ++waters;
        }
    }
    // The three counts add up to the 1631 atoms checked above, so no HETATM of another kind goes
    // unnoticed.
    QCOMPARE(atomRecords, 1516);
    QCOMPARE(inhibitorAtoms, 35);
    QCOMPARE(waters, 80);

    const AtomRecord& first = unit.atoms.front();
    QCOMPARE(first.serial, 1);
    QCOMPARE(first.atomName, QStringLiteral("N"));
    QCOMPARE(first.residueName, QStringLiteral("PRO"));
    QCOMPARE(first.residueSeq, 1);
    QCOMPARE(first.position, QVector3D(13.120f, 39.003f, 5.159f));
    QCOMPARE(first.occupancy, 1.0);
    QCOMPARE(first.tempFactor, 55.41);
    // Index 1515 is the last of the 1516 ATOM records, which come before the HETATM records in
    // this file.
    const AtomRecord& lastProtein = unit.atoms[1515];
    QCOMPARE(lastProtein.serial, 1517); // the first TER takes serial 759
    QCOMPARE(lastProtein.atomName, QStringLiteral("OXT"));
    QCOMPARE(lastProtein.chainId, QChar('B'));
    QCOMPARE(lastProtein.residueSeq, 99);
    // Two more than the atom count of 1631, so a serial cannot serve as an index into atoms.
    QCOMPARE(unit.atoms.back().serial, 1633);
    QCOMPARE(unit.minBounds, QVector3D(-9.379f, 3.501f, -17.431f));
    QCOMPARE(unit.maxBounds, QVector3D(34.719f, 39.418f, 35.27f));

    const ResidueMap residues = unit.residues();
    // Two chains of 99 and the inhibitor make 199; the waters form no residues.
    QCOMPARE(int(residues.size()), 99 + 99 + 1);
    QCOMPARE(unit.residueCount(), int(residues.size()));
    // The blank chain sorts before A and B, which puts the inhibitor first in the map although it
    // follows the protein in the file.
    const ResidueKey inhibitor = residues.begin()->first;
    QCOMPARE(inhibitor.chain, QChar(' '));
    QCOMPARE(inhibitor.residueSeq, 200);
    QCOMPARE(inhibitor.residueName, QStringLiteral("478"));
    QCOMPARE(int(residues.begin()->second.size()), 35);

    QStringList sequenceA;
    QStringList sequenceB;
    int residueAtoms = 0;
    for (const auto& [key, atoms] : residues)
    {
        residueAtoms += int(atoms.size());
        QVERIFY(!PdbModel::isWater(key.residueName));
        // The inhibitor belongs to neither sequence and is left out of the standard residue check.
        if (key.chain == ' ')
            continue;
        QVERIFY(PdbModel::isStandardResidue(key.residueName));
        QStringList& sequence = key.chain == 'A' ? sequenceA : sequenceB;
        // The size before the append plus one is the expected number: the first residue meets an
        // empty list and must be 1. With the map sorted by number, this shows that both chains run
        // without gaps.
        QCOMPARE(key.residueSeq, int(sequence.size()) + 1);
        sequence << key.residueName;
    }
    // Shows that grouping loses or repeats no atom apart from leaving out the 80 waters.
    QCOMPARE(residueAtoms, 1516 + 35);
    QCOMPARE(sequenceA.size(), 99);
    // Both chains of the homodimer must give the same sequence.
    QCOMPARE(sequenceA, sequenceB);
    QCOMPARE(sequenceA.mid(0, 4), (QStringList{"PRO", "GLN", "ILE", "THR"}));
    // Proline has seven atoms besides hydrogen: N, CA, C, O, CB, CG and CD. The empty braces stand
    // for a blank insertion code.
    QCOMPARE(int(residues.at(ResidueKey{'A', 1, {}, "PRO"}).size()), 7);
}

// Only a QCoreApplication is created, so the reader tests also run without a display.
QTEST_GUILESS_MAIN(TestPdbReader)
#include "tst_pdbreader.moc"
