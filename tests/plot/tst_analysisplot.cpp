#include "plot/analysisplotwidget.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using Series = QList<QPointF>;

Q_DECLARE_METATYPE(PlotRanges)

class AnalysisPlotTest : public QObject
{
    Q_OBJECT

private slots:
    void realGromacsOutputKeepsFileAxisLabels_data();
    void realGromacsOutputKeepsFileAxisLabels();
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

    void csvOfSingleSeries_data();
    void csvOfSingleSeries();
    void csvOfSeveralSeriesNamesRows();
    void pngExportWritesWidgetPicture();
    void exportFailures();

private:
    QString writeXvg(const QString& name, const QString& text);
    void loadPoints(AnalysisPlotWidget& plot, const QString& name, const QList<Series>& series);
    static QString dataFile(const QString& name);
    static QImage picture(AnalysisPlotWidget& plot);
    static QStringList readLines(const QString& path);

    QTemporaryDir folder;
};

namespace
{

const QColor background(250, 250, 252);
const QColor palette[] = {QColor(35, 95, 190), QColor(220, 90, 45), QColor(45, 145, 95), QColor(135, 72, 190),
                          QColor(190, 125, 20)};

// Rows of an XVG data set, one "x y" line per point.
QString xvgRows(const Series& points)
{
    QString text;
    for (const QPointF& point : points)
        text += QString("%1 %2\n").arg(point.x(), 0, 'g', 17).arg(point.y(), 0, 'g', 17);
    return text;
}

// A pixel of the first series colour with at least about 40 % line coverage.
bool isInk(const QColor& color)
{
    return color.blue() - color.red() > 60;
}

bool inkNear(const QImage& image, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (isInk(image.pixelColor(x + dx, y + dy)))
                return true;
    return false;
}

bool imageHasColor(const QImage& image, const QRect& region, const QColor& color)
{
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

} // namespace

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
    QString text;
    for (const Series& points : series)
        text += xvgRows(points) + "&\n";
    QString error;
    QVERIFY2(plot.loadXvg(writeXvg(name, text), &error), qPrintable(error));
    QCOMPARE(plot.series.size(), series.size());
}

QString AnalysisPlotTest::dataFile(const QString& name)
{
    return QDir(QUORMD_TEST_DATA).filePath("xvg/" + name);
}

QImage AnalysisPlotTest::picture(AnalysisPlotWidget& plot)
{
    QImage image(plot.size(), QImage::Format_ARGB32);
    plot.render(&image);
    return image;
}

QStringList AnalysisPlotTest::readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void AnalysisPlotTest::realGromacsOutputKeepsFileAxisLabels_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("xLabel");
    QTest::addColumn<QString>("yLabel");
    QTest::addColumn<int>("points");
    QTest::addColumn<QPointF>("first");

    QTest::newRow("gmx rms") << "rmsd.xvg" << "Protein complex RMSD after fit (not separation distance)"
                             << "Time (ps)" << "RMSD (nm)" << 101 << QPointF(0.0, 0.0000006);
    QTest::newRow("gmx rmsf -res") << "rmsf.xvg" << "RMSF" << "Residue" << "(nm)" << 24 << QPointF(101, 0.0345);
    QTest::newRow("gmx gyrate, first of four columns")
        << "gyrate.xvg" << "Radius of gyration" << "Time (ps)" << "Rg (nm)" << 101 << QPointF(0.0, 0.84348);
    QTest::newRow("gmx sasa") << "protein_sasa.xvg" << "Protein solvent accessible surface area" << "Time (ps)"
                              << "Area (nmS2\\N)" << 101 << QPointF(0.0, 24.236);
    QTest::newRow("gmx energy temperature")
        << "temperature.xvg" << "Temperature" << "Time (ps)" << "(K)" << 3 << QPointF(0.0, 312.546387);
    QTest::newRow("gmx energy pressure") << "pressure.xvg" << "Pressure" << "Time (ps)" << "(bar)" << 3
                                         << QPointF(0.0, -17.105568);
    QTest::newRow("gmx energy density") << "density.xvg" << "Density" << "Time (ps)" << "(kg/m^3)" << 3
                                        << QPointF(0.0, 985.277832);
    QTest::newRow("gmx energy potential") << "potential_energy.xvg" << "Potential energy" << "Time (ps)"
                                          << "(kJ/mol)" << 3 << QPointF(0.0, -145574.75);
}

void AnalysisPlotTest::realGromacsOutputKeepsFileAxisLabels()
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
    QTEST(int(plot.series[0].size()), "points");
    QTEST(plot.series[0].first(), "first");
}

