// Name classification: atom-name normalisation, waters, standard residues, cofactors, ions and
// the heavy atoms of a complete residue.
#include "model/pdbmodel.h"

#include <QtTest>

namespace
{

// The twenty amino acids with their heavy-atom count (backbone N CA C O plus side chain).
const QList<QPair<QString, int>>& aminoAcids()
{
    // Built on the first call and then shared by reference, so the strings are not created at
    // program start. GLY, with 4, is the backbone alone and ALA, with 5, adds CB. The extra
    // terminal oxygen OXT is not counted.
    static const QList<QPair<QString, int>> list = {
        {"ALA", 5}, {"ARG", 11}, {"ASN", 8},  {"ASP", 8},  {"CYS", 6}, {"GLN", 9}, {"GLU", 9},
        {"GLY", 4}, {"HIS", 10}, {"ILE", 8},  {"LEU", 8},  {"LYS", 9}, {"MET", 8}, {"PHE", 11},
        {"PRO", 7}, {"SER", 6},  {"THR", 7},  {"TRP", 14}, {"TYR", 12}, {"VAL", 7}};
    return list;
}

// These names differ from HIS only in which ring nitrogens carry a hydrogen, so the tests expect
// them to be standard residues with exactly the heavy atoms of HIS.
const QStringList histidineTautomers = {"HID", "HIE", "HIP"};

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data;
// expectedHeavyAtomSets has no such partner and runs once.
class TestResidueVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void normalizeAtomName_data();
    void normalizeAtomName();
    void isWater_data();
    void isWater();
    void isStandardResidue_data();
    void isStandardResidue();
    void isCommonCofactor_data();
    void isCommonCofactor();
    void isMetalIon_data();
    void isMetalIon();
    void expectedHeavyAtoms_data();
    void expectedHeavyAtoms();
    void expectedHeavyAtomSets();
};

void TestResidueVocabulary::normalizeAtomName_data()
{
    // Column names and types must match the QFETCH lines of the test itself, because QFETCH looks
    // a column up by its name at run time.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("padded lower case") << " ca " << "CA";
    QTest::newRow("mixed case") << "Ca" << "CA";
    QTest::newRow("already normal") << "OXT" << "OXT";
    // Only the outer blank goes; the digit stays in front and is not moved behind the letters.
    QTest::newRow("leading digit") << "1HB " << "1HB";
    QTest::newRow("primed sugar atom") << " c1'" << "C1'";
    // QString compares null and empty as equal, so either result passes here.
    QTest::newRow("blank") << "    " << "";
}

void TestResidueVocabulary::normalizeAtomName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(PdbModel::normalizeAtomName(name), expected);
}

void TestResidueVocabulary::isWater_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("water");

    for (const char* name : {"HOH", "WAT", "SOL", "TIP3"})
        QTest::addRow("%s", name) << QString(name) << true;
    QTest::newRow("lower case") << "tip3" << true;
    QTest::newRow("padded") << " SOL " << true;
    QTest::newRow("lower-case WAT") << "wat" << true;
    // The names from here to SOLV show that the whole name has to match: TIP3P begins with TIP3,
    // SOLV begins with SOL, and HO is the start of HOH, yet none of them is water.
    QTest::newRow("TIP3P") << "TIP3P" << false;
    QTest::newRow("TIP4") << "TIP4" << false;
    QTest::newRow("HO") << "HO" << false;
    QTest::newRow("DOD") << "DOD" << false;
    QTest::newRow("SOLV") << "SOLV" << false;
    QTest::newRow("empty") << "" << false;
}

void TestResidueVocabulary::isWater()
{
    QFETCH(QString, name);
    QFETCH(bool, water);
    QCOMPARE(PdbModel::isWater(name), water);
}

void TestResidueVocabulary::isStandardResidue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("standard");

    // Taking the names from the shared table keeps this test and the heavy-atom counts on the same
    // twenty residues.
    for (const auto& [name, heavyAtoms] : aminoAcids())
        QTest::addRow("%s", qPrintable(name)) << name << true;
    for (const QString& name : histidineTautomers)
        QTest::addRow("%s", qPrintable(name)) << name << true;
    QTest::newRow("lower case") << "hie" << true;
    QTest::newRow("padded") << " TRP " << true;
    // CHARMM histidines, protonated or bridged AMBER forms and modified residues are not.
    for (const char* name : {"HSD", "HSE", "HSP", "CYX", "ASH", "GLH", "LYN", "MSE", "SEC", "UNK", "HOH", "NME"})
        QTest::addRow("%s", name) << QString(name) << false;
    QTest::newRow("one-letter code") << "A" << false;
    QTest::newRow("empty") << "" << false;
}

void TestResidueVocabulary::isStandardResidue()
{
    QFETCH(QString, name);
    QFETCH(bool, standard);
    QCOMPARE(PdbModel::isStandardResidue(name), standard);
}

