// The interface residue plots: the residue contact map and the per-residue occupancy bars, from
// the tables the derived metrics write, in both languages, with their tool tips and exports.
#include "metrics/interactionmetrics.h"
#include "metrics/residueoccupancyfiles.h"
#include "plot/contactmapwidget.h"
#include "plot/residueoccupancywidget.h"
#include "filetext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace
{

const QString dataDir = QStringLiteral(QUORMD_TEST_DATA);

// The number is text, not an integer, so it can carry an insertion code such as "52A" or a sign
// such as "-2". The arguments follow the field order of the aggregate, with the name last,
// although labels print the name first.
ResidueLabel residue(const QString& unit, const QString& chain, const QString& number, const QString& name)
{
    return ResidueLabel{unit, chain, number, name};
}

// Pairs out of sequence order, with an insertion code and a residue numbered below zero.
std::vector<ResiduePairOccupancyRow> samplePairs()
{
    // GLY 52A enters the rows before SER 52, and GLU 12 before MET -2, so a widget that kept input
    // order would fail the order checks.
    const ResidueLabel lys45 = residue("receptor", "A", "45", "LYS");
    const ResidueLabel gly52a = residue("receptor", "A", "52A", "GLY");
    const ResidueLabel ser52 = residue("receptor", "A", "52", "SER");
    const ResidueLabel glu12 = residue("ligand", "B", "12", "GLU");
    const ResidueLabel metMinus2 = residue("ligand", "B", "-2", "MET");
    // Each row ends with occupancy, first contact and last contact in ps. Four pairs over three by
    // two residues leave two cells empty: SER 52 with GLU 12, and GLY 52A with MET -2.
    return {
        {lys45, glu12, 0.864, 0.0, 40.0},
        {gly52a, glu12, 0.25, 2.0, 30.0},
        {ser52, metMinus2, 0.5, 4.0, 18.5},
        {lys45, metMinus2, 0.125, 10.0, 12.0},
    };
}

// Numbers 30, 7, 118 tell the possible orders apart: sorting as text would give 118, 30, 7,
// sorting by value gives 7, 30, 118. Unit and chain are parameters so that a test can pass an
// empty chain.
std::vector<ResidueOccupancyRow> sampleResidues(const QString& unit, const QString& chain)
{
    return {
        {residue(unit, chain, "30", "ASP"), 0.9, 0.0, 40.0},
        {residue(unit, chain, "7", "ARG"), 0.4, 6.0, 22.0},
        {residue(unit, chain, "118", "TYR"), 0.05, 38.0, 38.0},
    };
}

// A short or failed write counts as failure because the returned byte count is compared. WriteOnly
// truncates, so a second call on the same path replaces the table, and the file is closed on
// return, before a loader opens it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether every pixel of the outermost rows and columns has the background colour, so that nothing
// drawn runs off the picture.
bool edgesAreBackground(const QImage& image)
{
    // The top left corner stands for the background. On a null image both loops would run zero
    // times and give true, so the caller compares the image size first.
    const QRgb background = image.pixel(0, 0);
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, 0) != background || image.pixel(x, image.height() - 1) != background)
            return false;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(0, y) != background || image.pixel(image.width() - 1, y) != background)
            return false;
    return true;
}

// Only ASCII letters count, so digits, punctuation and Chinese characters pass, while a unit such
// as "ps" would not.
bool holdsLatinLetters(const QString& text)
{
    return text.contains(QRegularExpression("[A-Za-z]"));
}

} // namespace

class ResiduePlotsTest : public QObject
{
    Q_OBJECT

private slots:
    void contactMapPlacesResiduesInSequenceOrder();
    void contactMapReadsTheDerivedTableOrNothing();
    // Qt Test does not run a slot ending in _data as a test. It calls it to fill a table, then
    // runs the slot of the same name once per row.
    void contactMapToolTipNamesThePair_data();
    void contactMapToolTipNamesThePair();
    void occupancyBarsPlaceResiduesInSequenceOrder();
    void occupancyBarToolTipNamesTheResidue_data();
    void occupancyBarToolTipNamesTheResidue();
    void chineseTextsKeepOnlyNames();
    void csvExportsListEveryPairAndResidue();
    void pngExportsArePageFiguresWithNothingClipped_data();
    void pngExportsArePageFiguresWithNothingClipped();
    void derivedTablesOfARealRunLoad();
};