void AnalysisPlotTest::multiColumnEnergyFileReadsFirstTermOnly()
{
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(dataFile("energy3.xvg")));
    QCOMPARE(plot.title, QString("GROMACS Energies"));
    QCOMPARE(plot.yLabel, QString("(kJ/mol)"));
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

    QVERIFY(plot.loadXvg(dataFile("energy3_sets.xvg")));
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

    const QList<Series> onePoint = {{{1.0, 2.0}}};
    QTest::newRow("time axis restarts without &")
        << "custom.xvg" << "0 1\n1 2\n1 3\n0 4\n2 5\n" << QList<Series>{{{0, 1}, {1, 2}, {1, 3}}, {{0, 4}, {2, 5}}}
        << "custom" << QStringList();
    QTest::newRow("& after & gives no empty series")
        << "custom.xvg" << "0 1\n&\n&\n  &  \n5 6\n&\n" << QList<Series>{{{0, 1}}, {{5, 6}}} << "custom"
        << QStringList();
    QTest::newRow("extra columns, short rows and words are skipped")
        << "custom.xvg" << "1.0 2.0 3.0\n1.0\nabc 4\n4 abc\n3,5 1\n# 0 0\n\n" << onePoint << "custom"
        << QStringList();
    QTest::newRow("nan and inf rows are skipped")
        << "custom.xvg" << "1 2\n2 nan\ninf 3\n" << onePoint << "custom" << QStringList();
    QTest::newRow("tabs, blanks and CRLF line ends")
        << "custom.xvg" << "\t 1.0\t\t2.0  \r\n   \r\n" << onePoint << "custom" << QStringList();
    QTest::newRow("exponents and signs")
        << "custom.xvg" << "+1e0 -2.5E-01\n2 +.5\n" << QList<Series>{{{1, -0.25}, {2, 0.5}}} << "custom"
        << QStringList();
    QTest::newRow("last title or subtitle wins")
        << "custom.xvg" << "@    title \"RMSD\"\n@ subtitle \"System after lsq fit\"\n1 2\n" << onePoint
        << "System after lsq fit" << QStringList();
    QTest::newRow("title of two adjacent quotes falls back to the base name")
        << "custom_energy.xvg" << "@    title \"\"\n1 2\n" << onePoint << "custom_energy" << QStringList();
    QTest::newRow("single quote mark keeps the title")
        << "custom.xvg" << "@ title \"Kept\"\n@ title \"broken\n1 2\n" << onePoint << "Kept" << QStringList();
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
    QTest::newRow("missing file") << false << QString() << "Cannot open XVG: ";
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
    QVERIFY(!plot.loadXvg(path));
}

void AnalysisPlotTest::normalizeHeaderLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed") << "  Time (ps) \t" << "Time (ps)";
    QTest::newRow("superscript escape") << "Area (nm\\S2\\N)" << "Area (nmS2\\N)";
    QTest::newRow("square angstrom") << "Area (A^2)" << "Area (Å²)";
    QTest::newRow("rmsd in any case") << "rmsd and RmSd" << "RMSD and RMSD";
    QTest::newRow("rmsf") << "Rmsf (nm)" << "RMSF (nm)";
    QTest::newRow("lower-case escape stays") << "Rg\\sX\\N" << "Rg\\sX\\N";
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

    QTest::newRow("upper-case name matches, table labels fill the gaps")
        << "RMSD.xvg" << "" << "Protein complex RMSD after fit (not separation distance)" << "Time (ps)"
        << "RMSD (nm)";
    QTest::newRow("file labels win over the table")
        << "ppi_mindist.xvg" << "@ xaxis label \"t\"\n@ yaxis label \"d (nm)\"\n" << "Protein-protein minimum distance"
        << "t" << "d (nm)";
    QTest::newRow("base name stops at the first dot")
        << "protein_sasa.run2.xvg" << "" << "Protein solvent accessible surface area" << "Time (ps)" << "SASA (nm²)";
    QTest::newRow("suffixed name is outside the table")
        << "rmsd_old.xvg" << "@ title \"rmsd\"\n@ yaxis label \"rmsd (nm)\"\n" << "RMSD" << "" << "RMSD (nm)";
    QTest::newRow("name outside the table keeps its letter case")
        << "My_Energy.xvg" << "" << "My_Energy" << "" << "";
    QTest::newRow("derived series") << "ppi_native_heavy_contact_fraction.xvg" << ""
                                    << "Native interface heavy-atom contact fraction" << "Time (ps)"
                                    << "Native contact fraction Q";
}

void AnalysisPlotTest::friendlyLabelsMatchExactBaseName()
{
    QFETCH(QString, file);
    QFETCH(QString, header);
    AnalysisPlotWidget plot;
    QVERIFY(plot.loadXvg(writeXvg(file, header + "0 1\n1 2\n")));
    QTEST(plot.title, "title");
    QTEST(plot.xLabel, "xLabel");
    QTEST(plot.yLabel, "yLabel");
}

