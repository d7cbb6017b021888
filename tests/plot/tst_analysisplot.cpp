/*
 * Qt Test suite that drives AnalysisPlotWidget from XVG text to its results: parsed series and
 * labels, axis ranges and ticks, rendered pixels, and exported CSV, PNG and SVG files. Many tests
 * are pairs, where a _data slot fills a table and the slot of the same base name runs once per
 * row. A test that needs a widget builds its own, so no plot state passes between tests. What they
 * share is one temporary folder, where names such as custom.xvg recur and old content must be
 * replaced or removed first. The file name is itself input, because labels and ranges are expected
 * to depend on it.
 */
#include "plot/analysisplotwidget.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using Series = QList<QPointF>;

// Lets QVariant hold a PlotRanges, which the "expected" column of axisRanges_data and its QFETCH
// need.
Q_DECLARE_METATYPE(PlotRanges)

class AnalysisPlotTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: X_data fills the table for X and is not run as a test itself.
    // Renaming one of the two breaks the pair.
    void realGromacsOutputGetsQuantityLabels_data();
    void realGromacsOutputGetsQuantityLabels();
    void multiColumnEnergyFileReadsFirstTermOnly();
    void multiSetFileGivesOneSeriesPerSet();

    void readerRules_data();
    void readerRules();
    void failedLoadClearsPreviousPlot_data();
    void failedLoadClearsPreviousPlot();

    void normalizeHeaderLabel_data();
    void normalizeHeaderLabel();
    void friendlyLabelsMatchExactBaseName_data();
    void friendlyLabelsMatchExactBaseName();

    void axisRanges_data();
    void axisRanges();

    void emptyStateDrawsNoFrame_data();
    void emptyStateDrawsNoFrame();
    void singlePointSeriesCountForRangesButDrawNoLine();
    void seriesStayInsidePlotArea_data();
    void seriesStayInsidePlotArea();
    void paletteWrapsAndLegendListsSixEntries();
    void denseSeriesDrawsLikeItsPolyline();
    void ticksAreRoundAndInsideTheRange_data();
    void ticksAreRoundAndInsideTheRange();
    void nothingTouchesThePictureEdge_data();
    void nothingTouchesThePictureEdge();
    void seriesNamesReplaceTheFileLegends();
    void traditionalChineseKeepsNamesAndTheStoredTexts();
    void chineseLabelsFromTableOrGlossary_data();
    void chineseLabelsFromTableOrGlossary();
    void chineseTextsHoldNoEnglishWords_data();
    void chineseTextsHoldNoEnglishWords();

    void csvOfSingleSeries_data();
    void csvOfSingleSeries();
    void csvOfSeveralSeriesNamesRows();
    void pngExportHasThePageSize_data();
    void pngExportHasThePageSize();
    void defaultPngExportIsDoubleColumnAt300Dpi();
    void svgExportIsAPageDrawing();
    void exportFailures();

private:
    QString writeXvg(const QString& name, const QString& text);
    void loadPoints(AnalysisPlotWidget& plot, const QString& name, const QList<Series>& series);
    static QString dataFile(const QString& name);
    static QImage picture(AnalysisPlotWidget& plot);
    static QStringList readLines(const QString& path);

    // Lives as long as the test object, so files written by one test are still there for the next.
    // The directory and its contents are removed when the object is destroyed.
    QTemporaryDir folder;
};

namespace
{

// These colours must equal the ones the widget paints with, because the pixel checks compare for
// exact equality.
const QColor background(250, 250, 252);
const QColor frame(95, 100, 110);
// The legend test wraps with "% 5", so a change in the number of entries must be made there too.
const QColor palette[] = {QColor(35, 95, 190), QColor(220, 90, 45), QColor(45, 145, 95), QColor(135, 72, 190),
                          QColor(190, 125, 20)};

// Rows of an XVG data set, one "x y" line per point.
QString xvgRows(const Series& points)
{
    // Seventeen significant digits are enough to bring a double back unchanged, so 0.1 is written
    // as 0.10000000000000001 and the parsed points can be compared with the originals.
    QString text;
    for (const QPointF& point : points)
        text += QString("%1 %2\n").arg(point.x(), 0, 'g', 17).arg(point.y(), 0, 'g', 17);
    return text;
}

// A pixel of the first series colour with at least about 40 % line coverage.
bool isInk(const QColor& color)
{
    // The full colour has blue minus red = 190 - 35 = 155 and the background has 2. At 40 %
    // coverage the blend gives about 2 + 0.4 * 153 = 63, just over the limit. The grey frame
    // reaches 15 and stays out.
    return color.blue() - color.red() > 60;
}

// Searches the 3 x 3 block around the pixel, which allows two drawings to differ by one pixel in
// any direction. The caller must keep x and y at least one pixel inside the image.
bool inkNear(const QImage& image, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (isInk(image.pixelColor(x + dx, y + dy)))
                return true;
    return false;
}

// The smallest rectangle holding every pixel of exactly this colour in the region; empty when none.
QRect colorExtent(const QImage& image, const QColor& color, QRect region = QRect())
{
    // A default-constructed QRect is null and stands for the whole image.
    if (region.isNull())
        region = image.rect();
    // Uniting a null rectangle with a pixel gives just that pixel, so the first hit needs no
    // special case. Antialiased blends differ from the exact colour and do not widen the result.
    QRect extent;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.pixelColor(x, y) == color)
                extent |= QRect(x, y, 1, 1);
    return extent;
}

// Stops at the first exact match. Blended edge pixels do not count, so a shape needs at least one
// fully covered pixel to be found. The region must lie within the image.
bool imageHasColor(const QImage& image, const QRect& region, const QColor& color)
{
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

} // namespace

// Writes the text as UTF-8 into the shared folder and returns its full path. Opening drops the old
// content, which matters because table rows reuse the same name. The QFile closes on return, so
// the data is on disk before the caller loads it.
QString AnalysisPlotTest::writeXvg(const QString& name, const QString& text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
    return path;
}

// Loads the series through a file of the given name, which decides the scaling rules.
void AnalysisPlotTest::loadPoints(AnalysisPlotWidget& plot, const QString& name, const QList<Series>& series)
{
    // The "&" after each series is needed because the reader starts a new series by itself only
    // where x goes back. Without it, the one-point series {0, 1} and {10, 5} would be read as a
    // single line of two points.
    QString text;
    for (const Series& points : series)
        text += xvgRows(points) + "&\n";
    QString error;
    QVERIFY2(plot.loadXvg(writeXvg(name, text), &error), qPrintable(error));
    // Guards the tests that build on this helper: if the reader merged or dropped a series, their
    // range and pixel checks would be about different data.
    QCOMPARE(plot.series.size(), series.size());
}

QString AnalysisPlotTest::dataFile(const QString& name)
{
    // QUORMD_TEST_DATA must expand to the path of the directory that holds the xvg folder.
    return QDir(QUORMD_TEST_DATA).filePath("xvg/" + name);
}

QImage AnalysisPlotTest::picture(AnalysisPlotWidget& plot)
{
    // The image has a device pixel ratio of 1, so plotArea() coordinates can be used directly as
    // pixel positions. The widget is never shown; render() paints it at the size set by resize().
    QImage image(plot.size(), QImage::Format_ARGB32);
    plot.render(&image);
    return image;
}

QStringList AnalysisPlotTest::readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Skipping empty parts removes the piece after the final line break, so last() is the last
    // data row. Text mode also folds CRLF into LF. A file that cannot be opened gives an empty
    // list.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void AnalysisPlotTest::realGromacsOutputGetsQuantityLabels_data()
{
    // QFETCH and QTEST look columns up by these names at run time, so a misspelt name fails the
    // test and not the build.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("xLabel");
    QTest::addColumn<QString>("yLabel");
    QTest::addColumn<int>("points");
    QTest::addColumn<QPointF>("first");

    QTest::newRow("gmx rms") << "rmsd.xvg" << "Protein complex RMSD after fit (not separation distance)"
                             << "Time (ps)" << "RMSD (nm)" << 101 << QPointF(0.0, 0.0000006);
    // The residues start at 101, which checks that x is taken from the file and not counted from
    // the row index.
    QTest::newRow("gmx rmsf -res, unit-only label") << "rmsf.xvg" << "RMSF" << "Residue" << "RMSF (nm)" << 24
                                                    << QPointF(101, 0.0345);
    // The file has four value columns, yet the test expects one series, so the later columns must
    // be ignored.
    QTest::newRow("gmx gyrate, first of four columns")
        << "gyrate.xvg" << "Radius of gyration" << "Time (ps)" << "Rg (nm)" << 101 << QPointF(0.0, 0.84348);
    QTest::newRow("gmx sasa") << "protein_sasa.xvg" << "Protein solvent accessible surface area" << "Time (ps)"
                              << "Area (nm²)" << 101 << QPointF(0.0, 24.236);
    QTest::newRow("gmx energy temperature")
        << "temperature.xvg" << "Temperature" << "Time (ps)" << "Temperature (K)" << 3 << QPointF(0.0, 312.546387);
    QTest::newRow("gmx energy pressure") << "pressure.xvg" << "Pressure" << "Time (ps)" << "Pressure (bar)" << 3
                                         << QPointF(0.0, -17.105568);
    QTest::newRow("gmx energy density") << "density.xvg" << "Density" << "Time (ps)" << "Density (kg/m³)" << 3
                                        << QPointF(0.0, 985.277832);
    QTest::newRow("gmx energy potential") << "potential_energy.xvg" << "Potential energy" << "Time (ps)"
                                          << "Potential energy (kJ/mol)" << 3 << QPointF(0.0, -145574.75);
}