void ResiduePlotsTest::contactMapPlacesResiduesInSequenceOrder()
{
    ContactMapWidget map;
    map.setPairs(samplePairs());
    // Columns hold the first residue of each pair and rows the second. LYS 45 occurs in two pairs
    // but gets one column, and the plain 52 comes before 52A.
    QCOMPARE(map.columnLabels(), QStringList({"LYS 45 (A)", "SER 52 (A)", "GLY 52A (A)"}));
    QCOMPARE(map.rowLabels(), QStringList({"MET -2 (B)", "GLU 12 (B)"}));
    // Arguments are column, then row, counted in the sorted order: (0, 1) is LYS 45 with GLU 12.
    QCOMPARE(map.occupancyAt(0, 1), 0.864);
    QCOMPARE(map.occupancyAt(2, 1), 0.25);
    QCOMPARE(map.occupancyAt(1, 0), 0.5);
    QCOMPARE(map.occupancyAt(0, 0), 0.125);
    // A pair without a table row reads as -1, which no real occupancy can equal, so an empty cell
    // stays distinct from an occupancy of zero.
    QCOMPARE(map.occupancyAt(1, 1), -1.0); // SER 52 never touched GLU 12
    QCOMPARE(map.shownXLabel(), QString("Residues of receptor"));
    QCOMPARE(map.shownYLabel(), QString("Residues of ligand"));
}

void ResiduePlotsTest::contactMapReadsTheDerivedTableOrNothing()
{
    QTemporaryDir folder;
    const QString table = folder.filePath("ppi_residue_contact_occupancy.tsv");
    // The table comes from the project's own writer, so this checks that writer and loader agree
    // on the columns and that 0.864 survives the trip through text.
    QVERIFY(writeFile(table, ResidueOccupancyFiles::pairTableText(ResidueOccupancyFiles::contactOccupancyColumns(),
                                                                  samplePairs())));
    ContactMapWidget map;
    QString error;
    QVERIFY2(map.loadTsv(table, &error), qPrintable(error));
    QCOMPARE(map.columnLabels().size(), 3);
    QCOMPARE(map.occupancyAt(0, 1), 0.864);

    // Only the ninth field, the occupancy, is bad: "many" is not a number. The header line is not
    // the one reported.
    QVERIFY(writeFile(table, "# header\nreceptor\tA\t45\tLYS\tligand\tB\t12\tGLU\tmany\t0\t40\n"));
    QVERIFY(!map.loadTsv(table, &error));
    QCOMPARE(error, "Unexpected line in interface residue table " + table
                        + ": receptor\tA\t45\tLYS\tligand\tB\t12\tGLU\tmany\t0\t40");
    // The map held three columns from the load above, so empty labels show that a failed load
    // drops the earlier data instead of leaving a stale plot.
    QVERIFY(map.columnLabels().isEmpty());
    QCOMPARE(map.shownTitle(), QString("No interface residue pairs in contact"));
    QVERIFY(!map.loadTsv(folder.filePath("missing.tsv"), &error));
    QCOMPARE(error, "Cannot read interface residue table: " + folder.filePath("missing.tsv"));
}

void ResiduePlotsTest::contactMapToolTipNamesThePair_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English") << false
                             << "LYS 45 (A) \u2013 GLU 12 (B)\nContact occupancy: 0.864 (first 0 ps, last 40 ps)";
    QTest::newRow("Chinese") << true
                             << QStringLiteral("LYS 45 (A) \u2013 GLU 12 (B)\n接觸佔有率：0.864（首次 0 ps，最後 40 ps）");
}

void ResiduePlotsTest::contactMapToolTipNamesThePair()
{
    QFETCH(bool, chinese);
    QFETCH(QString, expected);

    ContactMapWidget map;
    map.resize(600, 400);
    map.setPairs(samplePairs());
    map.setTraditionalChinese(chinese);
    const QRectF area = map.mapArea();
    QVERIFY(area.width() > 30 && area.height() > 30);
    // With three columns and two rows, a sixth of the width is the middle of the first column and
    // three quarters of the height the middle of the second row, so row 0 lies at the top.
    const QPointF lys45glu12(area.left() + area.width() / 6.0, area.top() + area.height() * 0.75);
    QCOMPARE(map.toolTipAt(lys45glu12), expected);
    // The horizontal centre falls in the second column, SER 52, whose cell with GLU 12 is empty:
    // inside the map, yet without a tool tip.
    const QPointF ser52glu12(area.center().x(), area.top() + area.height() * 0.75);
    QCOMPARE(map.toolTipAt(ser52glu12), QString());
    QCOMPARE(map.toolTipAt(area.topLeft() - QPointF(5, 5)), QString());
}

void ResiduePlotsTest::occupancyBarsPlaceResiduesInSequenceOrder()
{
    ResidueOccupancyWidget bars;
    bars.setResidues(sampleResidues("receptor", "A"), sampleResidues("ligand", ""));
    QCOMPARE(bars.residueLabels(0), QStringList({"ARG 7 (A)", "ASP 30 (A)", "TYR 118 (A)"}));
    // An empty chain drops the parentheses from the label altogether.
    QCOMPARE(bars.residueLabels(1), QStringList({"ARG 7", "ASP 30", "TYR 118"}));
    QCOMPARE(bars.shownXLabel(1), QString("Residues of ligand"));
}

