// Structural preflight: the report model, the single-protein checks, the pair distance classes,
// the check driver and the Traditional Chinese texts of every finding, on small built units and
// on the shipped structures.
#include "model/pdbmodel.h"
#include "model/unitloader.h"
#include "atomrecords.h"
#include "preflight/preflightchecker.h"
#include "preflight/workflowpreflight.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

// Builds small protein units atom by atom, or loads shipped PDB structures, runs the preflight
// checks on them and compares the resulting reports with expected texts. Builder functions return
// atom lists that are joined, thinned or edited and then wrapped into a unit; the report that
// comes back is flattened to "Severity: category" strings, or searched by category when message,
// source or suggestion matter. Slots ending in _data fill a table, and the slot of the same name
// runs once per row. The tests share no mutable state, so each can run alone. The metatype
// declarations let units, severities and workflow choices travel through those table columns.
Q_DECLARE_METATYPE(PdbProtein)
Q_DECLARE_METATYPE(IssueSeverity)
Q_DECLARE_METATYPE(std::vector<PdbProtein>)
Q_DECLARE_METATYPE(WorkflowChoices)

using Atoms = std::vector<AtomRecord>;

namespace
{

// Keeps the parts in argument order and the atoms in their order within a part. Tests that address
// atoms by index, or that expect residues in sequence, depend on this.
Atoms joined(std::initializer_list<Atoms> parts)
{
    Atoms all;
    for (const Atoms& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Marks the unit as loaded even when the atom list is empty, which is how the "loaded without
// atoms" case is made. The atoms are assigned before updateBounds() so that the bounds are
// computed from the final list.
PdbProtein unitOf(const Atoms& atoms, const QString& name = "unit")
{
    PdbProtein unit;
    unit.name = name;
    unit.atoms = atoms;
    unit.loaded = true;
    unit.updateBounds();
    return unit;
}

// Complete alanines numbered from 1 along x, one every 10 A; peptideBonds[k] is the C-N distance
// from residue k + 1 to residue k + 2, so the chain has peptideBonds.size() + 1 residues.
Atoms alanines(const std::vector<float>& peptideBonds, QChar chain = 'A', QVector3D offset = {})
{
    Atoms atoms;
    // The loop bound is inclusive because n bonds join n + 1 residues. Each residue contributes
    // five atoms in the order N, CA, CB, C, O, so atom index 5 * (seq - 1) + 1 is the CA of
    // residue seq; tests that damage a particular atom count on this layout.
    for (size_t k = 0; k <= peptideBonds.size(); ++k)
    {
        const int seq = int(k) + 1;
        const float x = 10.0f * float(k);
        // The next N sits at x + 10, so placing C at x + 10 - d makes the C-N distance exactly d
        // along x. With d = 1.33 in the first residue, C is at 8.67 and the next N at 10. The last
        // residue has no successor and takes a fixed C position at x + 8.7, which also keeps the
        // index inside peptideBonds.
        const float cX = k < peptideBonds.size() ? x + 10.0f - peptideBonds[k] : x + 8.7f;
        atoms.push_back(makeAtom("ATOM", "N", "ALA", chain, seq, offset + QVector3D(x, 0, 0), "N"));
        atoms.push_back(makeAtom("ATOM", "CA", "ALA", chain, seq, offset + QVector3D(x + 2, 1, 0)));
        atoms.push_back(makeAtom("ATOM", "CB", "ALA", chain, seq, offset + QVector3D(x + 2, 2, 0)));
        atoms.push_back(makeAtom("ATOM", "C", "ALA", chain, seq, offset + QVector3D(cX, 0, 0)));
        atoms.push_back(makeAtom("ATOM", "O", "ALA", chain, seq, offset + QVector3D(x + 4, 1, 0), "O"));
    }
    return atoms;
}

// The count must be at least 1, since count - 1 is converted to an unsigned size and 0 would wrap
// to a huge vector length. A count of 1 gives no bonds and thus a single residue. The 1.33 A bonds
// are short enough to pass as intact in the gap check.
Atoms cleanAlanines(int count, QChar chain = 'A', QVector3D offset = {})
{
    return alanines(std::vector<float>(size_t(count - 1), 1.33f), chain, offset);
}

// Residues reduced to their C-alpha, 3.8 A apart.
Atoms cAlphaTrace(int count, QChar chain)
{
    // The trace lies at y = 50, away from alanines built near y = 0, so the two can be joined in
    // one unit. With neither N nor C present there is no peptide bond to measure, and such a chain
    // adds no backbone gap to the findings.
    Atoms atoms;
    for (int seq = 1; seq <= count; ++seq)
        atoms.push_back(makeAtom("ATOM", "CA", "GLY", chain, seq, QVector3D(3.8f * seq, 50, 0)));
    return atoms;
}

// Residue numbers start at 900 and the chain is blank, so waters do not share a residue with the
// built protein chains or with hetero(). They are placed from y = -20 downwards, 1 A apart.
Atoms waters(int count)
{
    Atoms atoms;
    for (int i = 0; i < count; ++i)
        atoms.push_back(makeAtom("HETATM", "O", "HOH", ' ', 900 + i, QVector3D(0, -20.0f - i, 0), "O"));
    return atoms;
}

// A single atom whose name is the element symbol, at a fixed position in chain A, residue 500. Two
// calls with the same residue name therefore describe the same residue, while different names at
// that number are told apart by name. Passing "ATOM" as the record tests a non-protein residue
// that is not flagged as HETATM.
Atoms hetero(const QString& residueName, const QString& element = "C", const QString& record = "HETATM")
{
    return {makeAtom(record, element, residueName, 'A', 500, QVector3D(0, 30, 0), element)};
}

// Takes the list by value, so the caller's atoms stay untouched and calls can be nested to remove
// several atoms. The chain is not compared: in a list with several chains the atom would vanish
// from that residue number in each of them, so thin a chain before joining it to others.
Atoms withoutAtom(Atoms atoms, int residueSeq, const QString& atomName)
{
    atoms.erase(std::remove_if(atoms.begin(), atoms.end(),
                               [&](const AtomRecord& a) { return a.residueSeq == residueSeq && a.atomName == atomName; }),
                atoms.end());
    return atoms;
}

// Each finding as "Severity: category", in report order.
QStringList findings(const PreflightReport& report)
{
    QStringList list;
    for (const PreflightIssue& issue : report.issues)
        list << PreflightChecker::severityText(issue.severity) + ": " + issue.category;
    return list;
}

// The first issue of the category, or null when there is none.
const PreflightIssue* issueOf(const PreflightReport& report, const QString& category)
{
    // The returned pointer refers into report.issues, so the report has to be kept in a variable
    // while the pointer is used. Where a category can occur twice, as with "Full-atom structure"
    // for a C-alpha model, only the first occurrence is reachable this way.
    for (const PreflightIssue& issue : report.issues)
    {
        if (issue.category == category)
            return &issue;
    }
    return nullptr;
}

// Runs the per-unit checks alone, without the pair, chain identifier and readiness findings that
// the full driver adds. Research mode is the default, so rows that do not ask for exploratory mode
// expect the blocking severities.
PreflightReport singleReport(const PdbProtein& unit, bool exploratory = false)
{
    PreflightReport report;
    PreflightChecker::checkSingleProtein(unit, report, exploratory);
    return report;
}

// These two findings close or accompany the report of a unit that has atoms, even a damaged one or
// one made of waters, so they recur in the expected lists. A unit that fails the input check gets
// neither.
const QString protonation = "Warning: Protonation / termini review required";
const QString loaded = "Info: Loaded";

// The decimal numbers of a text, sorted: a translation carries the same values in any order.
QStringList numbersIn(const QString& text)
{
    // A hyphen directly before a digit is read as a minus sign: "0-9" yields 0 and -9, while
    // "CYS22-CYS95" yields 22 and 95. Digits inside words count too, so "pdb2gmx" yields 2. Both
    // languages therefore have to write ranges and such tokens alike to compare equal.
    static const QRegularExpression number(R"(-?\d+(?:\.\d+)?)");
    QStringList numbers;
    for (const QRegularExpressionMatch& match : number.globalMatch(text))
        numbers << match.captured();
    // The sort is by text, not by value. That is enough, because the lists are only tested for
    // equality, and repeated numbers are kept so that a value missing once in a translation is
    // noticed.
    numbers.sort();
    return numbers;
}

// Residue and atom names of the units, the data a Chinese text may quote in Latin letters.
std::set<QString> namesIn(const std::vector<PdbProtein>& units)
{
    // Atom names go through the model's normalization before they are stored, while residue names
    // are taken as they stand. A quoted atom name has to match the normalized form to be accepted.
    std::set<QString> names;
    for (const PdbProtein& unit : units)
    {
        for (const AtomRecord& atom : unit.atoms)
        {
            names.insert(atom.residueName);
            names.insert(PdbModel::normalizeAtomName(atom.atomName));
        }
    }
    return names;
}

// The words in Latin letters of a Chinese text that are neither technical tokens nor upper-case
// residue or atom names of the units. Digits after a name (ALA5, CYS22) belong to it; single
// letters (chain letters, axes, N/C) are not words.
QStringList foreignWords(const QString& text, const std::set<QString>& names)
{
    static const QStringList fileNames = {"combined_complex.pdb", "display_segment_map.tsv"};
    static const std::set<QString> technical = {"PDB",     "HETATM",   "ATOM",     "TER",     "GROMACS", "pdb2gmx",
                                                "CA",      "CYS",      "PDBFixer", "ChimeraX", "MODELLER"};
    static const QRegularExpression word("[A-Za-z][A-Za-z0-9]*");
    QString rest = text;
    // File names are cut out before the text is split into words. Otherwise "combined_complex.pdb"
    // would break at the underscore and the dot into "combined", "complex" and "pdb", each of
    // which would be reported as untranslated.
    for (const QString& fileName : fileNames)
        rest.remove(fileName);
    QStringList foreign;
    for (const QRegularExpressionMatch& match : word.globalMatch(rest))
    {
        const QString token = match.captured();
        QString name = token;
        // The loop ends safely because the pattern requires a letter first, so the name never
        // becomes empty. ALA5 becomes ALA and is looked up among the names; a unit name such as u1
        // shrinks to the single letter u and is ignored by the length test below.
        while (name.back().isDigit())
            name.chop(1);
        // The upper-case condition keeps an ordinary lower-case English word from passing as a
        // quoted name. The technical list is compared with the whole token instead, digits
        // included.
        const bool quotedName = name == name.toUpper() && names.count(name) > 0;
        if (name.size() >= 2 && technical.count(token) == 0 && !quotedName)
            foreign << token;
    }
    return foreign;
}

} // namespace

// Qt Test calls the private slots in the order declared and treats a slot ending in _data as the
// table for the slot without that ending, so the two names have to match. The class holds no
// fields and no setup slot; a new test needs a declaration here or it is not run.
class PreflightCheckerTest : public QObject
{
    Q_OBJECT

private slots:
    void addIssueKeepsOrderAndCounts();
    void severityText_data();
    void severityText();
    void textsInTheChosenLanguage();

    void singleProteinFindings_data();
    void singleProteinFindings();
    void messagesNameResiduesInOrderAndCount();
    void modeSwitchedFindings_data();
    void modeSwitchedFindings();
    void backboneGapExamples();
    void disulfideWindow_data();
    void disulfideWindow();
    void coordinatesOutsideTheColumns_data();
    void coordinatesOutsideTheColumns();

    void pairDistanceClasses_data();
    void pairDistanceClasses();
    void pairsInOrderWithoutWaterOnlyUnits();
    void pairSampling_data();
    void pairSampling();

    void checkWithoutUnits();
    void checkWithOneUnit();
    void checkTwoUnits_data();
    void checkTwoUnits();
    void chainIdentifiersForAtMost62Segments_data();
    void chainIdentifiersForAtMost62Segments();

    void shipped1hpvBlocksItsLigandOnly();
    void hetatmFree1hpvChainsAreReady();
    void shipped3al1ReportsAceCaps();

    void chineseTextsOfEveryFinding_data();
    void chineseTextsOfEveryFinding();
};

// The severity value 7 lies outside the named ones and is counted as information, which is why the
// summary shows two Info entries: one genuine and this one. The issues themselves stay in the
// order they were added and are not grouped by severity.
void PreflightCheckerTest::addIssueKeepsOrderAndCounts()
{
    PreflightReport report;
    QCOMPARE(report.summary(), QString("Errors: 0 | Warnings: 0 | Info: 0"));
    PreflightChecker::addIssue(report, IssueSeverity::Error, "s1", "c1", "m1", "g1");
    PreflightChecker::addIssue(report, IssueSeverity::Info, "s2", "c2", "m2", "g2");
    PreflightChecker::addIssue(report, IssueSeverity::Warning, "s3", "c3", "m3", "g3");
    PreflightChecker::addIssue(report, IssueSeverity(7), "s4", "c4", "m4", "g4");
    QCOMPARE(report.summary(), QString("Errors: 1 | Warnings: 1 | Info: 2"));
    QCOMPARE(report.issues.size(), size_t(4));
    const PreflightIssue& first = report.issues[0];
    QCOMPARE(first.severity, IssueSeverity::Error);
    QCOMPARE(QStringList({first.source, first.category, first.message, first.suggestion}),
             QStringList({"s1", "c1", "m1", "g1"}));
    QCOMPARE(report.issues[1].source, QString("s2"));
    QCOMPARE(report.issues[3].suggestion, QString("g4"));
}

void PreflightCheckerTest::severityText_data()
{
    QTest::addColumn<IssueSeverity>("severity");
    QTest::addColumn<QString>("text");
    QTest::newRow("info") << IssueSeverity::Info << "Info";
    QTest::newRow("warning") << IssueSeverity::Warning << "Warning";
    QTest::newRow("error") << IssueSeverity::Error << "Error";
    QTest::newRow("out of range") << IssueSeverity(3) << "Info";
}

void PreflightCheckerTest::severityText()
{
    QFETCH(IssueSeverity, severity);
    QFETCH(QString, text);
    QCOMPARE(PreflightChecker::severityText(severity), text);
}

// Issues can be added with an English and Chinese pair for a text or with a plain English string.
// The first issue uses pairs, the other two plain strings, so both the translated output and the
// fallback to English are covered.
void PreflightCheckerTest::textsInTheChosenLanguage()
{
    PreflightReport report;
    PreflightChecker::addIssue(report, IssueSeverity::Warning, "Project", {"Ready", "就緒"}, {"m1", "訊息"},
                               {"g1", "建議"});
    PreflightChecker::addIssue(report, IssueSeverity::Error, "receptor / ligand", "c2", "m2", "g2");
    PreflightChecker::addIssue(report, IssueSeverity(7), "Project", "c3", "m3", "g3");
    QCOMPARE(report.summary(true), QString("錯誤：1 | 警告：1 | 資訊：1"));
    QCOMPARE(report.summary(false), report.summary());

    // Collects the five displayed texts of an issue in a fixed order: severity, source, category,
    // message, suggestion. One comparison then covers a whole issue in one language.
    auto texts = [](const PreflightIssue& issue, bool chinese) {
        return QStringList{PreflightChecker::severityText(issue.severity, chinese),
                           PreflightChecker::sourceText(issue, chinese), PreflightChecker::categoryText(issue, chinese),
                           PreflightChecker::messageText(issue, chinese),
                           PreflightChecker::suggestionText(issue, chinese)};
    };
    QCOMPARE(texts(report.issues[0], true), QStringList({"警告", "專案", "就緒", "訊息", "建議"}));
    QCOMPARE(texts(report.issues[0], false), QStringList({"Warning", "Project", "Ready", "m1", "g1"}));
    // Without Chinese texts the English ones are shown; a unit name stays as it is.
    QCOMPARE(texts(report.issues[1], true), QStringList({"錯誤", "receptor / ligand", "c2", "m2", "g2"}));
    // The source "Project" is translated although this issue was added with no Chinese texts at
    // all, because its translation does not depend on them. The unknown severity 7 appears as
    // information in Chinese too.
    QCOMPARE(texts(report.issues[2], true), QStringList({"資訊", "專案", "c3", "m3", "g3"}));
    // The translation happens when the text is asked for. The stored source remains the English
    // word, so code that compares sources works in either language.
    QCOMPARE(report.issues[0].source, QString("Project"));
}

// The expected lists are complete and ordered, so a finding that is added, dropped or moved fails
// the row. These rows all use research mode, in which the side-chain finding is an error.
void PreflightCheckerTest::singleProteinFindings_data()
{
    QTest::addColumn<PdbProtein>("unit");
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<QStringList>("expected");

    const QString input = "Error: Input";
    const QString fullAtom = "Error: Full-atom structure";
    const QString sideChains = "Error: Missing side chains / research mode blocked";
    const QString noProtein = "Error: Protein atoms";
    const QString naming = "Error: Residue naming";
    const QString heteroFinding = "Error: Unsupported HETATM / topology";
    const QString metal = "Error: Unsupported metal coordination";

    // This unit has good atoms and only its loaded flag is cleared, while the next row has the
    // flag set and no atoms. Either condition alone gives the input error, and the remaining
    // checks add nothing.
    PdbProtein unloaded = unitOf(cleanAlanines(3));
    unloaded.loaded = false;
    QTest::newRow("not loaded") << unloaded << false << QStringList{input};
    QTest::newRow("loaded without atoms") << unitOf({}) << false << QStringList{input};
    QTest::newRow("clean protein with waters")
        << unitOf(joined({cleanAlanines(100), waters(3)})) << false << QStringList{protonation, loaded};
    // Protonation and load information are reported even though no protein atom exists. The ligand
    // is named by two findings, once for its unknown residue name and once for its HETATM records.
    QTest::newRow("ligand only")
        << unitOf({makeAtom("HETATM", "C1", "LIG", 'A', 1, {0, 0, 0}), makeAtom("HETATM", "C2", "LIG", 'A', 1, {1.5, 0, 0})})
        << false << QStringList{noProtein, naming, protonation, heteroFinding, loaded};
    // Waters raise neither the naming nor the HETATM finding, but they do not count as protein
    // either, so the missing protein is still an error.
    QTest::newRow("waters only") << unitOf(waters(3)) << false << QStringList{noProtein, protonation, loaded};
    // One absent O is enough for two findings, the backbone one and the side-chain one. The second
    // is not limited to residues that lack a side-chain atom.
    QTest::newRow("residue missing only O")
        << unitOf(withoutAtom(cleanAlanines(5), 3, "O")) << false << QStringList{fullAtom, sideChains, protonation, loaded};

    // A lone CA in more than half of all non-water residues marks a C-alpha model.
    QTest::newRow("C-alpha trace")
        << unitOf(cAlphaTrace(100, 'B')) << false << QStringList{fullAtom, fullAtom, sideChains, protonation, loaded};
    // 50 lone CA residues out of 100 are exactly half, and the limit is more than half. The second
    // full-atom finding of the row above is therefore absent, while the backbone finding remains.
    QTest::newRow("C-alpha half of 100")
        << unitOf(joined({cleanAlanines(50), cAlphaTrace(50, 'B')})) << false
        << QStringList{fullAtom, sideChains, protonation, loaded};
    // 51 of 100 passes the half and adds the second full-atom finding. If the ten waters were
    // counted, the share would be 51 of 110, below half, and the finding would be lost.
    QTest::newRow("C-alpha 51 of 100, waters not counted")
        << unitOf(joined({cleanAlanines(49), cAlphaTrace(51, 'B'), waters(10)})) << false
        << QStringList{fullAtom, fullAtom, sideChains, protonation, loaded};
    // 49 alanines, 50 lone CA residues and the ligand make 100, so the share is exactly half.
    // Leaving the ligand out of the total would give 50 of 99 and wrongly mark a C-alpha model.
    QTest::newRow("C-alpha 50 of 100, a ligand among the 100")
        << unitOf(joined({cleanAlanines(49), cAlphaTrace(50, 'B'), hetero("LIG")})) << false
        << QStringList{naming, fullAtom, sideChains, protonation, heteroFinding, loaded};
    // A residue with a lone N or a lone C is not a lone CA, so only one residue in three counts
    // and no C-alpha model is reported. The 40 A distances are between different chains and do not
    // make a backbone gap.
    QTest::newRow("one-atom chains")
        << unitOf({makeAtom("ATOM", "CA", "GLY", 'A', 1, {0, 0, 0}), makeAtom("ATOM", "N", "GLY", 'B', 1, {40, 0, 0}),
                   makeAtom("ATOM", "C", "GLY", 'C', 1, {80, 0, 0})})
        << false << QStringList{fullAtom, sideChains, protonation, loaded};

    // The bonds 1-2 and 2-3 are 40 A long, but residue 1 lacks the C and residue 3 the N that
    // would show it.
    Atoms farApart = alanines({40.0f, 40.0f});
    farApart = withoutAtom(withoutAtom(farApart, 1, "C"), 3, "N");
    QTest::newRow("gap walk without C or N")
        << unitOf(farApart) << false << QStringList{fullAtom, sideChains, protonation, loaded};

    // The zinc raises the HETATM finding as well as the metal one, but not the naming error.
    QTest::newRow("HETATM zinc")
        << unitOf(joined({cleanAlanines(3), hetero("ZN", "ZN")})) << false
        << QStringList{protonation, heteroFinding, metal, loaded};
    QTest::newRow("HETATM heme is a hetero residue but a known name")
        << unitOf(joined({cleanAlanines(3), hetero("HEM")})) << false << QStringList{protonation, heteroFinding, loaded};
    // The same heme raises nothing when its record is ATOM: its name is known, and the HETATM
    // finding goes by the record type rather than by the residue name.
    QTest::newRow("heme as ATOM records")
        << unitOf(joined({cleanAlanines(3), hetero("HEM", "C", "ATOM")})) << false << QStringList{protonation, loaded};
    QTest::newRow("HETATM water named WAT")
        << unitOf(joined({cleanAlanines(3), hetero("WAT", "O")})) << false << QStringList{protonation, loaded};
}

void PreflightCheckerTest::singleProteinFindings()
{
    QFETCH(PdbProtein, unit);
    QFETCH(bool, exploratory);
    QFETCH(QStringList, expected);
    const PreflightReport report = singleReport(unit, exploratory);
    QCOMPARE(findings(report), expected);
    for (const PreflightIssue& issue : report.issues)
        QCOMPARE(issue.source, unit.name);
}

// Different kinds of damage are combined so that each message has to pick out its own residues.
// The hetero atoms are added in an order that is not alphabetical, which shows that the listed
// names are sorted and that the repeated ZN appears once.
void PreflightCheckerTest::messagesNameResiduesInOrderAndCount()
{
    // FE2 is a metal by its element only, so the residue scan does not skip it.
    const PdbProtein unit = unitOf(joined({withoutAtom(withoutAtom(cleanAlanines(6), 2, "O"), 5, "O"),
                                           hetero("XYZ", "C", "ATOM"), hetero("ZN", "ZN"), hetero("HEM"),
                                           hetero("ABC", "C", "ATOM"), hetero("FE2", "FE"), hetero("ZN", "ZN"),
                                           waters(2)}),
                                   "1abc_chain_A");
    const PreflightReport report = singleReport(unit);
    QCOMPARE(issueOf(report, "Residue naming")->message,
             QString("Unknown or modified residues detected: ABC, FE2, XYZ"));
    QCOMPARE(issueOf(report, "Full-atom structure")->message,
             QString("2 residues are missing backbone atoms N/CA/C/O."));
    QCOMPARE(issueOf(report, "Missing side chains / research mode blocked")->message,
             QString("2 residues appear to miss side-chain heavy atoms."));
    // ABC and XYZ are missing here because they were built with ATOM records. HEM is listed
    // although its name is known, and the two waters are left out.
    QCOMPARE(issueOf(report, "Unsupported HETATM / topology")->message,
             QString("Non-water HETATM residues detected: FE2, HEM, ZN"));
    QCOMPARE(issueOf(report, "Unsupported metal coordination")->message, QString("Metal ions detected: FE2, ZN"));
    // 28 protein atoms, six hetero atoms (ZN twice, same residue key) and two waters.
    QCOMPARE(issueOf(report, "Loaded")->message, QString("36 atoms, 11 residues loaded."));
    // The five errors are the naming, backbone, side-chain, HETATM and metal findings. The 11
    // residues in the load message are six alanines plus XYZ, ZN, HEM, ABC and FE2; waters add to
    // the atom count but not to the residue count.
    QCOMPARE(report.errorCount, 5);
}

// Shows which findings change severity and category with the mode and which do not. The examples
// column holds the number of gap examples expected after the start of the message; 0 means that
// the message has no such list.
void PreflightCheckerTest::modeSwitchedFindings_data()
{
    QTest::addColumn<PdbProtein>("unit");
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<IssueSeverity>("severity");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("messageStart");
    QTest::addColumn<int>("examples");
    QTest::addColumn<QString>("suggestion");

    const PdbProtein noSideChain = unitOf(withoutAtom(cleanAlanines(4), 2, "CB"));
    const QString sideChainMessage = "1 residues appear to miss side-chain heavy atoms.";
    QTest::newRow("side chain, research") << noSideChain << false << IssueSeverity::Error
                                          << "Missing side chains / research mode blocked" << sideChainMessage << 0
                                          << "Research-grade intact-protein mode requires side-chain repair before MD.";
    QTest::newRow("side chain, exploratory")
        << noSideChain << true << IssueSeverity::Warning << "EXPLORATORY ONLY: missing side chains" << sideChainMessage
        << 0 << "Exploratory testing is allowed, but this model is not suitable for intact-protein PPI reporting.";

    // Puts the broken bonds of 3.0 A first and then five intact ones, so the chain has gaps + 6
    // residues. For 3 gaps that is 8 bonds and 9 residues.
    auto gapped = [](int gaps) {
        std::vector<float> bonds(size_t(gaps), 3.0f);
        bonds.insert(bonds.end(), 5, 1.33f);
        return unitOf(alanines(bonds));
    };
    const QString internalSuggestion =
        "Research-grade intact-protein PPI mode does not split internal chains. Reconstruct or repair the missing "
        "region before MD. Exploratory auto-split mode may be used only for technical testing away from the altered "
        "region.";
    const QString splitSuggestion = "Exploratory run allowed. TER will create separate simulated chemical segments; "
                                    "this output must not be reported as an intact-protein PPI simulation.";
    const QString fragmentedSuggestion =
        "The structure is too fragmented for automatic handling. Repair or reconstruct missing regions before MD.";
    QTest::newRow("3 gaps, research")
        << gapped(3) << false << IssueSeverity::Error << "Internal backbone gap / intact-protein MD blocked"
        << "3 peptide backbone discontinuity/discontinuities were detected. Examples: " << 3 << internalSuggestion;
    QTest::newRow("3 gaps, exploratory")
        << gapped(3) << true << IssueSeverity::Warning << "EXPLORATORY ONLY: backbone gap / TER auto-split"
        << "3 peptide backbone discontinuity/discontinuities detected. Examples: " << 3 << splitSuggestion;
    // 20 gaps are the most that still count as single repairable gaps. The message gives the full
    // number, but the examples stop at eight.
    QTest::newRow("20 gaps, research")
        << gapped(20) << false << IssueSeverity::Error << "Internal backbone gap / intact-protein MD blocked"
        << "20 peptide backbone discontinuity/discontinuities were detected. Examples: " << 8 << internalSuggestion;
    // From 21 gaps on, the category changes to extensive fragmentation and the finding stays an
    // error in exploratory mode too, where 3 gaps are only a warning.
    QTest::newRow("21 gaps, exploratory")
        << gapped(21) << true << IssueSeverity::Error << "Extensive backbone fragmentation"
        << "21 peptide backbone discontinuities were detected. Examples: " << 8 << fragmentedSuggestion;
    QTest::newRow("25 gaps, research")
        << gapped(25) << false << IssueSeverity::Error << "Extensive backbone fragmentation"
        << "25 peptide backbone discontinuities were detected. Examples: " << 8 << fragmentedSuggestion;
}

void PreflightCheckerTest::modeSwitchedFindings()
{
    QFETCH(PdbProtein, unit);
    QFETCH(bool, exploratory);
    QFETCH(IssueSeverity, severity);
    QFETCH(QString, category);
    QFETCH(QString, messageStart);
    QFETCH(int, examples);
    QFETCH(QString, suggestion);

    const PreflightReport report = singleReport(unit, exploratory);
    const PreflightIssue* issue = issueOf(report, category);
    QVERIFY2(issue, qPrintable(findings(report).join("; ")));
    QCOMPARE(issue->severity, severity);
    QVERIFY2(issue->message.startsWith(messageStart), qPrintable(issue->message));
    // Examples are separated by "; " and contain no semicolon themselves, so the number of pieces
    // after the fixed start equals the number of examples. The division works only if nothing but
    // examples follows the start.
    if (examples > 0)
        QCOMPARE(issue->message.mid(messageStart.size()).split("; ").size(), examples);
    QCOMPARE(issue->suggestion, suggestion);
}

// The limit of 2.00 A is itself intact. Residue 4 has its C at 38.67 and residue 6 its N at 50,
// which gives the 11.33 A in the message; the bonds next to the renamed residue 5 are not
// measured. The step from the end of chain A to the start of chain B is not measured either, since
// a walk stays within a chain.
void PreflightCheckerTest::backboneGapExamples()
{
    // Bonds 1-2 exactly 2.00 A (intact), 2-3 2.01 A (broken); residue 5 is a modified residue
    // the walk steps over, so 4 -> 6 is judged; chain B follows chain A far away without a gap.
    Atoms chainA = alanines({2.0f, 2.01f, 1.33f, 1.33f, 1.33f});
    for (AtomRecord& a : chainA)
    {
        if (a.residueSeq == 5)
            a.residueName = "MSE";
    }
    const PdbProtein unit = unitOf(joined({chainA, cleanAlanines(3, 'B', {0, 100, 0})}));
    const PreflightReport report = singleReport(unit);
    const PreflightIssue* issue = issueOf(report, "Internal backbone gap / intact-protein MD blocked");
    QVERIFY2(issue, qPrintable(findings(report).join("; ")));
    QCOMPARE(issue->message, QString("2 peptide backbone discontinuity/discontinuities were detected. Examples: "
                                     "chain A: ALA2 -> ALA3, C-N = 2.01 Å; chain A: ALA4 -> ALA6, C-N = 11.33 Å"));
}

// The window for a plausible bond runs from 1.80 to 2.30 A with both ends included. An empty
// records text means that no finding may appear.
void PreflightCheckerTest::disulfideWindow_data()
{
    QTest::addColumn<QList<float>>("sulfurX");
    QTest::addColumn<QString>("atomName");
    QTest::addColumn<QString>("residueName");
    QTest::addColumn<QString>("records");

    QTest::newRow("2.04 A") << QList<float>{0, 2.04f} << "SG" << "CYS" << "CYS22-CYS95 (2.04 Å)";
    QTest::newRow("2.31 A") << QList<float>{0, 2.31f} << "SG" << "CYS" << "";
    QTest::newRow("1.79 A") << QList<float>{0, 1.79f} << "SG" << "CYS" << "";
    // The float 1.8f is slightly smaller than the double 1.8, so a change of the limit to double
    // precision could lose this row even though the printed distance stays 1.80.
    QTest::newRow("1.80 A included") << QList<float>{0, 1.8f} << "SG" << "CYS" << "CYS22-CYS95 (1.80 Å)";
    QTest::newRow("2.30 A included") << QList<float>{0, 2.3f} << "SG" << "CYS" << "CYS22-CYS95 (2.30 Å)";
    // The name also carries a leading blank, so both case and padding have to be normalized before
    // the comparison with SG.
    QTest::newRow("name in lower case") << QList<float>{0, 2.04f} << " sg" << "CYS" << "CYS22-CYS95 (2.04 Å)";
    QTest::newRow("not a cysteine") << QList<float>{0, 2.04f} << "SG" << "CYX" << "";
    // The sulfurs stand in a row at 0, 2.04 and 4.08. Neighbours pair up, while the outer two are
    // 4.08 A apart and outside the window, so the middle cysteine appears in two records and
    // CYS22-CYS140 in none.
    QTest::newRow("every pair listed")
        << QList<float>{0, 2.04f, 4.08f} << "SG" << "CYS" << "CYS22-CYS95 (2.04 Å); CYS95-CYS140 (2.04 Å)";
}

void PreflightCheckerTest::disulfideWindow()
{
    QFETCH(QList<float>, sulfurX);
    QFETCH(QString, atomName);
    QFETCH(QString, residueName);
    QFETCH(QString, records);

    // The residue number is chosen by the position in sulfurX, so a row can hold at most three
    // sulfurs unless this array grows. The two alanines at y = -30 give the unit ordinary protein
    // residues far from the sulfurs.
    const int numbers[] = {22, 95, 140};
    Atoms atoms = cleanAlanines(2, 'A', {0, -30, 0});
    for (int i = 0; i < sulfurX.size(); ++i)
        atoms.push_back(makeAtom("ATOM", atomName, residueName, 'A', numbers[i], {sulfurX[i], 0, 0}, "S"));
    const PreflightReport report = singleReport(unitOf(atoms));
    const PreflightIssue* issue = issueOf(report, "Disulfide topology review");
    // The early return is needed because the pointer is null in this case and the checks below
    // dereference it.
    if (records.isEmpty())
    {
        QVERIFY(!issue);
        return;
    }
    QVERIFY(issue);
    QCOMPARE(issue->severity, IssueSeverity::Warning);
    QCOMPARE(issue->message, "Plausible disulfide bond(s) detected: " + records);
}

// The columns give the axis (0, 1, 2 for x, y, z), the value put there, the residue name of the
// changed atoms and the coordinate text expected in the message. The PDB format gives a coordinate
// eight characters with three decimals, which is where the limits -999.999 and 9999.999 come from.
void PreflightCheckerTest::coordinatesOutsideTheColumns_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("residueName");
    QTest::addColumn<QString>("shown"); // empty: no finding

    const float largest = std::numeric_limits<float>::max();
    // The nearest float to -999.999 is about -999.99902, a little beyond the limit, yet it prints
    // as -999.999 and fits the column. The row guards against a bare comparison that would reject
    // it; 9999.999 in the next row also rounds slightly outwards.
    QTest::newRow("lowest writable") << 0 << -999.999f << "ALA" << QString();
    QTest::newRow("highest writable") << 2 << 9999.999f << "ALA" << QString();
    QTest::newRow("x = -1000") << 0 << -1000.0f << "ALA" << "x = -1000.000";
    QTest::newRow("y = 10000") << 1 << 10000.0f << "ALA" << "y = 10000.000";
    // The number itself is above -1000, but with three decimals it becomes -1000.000, nine
    // characters for an eight-character column. What counts is the rounded text that would be
    // written.
    QTest::newRow("rounds to -1000.000") << 2 << -999.9996f << "ALA" << "z = -1000.000";
    QTest::newRow("1e39 as read") << 0 << largest << "ALA" << "x = " + QString::number(double(largest), 'f', 3);
    // Comparisons with NaN are false, so a test of the form "below minimum or above maximum" would
    // let it through. The row requires it to be reported.
    QTest::newRow("NaN after arithmetic") << 1 << std::nanf("") << "ALA" << "y = nan";
    // Waters are not part of the written complex, so a coordinate that would not fit is of no
    // consequence and no finding is expected.
    QTest::newRow("water is not written") << 0 << -5000.0f << "HOH" << QString();
}

void PreflightCheckerTest::coordinatesOutsideTheColumns()
{
    QFETCH(int, axis);
    QFETCH(float, value);
    QFETCH(QString, residueName);
    QFETCH(QString, shown);

    Atoms atoms = cleanAlanines(3);
    // With five atoms per alanine, index 6 is the CA and index 8 the C of residue 2. Changing both
    // gives the count of 2 in the message, and only the first, with serial 7, is described there.
    for (size_t index : {size_t(6), size_t(8)})
    {
        atoms[index].serial = int(index) + 1;
        atoms[index].residueName = residueName;
        atoms[index].position[axis] = value;
    }
    const PreflightReport report = singleReport(unitOf(atoms, "receptor"));
    const PreflightIssue* issue = issueOf(report, "Coordinate range");
    QCOMPARE(issue != nullptr, !shown.isEmpty());
    if (!issue)
        return;
    QCOMPARE(issue->severity, IssueSeverity::Error);
    QCOMPARE(issue->source, QString("receptor"));
    // The range finding precedes the other findings of the unit, so it is the first issue in the
    // report although the same damage may raise more.
    QCOMPARE(report.issues.front().category, QString("Coordinate range"));
    QCOMPARE(issue->message, "2 atom(s) have a coordinate outside -999.999 to 9999.999 Å, the range of the fixed-width "
                             "coordinate columns of combined_complex.pdb. First: atom CA (serial 7) of ALA2, chain A: "
                                 + shown + " Å.");
}

// The rows sit on the class limits: below 1.20 A is a clash, 1.20 is already contact, 25.00 is
// still near and 25.01 is far. Contact is confirmed at 3.80 and near at 5.00; no row fixes where
// between them the class changes.
void PreflightCheckerTest::pairDistanceClasses_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<IssueSeverity>("severity");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("suggestion");

