// What the structure viewer decides to draw, checked without painting: sampled atoms, disc
// sizes, element colours, inferred bonds, contact lines, interface residues, backbone pieces,
// scene extent, the camera projection and the atom under a pixel.
#include "model/pdbmodel.h"
#include "viewer/viewergeometry.h"

#include <QtTest>

#include <algorithm>
#include <map>

using Units = std::vector<PdbProtein>;
using Positions = std::vector<QVector3D>;

// QtTest keeps each table cell in a QVariant, so a project type used with addColumn and QFETCH has
// to be declared as a metatype here first.
Q_DECLARE_METATYPE(PdbProtein)
Q_DECLARE_METATYPE(Units)
Q_DECLARE_METATYPE(DiscSize)
Q_DECLARE_METATYPE(AtomRecord)

namespace
{

// The tests fill this by position, as in {"CB", "C", 10, 'A', "ATOM", "ALA", "A"}. Several
// neighbouring fields share a type, so reordering them would still compile and silently swap
// values. An empty {} gives the C-alpha of alanine 1 in chain A.
struct AtomFields
{
    const char* atomName = "CA";
    const char* element = "C";
    int residueSeq = 1;
    QChar chain = 'A';
    const char* recordType = "ATOM";
    const char* residueName = "ALA";
    const char* insertionCode = "";
};

// Copies the fields into a real record. The position is a separate argument because it has no
// default, and strings that a test fetches as QString are assigned to the record afterwards.
AtomRecord atom(const AtomFields& fields, const QVector3D& position)
{
    AtomRecord a;
    a.recordType = fields.recordType;
    a.atomName = fields.atomName;
    a.residueName = fields.residueName;
    a.chainId = fields.chain;
    a.residueSeq = fields.residueSeq;
    a.insertionCode = fields.insertionCode;
    a.element = fields.element;
    a.position = position;
    return a;
}

PdbProtein unitOf(const std::vector<AtomRecord>& atoms)
{
    PdbProtein unit;
    unit.name = "unit";
    unit.color = QColor(70, 130, 255);
    unit.atoms = atoms;
    unit.loaded = true;
    // The bounds are updated only once the atoms are in place. A test that changes the atoms later
    // has to call this again itself, as chainsOf does for the units it fills.
    unit.updateBounds();
    return unit;
}

// A unit of C-alpha ATOM records at the given positions, residues numbered from 1.
PdbProtein cAlphaUnit(const Positions& positions, QChar chain = 'A')
{
    std::vector<AtomRecord> atoms;
    // Starts at 0 because the loop increments before use, which makes the first residue number 1.
    int residueSeq = 0;
    for (const QVector3D& position : positions)
        atoms.push_back(atom({"CA", "C", ++residueSeq, chain}, position));
    return unitOf(atoms);
}

// Every atom is the same default record at the origin, so only the count can influence the
// sampling. A count of 0 gives a unit without atoms.
PdbProtein repeatedAtomUnit(int count)
{
    return unitOf(std::vector<AtomRecord>(size_t(count), atom({}, QVector3D())));
}

// Bonds as sorted "i-j" index pairs, so that tests compare sets.
QStringList bondList(const PdbProtein& unit)
{
    // Writing the smaller index first makes the result independent of the direction in which a
    // bond is reported. Duplicates are kept, so a bond found twice would give "0-1", "0-1" and
    // fail the comparison.
    QStringList bonds;
    for (const AtomBond& bond : ViewerGeometry::bondedAtomPairs(unit))
        bonds << QString("%1-%2").arg(std::min(bond.first, bond.second)).arg(std::max(bond.first, bond.second));
    bonds.sort();
    return bonds;
}

// "A:50,41;B:3": chain identifiers with the number of C-alpha atoms of each piece.
QString describe(const std::vector<BackboneChain>& chains)
{
    // Chains and pieces keep the order in which they were returned, so a comparison checks the
    // drawing order as well as the sizes. No chains at all gives an empty string.
    QStringList parts;
    for (const BackboneChain& chain : chains)
    {
        QStringList sizes;
        for (const Positions& segment : chain.segments)
            sizes << QString::number(segment.size());
        parts << QString("%1:%2").arg(chain.chainId).arg(sizes.join(','));
    }
    return parts.join(';');
}

// "0110|10": the interface flag of every atom, unit by unit.
QString describe(const std::vector<std::vector<bool>>& flags)
{
    // Flags keep their atom order, so the character at position k belongs to atom k of that unit.
    // An empty list of units gives an empty string.
    QStringList units;
    for (const std::vector<bool>& unit : flags)
    {
        QString atoms;
        for (bool flag : unit)
            atoms += flag ? '1' : '0';
        units << atoms;
    }
    return units.join('|');
}

// One unit per chain of a file, as the input workflow shows a multichain structure.
Units chainsOf(const PdbProtein& file)
{
    // The map orders units by chain character, whatever their order in the file. A blank (code 32)
    // sorts before 'A' (code 65), which is why the 1hpv tests find the blank chain at index 0, A
    // at 1 and B at 2. Atoms inside a chain keep their file order.
    std::map<QChar, PdbProtein> byChain;
    for (const AtomRecord& a : file.atoms)
        byChain[a.chainId].atoms.push_back(a);
    Units units;
    for (auto& [chain, unit] : byChain)
    {
        unit.name = QString("chain_%1").arg(chain);
        unit.updateBounds();
        units.push_back(unit);
    }
    return units;
}

// A failed load is only logged, and the protein is returned as it stands. A test that loops over
// the result therefore has to check first that there is something in it. QUORMD_TEST_DATA must
// expand to a string literal, because it is joined to the file name at compile time.
PdbProtein load1hpv()
{
    PdbProtein file;
    QString error;
    if (!PdbModel::loadPdb(QStringLiteral(QUORMD_TEST_DATA "/1hpv.pdb"), file, &error))
        qWarning("%s", qPrintable(error));
    return file;
}

} // namespace

// QtTest runs each private slot as a test and pairs it by name with the slot ending in _data,
// which it calls first to fill the table; the test then runs once per row. Renaming one of a pair
// without the other breaks that link. The class has no fields, so no test depends on another
// having run.
class TestViewerGeometry : public QObject
{
    Q_OBJECT

private slots:
    void sampledAtomIndices_data();
    void sampledAtomIndices();
    void samplingStridesOverWatersBeforeSkippingThem();
    void waterTestAnswersLikePdbModel();

    void discRadius_data();
    void discRadius();

    void atomColor_data();
    void atomColor();

    void bondsInsideOneResidue_data();
    void bondsInsideOneResidue();
    void bondsAcrossResidues_data();
    void bondsAcrossResidues();
    void disulfideBonds_data();
    void disulfideBonds();
    void watersNeverBond();
    void everyProteinAtomOfARealStructureIsBonded();

    void contactLines_data();
    void contactLines();
    void realDimerInterfaceGivesTheShortestPairs();

    void interfaceResidueAtoms_data();
    void interfaceResidueAtoms();
    void interfaceOfARealDimerMatchesEveryPairTested();

    void backboneChains_data();
    void backboneChains();
    void backbonePiecesFollowResidueOrder();

    void sceneExtent_data();
    void sceneExtent();