void AnalysisPlotTest::realGromacsOutputGetsQuantityLabels()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    AnalysisPlotWidget plot;
    QString error;
    QVERIFY2(plot.loadXvg(dataFile(file), &error), qPrintable(error));

    QCOMPARE(plot.sourcePath, dataFile(file));
    QCOMPARE(plot.title, title);
    QTEST(plot.xLabel, "xLabel");
    QTEST(plot.yLabel, "yLabel");
    QCOMPARE(plot.series.size(), 1);
    // The cast gives the size the same type as the int column, because QTEST compares two values
    // of one type.
    QTEST(int(plot.series[0].size()), "points");
    QTEST(plot.series[0].first(), "first");
}

void AnalysisPlotTest::multiColumnEnergyFileReadsFirstTermOnly()
{
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(dataFile("energy3.xvg")));
    QCOMPARE(plot.title, QString("GROMACS Energies"));
    // The one series read is the first column, the potential energy.
    QCOMPARE(plot.yLabel, QString("Potential energy (kJ/mol)"));
    // Legends are kept for the columns that are not read as well, so there are three legends for
    // one series. Code that walks the legends must not use the same index on series without a
    // bounds check.
    QCOMPARE(plot.legends, QStringList({"Potential", "Kinetic En.", "Total Energy"}));
    QCOMPARE(plot.series.size(), 1);
    QCOMPARE(plot.series[0], Series({{0.0, -145574.75}, {1.0, -146430.640625}, {2.0, -145510.6875}}));
}

void AnalysisPlotTest::multiSetFileGivesOneSeriesPerSet()
{
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(dataFile("autocorrelation.xvg")));
    QCOMPARE(plot.title, QString("Autocorrelation"));
    QCOMPARE(plot.series.size(), 3);
    QCOMPARE(plot.series[2], Series({{0.0, 1.0}, {1.0, -0.70936}}));
    QVERIFY(plot.legends.isEmpty());

    // Loading again into the same widget replaces the plot: the count is 3 and not 6, and the
    // legends that were empty before are now filled.
    QVERIFY(plot.loadXvg(dataFile("energy3_sets.xvg")));
    QCOMPARE(plot.yLabel, QString("Energy (kJ/mol)"));
    QCOMPARE(plot.series.size(), 3);
    QCOMPARE(plot.legends.size(), 3);
    QCOMPARE(plot.series[1].first(), QPointF(0.0, 28092.761719));
}

void AnalysisPlotTest::readerRules_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Series>>("series");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("legends");

    // What is expected wherever the row "1 2" is the one that survives among lines the reader must
    // skip.
    const QList<Series> onePoint = {{{1.0, 2.0}}};
    // Traced through x = 0, 1, 1, 0, 2: the repeated 1 stays in the first series, because equal x
    // is not a restart. The step back from 1 to 0 opens the second series.
    QTest::newRow("time axis restarts without &")
        << "custom.xvg" << "0 1\n1 2\n1 3\n0 4\n2 5\n" << QList<Series>{{{0, 1}, {1, 2}, {1, 3}}, {{0, 4}, {2, 5}}}
        << "custom" << QStringList();
    // A separator closes a series that has points and does nothing otherwise, so repeated or
    // trailing "&" lines leave two series here. Blanks around the "&" are accepted.
    QTest::newRow("& after & gives no empty series")
        << "custom.xvg" << "0 1\n&\n&\n  &  \n5 6\n&\n" << QList<Series>{{{0, 1}}, {{5, 6}}} << "custom"
        << QStringList();
    // The first row gives (1, 2) and its third column is dropped. "1.0" lacks a y, the word rows
    // fail as numbers, and "3,5" is refused because a comma is no decimal point here.
    QTest::newRow("extra columns, short rows and words are skipped")
        << "custom.xvg" << "1.0 2.0 3.0\n1.0\nabc 4\n4 abc\n3,5 1\n# 0 0\n\n" << onePoint << "custom"
        << QStringList();
    // Qt's text-to-double conversion accepts "nan" and "inf", so a successful conversion is not
    // enough. Such a value among the points would spoil the minimum and maximum behind the axis
    // ranges.
    QTest::newRow("nan and inf rows are skipped")
        << "custom.xvg" << "1 2\n2 nan\ninf 3\n" << onePoint << "custom" << QStringList();
    QTest::newRow("tabs, blanks and CRLF line ends")
        << "custom.xvg" << "\t 1.0\t\t2.0  \r\n   \r\n" << onePoint << "custom" << QStringList();
    QTest::newRow("exponents and signs")
        << "custom.xvg" << "+1e0 -2.5E-01\n2 +.5\n" << QList<Series>{{{1, -0.25}, {2, 0.5}}} << "custom"
        << QStringList();
    // Both directives write the same title, so the later line decides. GROMACS puts the fitting
    // note in the subtitle, and here it replaces the plain "RMSD".
    QTest::newRow("last title or subtitle wins")
        << "custom.xvg" << "@    title \"RMSD\"\n@ subtitle \"System after lsq fit\"\n1 2\n" << onePoint
        << "System after lsq fit" << QStringList();
    QTest::newRow("title of two adjacent quotes falls back to the base name")
        << "custom_energy.xvg" << "@    title \"\"\n1 2\n" << onePoint << "custom_energy" << QStringList();
    // The second title line has no closing quote mark, so it is ignored as a whole and the earlier
    // title is not overwritten with a fragment.
    QTest::newRow("single quote mark keeps the title")
        << "custom.xvg" << "@ title \"Kept\"\n@ title \"broken\n1 2\n" << onePoint << "Kept" << QStringList();
    // The legend of s1 is empty but keeps its place, so the text of s2 stays at index 2. Dropping
    // it would shift later names onto the wrong series. The "legend on" and "legend box on"
    // switches carry no set number and add no entry.
    QTest::newRow("legends in file order, switches add nothing")
        << "custom.xvg"
        << "@ legend on\n@ legend box on\n@ s0 legend \"Rg\"\n@ s1 legend \"\"\n@ s2 legend \"Rg\\sZ\\N\"\n1 2\n"
        << onePoint << "custom" << QStringList({"Rg", "", "Rg\\sZ\\N"});
    QTest::newRow("UTF-8 title") << "custom.xvg" << "@ title \"Å² 溫度\"\n1 2\n" << onePoint << "Å² 溫度"
                                 << QStringList();
}

void AnalysisPlotTest::readerRules()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    AnalysisPlotWidget plot;
    QString error;
    QVERIFY2(plot.loadXvg(writeXvg(file, text), &error), qPrintable(error));
    QTEST(plot.series, "series");
    QTEST(plot.title, "title");
    QTEST(plot.legends, "legends");
}

void AnalysisPlotTest::failedLoadClearsPreviousPlot_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // This is only the start of the message. The test appends the path, which is known once the
    // temporary folder exists.
    QTest::newRow("missing file") << false << QString() << "Cannot open XVG: ";
    // Directives are parsed before the lack of data is noticed, so this row also checks that the
    // title and legend read on the way do not stay behind.
    QTest::newRow("only comments and directives")
        << true << "# gmx energy\n@ title \"Energies\"\n@ s0 legend \"Potential\"\n&\n"
        << "No numeric data found in XVG.";
}