    const QString clash = "Move proteins apart or use a better docked complex pose.";
    const QString contact = "This is suitable for complex stability MD if the pose is biologically plausible.";
    const QString near = "Suitable for short encounter/stability tests, but not guaranteed to find native interface.";
    const QString far = "Direct all-atom MD may not show binding within practical time. Consider docking, restraints, "
                        "or enhanced sampling.";
    QTest::newRow("1.19 clash") << 1.19f << IssueSeverity::Error
                                << "Severe inter-protein atom clash detected. Minimum sampled distance: 1.19 Å." << clash;
    QTest::newRow("1.20 contact") << 1.2f << IssueSeverity::Info
                                  << "Proteins are in contact. Minimum sampled distance: 1.20 Å." << contact;
    QTest::newRow("3.80 contact") << 3.8f << IssueSeverity::Info
                                  << "Proteins are in contact. Minimum sampled distance: 3.80 Å." << contact;
    QTest::newRow("5.00 near") << 5.0f << IssueSeverity::Info
                               << "Proteins are separated but near. Minimum sampled distance: 5.00 Å." << near;
    QTest::newRow("25.00 near") << 25.0f << IssueSeverity::Info
                                << "Proteins are separated but near. Minimum sampled distance: 25.00 Å." << near;
    QTest::newRow("25.01 far") << 25.01f << IssueSeverity::Warning
                               << "Proteins are far apart. Minimum sampled distance: 25.01 Å." << far;
}