    void rotatePoint_data();
    void rotatePoint();
    void projectPoint_data();
    void projectPoint();

    void atomAtPixel_data();
    void atomAtPixel();
    void residueLabel_data();
    void residueLabel();
};

void TestViewerGeometry::sampledAtomIndices_data()
{
    QTest::addColumn<int>("atomCount");
    QTest::addColumn<int>("sampleLimit");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<int>("expectedStride");

    // The stride is the atom count divided by the limit, rounded down, and at least 1. More atoms
    // than the limit can therefore be returned: with a limit of 6000, 13999 atoms give stride 2
    // and the indices 0, 2, ... 13998, which are 7000 atoms.
    const int atomLimit = ViewerGeometry::atomDiscSampleLimit;
    const int envelopeLimit = ViewerGeometry::envelopeSampleLimit;
    QTest::newRow("no atoms") << 0 << atomLimit << 0 << 0;
    QTest::newRow("6000 atoms: every atom") << 6000 << atomLimit << 6000 << 1;
    QTest::newRow("6001 atoms: still every atom") << 6001 << atomLimit << 6001 << 1;
    QTest::newRow("12000 atoms: every second") << 12000 << atomLimit << 6000 << 2;
    QTest::newRow("13999 atoms: stride rounds down") << 13999 << atomLimit << 7000 << 2;
    QTest::newRow("envelope, 7000 atoms: every atom") << 7000 << envelopeLimit << 7000 << 1;
    QTest::newRow("envelope, 21000 atoms: every third") << 21000 << envelopeLimit << 7000 << 3;
}

void TestViewerGeometry::sampledAtomIndices()
{
    QFETCH(int, atomCount);
    QFETCH(int, sampleLimit);
    QFETCH(int, expectedCount);
    QFETCH(int, expectedStride);

    const std::vector<int> indices = ViewerGeometry::sampledAtomIndices(repeatedAtomUnit(atomCount), sampleLimit);
    QCOMPARE(int(indices.size()), expectedCount);
    // An empty result has no front element to read and no stride to measure.
    if (expectedCount == 0)
        return;
    // Together with the constant step below and the count above, a start at 0 fixes the whole list
    // of indices.
    QCOMPARE(indices.front(), 0);
    for (size_t i = 1; i < indices.size(); ++i)
        QCOMPARE(indices[i] - indices[i - 1], expectedStride);
}

void TestViewerGeometry::samplingStridesOverWatersBeforeSkippingThem()
{
    // 12000 atoms give stride 2; the even indices are all waters, so nothing is left.
    std::vector<AtomRecord> atoms;
    for (int i = 0; i < 12000; ++i)
        atoms.push_back(atom({"O", "O", i, 'W', "HETATM", i % 2 == 0 ? "HOH" : "LIG"}, QVector3D()));
    // If waters were removed before the stride is chosen, the 6000 LIG atoms at odd indices would
    // remain and the result could not be empty.
    QVERIFY(ViewerGeometry::sampledAtomIndices(unitOf(atoms), ViewerGeometry::atomDiscSampleLimit).empty());

    // Four atoms are far below the limit, so the stride is 1 and only the water rule removes
    // anything. One water is a HETATM HOH and the other an ATOM SOL, so the residue name decides,
    // not the record type. The expected 0 and 2 are positions in the unit's own atom list, not in
    // a filtered one.
    const PdbProtein mixed = unitOf({atom({}, {}), atom({"O", "O", 2, 'W', "HETATM", "HOH"}, {}), atom({}, {}),
                                     atom({"OW", "O", 3, 'W', "ATOM", "SOL"}, {})});
    QCOMPARE(ViewerGeometry::sampledAtomIndices(mixed, ViewerGeometry::atomDiscSampleLimit), (std::vector<int>{0, 2}));
}

void TestViewerGeometry::waterTestAnswersLikePdbModel()
{
    // A kept answer goes stale unless it is renewed whenever the name changes.
    WaterTest test;
    // The order matters, because one WaterTest object sees all names in turn. The leading empty
    // name meets a fresh object, repeats such as HOH, HOH can use the kept answer, and changes
    // such as HOH to ALA and ALA to " hoh" need a new one in each direction.
    for (const char* name : {"", "HOH", "HOH", "ALA", " hoh", "WAT", "WAT", "SOL", "LIG", "TIP3", "", "ALA"})
    {
        QVERIFY2(ViewerGeometry::isWater(test, name) == PdbModel::isWater(name),
                 qPrintable(QString("residue name '%1'").arg(name)));
    }
}

void TestViewerGeometry::discRadius_data()
{
    QTest::addColumn<float>("depth");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<DiscSize>("size");
    QTest::addColumn<float>("expected");

    // Scene radius 10 throughout: depth 31 (3 R + 1) shrinks a disc to nothing, -31 doubles it.
    const DiscSize atom = ViewerGeometry::atomDiscSize;
    const DiscSize envelope = ViewerGeometry::envelopeDiscSize;
    const DiscSize ball = ViewerGeometry::ballSize;
    // At depth 0 and zoom 1 nothing is scaled, so this row shows the plain base size of an atom
    // disc. The envelope and ball rows at depth 0 do the same for their sizes.
    QTest::newRow("atom at depth 0") << 0.0f << 1.0f << atom << 3.0f;
    // Depth 15.5 is half of 31, so the disc halves and zoom 2 doubles it again: 3.0 * 0.5 * 2 =
    // 3.0.
    QTest::newRow("atom halfway back, zoom 2") << 15.5f << 2.0f << atom << 3.0f;
    // Doubling would give 3.0 * 2 = 6.0, just above the upper limit of 5.8.
    QTest::newRow("atom in front, clamped to 5.8") << -31.0f << 1.0f << atom << 5.8f;
    QTest::newRow("atom at zoom 8, clamped to 5.8") << 0.0f << 8.0f << atom << 5.8f;
    QTest::newRow("atom at zoom 0.15, clamped to 1.8") << 0.0f << 0.15f << atom << 1.8f;
    // Beyond depth 31 the scale 1 - 40 / 31 is negative. The lower limit keeps the radius
    // positive, so a distant atom still gets a small disc.
    QTest::newRow("atom behind the scene, clamped to 1.8") << 40.0f << 1.0f << atom << 1.8f;
    QTest::newRow("envelope at depth 0") << 0.0f << 1.0f << envelope << 7.0f;
    QTest::newRow("envelope at zoom 8, clamped to 12") << 0.0f << 8.0f << envelope << 12.0f;
    QTest::newRow("envelope at zoom 0.15, clamped to 2") << 0.0f << 0.15f << envelope << 2.0f;
    QTest::newRow("ball at depth 0") << 0.0f << 1.0f << ball << 2.1f;
    QTest::newRow("ball at zoom 8, clamped to 5") << 0.0f << 8.0f << ball << 5.0f;
    // 2.1 * 0.15 is about 0.3, so the lower limit of 1.4 applies. Each disc kind carries its own
    // pair of limits, hence the separate rows for atom, envelope and ball.
    QTest::newRow("ball at zoom 0.15, clamped to 1.4") << 0.0f << 0.15f << ball << 1.4f;
}

