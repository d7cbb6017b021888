// Geometry and residue grouping of a protein unit: bounds, centre, radius, translation,
// residue order and grouping.
#include "model/pdbmodel.h"

#include <QtTest>

// Builds small units from hand-made atoms and checks the numbers and residue groups that
// PdbProtein derives from them. The helpers in the unnamed namespace fill in the atoms, and unitOf
// stores them and calls updateBounds, because the bounds are kept as fields and have to be
// recomputed after the atoms are changed directly. A test with a _data partner runs once per table
// row and fetches the columns by name; types used as columns need the metatype declarations here.
// The work is done in memory, without files or a GUI.
Q_DECLARE_METATYPE(AtomRecord)
Q_DECLARE_METATYPE(ResidueKey)

using Atoms = std::vector<AtomRecord>;

namespace
{

// The defaults place an atom in residue A 1 as a CA, so geometry rows only need to state record
// type, residue name and position. Fields not set here keep the defaults of AtomRecord.
AtomRecord atom(const char* recordType, const char* residueName, QVector3D position,
                QChar chain = 'A', int residueSeq = 1, const char* insertionCode = "",
                const char* atomName = "CA")
{
    AtomRecord a;
    a.recordType = recordType;
    a.residueName = residueName;
    a.position = position;
    a.chainId = chain;
    a.residueSeq = residueSeq;
    a.insertionCode = insertionCode;
    a.atomName = atomName;
    return a;
}

AtomRecord protein(QVector3D position)
{
    return atom("ATOM", "ALA", position);
}

// HETATM together with a name that is not water: counted when all records are considered, left out
// when only ATOM records are.
AtomRecord ligand(QVector3D position)
{
    return atom("HETATM", "LIG", position, 'A', 500);
}

// Name and record type can be varied separately, because a water must be recognised by its residue
// name even when it is stored as ATOM.
AtomRecord water(QVector3D position, const char* name = "HOH", const char* recordType = "HETATM")
{
    return atom(recordType, name, position, 'W', 900);
}

// Assigning the atoms does not touch the bounds, so without the updateBounds call minBounds and
// maxBounds would not describe these atoms.
PdbProtein unitOf(const Atoms& atoms)
{
    PdbProtein unit;
    unit.atoms = atoms;
    unit.updateBounds();
    return unit;
}

} // namespace

class TestPdbProtein : public QObject
{
    Q_OBJECT

private slots:
    void emptyUnitIsAllZero();
    void boundsSpanAllAtomsPerAxis();
    void translateMovesAtomsAndBounds();

    void center_data();
    void center();
    void radiusFromCenter_data();
    void radiusFromCenter();

    void residueKeyOrder_data();
    void residueKeyOrder();
    void equalResidueKeys();
    void residuesGroupAtomsInKeyOrder();
    void waterOnlyUnitHasNoResidues();
};

void TestPdbProtein::emptyUnitIsAllZero()
{
    PdbProtein unit;
    unit.updateBounds();
    QCOMPARE(unit.minBounds, QVector3D());
    QCOMPARE(unit.maxBounds, QVector3D());
    QCOMPARE(unit.atomCount(), 0);
    QCOMPARE(unit.residueCount(), 0);
    QVERIFY(unit.residues().empty());
    // With nothing to average, the centre must be zero instead of a division by zero. The radius
    // is asked for around (1, 2, 3), so a distance measured to a default point at the origin would
    // show up as about 3.74.
    for (bool atomRecordsOnly : {true, false})
    {
        QCOMPARE(unit.center(atomRecordsOnly), QVector3D());
        QCOMPARE(unit.radiusFromCenter(QVector3D(1, 2, 3), atomRecordsOnly), 0.0);
    }

    // Clearing the atoms of a filled unit brings the bounds back to zero.
    PdbProtein emptied = unitOf({protein({4, 5, 6})});
    emptied.atoms.clear();
    // Clearing the vector alone leaves the bounds at (4, 5, 6); only this call resets them.
    emptied.updateBounds();
    QCOMPARE(emptied.minBounds, QVector3D());
    QCOMPARE(emptied.maxBounds, QVector3D());
}