// The first atoms are at least 80 A from any atom of the other unit, so a search that stopped
// after the first atom would report far in every row. The two second atoms differ only in z, which
// makes their distance the column value itself.
void PreflightCheckerTest::pairDistanceClasses()
{
    QFETCH(float, distance);
    QFETCH(IssueSeverity, severity);
    QFETCH(QString, message);
    QFETCH(QString, suggestion);

    // The nearest pair is the second atom of each unit; the first atoms are far away.
    const std::vector<PdbProtein> units = {
        unitOf({makeAtom("ATOM", "CA", "GLY", 'A', 1, {0, 80, 0}), makeAtom("ATOM", "CA", "GLY", 'A', 2, {0, 0, 0})}, "first"),
        unitOf({makeAtom("ATOM", "CA", "GLY", 'B', 1, {90, 0, 0}), makeAtom("ATOM", "CA", "GLY", 'B', 2, {0, 0, distance})},
               "second")};
    PreflightReport report;
    PreflightChecker::checkProteinPairs(units, report);
    QCOMPARE(report.issues.size(), size_t(1));
    const PreflightIssue& issue = report.issues[0];
    QCOMPARE(issue.severity, severity);
    QCOMPARE(issue.source, QString("first / second"));
    QCOMPARE(issue.category, QString("Initial pose"));
    QCOMPARE(issue.message, message);
    QCOMPARE(issue.suggestion, suggestion);
}