void AnalysisPlotTest::axisRanges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Series>("points");
    QTest::addColumn<PlotRanges>("expected");

    QTest::newRow("constant zero rmsd") << "rmsd.xvg" << Series{{0, 0}, {10, 0}} << PlotRanges{0, 10, 0, 0.02};
    QTest::newRow("rmsd headroom 8 %") << "rmsd.xvg" << Series{{0, 0.1}, {10, 0.5}} << PlotRanges{0, 10, 0, 0.54};
    QTest::newRow("negative rmsd leaves the zero baseline")
        << "protein1_ca_rmsd.xvg" << Series{{0, -0.1}, {1, 0.4}} << PlotRanges{0, 1, -0.14, 0.44};
    QTest::newRow("constant temperature") << "temperature.xvg" << Series{{0, 300}, {5, 300}}
                                          << PlotRanges{0, 5, 298.56, 301.44};
    QTest::newRow("gyrate") << "gyrate.xvg" << Series{{0, 2.0}, {1, 2.2}} << PlotRanges{0, 1, 1.976, 2.224};
    QTest::newRow("padding below zero is cut") << "custom.xvg" << Series{{0, 0.01}, {1, 10}}
                                               << PlotRanges{0, 1, 0, 10.7992};
    QTest::newRow("negative energies") << "potential_energy.xvg" << Series{{0, -200}, {1, -100}}
                                       << PlotRanges{0, 1, -212, -88};
    QTest::newRow("constant zero outside both sets") << "custom.xvg" << Series{{0, 0}, {1, 0}}
                                                     << PlotRanges{0, 1, 0, 0.0016};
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
    QCOMPARE(ranges.xMin, expected.xMin);
    QCOMPARE(ranges.xMax, expected.xMax);
    QCOMPARE(ranges.yLower, expected.yLower);
    QCOMPARE(ranges.yUpper, expected.yUpper);
}

void AnalysisPlotTest::emptyStateDrawsNoFrame_data()
{
    QTest::addColumn<QList<Series>>("series");
    QTest::newRow("nothing loaded") << QList<Series>();
    QTest::newRow("one point") << QList<Series>{{{1, 2}}};
}

void AnalysisPlotTest::emptyStateDrawsNoFrame()
{
    QFETCH(QList<Series>, series);
    AnalysisPlotWidget plot;
    plot.resize(600, 360);
    if (!series.isEmpty())
        loadPoints(plot, "custom.xvg", series);

    const QImage image = picture(plot);
    QCOMPARE(image.pixelColor(156, 180), background);
    QCOMPARE(image.pixelColor(300, 360 - 73), background);
    // The centred message is drawn in the empty-state grey.
    QVERIFY(imageHasColor(image, QRect(150, 160, 300, 40), QColor(120, 125, 135)));

    loadPoints(plot, "custom.xvg", {{{0, 1}, {1, 2}}});
    const QImage loaded = picture(plot);
    QVERIFY(loaded.pixelColor(156, 180) != background);
    QVERIFY(!imageHasColor(loaded, QRect(150, 160, 300, 40), QColor(120, 125, 135)));
}

void AnalysisPlotTest::singlePointSeriesCountForRangesButDrawNoLine()
{
    AnalysisPlotWidget plot;
    plot.resize(600, 360);
    loadPoints(plot, "custom.xvg", {{{0, 1}}, {{10, 5}}});
    QCOMPARE(plot.plotRanges().xMax, 10.0);

    const QImage image = picture(plot);
    const QRect area = QRect(0, 0, 600, 360).adjusted(156, 45, -34, -72);
    QVERIFY(image.pixelColor(area.left(), area.center().y()) != background);
    const int legendLineX = area.right() - 150;
    QCOMPARE(image.pixelColor(legendLineX, area.top() + 14), palette[0]);
    QCOMPARE(image.pixelColor(legendLineX, area.top() + 30), palette[1]);
    // Apart from the legend, no series colour appears inside the plot area.
    const QRect belowLegend(area.left() + 2, area.top() + 50, area.width() - 4, area.height() - 52);
    QVERIFY(!imageHasColor(image, belowLegend, palette[0]));
    QVERIFY(!imageHasColor(image, belowLegend, palette[1]));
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

    const QRect area = plot.rect().adjusted(156, 45, -34, -72);
    QVERIFY(imageHasColor(image, area, palette[0]));
    // Blank the plot area plus the pen's reach; no series colour may remain anywhere else.
    QPainter painter(&image);
    painter.fillRect(area.adjusted(-3, -3, 3, 3), background);
    painter.end();
    QVERIFY(!imageHasColor(image, image.rect(), palette[0]));
}