void TestViewerGeometry::discRadius()
{
    QFETCH(float, depth);
    QFETCH(float, zoom);
    QFETCH(DiscSize, size);
    QFETCH(float, expected);

    QCOMPARE(ViewerGeometry::discRadius(depth, 10.0f, zoom, size), expected);
}

void TestViewerGeometry::atomColor_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("residueName");
    QTest::addColumn<QColor>("expected");

    // Must stay equal to the colour that atomColor() passes in, since the carbon and "lighter"
    // rows expect a result derived from it.
    const QColor unit(70, 130, 255);
    const QColor metal(190, 190, 210);
    QTest::newRow("carbon: unit colour") << "C" << "ALA" << unit;
    QTest::newRow("no element: unit colour") << "" << "ALA" << unit;
    QTest::newRow("oxygen") << "O" << "ALA" << QColor(240, 80, 80);
    // The element is trimmed and compared without regard to case, so " n " counts as nitrogen.
    QTest::newRow("nitrogen, padded lower case") << " n " << "ALA" << QColor(80, 130, 245);
    QTest::newRow("sulphur") << "S" << "CYS" << QColor(240, 210, 70);
    QTest::newRow("phosphorus") << "P" << "ATP" << QColor(255, 150, 60);
    QTest::newRow("chloride ion") << "CL" << "CL" << metal;
    QTest::newRow("zinc by element") << "ZN" << "LIG" << metal;
    // X is no known element, so the residue name NA decides. Ions can thus be recognised by either
    // field.
    QTest::newRow("sodium by residue name") << "X" << "NA" << metal;
    // Every row's atom is named CA, the default of AtomFields. Only the element or residue name
    // can make it calcium; if the atom name counted, the carbon rows would turn metal as well.
    QTest::newRow("calcium element, not the C-alpha") << "CA" << "CA" << metal;
    // The order of the checks shows here: the element O is matched before the residue name ZN is
    // considered.
    QTest::newRow("ion residue with an oxygen: oxygen first") << "O" << "ZN" << QColor(240, 80, 80);
    // In Qt, lighter(120) raises the brightness by 20 percent. Elements without a colour of their
    // own get this shade, which keeps them recognisable as part of the unit.
    QTest::newRow("hydrogen: lighter unit colour") << "H" << "ALA" << unit.lighter(120);
    QTest::newRow("selenium: lighter unit colour") << "SE" << "MSE" << unit.lighter(120);
}

void TestViewerGeometry::atomColor()
{
    QFETCH(QString, element);
    QFETCH(QString, residueName);
    QFETCH(QColor, expected);

    // The fetched strings are set on the finished record because AtomFields takes only C strings.
    AtomRecord a = atom({}, QVector3D());
    a.element = element;
    a.residueName = residueName;
    QCOMPARE(ViewerGeometry::atomColor(a, QColor(70, 130, 255)), expected);
    // Checked for every row: a unit colour with alpha 90 must still give an opaque atom, also
    // where the result is taken from the unit colour itself.
    QCOMPARE(ViewerGeometry::atomColor(a, QColor(70, 130, 255, 90)).alpha(), 255);
}

void TestViewerGeometry::bondsInsideOneResidue_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("firstElement");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<QString>("secondElement");
    QTest::addColumn<float>("distance");
    QTest::addColumn<bool>("bonded");

    // The rows bracket three upper limits: two heavy atoms bond at 1.9 but not at 1.95, a pair
    // with sulphur at 2.0 but not at 2.3, and a pair with hydrogen at 1.1 but not at 1.3.
    QTest::newRow("two carbons 1.5 apart") << "CA" << "C" << "CB" << "C" << 1.5f << true;
    QTest::newRow("two carbons 1.9 apart") << "CA" << "C" << "CB" << "C" << 1.9f << true;
    QTest::newRow("two carbons 1.95 apart") << "CA" << "C" << "CB" << "C" << 1.95f << false;
    // 1.3 is well within the limit for two carbons, so only the shorter hydrogen limit can reject
    // this pair.
    QTest::newRow("two hydrogens 1.3 apart") << "HB1" << "H" << "HB2" << "H" << 1.3f << false;
    QTest::newRow("carbon and hydrogen 1.1 apart") << "CB" << "C" << "HB1" << "H" << 1.1f << true;
    // The pair has both a sulphur and a hydrogen. At 1.3 the sulphur limit would accept it, so the
    // hydrogen rule has to be tested first.
    QTest::newRow("hydrogen limit wins over sulphur") << "SG" << "S" << "HG" << "H" << 1.3f << false;
    QTest::newRow("carbon and sulphur 2.0 apart") << "CB" << "C" << "SG" << "S" << 2.0f << true;
    QTest::newRow("carbon and sulphur 2.3 apart") << "CB" << "C" << "SG" << "S" << 2.3f << false;
    QTest::newRow("0.35 apart: shortest bond") << "CA" << "C" << "CB" << "C" << 0.35f << true;
    // Atoms this close are taken as two records of one place, such as a duplicated atom. The lower
    // limit of 0.35 itself still counts as a bond.
    QTest::newRow("0.3 apart: duplicate, not a bond") << "CA" << "C" << "CB" << "C" << 0.3f << false;
    QTest::newRow("coincident atoms") << "CA" << "C" << "CB" << "C" << 0.0f << false;
    // With no element given, the atom name decides, in either case of letters. Taken for heavy
    // atoms, these two would bond at 1.3.
    QTest::newRow("no element: hydrogen from the name") << "HB1" << "" << "hb2" << "" << 1.3f << false;
    QTest::newRow("no element: carbon from the name") << "CB" << "" << "CG" << "" << 1.5f << true;
}

void TestViewerGeometry::bondsInsideOneResidue()
{
    QFETCH(QString, firstName);
    QFETCH(QString, firstElement);
    QFETCH(QString, secondName);
    QFETCH(QString, secondElement);
    QFETCH(float, distance);
    QFETCH(bool, bonded);

    // Both atoms keep the default chain, residue number and insertion code, which puts them in the
    // same residue whatever their names are.
    AtomRecord first = atom({}, QVector3D(0, 0, 0));
    first.atomName = firstName;
    first.element = firstElement;
    AtomRecord second = atom({}, QVector3D(0, 0, distance));
    second.atomName = secondName;
    second.element = secondElement;
    QCOMPARE(bondList(unitOf({first, second})), bonded ? QStringList{"0-1"} : QStringList{});
}