// The water-only unit stands between the others, which shows that it is skipped without ending the
// search or disturbing the order. With three protein units left, the pairs come as first with
// second, first with third, second with third.
void PreflightCheckerTest::pairsInOrderWithoutWaterOnlyUnits()
{
    const std::vector<PdbProtein> units = {unitOf(cleanAlanines(2), "a"), unitOf(waters(4), "w"),
                                           unitOf(cleanAlanines(2, 'B', {0, 10, 0}), "b"),
                                           unitOf(cleanAlanines(2, 'C', {0, 40, 0}), "c")};
    PreflightReport report;
    PreflightChecker::checkProteinPairs(units, report);
    QStringList sources;
    for (const PreflightIssue& issue : report.issues)
        sources << issue.source;
    QCOMPARE(sources, QStringList({"a / b", "a / c", "b / c"}));

    // One unit has no partner, and the pair check adds nothing instead of reporting a problem. The
    // missing second unit is reported by the full check.
    PreflightReport single;
    PreflightChecker::checkProteinPairs({units[0]}, single);
    QVERIFY(single.issues.empty());
}

// Large units are thinned before distances are measured. At 4000 and 4500 atoms the odd indices
// are left out, while 3999 atoms are used completely. The reported minimum can therefore be larger
// than the true one, and a row expecting 30.00 is a case where the near atom was not sampled.
void PreflightCheckerTest::pairSampling_data()
{
    QTest::addColumn<int>("atomCount");
    QTest::addColumn<QList<int>>("nearIndices");
    QTest::addColumn<int>("waterIndex");
    QTest::addColumn<QString>("distance");

    QTest::newRow("4500 atoms, near atom on an odd index") << 4500 << QList<int>{4499} << -1 << "30.00";
    QTest::newRow("4500 atoms, near atom on an even index") << 4500 << QList<int>{4498} << -1 << "3.00";
    QTest::newRow("3999 atoms sampled completely") << 3999 << QList<int>{3997} << -1 << "3.00";
    QTest::newRow("4000 atoms thinned") << 4000 << QList<int>{3999} << -1 << "30.00";
    // Index 2 is sampled but is a water, and index 3 is a near protein atom that is not sampled.
    // The atom after a skipped water does not take its place, so the minimum stays at 30.00.
    QTest::newRow("sampled water skipped, not replaced") << 4500 << QList<int>{2, 3} << 2 << "30.00";
}