void AnalysisPlotTest::paletteWrapsAndLegendListsSixEntries()
{
    // Eight flat series on the bottom edge keep the legend corner free of lines.
    QList<Series> series;
    for (int i = 0; i < 8; ++i)
        series.append(Series{{0, 0}, {1, 0}});
    AnalysisPlotWidget plot;
    plot.resize(640, 400);
    loadPoints(plot, "custom.xvg", series);

    const QImage image = picture(plot);
    const QRect area = QRect(0, 0, 640, 400).adjusted(156, 45, -34, -72);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(image.pixelColor(area.right() - 150, area.top() + 14 + 16 * i), palette[i % 5]);
    QCOMPARE(image.pixelColor(area.right() - 150, area.top() + 14 + 16 * 6), background);
    // The last series is drawn on top in palette entry 7 mod 5.
    QCOMPARE(image.pixelColor(area.center().x(), area.bottom()), palette[2]);
}

void AnalysisPlotTest::denseSeriesDrawsLikeItsPolyline()
{
    // Far more points than pixel columns, with noise inside each column: the plot must show
    // the picture of a plain polyline through every point, drawn with the same pen and mapping.
    Series points;
    const int count = 200000;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points.append(QPointF(i * 0.002, std::sin(i * 0.0005) + 0.3 * std::sin(i * 1.7)));
    AnalysisPlotWidget plot;
    plot.resize(700, 380);
    plot.series = {points};
    const QImage shown = picture(plot);

    const QRect area = plot.rect().adjusted(156, 45, -34, -72);
    const PlotRanges ranges = plot.plotRanges();
    QImage reference(plot.size(), QImage::Format_ARGB32);
    reference.fill(background);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        for (int i = 0; i < count; ++i)
        {
            const double x = area.left() + (points[i].x() - ranges.xMin) / (ranges.xMax - ranges.xMin) * area.width();
            const double y =
                area.bottom() - (points[i].y() - ranges.yLower) / (ranges.yUpper - ranges.yLower) * area.height();
            if (i == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        painter.setPen(QPen(palette[0], 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
    }

    // Every ink pixel of either picture has ink of the other within one pixel.
    int ink = 0;
    int missing = 0;
    int extra = 0;
    for (int y = area.top() + 2; y < area.bottom() - 1; ++y)
        for (int x = area.left() + 2; x < area.right() - 1; ++x)
        {
            ink += isInk(reference.pixelColor(x, y)) ? 1 : 0;
            missing += isInk(reference.pixelColor(x, y)) && !inkNear(shown, x, y) ? 1 : 0;
            extra += isInk(shown.pixelColor(x, y)) && !inkNear(reference, x, y) ? 1 : 0;
        }
    QVERIFY(ink > 10000);
    QCOMPARE(missing, 0);
    QCOMPARE(extra, 0);
}

void AnalysisPlotTest::csvOfSingleSeries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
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
    QVERIFY(plot.loadXvg(writeXvg("custom.xvg", "@ s0 legend \" Protein \"\n@ s1 legend \"  \"\n0 1\n1 2\n&\n0 3\n")));
    const QString csv = folder.filePath("series.csv");
    QVERIFY(plot.exportCsv(csv));
    QCOMPARE(readLines(csv),
             QStringList({"\"series\",\"x\",\"y\"", "\" Protein \",0,1", "\" Protein \",1,2", "\"Series 2\",0,3"}));

    QVERIFY(plot.loadXvg(dataFile("rmsd.xvg")));
    QVERIFY(plot.exportCsv(csv));
    const QStringList lines = readLines(csv);
    QCOMPARE(lines.size(), 102);
    QCOMPARE(lines.first(), QString("\"Time (ps)\",\"RMSD (nm)\""));
    QCOMPARE(lines[1], QString("0,6e-07"));
    QCOMPARE(lines.last(), QString("2,0.0669812"));
}

void AnalysisPlotTest::pngExportWritesWidgetPicture()
{
    AnalysisPlotWidget plot;
    plot.resize(720, 400);
    QVERIFY(plot.loadXvg(dataFile("energy3_sets.xvg")));
    const QString png = folder.filePath("plot.png");
    QString error;
    QVERIFY2(plot.exportPng(png, &error), qPrintable(error));

    const QImage written(png);
    QCOMPARE(written.size(), QSize(720, 400));
    QCOMPARE(written.convertToFormat(QImage::Format_RGB32),
             plot.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void AnalysisPlotTest::exportFailures()
{
    AnalysisPlotWidget plot;
    plot.resize(600, 340);
    QVERIFY(plot.loadXvg(dataFile("rmsd.xvg")));
    const QString unwritable = folder.filePath("no-such-folder/plot");
    QString error;
    QVERIFY(!plot.exportCsv(unwritable + ".csv", &error));
    QCOMPARE(error, QString("Cannot write CSV"));
    QVERIFY(!plot.exportPng(unwritable + ".png", &error));
    QCOMPARE(error, QString("Cannot save PNG"));
}

QTEST_MAIN(AnalysisPlotTest)
#include "tst_analysisplot.moc"