void TestViewerGeometry::bondsAcrossResidues_data()
{
    QTest::addColumn<PdbProtein>("unit");
    QTest::addColumn<bool>("bonded");

    const QVector3D origin(0, 0, 0);
    // 1.33 angstroms is the usual length of a peptide bond. The rows that reuse it and expect no
    // bond therefore fail for a reason other than distance.
    const QVector3D peptide(1.33f, 0, 0);
    QTest::newRow("C of 10, N of 11: peptide bond")
        << unitOf({atom({"C", "C", 10}, origin), atom({"N", "N", 11}, peptide)}) << true;
    QTest::newRow("peptide limit 1.75")
        << unitOf({atom({"C", "C", 10}, origin), atom({"N", "N", 11}, {1.75f, 0, 0})}) << true;
    QTest::newRow("C of 10, N of 11 too far")
        << unitOf({atom({"C", "C", 10}, origin), atom({"N", "N", 11}, {1.8f, 0, 0})}) << false;
    // The peptide rule has only an upper limit. The same distance of 0 inside one residue gives no
    // bond.
    QTest::newRow("C of 10, N of 11 coincident")
        << unitOf({atom({"C", "C", 10}, origin), atom({"N", "N", 11}, origin)}) << true;
    QTest::newRow("C of 10, N of 12: not consecutive")
        << unitOf({atom({"C", "C", 10}, origin), atom({"N", "N", 12}, peptide)}) << false;
    // The link runs from C of the lower residue number to N of the next one. The same two elements
    // the other way round stay apart.
    QTest::newRow("N of 10, C of 11: wrong direction")
        << unitOf({atom({"N", "N", 10}, origin), atom({"C", "C", 11}, peptide)}) << false;
    QTest::newRow("C and N of consecutive residues in different chains")
        << unitOf({atom({"C", "C", 10, 'A'}, origin), atom({"N", "N", 11, 'B'}, peptide)}) << false;
    // 1.5 is short enough for a bond inside a residue and also within the peptide limit, so it is
    // the atom name CA that rules the pair out.
    QTest::newRow("C of 10, CA of 11: only C-N crosses residues")
        << unitOf({atom({"C", "C", 10}, origin), atom({"CA", "C", 11}, {1.5f, 0, 0})}) << false;
    // Residues 10 and 10A are different residues, so the rule for pairs inside one residue does
    // not apply even at 1.5.
    QTest::newRow("same number, different insertion codes")
        << unitOf({atom({"CA", "C", 10}, origin), atom({"CB", "C", 10, 'A', "ATOM", "ALA", "A"}, {1.5f, 0, 0})})
        << false;
    QTest::newRow("same number, different chains")
        << unitOf({atom({"CA", "C", 10, 'A'}, origin), atom({"CB", "C", 10, 'B'}, {1.5f, 0, 0})}) << false;
    // Chain, number and insertion code identify a residue. Neither the residue name nor the record
    // type takes part, so these two atoms count as one residue and bond.
    QTest::newRow("residue name is not part of the residue")
        << unitOf({atom({"CA", "C", 10, 'A', "ATOM", "ALA"}, origin),
                   atom({"C1", "C", 10, 'A', "HETATM", "LIG"}, {1.5f, 0, 0})})
        << true;
}

void TestViewerGeometry::bondsAcrossResidues()
{
    QFETCH(PdbProtein, unit);
    QFETCH(bool, bonded);

    QCOMPARE(bondList(unit), bonded ? QStringList{"0-1"} : QStringList{});
}

void TestViewerGeometry::disulfideBonds_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<bool>("bonded");

    // Both ends of the range from 1.8 to 2.3 are included. Unlike the pairs inside one residue,
    // this rule also has a meaningful lower end: 1.7 is already too short.
    QTest::newRow("2.05 apart") << 2.05f << true;
    QTest::newRow("1.8 apart") << 1.8f << true;
    QTest::newRow("2.3 apart") << 2.3f << true;
    QTest::newRow("1.7 apart") << 1.7f << false;
    QTest::newRow("2.4 apart") << 2.4f << false;
    QTest::newRow("coincident") << 0.0f << false;
}

void TestViewerGeometry::disulfideBonds()
{
    QFETCH(float, distance);
    QFETCH(bool, bonded);

    // Different chains of one unit, far apart in sequence.
    const PdbProtein unit = unitOf({atom({"SG", "S", 3, 'A', "ATOM", "CYS"}, QVector3D(0, 0, 0)),
                                    atom({"SG", "S", 95, 'B', "ATOM", "CYS"}, QVector3D(0, distance, 0))});
    QCOMPARE(bondList(unit), bonded ? QStringList{"0-1"} : QStringList{});
}

void TestViewerGeometry::watersNeverBond()
{
    // Each hydrogen lies 0.96 from the oxygen of its own residue, within the hydrogen limit, so
    // nothing but the water rule prevents bonds. Both residue names and both record types are
    // covered.
    const PdbProtein unit = unitOf({atom({"OW", "O", 5, 'W', "ATOM", "SOL"}, QVector3D(0, 0, 0)),
                                    atom({"HW1", "H", 5, 'W', "ATOM", "SOL"}, QVector3D(0.96f, 0, 0)),
                                    atom({"O", "O", 6, 'W', "HETATM", "HOH"}, QVector3D(0, 1.0f, 0)),
                                    atom({"H1", "H", 6, 'W', "HETATM", "HOH"}, QVector3D(0, 1.96f, 0))});
    QVERIFY(ViewerGeometry::bondedAtomPairs(unit).empty());
}

void TestViewerGeometry::everyProteinAtomOfARealStructureIsBonded()
{
    // 1HPV has no hydrogens: each heavy atom of the protein has one to four bonds, and the
    // 99 residues of each chain are joined by 98 peptide bonds.
    const PdbProtein file = load1hpv();
    // Without this check a failed load would leave nothing to loop over, and the test would pass
    // without having tested a bond.
    QVERIFY(!file.atoms.empty());
    for (const PdbProtein& unit : chainsOf(file))
    {
        // The blank chain holds the inhibitor and waters, so the count of 98 peptide bonds below
        // cannot apply to it.
        if (unit.atoms.front().chainId == ' ')
            continue;
        // Each bond is counted at both of its ends, so an entry is the number of bonds of that
        // atom.
        std::vector<int> bondCount(unit.atoms.size(), 0);
        int peptideBonds = 0;
        for (const AtomBond& bond : ViewerGeometry::bondedAtomPairs(unit))
        {
            ++bondCount[size_t(bond.first)];
            ++bondCount[size_t(bond.second)];
            const AtomRecord& a = unit.atoms[size_t(bond.first)];
            const AtomRecord& b = unit.atoms[size_t(bond.second)];
            // Every bond between different residue numbers counts, whatever its atoms are. An
            // exact 98 therefore also means that no false link joins distant residues.
            if (a.residueSeq != b.residueSeq)
                ++peptideBonds;
        }
        for (size_t i = 0; i < unit.atoms.size(); ++i)
        {
            const AtomRecord& a = unit.atoms[i];
            // The range of one to four bonds is claimed for protein atoms only, so HETATM records
            // are passed over.
            if (a.recordType != "ATOM")
                continue;
            QVERIFY2(bondCount[i] >= 1 && bondCount[i] <= 4,
                     qPrintable(QString("%1 %2 %3%4: %5 bonds")
                                    .arg(a.atomName, a.residueName)
                                    .arg(a.chainId)
                                    .arg(a.residueSeq)
                                    .arg(bondCount[i])));
        }
        QCOMPARE(peptideBonds, 98);
    }
}