void PreflightCheckerTest::pairSampling()
{
    QFETCH(int, atomCount);
    QFETCH(QList<int>, nearIndices);
    QFETCH(int, waterIndex);
    QFETCH(QString, distance);

    // All atoms start as copies of one atom 30 A from the probe, and the chosen ones are moved to
    // 3 A. The printed distance then tells directly whether a near atom was sampled. A waterIndex
    // of -1 means that no atom is turned into water.
    Atoms atoms(size_t(atomCount), makeAtom("ATOM", "CA", "GLY", 'A', 1, {30, 0, 0}));
    for (int index : nearIndices)
        atoms[size_t(index)].position = QVector3D(3, 0, 0);
    if (waterIndex >= 0)
        atoms[size_t(waterIndex)].residueName = "HOH";
    const std::vector<PdbProtein> units = {unitOf(atoms, "large"),
                                           unitOf({makeAtom("ATOM", "CA", "GLY", 'B', 1, {0, 0, 0})}, "probe")};
    PreflightReport report;
    PreflightChecker::checkProteinPairs(units, report);
    QCOMPARE(report.issues.size(), size_t(1));
    QVERIFY2(report.issues[0].message.endsWith("distance: " + distance + " Å."), qPrintable(report.issues[0].message));
}

// With no units the report holds this one error and nothing else: neither the message about a
// missing second unit nor a readiness finding follows it.
void PreflightCheckerTest::checkWithoutUnits()
{
    const PreflightReport report = PreflightChecker::check({}, false);
    QCOMPARE(report.issues.size(), size_t(1));
    const PreflightIssue& issue = report.issues[0];
    QCOMPARE(issue.severity, IssueSeverity::Error);
    QCOMPARE(QStringList({issue.source, issue.category, issue.message, issue.suggestion}),
             QStringList({"Project", "Input", "No PDB file loaded.",
                          "Load at least two full-atom protein units for a protein-protein interaction workflow."}));
    QCOMPARE(report.summary(), QString("Errors: 1 | Warnings: 0 | Info: 0"));
}

