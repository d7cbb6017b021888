/*
 * Checks how structure files are split into named, coloured units and how those units are then
 * laid out in space. The loading tests write small PDB files to a temporary folder, pass them to
 * loadUnits and inspect the vector it appends to. The layout tests skip the files: they build
 * units of known centre and radius in memory, let arrangeInRows move them and compare the new
 * centres and bounds with worked numbers. Later loads depend on earlier ones, since names already
 * in the vector are taken.
 */
#include "model/pdbmodel.h"
#include "model/unitloader.h"
#include "pdblines.h"

#include <QDir>
#include <QTest>

class UnitLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void multichainFileBecomesOneUnitPerChain();
    void blankChainJoinsChainA();
    void readerFailureAppendsNothing();
    void takenNamesGetANumericSuffix();
    void paletteWrapsAfterTwelve();
    void poseModes_data();
    void poseModes();
    void rowSeparatesBoundingSpheresByGap();
    void smallAndHetatmOnlyUnits();
    void manyUnitsWrapIntoRowsInsideTheColumns();
    void layoutTooWideToCentreIsMovedIntoTheColumns();
    void hetatmBeyondTheSpheresIsMovedIntoTheColumns();
    void fixtureDimerSplitsIntoTwoChains();
};

void UnitLoaderTest::multichainFileBecomesOneUnitPerChain()
{
    QTemporaryDir folder;
    const QString path = writeTextFile(folder, "complex.final.pdb",
                                       pdbAtomLine("ATOM", 1, "CA", "GLY", 'B', 1, 0, 0, 0) + "\n"
                                           + pdbAtomLine("ATOM", 2, "CA", "GLY", 'A', 1, 1, 0, 0) + "\n"
                                           + pdbAtomLine("ATOM", 3, "CA", "ALA", 'B', 2, 2, 0, 0) + "\n");
    // The vector starts with one default unit to show that loading appends: the chains land at 1
    // and 2. The index 1 passed below is where the colours start, so chain A gets palette entry 1
    // and chain B entry 2.
    std::vector<PdbProtein> units(1);
    QVERIFY(UnitLoader::loadUnits(path, 1, units));
    QCOMPARE(units.size(), size_t(3));
    // The file name is cut at its first dot, so complex.final.pdb gives complex. The units are
    // ordered by chain letter, although chain B comes first in the file.
    QCOMPARE(units[1].name, QString("complex_chain_A"));
    QCOMPARE(units[2].name, QString("complex_chain_B"));
    QCOMPARE(units[1].atomCount(), 1);
    QCOMPARE(units[2].atomCount(), 2);
    // Atoms keep their file order within a chain: B holds serials 1 and 3, so its second atom is
    // serial 3.
    QCOMPARE(units[2].atoms[1].serial, 3);
    QCOMPARE(units[1].color, QColor(255, 120, 80));
    QCOMPARE(units[2].color, QColor(80, 200, 130));
    QCOMPARE(units[2].filePath, path);
    QVERIFY(units[2].loaded);
    // Bounds cover the unit's own atoms: those of chain B lie at x = 0 and x = 2.
    QCOMPARE(units[2].maxBounds, QVector3D(2, 0, 0));
}

void UnitLoaderTest::blankChainJoinsChainA()
{
    QTemporaryDir folder;
    const QString path = writeTextFile(folder, "single.pdb",
                                       pdbAtomLine("ATOM", 1, "CA", "GLY", 'A', 1, 0, 0, 0) + "\n"
                                           + pdbAtomLine("HETATM", 2, "O", "HOH", ' ', 2, 1, 0, 0, "O") + "\n");
    std::vector<PdbProtein> units;
    QVERIFY(UnitLoader::loadUnits(path, 0, units));
    QCOMPARE(units.size(), size_t(1));
    // A file that yields a single unit keeps the plain file name, without a _chain_ ending.
    QCOMPARE(units[0].name, QString("single"));
    // The blank chain is only grouped with A; the atom record itself keeps its blank chain letter.
    QCOMPARE(units[0].atoms[1].chainId, QChar(' '));
    QCOMPARE(units[0].color, QColor(70, 130, 255));
}