void AnalysisPlotTest::failedLoadClearsPreviousPlot()
{
    QFETCH(bool, exists);
    QFETCH(QString, text);
    QFETCH(QString, error);
    const QString path = exists ? writeXvg("broken.xvg", text) : folder.filePath("absent.xvg");
    if (!exists)
        error += path;

    AnalysisPlotWidget plot;
    // A good plot has to be loaded first; on a fresh widget the isEmpty() checks below would pass
    // without anything having been cleared.
    QVERIFY(plot.loadXvg(dataFile("gyrate.xvg")));
    QString message;
    QVERIFY(!plot.loadXvg(path, &message));
    QCOMPARE(message, error);
    QVERIFY(plot.sourcePath.isEmpty());
    QVERIFY(plot.title.isEmpty());
    QVERIFY(plot.xLabel.isEmpty());
    QVERIFY(plot.yLabel.isEmpty());
    QVERIFY(plot.series.isEmpty());
    QVERIFY(plot.legends.isEmpty());
    // The same failure again without a message argument, since the error text is optional for the
    // caller.
    QVERIFY(!plot.loadXvg(path));
}

// Rows give XmGrace markup and the plain Unicode text expected for it. In that markup \S starts a
// superscript, \s a subscript, and \N returns to normal text.
void AnalysisPlotTest::normalizeHeaderLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed") << "  Time (ps) \t" << "Time (ps)";
    QTest::newRow("gmx sasa superscript") << "Area (nm\\S2\\N)" << "Area (nm²)";
    // The sign is converted together with the digit, so "-1" becomes two superscript characters.
    QTest::newRow("signed superscript") << "D (nm\\S-1\\N)" << "D (nm⁻¹)";
    QTest::newRow("caret power") << "(kg/m^3)" << "(kg/m³)";
    // A caret counts as a power when digits follow it. Here a letter follows, so the text is left
    // unchanged.
    QTest::newRow("caret without digits stays") << "x^y" << "x^y";
    // A lone A in front of a power is read as the ångström unit, while the A that begins "Area"
    // stays a letter.
    QTest::newRow("square angstrom") << "Area (A^2)" << "Area (Å²)";
    QTest::newRow("subscript digit") << "C\\s6\\N ring" << "C₆ ring";
    // Unicode has no subscript capital X, so the escape must stay in the string for the drawing
    // code to handle.
    QTest::newRow("subscript letter stays for the paint") << "Rg\\sX\\N" << "Rg\\sX\\N";
    // \x switches to the Symbol font, where the letter a is alpha, and \f{} switches back. That is
    // why "-helix" stays Latin.
    QTest::newRow("xmgrace Greek") << "\\xa\\f{}-helix" << "α-helix";
    // The numbered form of the same switch: D after \8 becomes Δ, and \4 ends the Greek part
    // before the G.
    QTest::newRow("xmgr Greek") << "\\8D\\4G" << "ΔG";
    QTest::newRow("Greek up to the font switch") << "\\f{Symbol}ab\\f{}c" << "αβc";
    // The Greek letter inside is converted even though the superscript around it stays as markup,
    // so the two conversions must not depend on each other.
    QTest::newRow("Greek in a superscript") << "C\\S\\xa\\f{}\\N" << "C\\Sα\\N";
    QTest::newRow("size switches dropped") << "\\+E\\-" << "E";
    // An escape that is not recognised is passed through whole, so no text is lost without notice.
    QTest::newRow("unknown escape kept") << "a\\zb" << "a\\zb";
    QTest::newRow("rmsd in any case") << "rmsd and RmSd" << "RMSD and RMSD";
    QTest::newRow("rmsf") << "Rmsf (nm)" << "RMSF (nm)";
}

void AnalysisPlotTest::normalizeHeaderLabel()
{
    QFETCH(QString, text);
    QTEST(AnalysisPlotWidget::normalizeHeaderLabel(text), "expected");
}

void AnalysisPlotTest::friendlyLabelsMatchExactBaseName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("xLabel");
    QTest::addColumn<QString>("yLabel");

    // The header is empty, so the three texts come from the table. The lookup ignores letter case.
    QTest::newRow("upper-case name matches, table labels fill the gaps")
        << "RMSD.xvg" << "" << "Protein complex RMSD after fit (not separation distance)" << "Time (ps)"
        << "RMSD (nm)";
    // The labels come from the file, but it gives no title, so the table still supplies that. The
    // choice is made for each text on its own.
    QTest::newRow("file labels win over the table")
        << "ppi_mindist.xvg" << "@ xaxis label \"t\"\n@ yaxis label \"d (nm)\"\n" << "Protein-protein minimum distance"
        << "t" << "d (nm)";
    // The lookup uses "protein_sasa", the part before the first dot, so a run suffix written after
    // a dot keeps the table's labels.
    QTest::newRow("base name stops at the first dot")
        << "protein_sasa.run2.xvg" << "" << "Protein solvent accessible surface area" << "Time (ps)" << "SASA (nm²)";
    // The lookup takes whole names and not prefixes: "rmsd_old" gets no x label from the table.
    // The file's own texts are still normalised, which turns "rmsd" into "RMSD".
    QTest::newRow("suffixed name is outside the table")
        << "rmsd_old.xvg" << "@ title \"rmsd\"\n@ yaxis label \"rmsd (nm)\"\n" << "RMSD" << "" << "RMSD (nm)";
    // The fallback title is the base name as spelt in the file name. The lower-casing used for the
    // lookup must not leak into it.
    QTest::newRow("name outside the table keeps its letter case")
        << "My_Energy.xvg" << "" << "My_Energy" << "" << "";
    // A label that holds just a unit needs a quantity in front. The legend is preferred over the
    // title here, and its short form "Kinetic En." is written out as "Kinetic energy".
    QTest::newRow("unit-only label named by the one energy term")
        << "custom_energy.xvg"
        << "@ title \"GROMACS Energies\"\n@ yaxis label \"(kJ/mol)\"\n@ s0 legend \"Kinetic En.\"\n"
        << "GROMACS Energies" << "" << "Kinetic energy (kJ/mol)";
    QTest::newRow("unit-only label named by the title")
        << "chain_fluctuation.xvg" << "@ title \"RMS fluctuation\"\n@ yaxis label \"(nm)\"\n" << "RMS fluctuation" << ""
        << "RMS fluctuation (nm)";
    // The shown title is the fallback made from the file name. It names no quantity, so it must
    // not be put in front of the unit.
    QTest::newRow("unit-only label without title or legend stays")
        << "chain_fluctuation.xvg" << "@ yaxis label \"(nm)\"\n" << "chain_fluctuation" << "" << "(nm)";
    QTest::newRow("derived series") << "ppi_native_heavy_contact_fraction.xvg" << ""
                                    << "Native interface heavy-atom contact fraction" << "Time (ps)"
                                    << "Native contact fraction Q";
}

void AnalysisPlotTest::friendlyLabelsMatchExactBaseName()
{
    QFETCH(QString, file);
    QFETCH(QString, header);
    AnalysisPlotWidget plot;
    // Two data rows follow the header because a file without numeric rows fails to load and would
    // leave no labels to check.
    QVERIFY(plot.loadXvg(writeXvg(file, header + "0 1\n1 2\n")));
    QTEST(plot.title, "title");
    QTEST(plot.xLabel, "xLabel");
    QTEST(plot.yLabel, "yLabel");
}

// The file name selects the scaling. As the rows show, some results start at zero with 8 %
// headroom, some get a tight band with 12 % of the span on both sides, and other names get 8 % on
// both sides, cut at zero when the data is not negative.
void AnalysisPlotTest::axisRanges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Series>("points");
    QTest::addColumn<PlotRanges>("expected");

    QTest::newRow("constant zero rmsd") << "rmsd.xvg" << Series{{0, 0}, {10, 0}} << PlotRanges{0, 10, 0, 0.02};
    // The lower end is pulled from 0.1 down to 0, and the upper end is 0.5 + 0.08 * 0.5 = 0.54.
    QTest::newRow("rmsd headroom 8 %") << "rmsd.xvg" << Series{{0, 0.1}, {10, 0.5}} << PlotRanges{0, 10, 0, 0.54};
    // A zero baseline would cut off the value -0.1, so both ends are padded instead: the span is
    // 0.5 and 8 % of it is 0.04, giving -0.14 and 0.44.
    QTest::newRow("negative rmsd leaves the zero baseline")
        << "protein1_ca_rmsd.xvg" << Series{{0, -0.1}, {1, 0.4}} << PlotRanges{0, 1, -0.14, 0.44};
    // A flat line has no span, yet the range needs some height, since positions are computed by
    // dividing by it. Here it is 300 plus and minus 1.44.
    QTest::newRow("constant temperature") << "temperature.xvg" << Series{{0, 300}, {5, 300}}
                                          << PlotRanges{0, 5, 298.56, 301.44};
    // The span is 0.2 and 12 % of it is 0.024, giving 1.976 and 2.224. Starting at zero would
    // flatten such a curve.
    QTest::newRow("gyrate") << "gyrate.xvg" << Series{{0, 2.0}, {1, 2.2}} << PlotRanges{0, 1, 1.976, 2.224};
    // The span is 9.99 and 8 % of it is 0.7992. The upper end becomes 10.7992; the lower end would
    // be -0.7892 and is set to 0, because no data point is negative.
    QTest::newRow("padding below zero is cut") << "custom.xvg" << Series{{0, 0.01}, {1, 10}}
                                               << PlotRanges{0, 1, 0, 10.7992};
    QTest::newRow("negative energies") << "potential_energy.xvg" << Series{{0, -200}, {1, -100}}
                                       << PlotRanges{0, 1, -212, -88};
    // The points of the first row's kind under another name: the upper end is now 0.0016, which is
    // 8 % of 0.02, and the lower end is held at 0.
    QTest::newRow("constant zero outside both sets") << "custom.xvg" << Series{{0, 0}, {1, 0}}
                                                     << PlotRanges{0, 1, 0, 0.0016};
    // Both points have x = 3, so the x range is widened by 1 to keep its width above zero.
    QTest::newRow("single x value") << "custom.xvg" << Series{{3, 1}, {3, 2}} << PlotRanges{3, 4, 0.92, 2.08};
}