// The missing second unit is an error even in exploratory mode, but the one unit is still checked,
// so its own findings follow the project error. No pair finding and no readiness finding appear.
void PreflightCheckerTest::checkWithOneUnit()
{
    const PreflightReport report = PreflightChecker::check({unitOf(cleanAlanines(5), "solo")}, true);
    QCOMPARE(findings(report),
             QStringList({"Error: Protein-protein analysis requires two units", protonation, loaded}));
    const PreflightIssue& issue = report.issues[0];
    QCOMPARE(QStringList({issue.source, issue.message, issue.suggestion}),
             QStringList({"Project", "Only one protein unit is loaded.",
                          "Load a second protein unit, or load a multichain complex PDB that contains at least two "
                          "chains."}));
    QCOMPARE(report.issues[1].source, QString("solo"));
}

// The expected order is the findings of the first unit, those of the second, the pose of the pair
// and then readiness. An error in a unit does not prevent the pair check, it only withholds
// "Ready"; the same gap as a warning lets it through.
void PreflightCheckerTest::checkTwoUnits_data()
{
    QTest::addColumn<float>("separation");
    QTest::addColumn<float>("secondUnitBond");
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<QStringList>("expected");

    const QString contact = "Info: Initial pose";
    const QString ready = "Info: Ready";
    QTest::newRow("clean, in contact")
        << 3.8f << 1.33f << false << QStringList{protonation, loaded, protonation, loaded, contact, ready};
    QTest::newRow("clash blocks") << 1.0f << 1.33f << false
                                  << QStringList{protonation, loaded, protonation, loaded, "Error: Initial pose"};
    QTest::newRow("gap blocks research mode")
        << 3.8f << 4.0f << false
        << QStringList{protonation, loaded, protonation, "Error: Internal backbone gap / intact-protein MD blocked",
                       loaded, contact};
    QTest::newRow("gap tolerated in exploratory mode")
        << 3.8f << 4.0f << true
        << QStringList{protonation, loaded, protonation, "Warning: EXPLORATORY ONLY: backbone gap / TER auto-split",
                       loaded, contact, ready};
}