void TestPdbProtein::boundsSpanAllAtomsPerAxis()
{
    // Every extreme sits on a different atom, waters included.
    const PdbProtein unit = unitOf({protein({-3, 1, 2}), ligand({0, 7, -5}), water({9, -4, 0.5}),
                                    protein({1, 0, 8})});
    // x comes from the first protein atom, y from the water and z from the ligand.
    QCOMPARE(unit.minBounds, QVector3D(-3, -4, -5));
    // x comes from the water, y from the ligand and z from the last protein atom.
    QCOMPARE(unit.maxBounds, QVector3D(9, 7, 8));

    // A single atom is both bounds, also far from the origin.
    const PdbProtein single = unitOf({protein({-20, -30, -40})});
    // Negative coordinates on each axis expose bounds that start at zero: the maximum would then
    // stay at (0, 0, 0).
    QCOMPARE(single.minBounds, QVector3D(-20, -30, -40));
    QCOMPARE(single.maxBounds, QVector3D(-20, -30, -40));
}

void TestPdbProtein::translateMovesAtomsAndBounds()
{
    PdbProtein unit = unitOf({protein({0, 0, 0}), ligand({1, 2, 3}), water({-1, 5, -2})});
    // translate works in place, so the expected values need copies taken beforehand.
    const Atoms before = unit.atoms;
    const QVector3D minBefore = unit.minBounds;
    const QVector3D maxBefore = unit.maxBounds;

    unit.translate(QVector3D(1, 0, 0));
    QCOMPARE(unit.atomCount(), int(before.size()));
    for (size_t i = 0; i < before.size(); ++i)
        QCOMPARE(unit.atoms[i].position, before[i].position + QVector3D(1, 0, 0));
    // updateBounds is not called after the move; translate itself has to keep the bounds in step
    // with the atoms.
    QCOMPARE(unit.minBounds, minBefore + QVector3D(1, 0, 0));
    QCOMPARE(unit.maxBounds, maxBefore + QVector3D(1, 0, 0));

    // Moves add up: (1, 0, 0) followed by (-1, 0.5, -2) gives (0, 0.5, -2) from the start. These
    // steps are exact in float, so rounding does not disturb the comparison.
    unit.translate(QVector3D(-1, 0.5f, -2));
    QCOMPARE(unit.minBounds, minBefore + QVector3D(0, 0.5f, -2));
    QCOMPARE(unit.maxBounds, maxBefore + QVector3D(0, 0.5f, -2));
}

void TestPdbProtein::center_data()
{
    QTest::addColumn<Atoms>("atoms");
    QTest::addColumn<bool>("atomRecordsOnly");
    QTest::addColumn<QVector3D>("expected");

    // Protein only gives (0 + 2) / 2 = 1, and with the ligand (0 + 2 + 10) / 3 = 4. Counting the
    // water too would give 112 / 4 = 28.
    const Atoms complex = {protein({0, 0, 0}), protein({2, 0, 0}), ligand({10, 0, 0}),
                           water({100, 0, 0})};
    QTest::newRow("ATOM records only: ligand and water left out") << complex << true << QVector3D(1, 0, 0);
    QTest::newRow("all records: water left out") << complex << false << QVector3D(4, 0, 0);

    // The two protein atoms average to (4, 3, 2). The waters lie 50 away from the origin, so
    // missing a single one shifts the mean clearly. Lower case and surrounding spaces in a name
    // must not hide a water.
    const Atoms solvated = {protein({3, 3, 3}), protein({5, 3, 1}), water({50, 0, 0}, "SOL", "ATOM"),
                            water({0, 50, 0}, "TIP3", "ATOM"), water({0, 0, 50}, "WAT"),
                            water({-50, 0, 0}, "hoh"), water({0, -50, 0}, " SOL ", "ATOM")};
    QTest::newRow("every water name left out, also as ATOM") << solvated << true << QVector3D(4, 3, 2);
    QTest::newRow("every water name left out, all records") << solvated << false << QVector3D(4, 3, 2);

    // A test for the prefix ATOM would also take ATOMX and give (2, 0, 0) in the first row.
    const Atoms oddRecord = {protein({0, 0, 0}), atom("ATOMX", "ALA", {4, 0, 0})};
    QTest::newRow("record type must be exactly ATOM") << oddRecord << true << QVector3D(0, 0, 0);
    QTest::newRow("other record types count for all records") << oddRecord << false << QVector3D(2, 0, 0);

    // The fallback takes the water in as well: (0 + 2 + 10) / 3 = 4. With all records considered
    // the ligand atoms suffice, no fallback happens and the mean is (0 + 2) / 2 = 1.
    const Atoms hetOnly = {ligand({0, 0, 0}), ligand({2, 0, 0}), water({10, 0, 0})};
    QTest::newRow("HETATM only: falls back to all atoms") << hetOnly << true << QVector3D(4, 0, 0);
    QTest::newRow("HETATM only, all records: ligand") << hetOnly << false << QVector3D(1, 0, 0);

    // Leaving out the waters would leave nothing in either mode, so both average the waters
    // themselves.
    const Atoms watersOnly = {water({0, 0, 0}), water({0, 2, -4}, "WAT")};
    QTest::newRow("waters only, ATOM records") << watersOnly << true << QVector3D(0, 1, -2);
    QTest::newRow("waters only, all records") << watersOnly << false << QVector3D(0, 1, -2);
}