void AnalysisPlotTest::axisRanges()
{
    QFETCH(QString, file);
    QFETCH(Series, points);
    QFETCH(PlotRanges, expected);
    AnalysisPlotWidget plot;
    loadPoints(plot, file, {points});
    const PlotRanges ranges = plot.plotRanges();
    // QCOMPARE on doubles allows a relative error of about 1e-12, which absorbs rounding in values
    // such as 0.54. This gives no slack at an expected 0, so a baseline of zero must be exact.
    QCOMPARE(ranges.xMin, expected.xMin);
    QCOMPARE(ranges.xMax, expected.xMax);
    QCOMPARE(ranges.yLower, expected.yLower);
    QCOMPARE(ranges.yUpper, expected.yUpper);
}

void AnalysisPlotTest::emptyStateDrawsNoFrame_data()
{
    QTest::addColumn<QList<Series>>("series");
    QTest::newRow("nothing loaded") << QList<Series>();
    // A single point loads without error but gives no line to draw, so it must look like the empty
    // state.
    QTest::newRow("one point") << QList<Series>{{{1, 2}}};
}

void AnalysisPlotTest::emptyStateDrawsNoFrame()
{
    QFETCH(QList<Series>, series);
    AnalysisPlotWidget plot;
    plot.resize(600, 360);
    // An empty list cannot go through loadPoints: it would write a file without rows, and loading
    // that fails.
    if (!series.isEmpty())
        loadPoints(plot, "custom.xvg", series);

    const QImage image = picture(plot);
    // This band runs over the full width, so the left and right sides of a frame would have to
    // cross it if one were drawn.
    QVERIFY(!imageHasColor(image, QRect(0, 60, 600, 120), frame));
    // The centred message is drawn in the empty-state grey.
    QVERIFY(imageHasColor(image, QRect(150, 160, 300, 40), QColor(120, 125, 135)));

    // The same widget with a drawable series is the counter-check: the frame colour must now
    // appear and the message must be gone. Without it, a wrong colour constant would let the first
    // check pass unnoticed.
    loadPoints(plot, "custom.xvg", {{{0, 1}, {1, 2}}});
    const QImage loaded = picture(plot);
    const QRect area = plot.plotArea().toRect();
    QCOMPARE(loaded.pixelColor(area.left(), area.center().y()), frame);
    QVERIFY(!imageHasColor(loaded, QRect(150, 160, 300, 40), QColor(120, 125, 135)));
}

void AnalysisPlotTest::singlePointSeriesCountForRangesButDrawNoLine()
{
    AnalysisPlotWidget plot;
    plot.resize(600, 360);
    // The two points are in separate series, so neither has a line of its own, but together they
    // are enough to leave the empty state. The right end of the x range, 10, comes from the second
    // series.
    loadPoints(plot, "custom.xvg", {{{0, 1}}, {{10, 5}}});
    QCOMPARE(plot.plotRanges().xMax, 10.0);

    const QImage image = picture(plot);
    QCOMPARE(image.pixelColor(plot.plotArea().toRect().topLeft()), frame);
    // Each series colour appears only as its short legend sample, never as a line.
    for (const QColor& color : {palette[0], palette[1]})
    {
        const QRect extent = colorExtent(image, color);
        QVERIFY(!extent.isEmpty());
        // The extent covers all pixels of that colour in the picture, so even one dot at the data
        // point, away from the legend sample, would make it too large.
        QVERIFY2(extent.width() <= 20 && extent.height() <= 3,
                 qPrintable(QString("extent %1 x %2").arg(extent.width()).arg(extent.height())));
    }
}

void AnalysisPlotTest::seriesStayInsidePlotArea_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::newRow("time series") << "rmsd.xvg" << QSize(900, 420);
    QTest::newRow("residue series, smallest size") << "rmsf.xvg" << QSize(560, 320);
    QTest::newRow("negative energies") << "potential_energy.xvg" << QSize(700, 360);
}

void AnalysisPlotTest::seriesStayInsidePlotArea()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    AnalysisPlotWidget plot;
    plot.resize(size);
    QVERIFY(plot.loadXvg(dataFile(file)));
    QImage image = picture(plot);

    // Rounds outwards, so pixels that the plot area covers in part belong to it.
    const QRect area = plot.plotArea().toAlignedRect();
    // Makes sure the curve was drawn at all; otherwise the final check would pass on a blank plot.
    QVERIFY(imageHasColor(image, area, palette[0]));
    // Blank the plot area plus the pen's reach; no series colour may remain anywhere else.
    QPainter painter(&image);
    painter.fillRect(area.adjusted(-3, -3, 3, 3), background);
    painter.end();
    QVERIFY(!imageHasColor(image, image.rect(), palette[0]));
}

void AnalysisPlotTest::paletteWrapsAndLegendListsSixEntries()
{
    // Eight flat series on the bottom edge keep the upper corners free for the legend.
    QList<Series> series;
    // Eight is more than the five palette colours and more than the six legend rows, so both
    // limits are reached in one picture.
    for (int i = 0; i < 8; ++i)
        series.append(Series{{0, 0}, {1, 0}});
    AnalysisPlotWidget plot;
    plot.resize(640, 400);
    loadPoints(plot, "custom.xvg", series);

    const QImage image = picture(plot);
    const QRectF area = plot.plotArea();
    // The curves lie on the bottom edge, so in the upper half a palette colour can come only from
    // the legend.
    const QRect upperHalf = QRectF(area.topLeft(), QSizeF(area.width(), area.height() / 2)).toRect();
    // Entries 1 to 4 have colours of their own; entries 0 and 5 share the first one.
    const QRect second = colorExtent(image, palette[1], upperHalf);
    const QRect third = colorExtent(image, palette[2], upperHalf);
    QVERIFY(!second.isEmpty() && !third.isEmpty());
    // The samples must lie in the right half of the plot area and end before its right edge.
    QVERIFY(second.right() < area.right() && second.left() > area.center().x());
    // The row distance is measured from the picture instead of being fixed here, so a change of
    // font does not break the test. The minimum below rules out rows that overlap.
    const int pitch = third.center().y() - second.center().y();
    QVERIFY(pitch > 8);
    const int x = second.center().x();
    // Positions are counted from entry 1, whose place is known. Entry 0 is one row above it and
    // entry 5 is four rows below it, back in the first colour because 5 % 5 = 0.
    for (int entry = 0; entry < 6; ++entry)
        QCOMPARE(image.pixelColor(x, second.center().y() + (entry - 1) * pitch), palette[entry % 5]);
    // Five rows below entry 1 is where a seventh entry would be. It must show no palette colour,
    // which proves that the list stops at six.
    const QColor belowLast = image.pixelColor(x, second.center().y() + 5 * pitch);
    for (const QColor& color : palette)
        QVERIFY(belowLast != color);
    // The last series is drawn on top in palette entry 7 mod 5.
    QCOMPARE(image.pixelColor(int(area.center().x()) + 3, int(area.bottom()) - 1), palette[2]);
}