void UnitLoaderTest::readerFailureAppendsNothing()
{
    QTemporaryDir folder;
    // The file opens but holds no coordinate record, which must fail just as a missing file does,
    // with a different message.
    const QString empty = writeTextFile(folder, "empty.pdb", "TER\nEND\n");
    std::vector<PdbProtein> units;
    QString error;
    QVERIFY(!UnitLoader::loadUnits(empty, 0, units, &error));
    QCOMPARE(error, QString("No ATOM/HETATM coordinate records found."));
    // The same error string is reused, so the second failure has to replace the first message and
    // not add to it.
    QVERIFY(!UnitLoader::loadUnits(folder.filePath("missing.pdb"), 0, units, &error));
    QCOMPARE(error, "Cannot open PDB: " + folder.filePath("missing.pdb"));
    QVERIFY(units.empty());
}

void UnitLoaderTest::takenNamesGetANumericSuffix()
{
    QTemporaryDir folder;
    // Separate subfolders let several files share the name model.pdb.
    for (const char* sub : {"a", "b", "c", "d"})
        QVERIFY(QDir(folder.path()).mkdir(sub));
    const QString single = pdbAtomLine("ATOM", 1, "CA", "GLY", 'A', 1, 0, 0, 0) + "\n";
    const QString twoChains = single + pdbAtomLine("ATOM", 2, "CA", "GLY", 'B', 1, 5, 0, 0) + "\n";
    const QStringList paths = {writeTextFile(folder, "a/model.pdb", single), writeTextFile(folder, "b/model.pdb", single),
                               writeTextFile(folder, "c/model.pdb", single),
                               writeTextFile(folder, "model_2.pdb", single),
                               writeTextFile(folder, "d/model.pdb", twoChains),
                               writeTextFile(folder, "model.final.pdb", twoChains)};
    std::vector<PdbProtein> units;
    std::vector<UnitRename> renames;
    // Passing the current size as the index continues the colours from file to file.
    for (const QString& path : paths)
        QVERIFY(UnitLoader::loadUnits(path, int(units.size()), units, nullptr, &renames));

    QStringList names;
    for (const PdbProtein& unit : units)
        names << unit.name;
    // The suffix is the first free number from 2 on. The second and third model become model_2 and
    // model_3, so the file really called model_2 finds its name taken and becomes model_2_2. The
    // first two-chain file needs no suffix, because model_chain_A differs from model.
    QCOMPARE(names, QStringList({"model", "model_2", "model_3", "model_2_2", "model_chain_A", "model_chain_B",
                                 "model_chain_A_2", "model_chain_B_2"}));
    QStringList renamed;
    for (const UnitRename& rename : renames)
        renamed << rename.fileName + " -> " + rename.uniqueName;
    // Only changed names are reported: five of the eight units. The fileName field holds the name
    // the unit would have had, including its chain ending, and not a path.
    QCOMPARE(renamed, QStringList({"model -> model_2", "model -> model_3", "model_2 -> model_2_2",
                                   "model_chain_A -> model_chain_A_2", "model_chain_B -> model_chain_B_2"}));
}

void UnitLoaderTest::paletteWrapsAfterTwelve()
{
    QCOMPARE(UnitLoader::paletteColor(11), QColor(210, 160, 255));
    // The index is taken modulo the twelve colours: 12 gives entry 0 and 13 gives entry 1.
    QCOMPARE(UnitLoader::paletteColor(12), UnitLoader::paletteColor(0));
    QCOMPARE(UnitLoader::paletteColor(13), QColor(255, 120, 80));
}

void UnitLoaderTest::poseModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("keeps");
    QTest::addColumn<double>("gap");
    QTest::newRow("auto") << "Auto separated (exploratory only)" << false << 40.0;
    QTest::newRow("near") << "Near-contact (exploratory only)" << false << 6.0;
    // The gap is still 40 when the pose is kept, so a caller must ask keepsOriginalPose first and
    // not infer the mode from the gap.
    QTest::newRow("keep") << "Keep original coordinates (research workflow)" << true << 40.0;
    // The match is case-sensitive: this text is not recognised and gets the same answers as the
    // auto mode.
    QTest::newRow("lower-case keep") << "keep original coordinates" << false << 40.0;
}