void TestViewerGeometry::contactLines_data()
{
    QTest::addColumn<Units>("units");
    QTest::addColumn<QList<float>>("expectedDistances");

    // Two C-alpha atoms per row 20 apart along x: only partners of the same row are close.
    const auto row = [](int count, float y, float step) {
        // Atom i sits at x = 20 i, so atoms with different i are at least 20 apart and can never
        // be in contact. A step other than 0 gives every row its own distance.
        Positions positions;
        for (int i = 0; i < count; ++i)
            positions.push_back(QVector3D(20.0f * float(i), y + step * float(i), 0.0f));
        return positions;
    };

    const PdbProtein first = cAlphaUnit({{0, 0, 0}, {30, 0, 0}});
    // Lines are drawn between units, not chains: two chains 1 apart inside one unit give none.
    QTest::newRow("one unit, two close chains")
        << Units{unitOf({atom({"CA", "C", 1, 'A'}, {0, 0, 0}), atom({"CA", "C", 1, 'B'}, {1, 0, 0})})}
        << QList<float>{};
    // The limit of 8 is exclusive; the row with 7.99 shows the other side of it.
    QTest::newRow("nearest pair 8.0 apart") << Units{first, cAlphaUnit({{0, 8, 0}, {30, -8, 0}})} << QList<float>{};
    // The length of (4.8, 6.4) is exactly 8, although each coordinate difference is smaller.
    // Comparing the axes one by one would wrongly accept the pair.
    QTest::newRow("diagonal pair 8.0 apart") << Units{first, cAlphaUnit({{4.8f, 6.4f, 0}})} << QList<float>{};
    QTest::newRow("nearest pair just under 8") << Units{first, cAlphaUnit({{0, 7.99f, 0}})} << QList<float>{7.99f};
    // A distance of 0 is a valid contact here, unlike a bond inside a residue.
    QTest::newRow("coincident C-alphas") << Units{first, cAlphaUnit({{30, 0, 0}})} << QList<float>{0.0f};

    // The 40 pairs are 1.0, 1.1, ... 4.9 apart, all close enough, so only the limit of 28 cuts the
    // list at 3.7. The expected values are computed through QVector3D to get the same float
    // rounding as the measured distances.
    QList<float> shortest28;
    for (int i = 0; i < 28; ++i)
        shortest28 << QVector3D(0.0f, 1.0f + 0.1f * float(i), 0.0f).length();
    QTest::newRow("40 close pairs: the 28 shortest")
        << Units{cAlphaUnit(row(40, 0, 0)), cAlphaUnit(row(40, 1.0f, 0.1f))} << shortest28;

    // Unit pairs (0, 2) at 3 and (0, 1) at 5 compete; (1, 2) are 8 apart.
    QList<float> competing;
    for (int i = 0; i < 20; ++i)
        competing << 3.0f;
    for (int i = 0; i < 8; ++i)
        competing << 5.0f;
    // The limit covers all unit pairs together. The 20 pairs at distance 3 come first and leave 28
    // - 20 = 8 lines for those at 5, even though units 0 and 1 are listed earlier.
    QTest::newRow("three units compete for 28 lines")
        << Units{cAlphaUnit(row(20, 0, 0)), cAlphaUnit(row(20, 5, 0)), cAlphaUnit(row(20, -3, 0))} << competing;

    // The HETATM named CA is the nearer one at 1 but is skipped, while the ATOM record named "ca"
    // at 2 is accepted because names are normalised.
    QTest::newRow("HETATM C-alphas left out")
        << Units{first, unitOf({atom({"CA", "C", 1, 'B', "HETATM", "CA"}, {0, 1, 0}),
                                atom({"ca", "C", 2, 'B'}, {0, 2, 0})})}
        << QList<float>{2.0f};
}

void TestViewerGeometry::contactLines()
{
    QFETCH(Units, units);
    QFETCH(QList<float>, expectedDistances);

    QList<float> distances;
    for (const ContactLine& line : ViewerGeometry::contactLines(units))
    {
        // The stored distance has to agree with the end points that are drawn.
        QCOMPARE(line.distance, (line.first - line.second).length());
        distances << line.distance;
    }
    // The lists are compared element by element, so the lines must also come shortest first.
    QCOMPARE(distances, expectedDistances);
}

void TestViewerGeometry::realDimerInterfaceGivesTheShortestPairs()
{
    const Units units = chainsOf(load1hpv());
    // Guards the indices 1 and 2 used below, which rely on the blank chain sorting first.
    QCOMPARE(units.size(), size_t(3)); // chains A, B and the blank-chain inhibitor and waters

    const Units dimer{units[1], units[2]};
    const std::vector<ContactLine> lines = ViewerGeometry::contactLines(dimer);
    QCOMPARE(int(lines.size()), ViewerGeometry::contactLineLimit);

    // No pair left out is shorter than the longest line shown.
    std::vector<float> all;
    for (const AtomRecord& a : dimer[0].atoms)
        for (const AtomRecord& b : dimer[1].atoms)
            if (a.atomName == "CA" && b.atomName == "CA" && a.recordType == "ATOM" && b.recordType == "ATOM")
                all.push_back(a.position.distanceToPoint(b.position));
    // Every pair of C-alphas was measured without any shortcut, so the start of the sorted list is
    // what the viewer has to show. Distances are compared rather than atoms, so pairs of equal
    // length may come in either order.
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i].distance, all[i]);
}

void TestViewerGeometry::interfaceResidueAtoms_data()
{
    QTest::addColumn<Units>("units");
    QTest::addColumn<QString>("expected");

    const QVector3D origin;
    // A single heavy atom at the origin, so the distance to a partner atom is simply the length of
    // its position.
    const PdbProtein probe = unitOf({atom({"CA", "C", 1, 'B'}, origin)});
    const auto single = [](const AtomFields& fields, const QVector3D& position) {
        return unitOf({atom(fields, position)});
    };
    // The contact distance of 4.5 is inclusive, and each touching atom marks both sides.
    QTest::newRow("heavy atoms 4.5 apart touch") << Units{probe, single({"CB", "C"}, {4.5f, 0, 0})} << "1|1";
    QTest::newRow("4.51 apart do not") << Units{probe, single({"CB", "C"}, {4.51f, 0, 0})} << "0|0";
    // From here on the partner is only 1 away, so the kind of atom alone decides whether it
    // counts.
    QTest::newRow("a hydrogen does not count") << Units{probe, single({"HB", "H"}, {1, 0, 0})} << "0|0";
    QTest::newRow("nor one named H without element")
        << Units{probe, single({"HB2", ""}, {1, 0, 0})} << "0|0";
    QTest::newRow("nor a water") << Units{probe, single({"O", "O", 5, 'W', "HETATM", "HOH"}, {1, 0, 0})}
                                 << "0|0";
    QTest::newRow("a ligand does") << Units{probe, single({"C1", "C", 1, 'L', "HETATM", "ROC"}, {1, 0, 0})}
                                   << "1|1";
    QTest::newRow("chains of one unit are no interface")
        << Units{unitOf({atom({"CA", "C", 1, 'A'}, origin), atom({"CA", "C", 1, 'B'}, {1, 0, 0})})} << "00";

    // Residue 1 reaches the partner with its side chain: all of it lights up, its hydrogen
    // too; residue 2 stays dark, and so does residue 1 of chain B and residue 1A.
    const Units reaching{
        probe, unitOf({atom({"CA", "C", 1}, {9, 0, 0}), atom({"CB", "C", 1}, {4, 0, 0}),
                       atom({"HB", "H", 1}, {4, 1, 0}), atom({"CA", "C", 2}, {12, 0, 0}),
                       atom({"CA", "C", 1, 'B'}, {9, 1, 0}), atom({"CA", "C", 1, 'A', "ATOM", "ALA", "A"}, {9, 2, 0})})};
    // Only CB, 4.0 from the probe, makes the contact. CA is 9 away and HB, at about 4.12, is a
    // hydrogen, yet both light up because they share its residue. The three zeros are residue 2,
    // residue 1 of chain B and residue 1A, in that order.
    QTest::newRow("the whole residue, told apart by chain and insertion code") << reaching << "1|111000";

    const Units three{probe, single({"CB", "C"}, {20, 0, 0}), single({"CB", "C"}, {0, 3, 0})};
    // Units 0 and 2 are 3 apart and mark each other; unit 1 is 20 away from the origin and still
    // gets its own row of zeros.
    QTest::newRow("three units: only the pair that touches") << three << "1|0|1";
    QTest::newRow("no units") << Units{} << "";
}