void TestPdbProtein::center()
{
    QFETCH(Atoms, atoms);
    QFETCH(bool, atomRecordsOnly);
    QFETCH(QVector3D, expected);

    const QVector3D c = unitOf(atoms).center(atomRecordsOnly);
    // A mean can carry float rounding, hence the fuzzy comparison. The message prints the computed
    // vector, which QVERIFY alone would not show.
    QVERIFY2(qFuzzyCompare(c, expected),
             qPrintable(QString("(%1, %2, %3)").arg(c.x()).arg(c.y()).arg(c.z())));
}

void TestPdbProtein::radiusFromCenter_data()
{
    QTest::addColumn<Atoms>("atoms");
    QTest::addColumn<QVector3D>("c");
    QTest::addColumn<bool>("atomRecordsOnly");
    QTest::addColumn<double>("expected");

    // The atom at (3, 4, 0) is 5 from the origin and the ligand 10; the water at 100 must not
    // count in either mode.
    const Atoms complex = {protein({1, 0, 0}), protein({3, 4, 0}), ligand({0, 0, 10}), water({100, 0, 0})};
    QTest::newRow("farthest protein atom") << complex << QVector3D() << true << 5.0;
    QTest::newRow("ligand counts for all records") << complex << QVector3D() << false << 10.0;
    // (1, 1, 4) is 3 from the given centre but about 4.24 from the origin.
    QTest::newRow("measured from the given centre")
        << Atoms{protein({1, 1, 4}), protein({1, 2, 1})} << QVector3D(1, 1, 1) << true << 3.0;
    // The only protein atom sits on the centre, giving radius 0, which is treated like having no
    // atoms to consider. The water then counts, at offset (0, 6, 8) and so distance 10.
    QTest::newRow("considered atoms on the centre: all atoms")
        << Atoms{protein({2, 2, 2}), water({2, 8, 10})} << QVector3D(2, 2, 2) << true << 10.0;
    const Atoms hetOnly = {ligand({0, 0, 2}), water({0, 0, -7})};
    QTest::newRow("HETATM only, ATOM records: all atoms") << hetOnly << QVector3D() << true << 7.0;
    QTest::newRow("HETATM only, all records: ligand") << hetOnly << QVector3D() << false << 2.0;
    QTest::newRow("waters only") << Atoms{water({0, 6, 8}), water({1, 0, 0})} << QVector3D() << false << 10.0;
    QTest::newRow("no atoms") << Atoms{} << QVector3D(1, 2, 3) << false << 0.0;
}

void TestPdbProtein::radiusFromCenter()
{
    QFETCH(Atoms, atoms);
    QFETCH(QVector3D, c);
    QFETCH(bool, atomRecordsOnly);
    QFETCH(double, expected);

    QCOMPARE(unitOf(atoms).radiusFromCenter(c, atomRecordsOnly), expected);
}

void TestPdbProtein::residueKeyOrder_data()
{
    QTest::addColumn<ResidueKey>("lower");
    QTest::addColumn<ResidueKey>("higher");

    // In several rows a less important field points the other way, as here with 10 against 1, so
    // comparing the fields in the wrong order fails.
    QTest::newRow("chain before number") << ResidueKey{'A', 10, "", "ALA"} << ResidueKey{'B', 1, "", "ALA"};
    QTest::newRow("blank chain first") << ResidueKey{' ', 900, "", "HOH"} << ResidueKey{'A', 1, "", "ALA"};
    // Z is 0x5A and a is 0x61; a comparison that ignores case would put a first.
    QTest::newRow("chain by code unit") << ResidueKey{'Z', 1, "", "ALA"} << ResidueKey{'a', 1, "", "ALA"};
    QTest::newRow("digit chain before letters") << ResidueKey{'9', 5, "", "ALA"} << ResidueKey{'A', 1, "", "ALA"};
    QTest::newRow("plain number before its insertion") << ResidueKey{'A', 52, "", "SER"} << ResidueKey{'A', 52, "A", "SER"};
    QTest::newRow("insertion before next number") << ResidueKey{'A', 52, "A", "SER"} << ResidueKey{'A', 53, "", "GLY"};
    QTest::newRow("insertion codes in order") << ResidueKey{'A', 52, "A", "SER"} << ResidueKey{'A', 52, "B", "SER"};
    // Compared as text, 10 would come before 9.
    QTest::newRow("numbers compared as numbers") << ResidueKey{'A', 9, "", "ALA"} << ResidueKey{'A', 10, "", "ALA"};
    QTest::newRow("negative before positive") << ResidueKey{'A', -1, "", "MET"} << ResidueKey{'A', 1, "", "ALA"};
    QTest::newRow("more negative first") << ResidueKey{'A', -10, "", "MET"} << ResidueKey{'A', -2, "", "MET"};
    QTest::newRow("insertion code before name") << ResidueKey{'A', 1, "", "TRP"} << ResidueKey{'A', 1, "A", "ALA"};
    QTest::newRow("name decides last") << ResidueKey{'A', 1, "", "ALA"} << ResidueKey{'A', 1, "", "GLY"};
}