void TestResidueVocabulary::isCommonCofactor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cofactor");

    for (const char* name : {"ATP", "ADP", "GTP", "NAD", "NADH", "FAD", "FMN", "HEM", "COA", "SAM", "PLP"})
        QTest::addRow("%s", name) << QString(name) << true;
    QTest::newRow("lower case, padded") << " nadh " << true;
    // NAD and NADH are accepted, so this row would fail if a matching prefix were enough.
    QTest::newRow("NADP") << "NADP" << false;
    QTest::newRow("amino acid") << "ALA" << false;
    QTest::newRow("water") << "HOH" << false;
    QTest::newRow("ion") << "ZN" << false;
    QTest::newRow("empty") << "" << false;
}

void TestResidueVocabulary::isCommonCofactor()
{
    QFETCH(QString, name);
    QFETCH(bool, cofactor);
    QCOMPARE(PdbModel::isCommonCofactor(name), cofactor);
}

void TestResidueVocabulary::isMetalIon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ion");

    // The function gets a bare name and no context. CA therefore counts as an ion here, although
    // the same letters name the alpha carbon where atom names are tested.
    for (const char* name : {"NA", "K", "MG", "CA", "ZN", "FE", "CU", "MN", "NI"})
        QTest::addRow("%s", name) << QString(name) << true;
    // Chloride is accepted as well, so a true result does not strictly mean a metal.
    QTest::newRow("chloride, lower case") << "cl" << true;
    QTest::newRow("trailing blank") << "NI " << true;
    QTest::newRow("mixed case") << "Zn" << true;
    QTest::newRow("MO") << "MO" << false;
    // A charge sign is not stripped before the lookup, unlike surrounding blanks.
    QTest::newRow("charged name") << "NA+" << false;
    QTest::newRow("carbon") << "C" << false;
    QTest::newRow("water") << "HOH" << false;
    QTest::newRow("empty") << "" << false;
}

void TestResidueVocabulary::isMetalIon()
{
    QFETCH(QString, name);
    QFETCH(bool, ion);
    QCOMPARE(PdbModel::isMetalIon(name), ion);
}

void TestResidueVocabulary::expectedHeavyAtoms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");

    for (const auto& [name, heavyAtoms] : aminoAcids())
        QTest::addRow("%s", qPrintable(name)) << name << heavyAtoms;
    for (const QString& name : histidineTautomers)
        QTest::addRow("%s", qPrintable(name)) << name << 10;
    QTest::newRow("lower case, padded") << " trp " << 14;
    // An unknown name yields the four backbone atoms and not an empty set, so the result for XYZ
    // has the same size as the one for GLY. A caller has to ask isStandardResidue to tell them
    // apart.
    QTest::newRow("unknown residue: backbone only") << "XYZ" << 4;
    QTest::newRow("ligand: backbone only") << "NAG" << 4;
    QTest::newRow("empty: backbone only") << "" << 4;
}

void TestResidueVocabulary::expectedHeavyAtoms()
{
    QFETCH(QString, name);
    QFETCH(int, count);

    // A set holds each name once, so its size is the number of distinct atoms.
    const std::set<QString> atoms = PdbModel::expectedHeavyAtoms(name);
    QCOMPARE(int(atoms.size()), count);
    for (const char* backbone : {"N", "CA", "C", "O"})
        QVERIFY2(atoms.count(backbone), backbone);
    for (const QString& atomName : atoms)
    {
        // Returned names must already be in normalised form; otherwise looking up a normalised
        // name from a file in this set would miss.
        QCOMPARE(PdbModel::normalizeAtomName(atomName), atomName);
        // Checking the first letter is enough, since heavy atoms of the standard residues begin
        // with N, C, O or S.
        QVERIFY2(!atomName.startsWith('H'), qPrintable(atomName));
    }
}

void TestResidueVocabulary::expectedHeavyAtomSets()
{
    using Names = std::set<QString>;
    // The parentheses around the braced set stop the preprocessor from splitting it into several
    // macro arguments at its commas.
    QCOMPARE(PdbModel::expectedHeavyAtoms("GLY"), (Names{"N", "CA", "C", "O"}));
    QCOMPARE(PdbModel::expectedHeavyAtoms("ARG"),
             (Names{"N", "CA", "C", "O", "CB", "CG", "CD", "NE", "CZ", "NH1", "NH2"}));
    QCOMPARE(PdbModel::expectedHeavyAtoms("ILE"), (Names{"N", "CA", "C", "O", "CB", "CG1", "CG2", "CD1"}));
    const Names his = PdbModel::expectedHeavyAtoms("HIS");
    for (const QString& tautomer : histidineTautomers)
        QCOMPARE(PdbModel::expectedHeavyAtoms(tautomer), his);
    // Both ring nitrogens are expected in every form, since protonation changes the hydrogens and
    // not the nitrogens.
    QVERIFY(his.count("ND1") && his.count("NE2"));
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file has to be
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestResidueVocabulary)
#include "tst_residuevocabulary.moc"