void PreflightCheckerTest::checkTwoUnits()
{
    QFETCH(float, separation);
    QFETCH(float, secondUnitBond);
    QFETCH(bool, exploratory);
    QFETCH(QStringList, expected);

    // Both chains start at the same x and y and differ by the separation in z. Their N atoms lie
    // directly above each other, so the smallest distance equals the separation. The altered bond
    // is the second one of the second unit.
    const std::vector<PdbProtein> units = {
        unitOf(cleanAlanines(10), "first"),
        unitOf(alanines({1.33f, secondUnitBond, 1.33f}, 'B', {0, 0, separation}), "second")};
    const PreflightReport report = PreflightChecker::check(units, exploratory);
    QCOMPARE(findings(report), expected);
    QCOMPARE(issueOf(report, "Initial pose")->source, QString("first / second"));
    const PreflightIssue& last = report.issues.back();
    // The texts are checked only for rows that end in "Ready". For the other rows the comparison
    // of the complete list has already shown that the finding is absent.
    if (expected.endsWith("Info: Ready"))
    {
        QCOMPARE(QStringList({last.source, last.message, last.suggestion}),
                 QStringList({"Project", "No blocking error detected. GROMACS project generation is allowed.",
                              "Review warnings before running production MD."}));
    }
}

// The limit follows from 26 upper-case letters, 26 lower-case letters and 10 digits. In
// exploratory mode 59 clean units plus 3 segments make 62 and pass, and 60 plus 3 make 63 and
// fail. In research mode the gapped unit counts as one, so the same 61 units raise no finding.
void PreflightCheckerTest::chainIdentifiersForAtMost62Segments_data()
{
    QTest::addColumn<int>("cleanUnits");
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<int>("segments"); // 0: no finding

    // One more unit has two backbone gaps, so three segments in exploratory mode.
    QTest::newRow("62 units") << 61 << false << 0;
    QTest::newRow("63 units") << 62 << false << 63;
    QTest::newRow("60 units, 62 segments") << 59 << true << 0;
    QTest::newRow("61 units, 63 segments") << 60 << true << 63;
    QTest::newRow("61 units in research mode") << 60 << false << 0;
}

void PreflightCheckerTest::chainIdentifiersForAtMost62Segments()
{
    QFETCH(int, cleanUnits);
    QFETCH(bool, exploratory);
    QFETCH(int, segments);

    std::vector<PdbProtein> units;
    // The bonds 2-3 and 4-5 are 4.0 A long, which leaves the segments 1-2, 3-4 and 5.
    units.push_back(unitOf(alanines({1.33f, 4.0f, 1.33f, 4.0f}), "gapped"));
    for (int index = 0; index < cleanUnits; ++index)
        units.push_back(unitOf(cleanAlanines(2, 'A', {0, 0, 10.0f * float(index + 1)}), QString("unit%1").arg(index)));
    const PreflightReport report = PreflightChecker::check(units, exploratory);
    const PreflightIssue* issue = issueOf(report, "Chain identifiers");
    QCOMPARE(issue != nullptr, segments > 0);
    if (!issue)
        return;
    QCOMPARE(issue->severity, IssueSeverity::Error);
    QCOMPARE(issue->source, QString("Project"));
    QCOMPARE(issue->message, QString("%1 simulated segments need more than the 62 chain identifiers (A-Z, a-z, 0-9) of "
                                     "combined_complex.pdb; identifiers would repeat and display_segment_map.tsv would "
                                     "map one identifier to two segments.")
                                 .arg(segments));
    // In the exploratory row the gaps are mere warnings and the units are 10 A or more apart, so
    // no clash interferes. The shortage of identifiers is then what withholds the readiness
    // finding.
    QVERIFY(!issueOf(report, "Ready"));
}

// On a real structure the checks must stay quiet about the protein itself: no gap, no missing
// atoms, no disulfide. The ligand, whose residue name is the number 478, causes both errors.
void PreflightCheckerTest::shipped1hpvBlocksItsLigandOnly()
{
    PdbProtein unit;
    QVERIFY(PdbModel::loadPdb(QUORMD_TEST_DATA "/1hpv.pdb", unit));
    const PreflightReport report = singleReport(unit);
    QCOMPARE(findings(report), QStringList({"Error: Residue naming", protonation,
                                            "Error: Unsupported HETATM / topology", loaded}));
    QCOMPARE(issueOf(report, "Unsupported HETATM / topology")->message,
             QString("Non-water HETATM residues detected: 478"));
    QCOMPARE(issueOf(report, "Residue naming")->message, QString("Unknown or modified residues detected: 478"));
    // Two chains of 758 atoms, 35 ligand atoms and 80 waters; the waters are no residues.
    QCOMPARE(issueOf(report, "Loaded")->message, QString("1631 atoms, 199 residues loaded."));
}

void PreflightCheckerTest::hetatmFree1hpvChainsAreReady()
{
    PdbProtein file;
    QVERIFY(PdbModel::loadPdb(QUORMD_TEST_DATA "/1hpv.pdb", file));
    // Dropping the HETATM records removes the ligand and any waters stored that way. The bounds
    // are recomputed afterwards because they were set for the full atom list, and only then is the
    // file split into chains.
    file.atoms.erase(std::remove_if(file.atoms.begin(), file.atoms.end(),
                                    [](const AtomRecord& a) { return a.recordType == "HETATM"; }),
                     file.atoms.end());
    file.updateBounds();
    const std::vector<PdbProtein> units = UnitLoader::splitByChain(file);
    QCOMPARE(units.size(), size_t(2));

    const PreflightReport report = PreflightChecker::check(units, false);
    QCOMPARE(report.errorCount, 0);
    QCOMPARE(findings(report), QStringList({protonation, loaded, protonation, loaded, "Info: Initial pose", "Info: Ready"}));
    // Index 4 follows the two findings of each chain. The comparison of the whole list above comes
    // first, so that a shorter report ends the test before this access.
    QCOMPARE(report.issues[4].source, QString("1hpv_chain_A / 1hpv_chain_B"));
    QVERIFY(report.issues[4].message.startsWith("Proteins are in contact."));
}

// The names come out sorted, and the ACE cap is reported as an unknown residue along with ETA and
// MPD. It is an error because the unit is checked in research mode.
void PreflightCheckerTest::shipped3al1ReportsAceCaps()
{
    PdbProtein unit;
    QVERIFY(PdbModel::loadPdb(QUORMD_TEST_DATA "/3al1.pdb", unit));
    const PreflightReport report = singleReport(unit);
    const PreflightIssue* naming = issueOf(report, "Residue naming");
    QVERIFY(naming);
    QCOMPARE(naming->severity, IssueSeverity::Error);
    QCOMPARE(naming->message, QString("Unknown or modified residues detected: ACE, ETA, MPD"));
    QCOMPARE(naming->suggestion, QString("Rename to force-field-compatible residues or provide topology/parameters."));
}