void ResiduePlotsTest::occupancyBarToolTipNamesTheResidue_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English") << false << "ASP 30\nInterface occupancy: 0.900 (first 0 ps, last 40 ps)";
    QTest::newRow("Chinese") << true << QStringLiteral("ASP 30\n介面佔有率：0.900（首次 0 ps，最後 40 ps）");
}

void ResiduePlotsTest::occupancyBarToolTipNamesTheResidue()
{
    QFETCH(bool, chinese);
    QFETCH(QString, expected);

    ResidueOccupancyWidget bars;
    bars.resize(600, 500);
    bars.setResidues(sampleResidues("receptor", "A"), sampleResidues("ligand", ""));
    bars.setTraditionalChinese(chinese);
    const QRectF unitB = bars.panelArea(1);
    QVERIFY(unitB.top() > bars.panelArea(0).bottom());
    // Sorted, the panel holds ARG 7, ASP 30 and TYR 118, so its centre falls on ASP 30.
    QCOMPARE(bars.toolTipAt(unitB.center()), expected);
    QCOMPARE(bars.toolTipAt(QPointF(unitB.left() - 20, unitB.center().y())), QString());
}

void ResiduePlotsTest::chineseTextsKeepOnlyNames()
{
    ContactMapWidget map;
    map.setPairs(samplePairs());
    map.setTraditionalChinese(true);
    ResidueOccupancyWidget bars;
    bars.setResidues(sampleResidues("receptor", "A"), sampleResidues("ligand", "B"));
    bars.setTraditionalChinese(true);
    // These texts contain no unit name, so no Latin letter may remain. The axis labels do contain
    // one and are compared in full below.
    for (const QString& text : {map.shownTitle(), map.shownColorBarLabel(), bars.shownTitle(), bars.shownYLabel()})
        QVERIFY2(!holdsLatinLetters(text), qPrintable(text));
    QCOMPARE(map.shownXLabel(), QStringLiteral("receptor 的殘基"));
    QCOMPARE(bars.shownXLabel(1), QStringLiteral("ligand 的殘基"));
    map.clearData();
    QVERIFY(!holdsLatinLetters(map.shownTitle()));
}

void ResiduePlotsTest::csvExportsListEveryPairAndResidue()
{
    QTemporaryDir folder;
    ContactMapWidget map;
    map.setPairs(samplePairs());
    QVERIFY(map.exportCsv(folder.filePath("map.csv")));
    // The map exports pairs in the order they were set, not in plot order: GLY 52A stays ahead of
    // SER 52. Occupancies have six decimals and times no trailing zeros.
    QCOMPARE(readText(folder.filePath("map.csv")).split('\n', Qt::SkipEmptyParts),
             QStringList({"\"unit_a\",\"residue_a\",\"unit_b\",\"residue_b\",\"occupancy\",\"first_contact_ps\","
                          "\"last_contact_ps\"",
                          "\"receptor\",\"LYS 45 (A)\",\"ligand\",\"GLU 12 (B)\",0.864000,0,40",
                          "\"receptor\",\"GLY 52A (A)\",\"ligand\",\"GLU 12 (B)\",0.250000,2,30",
                          "\"receptor\",\"SER 52 (A)\",\"ligand\",\"MET -2 (B)\",0.500000,4,18.5",
                          "\"receptor\",\"LYS 45 (A)\",\"ligand\",\"MET -2 (B)\",0.125000,10,12"}));

    ResidueOccupancyWidget bars;
    // The empty second unit adds no lines. Unlike the map's, these rows come out in sequence
    // order.
    bars.setResidues(sampleResidues("receptor", "A"), {});
    QVERIFY(bars.exportCsv(folder.filePath("bars.csv")));
    QCOMPARE(readText(folder.filePath("bars.csv")).split('\n', Qt::SkipEmptyParts),
             QStringList({"\"unit\",\"residue\",\"occupancy\",\"first_contact_ps\",\"last_contact_ps\"",
                          "\"receptor\",\"ARG 7 (A)\",0.400000,6,22", "\"receptor\",\"ASP 30 (A)\",0.900000,0,40",
                          "\"receptor\",\"TYR 118 (A)\",0.050000,38,38"}));
    QVERIFY(!map.exportCsv(folder.filePath("missing/map.csv")));
}