void TestViewerGeometry::interfaceResidueAtoms()
{
    QFETCH(Units, units);
    QFETCH(QString, expected);

    QCOMPARE(describe(ViewerGeometry::interfaceResidueAtoms(units)), expected);
}

void TestViewerGeometry::interfaceOfARealDimerMatchesEveryPairTested()
{
    // Chains A (with the blank-chain inhibitor, as the input workflow merges it) and B of 1hpv,
    // without elements in the file, so hydrogens would be told by name alone.
    Units units = chainsOf(load1hpv());
    QCOMPARE(units.size(), size_t(3));
    // This puts the inhibitor and the waters on the side of chain A, and has to happen before the
    // dimer copies the units. The waters have to stay unmarked, as the loop below checks.
    units[1].atoms.insert(units[1].atoms.end(), units[0].atoms.begin(), units[0].atoms.end());
    const Units dimer{units[1], units[2]};

    // Restates the rule for a countable atom independently of the viewer, so that the expected set
    // does not come from the code under test.
    const auto heavy = [](const AtomRecord& a) {
        return !PdbModel::isWater(a.residueName) && !PdbModel::normalizeAtomName(a.atomName).startsWith('H');
    };
    // The same three parts that tell residues apart in the other tests; the name is left out.
    const auto key = [](const AtomRecord& a) {
        return QString("%1:%2:%3").arg(a.chainId).arg(a.residueSeq).arg(a.insertionCode);
    };
    // Entry i collects the residues of unit i that touch the other unit. With two units, 1 - i is
    // the partner.
    std::vector<QSet<QString>> touching(2);
    for (int i = 0; i < 2; ++i)
        for (const AtomRecord& a : dimer[size_t(i)].atoms)
            for (const AtomRecord& b : dimer[size_t(1 - i)].atoms)
                if (heavy(a) && heavy(b) && a.position.distanceToPoint(b.position) <= 4.5f)
                    touching[size_t(i)].insert(key(a));

    const std::vector<std::vector<bool>> flags = ViewerGeometry::interfaceResidueAtoms(dimer);
    for (int i = 0; i < 2; ++i)
    {
        // Makes sure there is a real interface to compare, since two empty sets would match as
        // well.
        QVERIFY(touching[size_t(i)].size() > 20);
        QSet<QString> flagged;
        for (size_t k = 0; k < dimer[size_t(i)].atoms.size(); ++k)
        {
            const AtomRecord& a = dimer[size_t(i)].atoms[k];
            // A hydrogen or a far atom of a touching residue must be marked too, which is why the
            // residue key is looked up and not the atom. A water stays unmarked even if its key is
            // in the set.
            QCOMPARE(bool(flags[size_t(i)][k]), !PdbModel::isWater(a.residueName) && touching[size_t(i)].contains(key(a)));
            if (flags[size_t(i)][k])
                flagged.insert(key(a));
        }
        QCOMPARE(flagged, touching[size_t(i)]);
    }
}