void AnalysisPlotTest::denseSeriesDrawsLikeItsPolyline()
{
    // Far more points than pixel columns, with noise inside each column: the plot must show
    // the picture of a plain polyline through every point, drawn with the same pen and mapping.
    Series points;
    // At a width of 700 pixels this is more than 285 points for each pixel column. The slow sine
    // shapes the curve, while the fast one moves by 1.7 radians per point and so fills each column
    // with a vertical spread that thinning could lose.
    const int count = 200000;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points.append(QPointF(i * 0.002, std::sin(i * 0.0005) + 0.3 * std::sin(i * 1.7)));
    AnalysisPlotWidget plot;
    plot.resize(700, 380);
    // Set directly, since writing and parsing 200000 rows would add nothing to a test of the
    // drawing.
    plot.series = {points};
    const QImage shown = picture(plot);

    // Area and ranges are taken from the widget, so the reference uses the same mapping and
    // differences come from the drawing alone.
    const QRectF area = plot.plotArea();
    const PlotRanges ranges = plot.plotRanges();
    QImage reference(plot.size(), QImage::Format_ARGB32);
    reference.fill(background);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        for (int i = 0; i < count; ++i)
        {
            // Linear mapping: xMin falls on the left edge and xMax on the right. The y formula
            // subtracts from the bottom edge, because pixel rows grow downwards while values grow
            // upwards.
            const double x = area.left() + (points[i].x() - ranges.xMin) / (ranges.xMax - ranges.xMin) * area.width();
            const double y =
                area.bottom() - (points[i].y() - ranges.yLower) / (ranges.yUpper - ranges.yLower) * area.height();
            if (i == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        // Bevel joins matter here: with mitre joins the sharp turns of the noise would shoot past
        // the data points, and the two pictures would differ at the peaks.
        painter.setPen(QPen(palette[0], 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
    }

    // Every ink pixel of either picture has ink of the other within one pixel.
    const QRect inner = area.toRect().adjusted(2, 2, -2, -2);
    int ink = 0;
    int missing = 0;
    int extra = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
        {
            ink += isInk(reference.pixelColor(x, y)) ? 1 : 0;
            // A missing pixel means the widget lost part of a peak; an extra one means it drew
            // where the full polyline does not go. Both directions are needed, since a solid block
            // of colour would pass the first test alone.
            missing += isInk(reference.pixelColor(x, y)) && !inkNear(shown, x, y) ? 1 : 0;
            extra += isInk(shown.pixelColor(x, y)) && !inkNear(reference, x, y) ? 1 : 0;
        }
    // With little or no ink in the reference, the zero counts below would prove nothing.
    QVERIFY(ink > 10000);
    QCOMPARE(missing, 0);
    QCOMPARE(extra, 0);
}

// The expected step is the span divided by the number of intervals, rounded up to 1, 2 or 5 times
// a power of ten. Ticks are the multiples of that step that lie in the range.
void AnalysisPlotTest::ticksAreRoundAndInsideTheRange_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("intervals");
    QTest::addColumn<bool>("wholeNumbers");
    QTest::addColumn<double>("step");
    QTest::addColumn<QStringList>("labels");

    // 0.0915 / 5 = 0.0183, rounded up to 0.02. The next tick, 0.10, would lie above the range.
    // Every label has the two decimals of the step, even zero.
    QTest::newRow("rmsd in nm") << 0.0 << 0.0915 << 5 << false << 0.02
                                << QStringList({"0.00", "0.02", "0.04", "0.06", "0.08"});
    // 2.88 / 6 = 0.48, rounded up to 0.5. The first multiple inside is 299.0, because 298.5 lies
    // just below 298.56.
    QTest::newRow("constant temperature") << 298.56 << 301.44 << 6 << false << 0.5
                                          << QStringList({"299.0", "299.5", "300.0", "300.5", "301.0"});
    QTest::newRow("gyrate, tight margin") << 1.976 << 2.224 << 5 << false << 0.05
                                          << QStringList({"2.00", "2.05", "2.10", "2.15", "2.20"});
    // 124 / 4 = 31, rounded up to 50, so there are fewer ticks than intervals asked for. The
    // labels use the typographic minus sign and not the hyphen of the keyboard.
    QTest::newRow("negative energies") << -212.0 << -88.0 << 4 << false << 50.0
                                       << QStringList({"−200", "−150", "−100"});
    // 0.58 / 6 is about 0.097, rounded up to 0.1. The middle label must read "0.0", without a
    // minus sign or a rounding remainder.
    QTest::newRow("range across zero") << -0.14 << 0.44 << 6 << false << 0.1
                                       << QStringList({"−0.1", "0.0", "0.1", "0.2", "0.3", "0.4"});
    QTest::newRow("potential energy of a large box")
        << -1.52e6 << -1.41e6 << 6 << false << 2e4
        << QStringList({"−1520000", "−1500000", "−1480000", "−1460000", "−1440000", "−1420000"});
    // 3.1e7 / 4 = 7.75e6, rounded up to 1e7. From the million row above to this one the labels
    // change from plain digits to powers of ten, while zero stays a plain "0".
    QTest::newRow("ten million and more") << 0.0 << 3.1e7 << 4 << false << 1e7
                                          << QStringList({"0", "1×10⁷", "2×10⁷", "3×10⁷"});
    QTest::newRow("tiny values") << 0.0 << 3.3e-7 << 4 << false << 1e-7
                                 << QStringList({"0", "1×10⁻⁷", "2×10⁻⁷", "3×10⁻⁷"});
    // 9.9 / 1 is rounded up to 10. Zero lies below the lower end of 0.3, so one tick remains.
    QTest::newRow("single step fits") << 0.3 << 10.2 << 1 << false << 10.0 << QStringList({"10"});
    QTest::newRow("residue numbers step by whole residues") << 1.0 << 8.0 << 10 << true << 1.0
                                                            << QStringList({"1", "2", "3", "4", "5", "6", "7", "8"});
    // Whole steps would leave just the two end ticks, so the whole-number wish gives way and the
    // step is 1 / 5 = 0.2.
    QTest::newRow("two whole samples still get a scale") << 0.0 << 1.0 << 5 << true << 0.2
                                                         << QStringList({"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"});
    // A range without width gives a step of 0 and no ticks, so the test's division by the step
    // further down is never reached.
    QTest::newRow("empty range") << 1.0 << 1.0 << 5 << false << 0.0 << QStringList();
}

void AnalysisPlotTest::ticksAreRoundAndInsideTheRange()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, intervals);
    QFETCH(bool, wholeNumbers);
    QFETCH(double, step);
    const AxisTicks ticks = AnalysisPlotWidget::axisTicks(lower, upper, intervals, wholeNumbers);
    QCOMPARE(ticks.step, step);
    QTEST(ticks.labels, "labels");
    QCOMPARE(ticks.values.size(), ticks.labels.size());
    // A range cut into n intervals has n + 1 ends, which is the largest number of ticks that may
    // come back.
    QVERIFY(ticks.values.size() <= intervals + 1);
    for (const double value : ticks.values)
    {
        QVERIFY2(value >= lower && value <= upper, qPrintable(QString::number(value)));
        const double multiple = value / step;
        // Steps such as 0.02 have no exact double, so the quotient may miss the whole number by a
        // tiny amount. The tolerance absorbs that and still catches a tick that is off the grid.
        QVERIFY2(std::abs(multiple - std::round(multiple)) < 1e-9, qPrintable(QString::number(value)));
    }
}

void AnalysisPlotTest::nothingTouchesThePictureEdge_data()
{
    // "file" is the source of the numbers and "loadAs" the name they are loaded under, which
    // selects the labels. An empty "file" means the test writes three rows of its own.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("loadAs");
    QTest::addColumn<bool>("chinese");
    for (const bool chinese : {false, true})
    {
        const char* language = chinese ? " in Chinese" : "";
        for (const char* file : {"rmsd.xvg", "rmsf.xvg", "gyrate.xvg", "protein_sasa.xvg", "potential_energy.xvg",
                                 "energy3_sets.xvg"})
            QTest::addRow("%s%s", file, language) << file << file << chinese;
        // Loaded as rmsf.xvg, so the two-chain data gets the standard labels for that name.
        QTest::addRow("two-chain rmsf%s", language) << "rmsf_1hpv.xvg" << "rmsf.xvg" << chinese;
    }
    // The longest Chinese texts of the standard results, from the table (no file of data).
    QTest::newRow("native contact fraction in Chinese") << "" << "ppi_native_heavy_contact_fraction.xvg" << true;
    QTest::newRow("partner RMSD in Chinese") << "" << "ppi_partner_relative_ca_rmsd.xvg" << true;
}