void ResiduePlotsTest::pngExportsArePageFiguresWithNothingClipped_data()
{
    QTest::addColumn<bool>("contactMap"); // else the occupancy bars
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<double>("widthCm");
    // Two widths, two plots and two languages give eight rows, named like "map in Chinese, 8.5
    // cm".
    for (const double widthCm : {8.5, 17.0})
        for (const bool contactMap : {true, false})
            for (const bool chinese : {false, true})
                QTest::newRow(qPrintable(QString("%1%2, %3 cm")
                                             .arg(contactMap ? "map" : "bars", chinese ? " in Chinese" : "")
                                             .arg(widthCm)))
                    << contactMap << chinese << widthCm;
}

void ResiduePlotsTest::pngExportsArePageFiguresWithNothingClipped()
{
    QFETCH(bool, contactMap);
    QFETCH(bool, chinese);
    QFETCH(double, widthCm);

    ContactMapWidget map;
    map.setPairs(samplePairs());
    map.setTraditionalChinese(chinese);
    ResidueOccupancyWidget bars;
    bars.setResidues(sampleResidues("receptor", "A"), sampleResidues("ligand", "B"));
    bars.setTraditionalChinese(chinese);
    const auto exportPng = [&](const QString& path, double width, QString* error) {
        return contactMap ? map.exportPng(path, width, 300, error) : bars.exportPng(path, width, 300, error);
    };

    QTemporaryDir folder;
    const QString path = folder.filePath("figure.png");
    QString error;
    QVERIFY2(exportPng(path, widthCm, &error), qPrintable(error));
    const QImage image(path);
    // Centimetres become pixels at 300 dots per inch: 8.5 / 2.54 * 300 = 1003.9, rounded to 1004,
    // and 17 cm gives 2008. The bars are then 803 pixels high, 0.8 of 1004.
    const int width = int(std::lround(widthCm / 2.54 * 300));
    QCOMPARE(image.width(), width);
    QCOMPARE(image.height(), int(std::lround(width * (contactMap ? map.exportAspect() : 0.8))));
    // PNG stores its resolution per metre, so 300 dots per inch reads back as 11811.
    QCOMPARE(image.dotsPerMeterX(), int(std::lround(300 / 0.0254)));
    QVERIFY(edgesAreBackground(image));
    // A width of 0.1 cm would be about 12 pixels and must be refused with a message.
    QVERIFY(!exportPng(folder.filePath("tiny.png"), 0.1, &error));
    QCOMPARE(error, QString("Cannot save PNG: the width or resolution is out of range"));
}

// The tables quormd derive writes for the committed 3al1 run load into both plots, row for row.
void ResiduePlotsTest::derivedTablesOfARealRunLoad()
{
    QTemporaryDir run;
    // The run is copied because the derived tables are written into the run folder, which leaves
    // the committed data unchanged.
    for (const QString& name : QDir(dataDir + "/metrics/3al1_run").entryList(QDir::Files))
        QVERIFY(QFile::copy(dataDir + "/metrics/3al1_run/" + name, run.filePath(name)));
    QString error;
    QVERIFY2(InteractionMetrics::computeDerivedMetrics(run.filePath("md_analysis_continuous.pdb"),
                                                       run.filePath("display_segment_map.tsv"), run.path(),
                                                       "3al1_protein_chain_A", "3al1_protein_chain_B", nullptr, &error),
             qPrintable(error));
    std::vector<ResiduePairOccupancyRow> pairs;
    QVERIFY(ResidueOccupancyFiles::readPairTable(run.filePath("ppi_residue_contact_occupancy.tsv"), pairs));
    ContactMapWidget map;
    QVERIFY2(map.loadTsv(run.filePath("ppi_residue_contact_occupancy.tsv"), &error), qPrintable(error));
    // Empty cells read as -1 and are not counted, so the total equals the number of table rows
    // only if each pair has its own cell with a positive occupancy.
    int cells = 0;
    for (int column = 0; column < map.columnLabels().size(); ++column)
        for (int row = 0; row < map.rowLabels().size(); ++row)
            cells += map.occupancyAt(column, row) > 0.0 ? 1 : 0;
    QCOMPARE(size_t(cells), pairs.size());
    QVERIFY(map.columnLabels().contains("LYS 105 (A)"));

    ResidueOccupancyWidget bars;
    QVERIFY2(bars.loadTsv(run.filePath("ppi_interface_residues_A.tsv"), run.filePath("ppi_interface_residues_B.tsv"),
                          &error),
             qPrintable(error));
    // The bars load from the two per-unit tables and the map from the pair table, so equal counts
    // show that both sources list equally many interface residues on each side.
    QCOMPARE(bars.residueLabels(0).size(), map.columnLabels().size());
    QCOMPARE(bars.residueLabels(1).size(), map.rowLabels().size());
}

// QTEST_MAIN creates the application object that widgets need before any slot runs. The moc file
// is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ResiduePlotsTest)
#include "tst_residueplots.moc"