void UnitLoaderTest::poseModes()
{
    QFETCH(QString, mode);
    QFETCH(bool, keeps);
    QFETCH(double, gap);
    QCOMPARE(UnitLoader::keepsOriginalPose(mode), keeps);
    QCOMPARE(UnitLoader::arrangementGap(mode), gap);
}

namespace
{

// A unit of two ATOM atoms at centre +- (radius, 0, 0), so its centre and radius are known.
PdbProtein sphereUnit(const QVector3D& centre, float radius, const QString& record = "ATOM")
{
    PdbProtein unit;
    // Two atoms at opposite ends make the midpoint the centre and put both at exactly the given
    // radius.
    for (float side : {-1.0f, 1.0f})
    {
        AtomRecord atom;
        atom.recordType = record;
        atom.atomName = "CA";
        atom.residueName = "GLY";
        atom.position = centre + QVector3D(side * radius, 0, 0);
        unit.atoms.push_back(atom);
    }
    unit.loaded = true;
    // Bounds are derived from the atoms, so this has to follow the last push_back.
    unit.updateBounds();
    return unit;
}

} // namespace

void UnitLoaderTest::rowSeparatesBoundingSpheresByGap()
{
    std::vector<PdbProtein> units = {sphereUnit({5, 7, -3}, 10), sphereUnit({-50, 2, 9}, 20),
                                     sphereUnit({0, 100, 0}, 30)};
    // The width is 20 + 40 + 60 for the spheres plus 2 * 40 for the gaps, 200 in all, so the row
    // starts at -100. The centres follow at -100 + 10 = -90, -80 + 40 + 20 = -20 and 0 + 40 + 30 =
    // 70. The original positions play no part, and y and z become 0.
    UnitLoader::arrangeInRows(units, 40.0);
    QCOMPARE(units[0].center(true), QVector3D(-90, 0, 0));
    QCOMPARE(units[1].center(true), QVector3D(-20, 0, 0));
    QCOMPARE(units[2].center(true), QVector3D(70, 0, 0));
    // Bounds have to move along with the atoms: 70 - 30 = 40.
    QCOMPARE(units[2].minBounds, QVector3D(40, 0, 0));
}

void UnitLoaderTest::smallAndHetatmOnlyUnits()
{
    // The HETATM-only unit is centred on all its atoms; the 1 A unit is spaced as if 5 A.
    std::vector<PdbProtein> units = {sphereUnit({3, 3, 3}, 1), sphereUnit({-8, 0, 4}, 10, "HETATM")};
    UnitLoader::arrangeInRows(units, 6.0);
    // Width 2*5 + 2*10 + 6 = 36: centres at -18 + 5 and -18 + 10 + 6 + 10.
    QCOMPARE(units[0].center(false), QVector3D(-13, 0, 0));
    QCOMPARE(units[1].center(false), QVector3D(8, 0, 0));
}

namespace
{

// Every coordinate fits the fixed-width PDB coordinate columns.
bool allCoordinatesFit(const std::vector<PdbProtein>& units)
{
    for (const PdbProtein& unit : units)
        for (const AtomRecord& atom : unit.atoms)
            for (int axis = 0; axis < 3; ++axis)
                if (!PdbModel::fitsCoordinateColumns(atom.position[axis]))
                    return false;
    // An empty list also gives true, so the callers check positions as well.
    return true;
}

} // namespace