void AnalysisPlotTest::nothingTouchesThePictureEdge()
{
    // Numbers, labels and the title all keep clear of the border at the smallest window size and
    // on a single-column page.
    QFETCH(QString, file);
    QFETCH(QString, loadAs);
    QFETCH(bool, chinese);
    // QFile::copy does not overwrite an existing file, and earlier rows leave the same names
    // behind, so the old file has to go first.
    QFile::remove(folder.filePath(loadAs));
    if (file.isEmpty())
        writeXvg(loadAs, "0 0.91\n1 0.82\n2 0.87\n");
    else
        QVERIFY(QFile::copy(dataFile(file), folder.filePath(loadAs)));
    AnalysisPlotWidget plot;
    plot.resize(plot.minimumSize());
    QVERIFY(plot.loadXvg(folder.filePath(loadAs)));
    plot.setTraditionalChinese(chinese);
    const QString png = folder.filePath("edge.png");
    QVERIFY(plot.exportPng(png, AnalysisPlotWidget::singleColumnWidthCm, 300));

    for (const QImage& image : {picture(plot), QImage(png)})
    {
        // The outer three pixels on each side must be pure background in both the window picture
        // and the page. Text that is cut off or touches the border would leave other colours
        // there.
        const QRect inner = image.rect().adjusted(3, 3, -3, -3);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!inner.contains(x, y) && image.pixelColor(x, y) != background)
                    QFAIL(qPrintable(QString("ink at the edge, pixel %1, %2 of %3 x %4")
                                         .arg(x).arg(y).arg(image.width()).arg(image.height())));
    }
}

void AnalysisPlotTest::seriesNamesReplaceTheFileLegends()
{
    // gmx rmsf -res of a two-chain complex restarts its residue numbers with the second chain.
    QFile::remove(folder.filePath("rmsf.xvg"));
    QVERIFY(QFile::copy(dataFile("rmsf_1hpv.xvg"), folder.filePath("rmsf.xvg")));
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(folder.filePath("rmsf.xvg")));
    QCOMPARE(plot.series.size(), 2);
    // One name for two series is refused and the legends stay as they were; a partial list could
    // label the wrong chain.
    QVERIFY(!plot.setSeriesNames({"1hpv_chain_A"}));
    QVERIFY(plot.legends.isEmpty());
    QVERIFY(plot.setSeriesNames({"1hpv_chain_A", "1hpv_chain_B"}));
    QCOMPARE(plot.legends, QStringList({"1hpv_chain_A", "1hpv_chain_B"}));

    const QString csv = folder.filePath("rmsf.csv");
    QVERIFY(plot.exportCsv(csv));
    const QStringList lines = readLines(csv);
    // With more than one series the rows start with the series name, so the header has a third
    // column. Names are quoted and numbers are not.
    QCOMPARE(lines.first(), QString("\"series\",\"Residue\",\"RMSF (nm)\""));
    QCOMPARE(lines[1], QString("\"1hpv_chain_A\",1,0.0005"));
    QCOMPARE(lines.last(), QString("\"1hpv_chain_B\",8,0.0008"));
}

void AnalysisPlotTest::traditionalChineseKeepsNamesAndTheStoredTexts()
{
    AnalysisPlotWidget plot;
    plot.resize(600, 340);
    const QImage emptyEnglish = picture(plot);
    plot.setTraditionalChinese(true);
    // The picture changes with no data loaded, which shows that the empty-state message follows
    // the language too.
    QVERIFY(picture(plot) != emptyEnglish);
    QCOMPARE(plot.shownTitle(), QString("尚未載入分析結果"));

    // Series names and words outside the glossary read the same in both languages.
    QVERIFY(plot.loadXvg(writeXvg("custom.xvg", "@ xaxis label \"q\"\n@ yaxis label \"1hpv_chain_A (nm)\"\n"
                                                "0 1\n1 2\n&\n0 2\n1 1\n")));
    const QImage unnamedChinese = picture(plot);
    // The index counts from 0 and the displayed number from 1. This generated name is translated,
    // unlike names given by the user.
    QCOMPARE(plot.shownLegend(1), QString("資料序列 2"));
    QVERIFY(plot.setSeriesNames({"A", "B"}));
    const QImage namedChinese = picture(plot);
    QVERIFY(namedChinese != unnamedChinese);
    plot.setTraditionalChinese(false);
    // With both series named, no text in this plot depends on the language, so the English and
    // Chinese pictures must match pixel for pixel. The unnamed picture above differs through its
    // legend.
    QCOMPARE(picture(plot), namedChinese);

    // The stored texts and the CSV stay English; the exported drawing shows the Chinese.
    plot.setTraditionalChinese(true);
    // Here the language is set before loading, so the setting has to survive a new load.
    QVERIFY(plot.loadXvg(writeXvg("custom.xvg", "@ xaxis label \"Time (ps)\"\n@ yaxis label \"(K)\"\n"
                                                "@ s0 legend \"Temperature\"\n0 1\n1 2\n&\n0 2\n1 1\n")));
    QCOMPARE(plot.shownXLabel(), QString("時間 (ps)"));
    QCOMPARE(plot.shownLegend(0), QString("溫度"));
    QCOMPARE(plot.xLabel, QString("Time (ps)"));
    QCOMPARE(plot.legends.first(), QString("Temperature"));
    const QString csv = folder.filePath("chinese.csv");
    QVERIFY(plot.exportCsv(csv));
    const QStringList lines = readLines(csv);
    QCOMPARE(lines.first(), QString("\"series\",\"Time (ps)\",\"(K)\""));
    QCOMPARE(lines[1], QString("\"Temperature\",0,1"));
    // The file gives no legend for the second series, so the CSV uses the English generated name
    // although the screen is in Chinese.
    QCOMPARE(lines.last(), QString("\"Series 2\",1,1"));
    const QString svg = folder.filePath("chinese.svg");
    QVERIFY(plot.exportSvg(svg, AnalysisPlotWidget::singleColumnWidthCm));
    QFile drawing(svg);
    QVERIFY(drawing.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(drawing.readAll());
    // The SVG keeps its labels as characters and not as outlines, so a plain text search can find
    // them.
    QVERIFY(text.contains("時間"));
    QVERIFY(!text.contains("Time"));
}

void AnalysisPlotTest::chineseLabelsFromTableOrGlossary_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("xLabel");
    QTest::addColumn<QString>("yLabel");

    QTest::newRow("table labels") << "ppi_mindist.xvg" << "" << "蛋白質間最小距離" << "時間 (ps)"
                                  << "蛋白質間最小距離 (nm)";
    // The title comes from the table in Chinese, while the file's labels are translated word by
    // word: "Time" is known and "d" stays as it is.
    QTest::newRow("file labels of a standard result go through the glossary")
        << "ppi_mindist.xvg" << "@ xaxis label \"Time (ns)\"\n@ yaxis label \"d (nm)\"\n" << "蛋白質間最小距離"
        << "時間 (ns)" << "d (nm)";
    // For a standard name the table wins over the generic GROMACS title and also supplies the
    // quantity in front of the bare unit.
    QTest::newRow("unit-only label with the table's quantity")
        << "potential_energy.xvg" << "@ title \"GROMACS Energies\"\n@ yaxis label \"(kJ/mol)\"\n" << "位能"
        << "時間 (ps)" << "位能 (kJ/mol)";
    // The same header under a name outside the table: the title is translated through the
    // glossary, the quantity comes from the legend, and the missing x label becomes the generic
    // axis name.
    QTest::newRow("unit-only label named by the energy term")
        << "custom_energy.xvg"
        << "@ title \"GROMACS Energies\"\n@ yaxis label \"(kJ/mol)\"\n@ s0 legend \"Kinetic En.\"\n"
        << "GROMACS 能量" << "X 軸" << "動能 (kJ/mol)";
    // "energy" would be a word to translate, but here it is the file's name used as a title, and
    // names are left alone.
    QTest::newRow("a title made of the file name stays") << "energy.xvg" << "" << "energy" << "X 軸" << "Y 軸";
    // The longer phrase has to be tried before its parts; if "Number" were replaced first, "Number
    // of Contacts" would no longer match as a whole.
    QTest::newRow("longest phrase in any letter case")
        << "contacts.xvg" << "@ title \"Number of Contacts < 0.6 nm\"\n@ yaxis label \"Number\"\n"
        << "接觸數 < 0.6 nm" << "X 軸" << "數目";
    // The spaces between translated words disappear, while the one before "(nm)" stays.
    QTest::newRow("translated words join without spaces")
        << "custom.xvg" << "@ title \"Volume and Density\"\n@ yaxis label \"Minimum distance (nm)\"\n"
        << "體積與密度" << "X 軸" << "最小距離 (nm)";
    // A known word inside a longer one, joined by "_" or extended by "s", does not match. A
    // glossary that replaced substrings would damage names of this kind.
    QTest::newRow("whole words only; names and group names stay")
        << "custom.xvg"
        << "@ title \"my_temperature\"\n@ xaxis label \"Temperatures\"\n@ yaxis label \"T-Protein (K)\"\n"
        << "my_temperature" << "Temperatures" << "T-Protein (K)";
    // The number, the unit and the subscript escape pass through, so the translation works around
    // them and the drawing code still finds its markup.
    QTest::newRow("markup and numbers stay")
        << "custom.xvg" << "@ xaxis label \"Pairs within 0.35 nm\"\n@ yaxis label \"Rg\\sX\\N (nm)\"\n" << "custom"
        << "原子對距離 ≤ 0.35 nm" << "迴轉半徑\\sX\\N (nm)";
    QTest::newRow("fit subtitle") << "custom.xvg" << "@ subtitle \"Protein after lsq fit to Protein\"\n"
                                  << "Protein 經最小平方擬合至 Protein" << "X 軸" << "Y 軸";
}