// The rows together are meant to bring up the different findings, so that their translations get
// checked. The raised column names what a row must at least contain; further findings are allowed,
// and single-unit rows do get the error about a missing second unit.
void PreflightCheckerTest::chineseTextsOfEveryFinding_data()
{
    QTest::addColumn<std::vector<PdbProtein>>("units");
    QTest::addColumn<WorkflowChoices>("choices");
    QTest::addColumn<QStringList>("raised"); // findings the case is built to produce

    // This choice keeps the loaded pose and fixes the seed, so it does not raise the pose and seed
    // errors. The two auto-pose variants leave both at their defaults and mark the seed as
    // examined, which brings up those findings as errors in research mode and as warnings in
    // exploratory mode.
    WorkflowChoices research;
    research.posePreserved = true;
    research.seedExamined = true;
    research.randomSeed = 20260525;
    WorkflowChoices exploratoryAutoPose;
    exploratoryAutoPose.exploratoryTerSplit = true;
    exploratoryAutoPose.seedExamined = true;
    WorkflowChoices researchAutoPose = WorkflowChoices{};
    researchAutoPose.seedExamined = true;
    // Copied after the fields of research are filled, so it differs from it in the split option
    // alone.
    WorkflowChoices exploratory = research;
    exploratory.exploratoryTerSplit = true;

    QTest::newRow("no units") << std::vector<PdbProtein>{} << research << QStringList{"Error: Input"};
    QTest::newRow("one empty unit, auto pose, generated seed")
        << std::vector<PdbProtein>{unitOf({}, "u1")} << researchAutoPose
        << QStringList{"Error: Protein-protein analysis requires two units", "Error: Input",
                       "Error: Initial pose provenance / research mode blocked",
                       "Error: Random seed / reproducibility blocked"};
    QTest::newRow("ligand and zinc only")
        << std::vector<PdbProtein>{unitOf(joined({hetero("LIG"), hetero("ZN", "ZN")}), "u1")} << research
        << QStringList{"Error: Protein atoms", "Error: Residue naming", protonation,
                       "Error: Unsupported HETATM / topology", "Error: Unsupported metal coordination", loaded};

    // The O of residue 3 is at index 14, so its removal leaves index 6 as the CA of residue 2, the
    // atom moved out of range below. The 100 lone CA residues against five alanines are well over
    // half and mark a C-alpha model.
    Atoms damaged = joined({withoutAtom(cleanAlanines(5), 3, "O"), cAlphaTrace(100, 'B')});
    damaged[6].serial = 7;
    damaged[6].position.setX(-1000.0f);
    QTest::newRow("coordinate range, backbone, C-alpha model, side chains")
        << std::vector<PdbProtein>{unitOf(damaged, "u1")} << research
        << QStringList{"Error: Coordinate range", "Error: Full-atom structure",
                       "Error: Missing side chains / research mode blocked"};

    Atoms sideChainAndCystines = withoutAtom(cleanAlanines(4, 'A', {0, -30, 0}), 2, "CB");
    // Gives the cysteines 22, 95 and 168 with sulfurs 2.04 A apart, so two bonds are reported and
    // the message carries several residue numbers and distances to compare. The alanines are moved
    // to y = -30 to stay clear of the sulfurs.
    for (int i = 0; i < 3; ++i)
        sideChainAndCystines.push_back(makeAtom("ATOM", "SG", "CYS", 'A', 22 + 73 * i, {2.04f * float(i), 0, 0}, "S"));
    QTest::newRow("side chains and disulfides, exploratory, auto pose, generated seed")
        << std::vector<PdbProtein>{unitOf(sideChainAndCystines, "u1")} << exploratoryAutoPose
        << QStringList{"Warning: EXPLORATORY ONLY: missing side chains", "Warning: Disulfide topology review",
                       "Warning: EXPLORATORY ONLY: generated initial pose", "Warning: Random seed not fixed"};

    // Builds a single unit with the given number of 3.0 A bonds and one intact bond after them,
    // thus gaps + 2 residues, already wrapped as the unit list of a row.
    auto gapped = [](int gaps) {
        std::vector<float> bonds(size_t(gaps), 3.0f);
        bonds.push_back(1.33f);
        return std::vector<PdbProtein>{unitOf(alanines(bonds), "u1")};
    };
    QTest::newRow("3 gaps, research")
        << gapped(3) << research << QStringList{"Error: Internal backbone gap / intact-protein MD blocked"};
    QTest::newRow("3 gaps, exploratory")
        << gapped(3) << exploratory << QStringList{"Warning: EXPLORATORY ONLY: backbone gap / TER auto-split"};
    QTest::newRow("25 gaps") << gapped(25) << research << QStringList{"Error: Extensive backbone fragmentation"};

    // The second unit is the first one shifted along z, so the smallest distance is the argument.
    // The values 1.0, 3.8, 12 and 40 fall into the four classes clash, contact, near and far.
    auto pairAt = [](float distance) {
        return std::vector<PdbProtein>{unitOf(cleanAlanines(3), "u1"),
                                       unitOf(cleanAlanines(3, 'B', {0, 0, distance}), "u2")};
    };
    QTest::newRow("clash") << pairAt(1.0f) << research << QStringList{"Error: Initial pose"};
    // Keeping the loaded pose is not silent: it leaves a warning to review where the pose came
    // from. A warning does not withhold readiness, so both appear together.
    QTest::newRow("contact, ready")
        << pairAt(3.8f) << research
        << QStringList{"Info: Initial pose", "Warning: Initial pose provenance review", "Info: Ready"};
    QTest::newRow("near") << pairAt(12.0f) << research << QStringList{"Info: Initial pose"};
    QTest::newRow("far") << pairAt(40.0f) << research << QStringList{"Warning: Initial pose"};

    // 63 units without gaps are 63 segments in either mode, one more than there are chain
    // identifiers. The spacing of 10 A keeps neighbouring units from clashing.
    std::vector<PdbProtein> many;
    for (int index = 0; index < 63; ++index)
        many.push_back(unitOf(cleanAlanines(2, 'A', {0, 0, 10.0f * float(index)}), QString("u%1").arg(index)));
    QTest::newRow("63 units") << many << research << QStringList{"Error: Chain identifiers"};
}

void PreflightCheckerTest::chineseTextsOfEveryFinding()
{
    QFETCH(std::vector<PdbProtein>, units);
    QFETCH(WorkflowChoices, choices);
    QFETCH(QStringList, raised);

    // The workflow entry point is used instead of the checker alone, because the pose and seed
    // findings depend on the choices.
    const PreflightReport report = WorkflowPreflight::run(units, choices);
    const QStringList all = findings(report);
    for (const QString& finding : raised)
        QVERIFY2(all.contains(finding), qPrintable(finding + " not in: " + all.join("; ")));

    const std::set<QString> names = namesIn(units);
    // The texts of all issues in the report are examined, not just those listed in the row. A new
    // finding without a translation fails here as soon as some row produces it.
    for (const PreflightIssue& issue : report.issues)
    {
        const std::pair<QString, QString> texts[] = {{issue.category, issue.chineseCategory},
                                                     {issue.message, issue.chineseMessage},
                                                     {issue.suggestion, issue.chineseSuggestion}};
        for (const auto& [english, chinese] : texts)
        {
            // Kept in a variable so that the bytes behind constData() stay valid for both checks
            // that use them. On failure it shows the English and Chinese texts side by side.
            const QByteArray context = (english + " | " + chinese).toUtf8();
            QVERIFY2(!chinese.isEmpty(), context.constData());
            // A number lost, changed or added in the translation fails here, whatever its place in
            // the sentence. The next check catches English words left in the Chinese text, apart
            // from technical tokens and names taken from the units.
            QVERIFY2(numbersIn(english) == numbersIn(chinese), context.constData());
            const QStringList foreign = foreignWords(chinese, names);
            QVERIFY2(foreign.isEmpty(), (foreign.join(", ") + " in " + chinese).toUtf8().constData());
        }
    }
}

// Runs the tests with a core application and no GUI, so no display is needed. The class is
// declared in a .cpp file, which is why the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(PreflightCheckerTest)
#include "tst_preflightchecker.moc"