void UnitLoaderTest::manyUnitsWrapIntoRowsInsideTheColumns()
{
    // One row of 28 spheres of radius 20, 40 A apart, would span -1100 .. 1100 A.
    std::vector<PdbProtein> units;
    for (int index = 0; index < 28; ++index)
        units.push_back(sphereUnit({float(index), 0, 0}, 20));
    UnitLoader::arrangeInRows(units, 40.0);

    QVERIFY(allCoordinatesFit(units));
    // Two rows of 14 (width 14 * 40 + 13 * 40 = 1080), the first above, 80 A between the rows.
    for (int index = 0; index < 28; ++index)
    {
        // The row starts at -540, so the first centre is at -540 + 20 = -520, and each next one is
        // 20 + 40 + 20 = 80 further. Index 14 begins the lower row at x = -520 again.
        const QVector3D expected(-520.0f + 80.0f * float(index % 14), index < 14 ? 40.0f : -40.0f, 0.0f);
        QCOMPARE(units[size_t(index)].center(true), expected);
    }
}

void UnitLoaderTest::layoutTooWideToCentreIsMovedIntoTheColumns()
{
    // Ten spheres of radius 600: the most compact layout, three rows of 4, 4 and 2 units, is
    // 4920 A wide and cannot be centred on 0; it is moved right until it starts at -999 A.
    std::vector<PdbProtein> units;
    for (int index = 0; index < 10; ++index)
        units.push_back(sphereUnit({0, 0, 0}, 600));
    UnitLoader::arrangeInRows(units, 40.0);

    QVERIFY(allCoordinatesFit(units));
    // Four units take 4 * 1200 + 3 * 40 = 4920 A. Centred, the row would begin at -2460, which
    // does not fit the eight-character column; starting at -999 it ends at 3921, which does.
    QCOMPARE(units[0].minBounds.x(), -999.0f);
    QCOMPARE(units[1].center(true).x() - units[0].center(true).x(), 1240.0f);
    // Unit 4 is the first of the second row, so it lines up with unit 0, one sphere plus one gap
    // (1240 A) below it.
    QCOMPARE(units[4].center(true).x(), units[0].center(true).x());
    QCOMPARE(units[0].center(true).y() - units[4].center(true).y(), 1240.0f);
}

void UnitLoaderTest::hetatmBeyondTheSpheresIsMovedIntoTheColumns()
{
    // The spheres only cover ATOM records: a HETATM atom 1000 A from its unit's centre would
    // end at x = -1013.
    std::vector<PdbProtein> units = {sphereUnit({0, 0, 0}, 10), sphereUnit({0, 0, 0}, 10)};
    AtomRecord ligand = units[0].atoms.front();
    ligand.recordType = "HETATM";
    ligand.residueName = "LIG";
    ligand.position = QVector3D(-1000, 0, 0);
    units[0].atoms.push_back(ligand);
    // The ligand was added after sphereUnit had computed the bounds, so they must be computed
    // again.
    units[0].updateBounds();
    UnitLoader::arrangeInRows(units, 6.0);

    QVERIFY(allCoordinatesFit(units));
    // The row is 20 + 6 + 20 = 46 wide and starts at -23, which puts unit 0 at -13 and its ligand
    // at -1013. Everything then moves right by 14. Both units shift together, so their distance
    // stays 10 + 6 + 10 = 26.
    QCOMPARE(units[0].atoms.back().position.x(), -999.0f);
    QCOMPARE(units[1].center(true).x() - units[0].center(true).x(), 26.0f);
}

void UnitLoaderTest::fixtureDimerSplitsIntoTwoChains()
{
    std::vector<PdbProtein> units;
    QVERIFY(UnitLoader::loadUnits(QUORMD_TEST_DATA "/1hpv.pdb", 0, units));
    QCOMPARE(units.size(), size_t(2));
    QCOMPARE(units[0].name, QString("1hpv_chain_A"));
    QCOMPARE(units[1].name, QString("1hpv_chain_B"));
    // The ligand and waters have a blank chain and so travel with chain A.
    QCOMPARE(units[0].atomCount(), 758 + 35 + 80);
    // Chain B has as many protein atoms as chain A, so a ligand or water atom assigned to the
    // wrong unit would change this count.
    QCOMPARE(units[1].atomCount(), 758);
    QCOMPARE(units[1].residueCount(), 99);
}

QTEST_GUILESS_MAIN(UnitLoaderTest)
#include "tst_unitloader.moc"