void TestPdbProtein::residueKeyOrder()
{
    QFETCH(ResidueKey, lower);
    QFETCH(ResidueKey, higher);

    // Both directions are checked because an ordered map needs a strict order, and equality must
    // agree with it.
    QVERIFY(lower < higher);
    QVERIFY(!(higher < lower));
    QVERIFY(!(lower == higher));
    QVERIFY(!(higher == lower));
}

void TestPdbProtein::equalResidueKeys()
{
    const ResidueKey a{'A', 52, "A", "SER"};
    const ResidueKey b{'A', 52, "A", "SER"};
    QVERIFY(a == b);
    // When neither key is less, an ordered map treats them as one, which is what collects atoms of
    // the same residue.
    QVERIFY(!(a < b));
    QVERIFY(!(b < a));
}

void TestPdbProtein::residuesGroupAtomsInKeyOrder()
{
    // GLY A 10 comes back after other residues; A 60 holds two residues of different names.
    const PdbProtein unit = unitOf({
        atom("ATOM", "ALA", {}, 'B', 1, "", "N"),
        atom("ATOM", "GLY", {}, 'A', 10, "", "N"),
        atom("ATOM", "GLY", {}, 'A', 10, "", "CA"),
        atom("ATOM", "SER", {}, 'A', 52, "A", "N"),
        atom("HETATM", "HOH", {}, 'A', 300, "", "O"),
        atom("ATOM", "SOL", {}, 'A', 301, "", "OW"),
        atom("ATOM", "THR", {}, 'A', 52, "", "N"),
        atom("ATOM", "MET", {}, 'A', -3, "", "N"),
        atom("ATOM", "GLY", {}, 'A', 10, "", "C"),
        atom("HETATM", "NAG", {}, 'A', 60, "", "C1"),
        atom("ATOM", "ALA", {}, 'A', 60, "", "N"),
        atom("HETATM", "LIG", {}, ' ', 200, "", "C1"),
        atom("ATOM", "GLY", {}, 'A', 10, "", "O"),
    });

    // HOH and SOL are left out as water, although SOL is an ATOM record, so eight groups remain.
    const ResidueMap residues = unit.residues();
    QStringList order;
    for (const auto& [key, atoms] : residues)
        order << QString("%1%2%3 %4").arg(key.chain).arg(key.residueSeq).arg(key.insertionCode, key.residueName);
    // The blank chain sorts first and shows as a leading space. Within chain A the number decides,
    // then the insertion code (52 before 52A), then the name (ALA before NAG).
    QCOMPARE(order, (QStringList{" 200 LIG", "A-3 MET", "A10 GLY", "A52 THR", "A52A SER", "A60 ALA",
                                 "A60 NAG", "B1 ALA"}));
    QCOMPARE(unit.residueCount(), int(residues.size()));

    QStringList glycine;
    for (const AtomRecord& a : residues.at(ResidueKey{'A', 10, "", "GLY"}))
        glycine << a.atomName;
    // Within a group the atoms keep their order in the unit, even when other residues stand
    // between them; sorting by name would give C, CA, N, O.
    QCOMPARE(glycine, (QStringList{"N", "CA", "C", "O"}));
}

void TestPdbProtein::waterOnlyUnitHasNoResidues()
{
    const PdbProtein unit = unitOf({water({0, 0, 0}), water({2, 0, 0}, "SOL", "ATOM"), water({4, 0, 0}, "TIP3")});
    QVERIFY(unit.residues().empty());
    QCOMPARE(unit.residueCount(), 0);
    // Waters are missing only from the residue grouping; they still count as atoms.
    QCOMPARE(unit.atomCount(), 3);
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPdbProtein)
#include "tst_pdbprotein.moc"