void TestViewerGeometry::backboneChains_data()
{
    QTest::addColumn<PdbProtein>("unit");
    QTest::addColumn<QString>("expected");

    // Places residues along x at a fixed spacing. The 3.8 used in most rows is the usual distance
    // between neighbouring C-alpha atoms, and start moves the whole run.
    const auto trace = [](QChar chain, int firstSeq, int lastSeq, float step, float start = 0.0f) {
        std::vector<AtomRecord> atoms;
        for (int seq = firstSeq; seq <= lastSeq; ++seq)
            atoms.push_back(atom({"CA", "C", seq, chain}, QVector3D(start + step * float(seq - firstSeq), 0, 0)));
        return atoms;
    };
    const auto join = [](std::vector<AtomRecord> a, const std::vector<AtomRecord>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    QTest::newRow("one continuous chain") << unitOf(trace('A', 1, 10, 3.8f)) << "A:10";
    // The first run ends at 49 * 3.8 = 186.2 and the second begins at 206.2. That gap of 20 splits
    // the chain into pieces of 50 atoms and of 41, residues 60 to 100.
    QTest::newRow("20 A jump after residue 50: two tubes")
        << unitOf(join(trace('A', 1, 50, 3.8f), trace('A', 60, 100, 3.8f, 49 * 3.8f + 20.0f))) << "A:50,41";
    // The limit of 8 is inclusive here, whereas a contact line needs less than 8.
    QTest::newRow("8.0 A steps stay connected") << unitOf(trace('A', 1, 5, 8.0f)) << "A:5";
    QTest::newRow("8.1 A steps: every atom alone") << unitOf(trace('A', 1, 3, 8.1f)) << "A:1,1,1";
    QTest::newRow("chain B listed first is drawn second")
        << unitOf(join(trace('B', 1, 3, 3.8f), trace('A', 1, 4, 3.8f))) << "A:4;B:3";
    // Chain A has one C-alpha and is dropped entirely. The 8.1 row above keeps its one-atom
    // pieces, so it is the chain that needs two atoms, not the piece.
    QTest::newRow("single-residue chain draws nothing")
        << unitOf(join(trace('A', 1, 1, 3.8f), trace('B', 1, 2, 3.8f))) << "B:2";

    // Counting the CB at x = 50 would tear the chain apart. With the HETATM of residue 4 skipped,
    // residues 3 and 5 are 7.6 apart and stay in one piece, so distance decides about a break, not
    // a gap in the numbers.
    std::vector<AtomRecord> mixed = trace('A', 1, 3, 3.8f);
    mixed.push_back(atom({"CB", "C", 2, 'A'}, QVector3D(50, 0, 0)));
    mixed.push_back(atom({"CA", "C", 4, 'A', "HETATM"}, QVector3D(11.4f, 0, 0)));
    mixed.push_back(atom({" ca ", "C", 5, 'A'}, QVector3D(15.2f, 0, 0)));
    QTest::newRow("only C-alpha ATOM records, names normalised") << unitOf(mixed) << "A:4";
    QTest::newRow("HETATM C-alphas only") << unitOf({atom({"CA", "C", 1, 'A', "HETATM", "CA"}, {}),
                                                     atom({"CA", "C", 2, 'A', "HETATM", "CA"}, {1, 0, 0})})
                                          << "";

    // Whole records change places, so each number keeps its position. Read unsorted, the list
    // would begin with residue 6 at 19.0 followed by residue 2 at 3.8, a jump of 15.2 that would
    // break the chain.
    std::vector<AtomRecord> shuffled = trace('A', 1, 8, 3.8f);
    std::swap(shuffled[0], shuffled[5]);
    std::swap(shuffled[2], shuffled[7]);
    QTest::newRow("residues sorted by number") << unitOf(shuffled) << "A:8";
}

void TestViewerGeometry::backboneChains()
{
    QFETCH(PdbProtein, unit);
    QFETCH(QString, expected);

    QCOMPARE(describe(ViewerGeometry::backboneChains(unit)), expected);
}

void TestViewerGeometry::backbonePiecesFollowResidueOrder()
{
    const PdbProtein unit = unitOf({atom({"CA", "C", 3, 'A'}, QVector3D(7.6f, 0, 0)),
                                    atom({"CA", "C", 1, 'A'}, QVector3D(0, 0, 0)),
                                    atom({"CA", "C", 2, 'A'}, QVector3D(3.8f, 0, 0))});
    const std::vector<BackboneChain> chains = ViewerGeometry::backboneChains(unit);
    QCOMPARE(describe(chains), QString("A:3"));
    // The count alone cannot show the order: even unsorted, the steps of 7.6 and 3.8 are below the
    // limit and give "A:3". Comparing the positions is what checks the sorting.
    QCOMPARE(chains.front().segments.front(), (Positions{{0, 0, 0}, {3.8f, 0, 0}, {7.6f, 0, 0}}));

    // The two 99-residue chains of 1HPV are unbroken.
    const Units units = chainsOf(load1hpv());
    QCOMPARE(describe(ViewerGeometry::backboneChains(units[1])), QString("A:99"));
    QCOMPARE(describe(ViewerGeometry::backboneChains(units[2])), QString("B:99"));
}

void TestViewerGeometry::sceneExtent_data()
{
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<Units>("units");
    QTest::addColumn<QVector3D>("expectedCenter");
    QTest::addColumn<float>("expectedRadius");

    // Placed 1000 away so that including it by mistake would shift the centre and radius far
    // beyond any rounding.
    const AtomRecord water = atom({"O", "O", 900, 'W', "HETATM", "HOH"}, QVector3D(1000, 0, 0));
    // Without a unit, null and empty lists alike give the default radius of 80. Once there is a
    // unit, even one without atoms, the smallest radius of 6 applies instead.
    QTest::newRow("no unit list") << true << Units{} << QVector3D() << 80.0f;
    QTest::newRow("empty unit list") << false << Units{} << QVector3D() << 80.0f;
    QTest::newRow("units without atoms") << false << Units{PdbProtein(), PdbProtein()} << QVector3D() << 6.0f;
    QTest::newRow("waters only") << false << Units{unitOf({water, water})} << QVector3D() << 6.0f;
    QTest::newRow("single atom: radius at least 1 plus 5")
        << false << Units{unitOf({atom({}, {10, 0, 0})})} << QVector3D(10, 0, 0) << 6.0f;
    // The centre is the mean of 0 and 10, the farthest atom is 5 away, and the margin of 5 makes
    // 10.
    QTest::newRow("waters left out of centre and radius")
        << false << Units{unitOf({atom({}, {0, 0, 0}), water, atom({}, {10, 0, 0})})} << QVector3D(5, 0, 0)
        << 10.0f;
    // The mean is (0 + 3 * 4) / 4 = 3, where averaging the two unit centres would give 2. The
    // farthest atom is 3 away, plus 5 gives 8.
    QTest::newRow("mean over all atoms, not over unit centres")
        << false
        << Units{unitOf({atom({}, {0, 0, 0})}), unitOf({atom({}, {4, 0, 0}), atom({}, {4, 0, 0}), atom({}, {4, 0, 0})})}
        << QVector3D(3, 0, 0) << 8.0f;
}

void TestViewerGeometry::sceneExtent()
{
    QFETCH(bool, isNull);
    QFETCH(Units, units);
    QFETCH(QVector3D, expectedCenter);
    QFETCH(float, expectedRadius);

    // The table holds a flag because the null case cannot be expressed as a list of units.
    const Units* list = isNull ? nullptr : &units;
    const QVector3D center = ViewerGeometry::sceneCenter(list);
    QCOMPARE(center, expectedCenter);
    // The radius is measured from the centre passed in, so the centre has to be computed first.
    QCOMPARE(ViewerGeometry::sceneRadius(list, center), expectedRadius);
}

void TestViewerGeometry::rotatePoint_data()
{
    QTest::addColumn<float>("yaw");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<QVector3D>("point");
    QTest::addColumn<QVector3D>("center");
    QTest::addColumn<QVector3D>("expected");

    const QVector3D origin;
    QTest::newRow("no rotation") << 0.0f << 0.0f << QVector3D(1, 2, 3) << origin << QVector3D(1, 2, 3);
    QTest::newRow("yaw 90 turns +x to -z") << 90.0f << 0.0f << QVector3D(1, 0, 0) << origin << QVector3D(0, 0, -1);
    QTest::newRow("pitch 90 turns +y to +z") << 0.0f << 90.0f << QVector3D(0, 1, 0) << origin << QVector3D(0, 0, 1);
    // Yaw takes +x to -z, and pitch then takes -z to +y. Pitch first would leave +x where it is,
    // and the result would be -z.
    QTest::newRow("yaw is applied before pitch")
        << 90.0f << 90.0f << QVector3D(1, 0, 0) << origin << QVector3D(0, 1, 0);
    // The centre is subtracted and not added back, so rotated points are camera coordinates around
    // the origin.
    QTest::newRow("relative to the centre")
        << 90.0f << 0.0f << QVector3D(11, 5, 5) << QVector3D(10, 5, 5) << QVector3D(0, 0, -1);
}

void TestViewerGeometry::rotatePoint()
{
    QFETCH(float, yaw);
    QFETCH(float, pitch);
    QFETCH(QVector3D, point);
    QFETCH(QVector3D, center);
    QFETCH(QVector3D, expected);

    const QVector3D r = ViewerGeometry::rotatePoint(ViewerGeometry::viewRotation(yaw, pitch), point, center);
    // The sine and cosine of 90 degrees are not exact in floating point, so the points are
    // compared by their distance.
    QVERIFY2((r - expected).length() < 1e-5f, qPrintable(QString("(%1, %2, %3)").arg(r.x()).arg(r.y()).arg(r.z())));
}

void TestViewerGeometry::projectPoint_data()
{
    QTest::addColumn<QSize>("widgetSize");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<float>("radius");
    QTest::addColumn<QVector3D>("point");
    QTest::addColumn<QPointF>("expected");

    // No rotation: camera space is scene space. At depth -1.5 R the perspective factor is 1 and
    // one angstrom is min(w, h) * 0.42 / R pixels.
    const QSize wide(1000, 800);
    QTest::newRow("centre to the widget centre") << wide << 1.0f << 10.0f << QVector3D() << QPointF(500, 400);
    // 800 * 0.42 / 10 = 33.6 pixels per angstrom, added to the centre at 500.
    QTest::newRow("+x to the right") << wide << 1.0f << 10.0f << QVector3D(1, 0, -15) << QPointF(533.6, 400);
    // Screen y grows downwards, so a point above the centre gets the smaller value 400 - 33.6.
    QTest::newRow("+y upwards") << wide << 1.0f << 10.0f << QVector3D(0, 1, -15) << QPointF(500, 366.4);
    QTest::newRow("zoom scales") << wide << 2.0f << 10.0f << QVector3D(1, 0, -15) << QPointF(567.2, 400);
    // With a scene radius of 1 the scale is 800 * 0.42 = 336 pixels per angstrom, and 500 + 336 =
    // 836. Depth -1.5 keeps the perspective factor at 1 for this radius.
    QTest::newRow("radius 1 does not divide") << wide << 1.0f << 1.0f << QVector3D(1, 0, -1.5f) << QPointF(836, 400);
    QTest::newRow("depth 0 shrinks by 61/76")
        << wide << 1.0f << 10.0f << QVector3D(1, 0, 0) << QPointF(500 + 33.6 * 61.0 / 76.0, 400);
    // The smaller side is now the width: 600 * 0.42 / 10 = 25.2, added to the centre at 300.
    QTest::newRow("tall widget: width decides")
        << QSize(600, 900) << 1.0f << 10.0f << QVector3D(1, 0, -15) << QPointF(325.2, 450);
    // Halving 701 and 421 as integers would put the centre at (350, 210), half a pixel off on both
    // axes.
    QTest::newRow("odd size: fractional centre") << QSize(701, 421) << 1.0f << 10.0f << QVector3D()
                                                 << QPointF(350.5, 210.5);
}

void TestViewerGeometry::projectPoint()
{
    QFETCH(QSize, widgetSize);
    QFETCH(float, zoom);
    QFETCH(float, radius);
    QFETCH(QVector3D, point);
    QFETCH(QPointF, expected);

    const ScreenProjection projection
        = ViewerGeometry::screenProjection(0.0f, 0.0f, zoom, widgetSize, QVector3D(), radius);
    const ProjectedPoint p = ViewerGeometry::projectPoint(projection, point);
    QVERIFY2(std::abs(p.screen.x() - expected.x()) < 1e-3 && std::abs(p.screen.y() - expected.y()) < 1e-3,
             qPrintable(QString("(%1, %2)").arg(p.screen.x()).arg(p.screen.y())));
    // The depth is returned in scene units, untouched by zoom and perspective.
    QCOMPARE(p.depth, point.z());
}

void TestViewerGeometry::atomAtPixel_data()
{
    QTest::addColumn<Units>("units");
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<int>("expectedUnit");
    QTest::addColumn<int>("expectedAtom");

    // No rotation, widget 1000 x 800, scene radius 10: at depth -15 one angstrom is 33.6
    // pixels, and the scene origin lies at (500, 400).
    const auto at = [](float x, float y, float z) { return atom({}, QVector3D(x, y, z)); };
    // On screen the atoms of unit 0 lie at (500, 400) and (533.6, 400), and the one of unit 1 at
    // (500, 366.4).
    const Units two{unitOf({at(0, 0, -15), at(1, 0, -15)}), unitOf({at(0, 1, -15)})};
    QTest::newRow("right on an atom") << two << QPointF(533.6, 400) << 0 << 1;
    // The atom of unit 1 is about 1.9 pixels away and the first atom of unit 0 about 32, so the
    // search has to go on past the first unit.
    QTest::newRow("nearest of several, in another unit") << two << QPointF(501, 368) << 1 << 0;
    // The pick radius of 6 pixels is inclusive. A miss is reported as -1 for both unit and atom.
    QTest::newRow("6 pixels away still hits") << two << QPointF(506, 400) << 0 << 0;
    QTest::newRow("6.5 pixels away misses") << two << QPointF(500, 406.5) << -1 << -1;
    // All three atoms project to the same pixel, so depth breaks the tie, and the smallest value,
    // -3, is nearest to the viewer. It belongs to the second unit, so taking the first match would
    // fail.
    QTest::newRow("of two on one spot, the nearer to the viewer")
        << Units{unitOf({at(0, 0, 3)}), unitOf({at(0, 0, -3), at(0, 0, 5)})} << QPointF(500, 400) << 1 << 0;
    // The water is exactly under the pixel, but the atom 0.1 beside it, 3.36 pixels away, is
    // picked instead. The index 1 still counts the water.
    QTest::newRow("waters are not picked")
        << Units{unitOf({atom({"O", "O", 1, 'W', "HETATM", "HOH"}, {0, 0, -15}), at(0.1f, 0, -15)})}
        << QPointF(500, 400) << 0 << 1;
    QTest::newRow("no units") << Units{} << QPointF(500, 400) << -1 << -1;
}

void TestViewerGeometry::atomAtPixel()
{
    QFETCH(Units, units);
    QFETCH(QPointF, pixel);
    QFETCH(int, expectedUnit);
    QFETCH(int, expectedAtom);

    const ScreenProjection projection
        = ViewerGeometry::screenProjection(0.0f, 0.0f, 1.0f, QSize(1000, 800), QVector3D(), 10.0f);
    const AtomPick pick = ViewerGeometry::atomAtPixel(units, projection, pixel, ViewerGeometry::pickRadius);
    QCOMPARE(pick.unit, expectedUnit);
    QCOMPARE(pick.atom, expectedAtom);
    // The unit index is negative only for a miss, so found() has to agree with it.
    QCOMPARE(pick.found(), expectedUnit >= 0);
}

void TestViewerGeometry::residueLabel_data()
{
    QTest::addColumn<AtomRecord>("atom");
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("residue, chain and unit")
        << atom({"NZ", "N", 45, 'A', "ATOM", "LYS"}, {}) << "1hpv_chain_A" << "LYS 45 (chain A, 1hpv_chain_A)";
    // The insertion code follows the number without a space; the row above shows that an empty
    // code leaves no trace.
    QTest::newRow("insertion code after the number")
        << atom({"CA", "C", 48, 'B', "ATOM", "GLY", "A"}, {}) << "pair" << "GLY 48A (chain B, pair)";
    // A blank chain is put into words, since a space after "chain" could not be seen in the label.
    QTest::newRow("blank chain") << atom({"C1", "C", 401, ' ', "HETATM", "ROC"}, {}) << "1hpv"
                                 << "ROC 401 (blank chain, 1hpv)";
}

void TestViewerGeometry::residueLabel()
{
    // This variable hides the helper function atom() for the rest of the test, so a record cannot
    // be built with it here.
    QFETCH(AtomRecord, atom);
    QFETCH(QString, unitName);
    QFETCH(QString, expected);

    PdbProtein unit;
    unit.name = unitName;
    QCOMPARE(ViewerGeometry::residueLabel(unit, atom), expected);
}

// Runs the tests without creating an application object, so a test added here must not need a
// widget, a window or an event loop. The moc file is included at the end because the class with
// Q_OBJECT is defined in this source file and has no header.
QTEST_APPLESS_MAIN(TestViewerGeometry)
#include "tst_viewergeometry.moc"