void AnalysisPlotTest::chineseLabelsFromTableOrGlossary()
{
    QFETCH(QString, file);
    QFETCH(QString, header);
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(writeXvg(file, header + "0 1\n1 2\n")));
    // Set after loading here, while another test sets it before, so the order of the two calls
    // must not matter.
    plot.setTraditionalChinese(true);
    QTEST(plot.shownTitle(), "title");
    QTEST(plot.shownXLabel(), "xLabel");
    QTEST(plot.shownYLabel(), "yLabel");
}

void AnalysisPlotTest::chineseTextsHoldNoEnglishWords_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("loadAs");
    QTest::addColumn<QString>("header"); // written as the file when there is no data file
    QTest::addColumn<QStringList>("names"); // series names given after loading
    QTest::addColumn<QStringList>("data"); // words of the row that are data: group or unit names

    for (const char* file : {"autocorrelation.xvg", "density.xvg", "energy3.xvg", "energy3_sets.xvg", "gyrate.xvg",
                             "potential_energy.xvg", "pressure.xvg", "protein_sasa.xvg", "rmsd.xvg", "rmsf.xvg",
                             "rmsf_1hpv.xvg", "temperature.xvg"})
        QTest::newRow(file) << file << file << QString() << QStringList() << QStringList();
    // Names given by the user are data, so the row lists them as allowed words although they
    // contain Latin letters.
    QTest::newRow("two-chain rmsf, named units")
        << "rmsf_1hpv.xvg" << "rmsf.xvg" << QString() << QStringList({"1hpv_chain_A", "1hpv_chain_B"})
        << QStringList({"1hpv_chain_A", "1hpv_chain_B"});

    // Every standard result with the table's labels.
    for (const char* key : {"rmsd", "rmsf", "gyrate", "protein_sasa", "protein1_ca_rmsd", "protein2_ca_rmsd",
                            "protein1_ca_rmsf", "protein2_ca_rmsf", "ppi_contacts", "ppi_mindist", "ppi_com_distance",
                            "ppi_partner_relative_ca_rmsd", "ppi_heavy_atom_contacts_0p45nm",
                            "ppi_native_heavy_contact_fraction", "ppi_buried_sasa", "ppi_hbonds", "temperature",
                            "pressure", "density", "potential_energy"})
        QTest::addRow("table: %s", key) << QString() << QString(key) + ".xvg" << QString() << QStringList()
                                        << QStringList();

    // Labels of the derived series files and of GROMACS tools run from the console.
    QTest::newRow("derived contacts")
        << QString() << "ppi_contacts.xvg"
        << "@ title \"Protein-protein heavy-atom contacts within 0.45 nm\"\n@ xaxis label \"Time (ps)\"\n"
           "@ yaxis label \"Number of heavy-atom contacts\"\n"
        << QStringList() << QStringList();
    // The hyphen is not part of a word in the test's pattern, so "Protein-SOL" counts as two words
    // and both are listed.
    QTest::newRow("gmx mindist -od")
        << QString() << "mindist.xvg"
        << "@ title \"Minimum Distance\"\n@ xaxis label \"Time (ps)\"\n@ yaxis label \"Distance (nm)\"\n"
           "@ s0 legend \"Protein-SOL\"\n"
        << QStringList() << QStringList({"Protein", "SOL"});
    QTest::newRow("gmx hbond -num")
        << QString() << "hbnum.xvg"
        << "@ title \"Hydrogen Bonds\"\n@ xaxis label \"Time (ps)\"\n@ yaxis label \"Number\"\n"
           "@ s0 legend \"Hydrogen bonds\"\n@ s1 legend \"Pairs within 0.35 nm\"\n"
        << QStringList() << QStringList();
    QTest::newRow("gmx rmsf per atom")
        << QString() << "atom_rmsf.xvg"
        << "@ title \"RMS fluctuation\"\n@ xaxis label \"Atom\"\n@ yaxis label \"(nm)\"\n" << QStringList()
        << QStringList();
    QTest::newRow("gmx sasa -or")
        << QString() << "residue_sasa.xvg"
        << "@ title \"Area per residue over the trajectory\"\n@ xaxis label \"Residue\"\n"
           "@ yaxis label \"Area (nm\\S2\\N)\"\n@ s0 legend \"Average (nm\\S2\\N)\"\n"
           "@ s1 legend \"Standard deviation (nm\\S2\\N)\"\n"
        << QStringList() << QStringList();
    QTest::newRow("gmx gyrate") << QString() << "console_gyrate.xvg"
                                << "@ title \"Radius of gyration (total and around axes)\"\n"
                                   "@ xaxis label \"Time (ps)\"\n@ yaxis label \"Rg (nm)\"\n@ s0 legend \"Rg\"\n"
                                   "@ s1 legend \"Rg\\sX\\N\"\n"
                                << QStringList() << QStringList();
    QTest::newRow("gmx energy box and volume")
        << QString() << "box.xvg"
        << "@ title \"GROMACS Energies\"\n@ xaxis label \"Time (ps)\"\n@ yaxis label \"(nm), (nm^3)\"\n"
           "@ s0 legend \"Box-X\"\n@ s1 legend \"Box-Y\"\n@ s2 legend \"Box-Z\"\n@ s3 legend \"Volume\"\n"
        << QStringList() << QStringList();
    // Ten legends for the two series that the test writes: each legend is checked, whether or not
    // a series goes with it.
    QTest::newRow("gmx energy terms")
        << QString() << "terms.xvg"
        << "@ title \"GROMACS Energies\"\n@ xaxis label \"Frame\"\n@ yaxis label \"(kJ/mol)\"\n"
           "@ s0 legend \"Bond\"\n@ s1 legend \"Angle\"\n@ s2 legend \"Proper Dih.\"\n@ s3 legend \"LJ (SR)\"\n"
           "@ s4 legend \"Coulomb (SR)\"\n@ s5 legend \"Coul. recip.\"\n@ s6 legend \"Conserved En.\"\n"
           "@ s7 legend \"Constr. rmsd\"\n@ s8 legend \"Pres. DC\"\n@ s9 legend \"Enthalpy\"\n"
        << QStringList() << QStringList();
}

void AnalysisPlotTest::chineseTextsHoldNoEnglishWords()
{
    // An English word is a run of Latin letters, digits and "_" with two letters in a row; single
    // letters are symbols (Q, K, X).
    const QStringList allowed = {"RMSD", "RMSF", "SASA", "LJ", "GROMACS", "ps", "nm", "kJ", "mol", "bar", "kg"};
    QFETCH(QString, file);
    QFETCH(QString, loadAs);
    QFETCH(QString, header);
    QFETCH(QStringList, names);
    QFETCH(QStringList, data);
    const QString path = folder.filePath(loadAs);
    QFile::remove(path);
    if (!file.isEmpty())
        QVERIFY(QFile::copy(dataFile(file), path));
    else
        writeXvg(loadAs, header + "0 1\n1 2\n&\n0 2\n1 3\n");
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(path));
    if (!names.isEmpty())
        QVERIFY(plot.setSeriesNames(names));

    // English draws the stored texts; Chinese leaves them as they are.
    const QStringList english = QStringList{plot.title, plot.xLabel, plot.yLabel} + plot.legends;
    QCOMPARE(plot.shownTitle(), plot.title);
    QCOMPARE(plot.shownXLabel(), plot.xLabel.isEmpty() ? QString("X") : plot.xLabel);
    QCOMPARE(plot.shownYLabel(), plot.yLabel.isEmpty() ? QString("Y") : plot.yLabel);
    plot.setTraditionalChinese(true);
    QStringList shown = {plot.shownTitle(), plot.shownXLabel(), plot.shownYLabel()};
    for (int i = 0; i < plot.legends.size(); ++i)
        shown.append(plot.shownLegend(i));
    QCOMPARE(QStringList({plot.title, plot.xLabel, plot.yLabel}) + plot.legends, english);

    // Removed before the word search: in "\sX\N" the letters "sX" stand side by side and would
    // count as an English word.
    const QRegularExpression markup(R"(\\[SsN])");
    // Takes the whole run around two adjacent letters, so "1hpv_chain_A" is one match and can be
    // compared with the lists. "m" or "0.35" gives no match.
    const QRegularExpression word("[A-Za-z0-9_]*[A-Za-z]{2}[A-Za-z0-9_]*");
    for (const QString& text : shown)
        for (const QRegularExpressionMatch& match : word.globalMatch(QString(text).remove(markup)))
            QVERIFY2(allowed.contains(match.captured()) || data.contains(match.captured()),
                     qPrintable(QString("\"%1\" in \"%2\"").arg(match.captured(), text)));
}

void AnalysisPlotTest::csvOfSingleSeries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // Numbers have at most six significant digits, so 1234567 becomes 1.23457e+06. Without axis
    // labels the headings are x and y.
    QTest::newRow("no axis labels") << "custom.xvg" << "0 1.5\n1 1234567\n2 0.0000012\n"
                                    << QStringList({"\"x\",\"y\"", "0,1.5", "1,1.23457e+06", "2,1.2e-06"});
    QTest::newRow("labels from the file, written as they are")
        << "custom.xvg" << "@ xaxis label \"Time (ps)\"\n@ yaxis label \"Area, \"total\"\"\n0 2\n"
        << QStringList({"\"Time (ps)\",\"Area, \"total\"\"", "0,2"});
}

void AnalysisPlotTest::csvOfSingleSeries()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(writeXvg(file, text)));
    const QString csv = folder.filePath("single.csv");
    QVERIFY(plot.exportCsv(csv));
    QTEST(readLines(csv), "lines");
}

void AnalysisPlotTest::csvOfSeveralSeriesNamesRows()
{
    AnalysisPlotWidget plot;
    // The first legend keeps its outer blanks, while a legend of blanks alone counts as missing
    // and is replaced by "Series 2".
    QVERIFY(plot.loadXvg(writeXvg("custom.xvg", "@ s0 legend \" Protein \"\n@ s1 legend \"  \"\n0 1\n1 2\n&\n0 3\n")));
    const QString csv = folder.filePath("series.csv");
    QVERIFY(plot.exportCsv(csv));
    QCOMPARE(readLines(csv),
             QStringList({"\"series\",\"x\",\"y\"", "\" Protein \",0,1", "\" Protein \",1,2", "\"Series 2\",0,3"}));

    // A single series written to the same path: the series column is gone and the old rows are
    // replaced. The count of 102 is the header plus 101 points.
    QVERIFY(plot.loadXvg(dataFile("rmsd.xvg")));
    QVERIFY(plot.exportCsv(csv));
    const QStringList lines = readLines(csv);
    QCOMPARE(lines.size(), 102);
    QCOMPARE(lines.first(), QString("\"Time (ps)\",\"RMSD (nm)\""));
    QCOMPARE(lines[1], QString("0,6e-07"));
    QCOMPARE(lines.last(), QString("2,0.0669812"));
}

void AnalysisPlotTest::pngExportHasThePageSize_data()
{
    QTest::addColumn<double>("widthCm");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<int>("dotsPerMetre");
    // Width: 8.5 cm / 2.54 * 300 = 1003.9, so 1004 pixels. The height is 0.62 of the unrounded
    // width, 622.4, so 622. 300 dots per inch are 300 / 0.0254 = 11811 per metre.
    QTest::newRow("single column, 300 dpi") << 8.5 << 300 << QSize(1004, 622) << 11811;
    QTest::newRow("double column, 300 dpi") << 17.0 << 300 << QSize(2008, 1245) << 11811;
    // Half the width at twice the resolution gives the same pixel count as the row above; the
    // stored density is what tells the two files apart.
    QTest::newRow("single column, 600 dpi") << 8.5 << 600 << QSize(2008, 1245) << 23622;
}

void AnalysisPlotTest::pngExportHasThePageSize()
{
    QFETCH(double, widthCm);
    QFETCH(int, dpi);
    QFETCH(QSize, pixels);
    QFETCH(int, dotsPerMetre);

    // The window's size makes no difference to the picture.
    QImage pictures[2];
    const QSize windowSizes[] = {QSize(600, 340), QSize(1400, 900)};
    for (int i = 0; i < 2; ++i)
    {
        AnalysisPlotWidget plot;
        plot.resize(windowSizes[i]);
        QVERIFY(plot.loadXvg(dataFile("energy3_sets.xvg")));
        const QString png = folder.filePath(QString("page%1.png").arg(i));
        QString error;
        QVERIFY2(plot.exportPng(png, widthCm, dpi, &error), qPrintable(error));
        pictures[i] = QImage(png);
    }
    QCOMPARE(pictures[0].size(), pixels);
    QCOMPARE(pictures[0].dotsPerMeterX(), dotsPerMetre);
    QCOMPARE(pictures[0].dotsPerMeterY(), dotsPerMetre);
    QCOMPARE(pictures[0], pictures[1]);
    // Two blank pictures would also be equal, so the first series colour must be present.
    QVERIFY(imageHasColor(pictures[0], pictures[0].rect(), palette[0]));
}

void AnalysisPlotTest::defaultPngExportIsDoubleColumnAt300Dpi()
{
    AnalysisPlotWidget plot;
    plot.resize(720, 400);
    QVERIFY(plot.loadXvg(dataFile("rmsd.xvg")));
    const QString png = folder.filePath("default.png");
    // Called with the path alone, which pins the default values: 2008 x 1245 pixels at 11811 dots
    // per metre is 17 cm at 300 dpi.
    QVERIFY(plot.exportPng(png));
    const QImage written(png);
    QCOMPARE(written.size(), QSize(2008, 1245));
    QCOMPARE(written.dotsPerMeterX(), 11811);
}

void AnalysisPlotTest::svgExportIsAPageDrawing()
{
    AnalysisPlotWidget plot;
    plot.resize(700, 380);
    QVERIFY(plot.loadXvg(dataFile("protein_sasa.xvg")));
    const QString svg = folder.filePath("plot.svg");
    QString error;
    QVERIFY2(plot.exportSvg(svg, AnalysisPlotWidget::singleColumnWidthCm, &error), qPrintable(error));

    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch width = QRegularExpression("<svg width=\"([0-9.]+)mm\"").match(text);
    QVERIFY(width.hasMatch());
    // 8.5 cm are 85 mm. The half millimetre of tolerance allows for rounding in the size that is
    // written.
    QVERIFY(std::abs(width.captured(1).toDouble() - 85.0) < 0.5);
    QVERIFY(text.contains("Area (nm²)"));
    // QColor::name() gives "#235fbe" for this colour. The case of the hex digits does not matter
    // in SVG, so the search ignores it.
    QVERIFY(text.contains(palette[0].name(), Qt::CaseInsensitive));

    // Parsing the file again shows that it is a complete SVG document, which the text searches
    // above cannot tell.
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
}

void AnalysisPlotTest::exportFailures()
{
    AnalysisPlotWidget plot;
    plot.resize(600, 340);
    QVERIFY(plot.loadXvg(dataFile("rmsd.xvg")));
    // The parent folder does not exist, so opening the file fails for each format. The plot is
    // loaded and valid, which leaves the path as the reason.
    const QString unwritable = folder.filePath("no-such-folder/plot");
    QString error;
    QVERIFY(!plot.exportCsv(unwritable + ".csv", &error));
    QCOMPARE(error, QString("Cannot write CSV"));
    QVERIFY(!plot.exportPng(unwritable + ".png", &error));
    QCOMPARE(error, QString("Cannot save PNG"));
    QVERIFY(!plot.exportSvg(unwritable + ".svg", 8.5, &error));
    QCOMPARE(error, QString("Cannot save SVG"));

    const QString png = folder.filePath("size.png");
    QVERIFY(!plot.exportPng(png, 0.0, 300, &error));
    QCOMPARE(error, QString("Cannot save PNG: the width or resolution is out of range"));
    // 17 cm at 100000 dpi would be about 669291 pixels wide, so the size has to be refused before
    // an image is allocated.
    QVERIFY(!plot.exportPng(png, 17.0, 100000, &error));
    QVERIFY(!plot.exportSvg(folder.filePath("size.svg"), -1.0, &error));
    QCOMPARE(error, QString("Cannot save SVG: the width is out of range"));
    // Neither refused PNG call may leave a file behind, so the size check has to come before the
    // file is created.
    QVERIFY(!QFile::exists(png));
}

// Widgets need a QApplication, which this main function creates when the widgets module is in use.
// The .moc include after it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(AnalysisPlotTest)
#include "tst_analysisplot.moc"
