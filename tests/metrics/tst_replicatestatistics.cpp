// Statistics across replicates: REPLICATE_SUMMARY.tsv against values worked out by hand from
// small series files, the series a replicate lacks, differing frame times, the overlays as the
// result plot reads them, and quormd-cli derive on a set made of a real run.
#include "clirunner.h"

#include "metrics/replicatestatistics.h"
#include "metrics/seriesfiles.h"
#include "plot/analysisplotwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace
{

// QUORMD_TEST_DATA must be a string literal macro, since it is joined to the path at compile time.
// The unit names below are passed to quormd-cli as --unit-a and --unit-b.
const QString realRun = QStringLiteral(QUORMD_TEST_DATA "/metrics/3al1_run");
const QString unitA = QStringLiteral("3al1_protein_chain_A");
const QString unitB = QStringLiteral("3al1_protein_chain_B");

// A series file as the derived metrics write it.
void writeSeries(const QString& folder, const QString& metric, const std::vector<double>& x,
                 const std::vector<double>& y)
{
    // Creates the folder with its parents and also succeeds when it exists, so the first series
    // written makes the replicate.
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(metric + ".xvg"));
    // WriteOnly truncates, so a second call for the same metric replaces its file, as
    // differingFrameTimesAreRefused does. A failing QVERIFY returns from this helper alone: the
    // test is recorded as failed, but the caller goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    // The header is the same whichever metric is written, so a ppi_contacts file carries the
    // distance title too. overlaysReadBackWithOneSeriesPerReplicate expects this title and these
    // axis labels in the overlay.
    QString text = "@    title \"Protein-protein heavy-atom minimum distance\"\n@    xaxis  label \"Time (ps)\"\n"
                   "@    yaxis  label \"Minimum distance (nm)\"\n@TYPE xy\n";
    // The length of x sets the number of frames, so y must hold at least as many values.
    for (size_t index = 0; index < x.size(); ++index)
        text += seriesNumber(x[index]) + ' ' + seriesNumber(y[index]) + '\n';
    file.write(text.toUtf8());
}

// Path of a replicate folder with the number padded to two digits: 2 gives rep_02. The folder is
// not created here.
QString replicate(const QTemporaryDir& set, int number)
{
    return set.filePath(QString("rep_%1").arg(number, 2, 10, QLatin1Char('0')));
}

// Three replicates of two frames each, at 0 and 10 ps.
void writeThreeReplicates(const QTemporaryDir& set)
{
    const std::vector<double> times = {0.0, 10.0};
    writeSeries(replicate(set, 1), "ppi_mindist", times, {0.2, 0.4});
    writeSeries(replicate(set, 2), "ppi_mindist", times, {0.5, 0.7});
    writeSeries(replicate(set, 3), "ppi_mindist", times, {0.3, 0.3});
    writeSeries(replicate(set, 1), "ppi_contacts", times, {80, 90});
    writeSeries(replicate(set, 2), "ppi_contacts", times, {100, 100});
    writeSeries(replicate(set, 3), "ppi_contacts", times, {70, 76});
}

// A file that cannot be opened reads as an empty string, just like an empty file, so the tests
// check absence with QFile::exists instead.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

// The rows of REPLICATE_SUMMARY.tsv, without the header line.
QStringList summaryRows(const QString& setDir)
{
    // Skipping empty parts drops the piece after the final newline, which would otherwise count as
    // a row. A missing file gives an empty list, from which no header may be removed.
    QStringList lines = readText(QDir(setDir).filePath("REPLICATE_SUMMARY.tsv")).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

// Copies the files directly in the run folder, not its subfolders. QFile::copy refuses to
// overwrite, so the target must not yet hold files of these names.
bool copyRun(const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(realRun).entryList(QDir::Files))
        if (!QFile::copy(QDir(realRun).filePath(name), QDir(to).filePath(name)))
            return false;
    return true;
}

// The MODEL blocks of a multi-model PDB file, each with its lines.
QList<QByteArray> modelBlocks(const QString& path)
{
    QFile file(path);
    QList<QByteArray> blocks;
    if (!file.open(QIODevice::ReadOnly))
        return blocks;
    QByteArray block;
    while (!file.atEnd())
    {
        const QByteArray line = file.readLine();
        // ENDMDL also begins with END, hence the second test. The closing END is left out so that
        // it cannot land between blocks; shiftFrames writes a single one back.
        if (line.startsWith("END") && !line.startsWith("ENDMDL"))
            continue;
        // Lines before the first MODEL become part of the first block, while lines after the last
        // ENDMDL never reach the list.
        block += line;
        if (line.startsWith("ENDMDL"))
        {
            blocks << block;
            block.clear();
        }
    }
    return blocks;
}

// The trajectory moved on by shift frames, its last frame repeated to keep the frame count, so
// that the replicate's frames differ while its frame times stay those of rmsd.xvg.
bool shiftFrames(const QString& trajectory, int shift)
{
    // The blocks must be read before the file is opened for writing, which truncates it. The block
    // count is tested before that open, so a trajectory that is too short stays untouched.
    const QList<QByteArray> blocks = modelBlocks(trajectory);
    QFile file(trajectory);
    if (blocks.size() <= shift || !file.open(QIODevice::WriteOnly))
        return false;
    // With 22 blocks and a shift of 2, new block 0 is old block 2, new block 19 is old block 21,
    // and new blocks 20 and 21 repeat old block 21.
    for (int index = 0; index < blocks.size(); ++index)
        file.write(blocks[std::min(index + shift, int(blocks.size()) - 1)]);
    file.write("END\n");
    return true;
}

// Three copies of the real run, the second and third with their frames shifted.
bool makeRealSet(const QTemporaryDir& set)
{
    // The replicate number doubles as the shift: rep_01 stays as copied, rep_02 moves by 2 frames
    // and rep_03 by 3, so no two are shifted alike.
    for (int number = 1; number <= 3; ++number)
        if (!copyRun(replicate(set, number))
            || (number > 1
                && !shiftFrames(QDir(replicate(set, number)).filePath("md_analysis_continuous.pdb"), number)))
            return false;
    return true;
}

// Unweighted mean over the frames, the figure the summary calls a replicate's time average. A
// series without values gives 0 / 0, which is NaN.
double meanOfFile(const QString& path)
{
    const Series series = readXvgFirstSeries(path);
    double sum = 0.0;
    for (const double value : series.y)
        sum += value;
    return sum / double(series.y.size());
}

} // namespace

// The first group of tests calls ReplicateStatistics directly on small written files; the cli
// tests run the derive command on copies of the real run. Each test builds its own temporary set,
// so they share no files and may run in any order.
class ReplicateStatisticsTest : public QObject
{
    Q_OBJECT

private slots:
    void summaryHoldsTheStatisticsOfTheTimeAverages();
    void oneReplicateHasNoSpread();
    void incompleteSeriesAreLeftOutAndNamed_data();
    void incompleteSeriesAreLeftOutAndNamed();
    void differingFrameTimesAreRefused_data();
    void differingFrameTimesAreRefused();
    void noSeriesInEveryReplicateIsRefused();
    void overlaysReadBackWithOneSeriesPerReplicate();

    void cliDerivesARealSet();
    void cliRefusals_data();
    void cliRefusals();
};

// The standard deviation divides by n - 1. For ppi_mindist the averages differ from 0.4 by -0.1,
// 0.2 and -0.1, so the squares add up to 0.06 and sqrt(0.06 / 2) = 0.173205.
void ReplicateStatisticsTest::summaryHoldsTheStatisticsOfTheTimeAverages()
{
    QTemporaryDir set;
    writeThreeReplicates(set);
    QString summary;
    QString error;
    QVERIFY2(ReplicateStatistics::writeSetStatistics(set.path(), &summary, &error), qPrintable(error));

    const QStringList lines = readText(set.filePath("REPLICATE_SUMMARY.tsv")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("# metric\tmean\tsd\tsem\tmin\tmax\tn\trep_01\trep_02\trep_03\tvalues: each "
                                "replicate's time average over all frames of its series"));
    // Time averages 0.3, 0.6, 0.3: mean 0.4, sd sqrt(0.06 / 2), sem sd / sqrt(3).
    QCOMPARE(lines[2], "ppi_mindist\t0.400000\t0.173205\t0.100000\t0.300000\t0.600000\t3\t0.300000\t0.600000\t0.300000");
    // Time averages 85, 100, 73: mean 86, sd sqrt(366 / 2) = 13.527749, sem 7.810250.
    QCOMPARE(lines[1],
             "ppi_contacts\t86.000000\t13.527749\t7.810250\t73.000000\t100.000000\t3\t85.000000\t100.000000\t73.000000");
    // The overlays are named with ppi_mindist first, the reverse of the two table rows. The whole
    // text is compared, so any change of wording fails here.
    QCOMPARE(summary, "Replicate statistics over 3 replicates (rep_01, rep_02, rep_03): REPLICATE_SUMMARY.tsv with "
                      "2 metrics.\nReplicate overlays: replicates_ppi_mindist.xvg, replicates_ppi_contacts.xvg.\n");
}

void ReplicateStatisticsTest::oneReplicateHasNoSpread()
{
    QTemporaryDir set;
    writeSeries(replicate(set, 1), "ppi_mindist", {0.0, 10.0}, {0.2, 0.4});
    // A single replicate is accepted. With n - 1 = 0 the spread is undefined, so sd and sem are
    // written as nan, while mean, minimum and maximum equal the one average.
    QVERIFY(ReplicateStatistics::writeSetStatistics(set.path()));
    QCOMPARE(summaryRows(set.path()),
             QStringList{"ppi_mindist\t0.300000\tnan\tnan\t0.300000\t0.300000\t1\t0.300000"});
}

void ReplicateStatisticsTest::incompleteSeriesAreLeftOutAndNamed_data()
{
    QTest::addColumn<QString>("contactsOfRep02"); // the file's text; "none": no file
    QTest::addColumn<QString>("leftOut");
    QTest::newRow("missing") << "none" << "rep_02 has no ppi_contacts.xvg";
    QTest::newRow("no data") << "@TYPE xy\n" << "rep_02's ppi_contacts.xvg holds no data";
    QTest::newRow("not a number") << "0 100\n10 nan\n"
                                  << "rep_02's ppi_contacts.xvg holds a value that is not a finite number";
}

void ReplicateStatisticsTest::incompleteSeriesAreLeftOutAndNamed()
{
    QFETCH(QString, contactsOfRep02);
    QFETCH(QString, leftOut);
    QTemporaryDir set;
    writeThreeReplicates(set);
    QFile contacts(QDir(replicate(set, 2)).filePath("ppi_contacts.xvg"));
    if (contactsOfRep02 == "none")
        QVERIFY(contacts.remove());
    else
        QVERIFY(contacts.open(QIODevice::WriteOnly) && contacts.write(contactsOfRep02.toUtf8()) > 0);
    // Closing flushes the new text to disk before writeSetStatistics reads it.
    contacts.close();

    QString summary;
    // An incomplete series does not fail the call: its metric is skipped with a warning at the end
    // of the summary, and the other metric is still summarised. Differing frame times, in
    // contrast, refuse the whole set.
    QVERIFY(ReplicateStatistics::writeSetStatistics(set.path(), &summary));
    const QStringList rows = summaryRows(set.path());
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0].startsWith("ppi_mindist\t"));
    QVERIFY2(summary.endsWith("WARNING: ppi_contacts left out of the replicate statistics: " + leftOut + ".\n"),
             qPrintable(summary));
    QVERIFY(!QFile::exists(set.filePath("replicates_ppi_contacts.xvg")));
    QVERIFY(QFile::exists(set.filePath("replicates_ppi_mindist.xvg")));
}

void ReplicateStatisticsTest::differingFrameTimesAreRefused_data()
{
    QTest::addColumn<std::vector<double>>("times");
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<QString>("difference");
    QTest::newRow("one frame more") << std::vector<double>{0.0, 10.0, 20.0} << std::vector<double>{0.5, 0.7, 0.9}
                                    << "rep_02/ppi_mindist.xvg has 3 frames from 0 to 20 ps, rep_01/ppi_mindist.xvg "
                                       "has 2 frames from 0 to 10 ps";
    // The frame counts agree here, so the message names the differing frame instead, counted from
    // 1: index 1 is frame 2, at 12.5 ps against 10 ps in rep_01.
    QTest::newRow("another frame time") << std::vector<double>{0.0, 12.5} << std::vector<double>{0.5, 0.7}
                                        << "frame 2 of 2 is at 12.5 ps in rep_02/ppi_mindist.xvg and at 10 ps in "
                                           "rep_01/ppi_mindist.xvg";
}

void ReplicateStatisticsTest::differingFrameTimesAreRefused()
{
    QFETCH(std::vector<double>, times);
    QFETCH(std::vector<double>, values);
    QFETCH(QString, difference);
    QTemporaryDir set;
    writeThreeReplicates(set);
    // Only ppi_mindist of rep_02 changes. The ppi_contacts series still agree, yet no overlay may
    // be written for them either, as the last check shows.
    writeSeries(replicate(set, 2), "ppi_mindist", times, values);
    // Stands in for the result of an earlier run, which a refused call must leave as it was.
    QFile earlier(set.filePath("REPLICATE_SUMMARY.tsv"));
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier\n") > 0);
    earlier.close();

    QString error;
    QVERIFY(!ReplicateStatistics::writeSetStatistics(set.path(), nullptr, &error));
    QCOMPARE(error, "Replicate frame times differ: " + difference
                        + ". Statistics across replicates need the same frame times in every replicate.");
    QCOMPARE(readText(earlier.fileName()), "earlier\n");
    QVERIFY(!QFile::exists(set.filePath("replicates_ppi_contacts.xvg")));
}

void ReplicateStatisticsTest::noSeriesInEveryReplicateIsRefused()
{
    QTemporaryDir set;
    writeSeries(replicate(set, 1), "ppi_mindist", {0.0, 10.0}, {0.2, 0.4});
    // An empty folder still counts as a replicate, so the series of rep_01 is not in every
    // replicate. ppi_contacts, which neither folder has, does not appear in the message.
    QVERIFY(QDir().mkpath(replicate(set, 2)));
    QString error;
    QVERIFY(!ReplicateStatistics::writeSetStatistics(set.path(), nullptr, &error));
    QCOMPARE(error, "No derived metric series is in every replicate; compute the derived metrics of each replicate "
                    "first.\nppi_mindist left out of the replicate statistics: rep_02 has no ppi_mindist.xvg.");
    QVERIFY(!QFile::exists(set.filePath("REPLICATE_SUMMARY.tsv")));
}

void ReplicateStatisticsTest::overlaysReadBackWithOneSeriesPerReplicate()
{
    QTemporaryDir set;
    writeThreeReplicates(set);
    QVERIFY(ReplicateStatistics::writeSetStatistics(set.path()));

    AnalysisPlotWidget plot;
    QString error;
    QVERIFY2(plot.loadXvg(set.filePath("replicates_ppi_mindist.xvg"), &error), qPrintable(error));
    QCOMPARE(plot.legends, (QStringList{"rep_01", "rep_02", "rep_03"}));
    // One list per replicate in folder order, each holding (time, value) points. QPointF compares
    // with a tolerance, so small rounding from the text file does no harm.
    const QList<QList<QPointF>> expected = {{{0, 0.2}, {10, 0.4}}, {{0, 0.5}, {10, 0.7}}, {{0, 0.3}, {10, 0.3}}};
    QCOMPARE(plot.series, expected);
    // The file's own title ends in the replicate count, whereas the widget shows a title of its
    // own in the chosen language, as checked below.
    QVERIFY(readText(set.filePath("replicates_ppi_mindist.xvg"))
                .startsWith("@    title \"Protein-protein heavy-atom minimum distance (3 replicates)\"\n"));
    QCOMPARE(plot.xLabel, "Time (ps)");
    QCOMPARE(plot.yLabel, "Minimum distance (nm)");
    QTemporaryDir pictures;
    // The same widget is switched between languages after loading. Title and axis label change,
    // but the unit nm and the replicate names stay; legend index 1 is the second replicate.
    for (const bool chinese : {false, true})
    {
        plot.setTraditionalChinese(chinese);
        QCOMPARE(plot.shownTitle(), chinese ? "各重複模擬的蛋白質間最小距離" : "Protein-protein minimum distance by replicate");
        QCOMPARE(plot.shownYLabel(), chinese ? "蛋白質間最小距離 (nm)" : "Minimum distance (nm)");
        QCOMPARE(plot.shownLegend(1), "rep_02");
        const QString png = pictures.filePath(chinese ? "zh.png" : "en.png");
        QVERIFY(plot.exportPng(png, &error));
        // QImage is null when a file cannot be decoded, so this shows that the export is a
        // readable picture and not merely a file.
        QVERIFY(!QImage(png).isNull());
    }
}

void ReplicateStatisticsTest::cliDerivesARealSet()
{
    QTemporaryDir set;
    QVERIFY(makeRealSet(set));
    const CliResult result = runCli({"derive", set.path(), "--unit-a", unitA, "--unit-b", unitB});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith("=== rep_01 ===\nDerived-metric implementation audit: PASS."), qPrintable(result.out));
    QVERIFY(result.out.contains("\n=== rep_03 ===\nDerived-metric implementation audit: PASS."));
    QVERIFY(result.out.contains("\n=== Replicate set ===\nReplicate statistics over 3 replicates (rep_01, rep_02, "
                                "rep_03): REPLICATE_SUMMARY.tsv with 10 metrics.\n"));

    // Each row recomputed from the three series files the replicates' derived metrics wrote.
    const QStringList rows = summaryRows(set.path());
    QCOMPARE(rows.size(), ReplicateStatistics::summarisedMetrics().size());
    for (const QString& row : rows)
    {
        const QStringList fields = row.split('\t');
        // Seven columns come first (metric, mean, sd, sem, min, max, n), then one average for each
        // of the three replicates at indices 7 to 9.
        QCOMPARE(fields.size(), 10);
        std::vector<double> averages;
        for (int number = 1; number <= 3; ++number)
            averages.push_back(meanOfFile(QDir(replicate(set, number)).filePath(fields[0] + ".xvg")));
        const double mean = (averages[0] + averages[1] + averages[2]) / 3.0;
        double squares = 0.0;
        for (const double average : averages)
            squares += (average - mean) * (average - mean);
        // Divides by 2, which is n - 1 for three replicates, independently of the code under test.
        const double sd = std::sqrt(squares / 2.0);
        QCOMPARE(fields[1], QString::number(mean, 'f', 6));
        QCOMPARE(fields[2], QString::number(sd, 'f', 6));
        QCOMPARE(fields[3], QString::number(sd / std::sqrt(3.0), 'f', 6));
        QCOMPARE(fields[4], QString::number(*std::min_element(averages.begin(), averages.end()), 'f', 6));
        QCOMPARE(fields[5], QString::number(*std::max_element(averages.begin(), averages.end()), 'f', 6));
        QCOMPARE(fields[6], "3");
        for (int index = 0; index < 3; ++index)
            QCOMPARE(fields[7 + index], QString::number(averages[size_t(index)], 'f', 6));
    }
    // Column 2 is the sd; zero would mean that the shifted frames did not reach the metric. The
    // tab in the filter keeps out longer names that begin with ppi_mindist.
    QVERIFY2(rows.filter("ppi_mindist\t").value(0).split('\t').value(2) != "0.000000", "the shifted replicates differ");

    // The results browser's entries are the overlays written.
    AnalysisPlotWidget plot;
    const std::vector<ReplicateResultFile> entries = ReplicateStatistics::resultFiles();
    // Ten metrics are summarised, but only four of them have an overlay entry.
    QCOMPARE(entries.size(), size_t(4));
    for (const ReplicateResultFile& entry : entries)
    {
        QVERIFY2(plot.loadXvg(set.filePath(entry.fileName)), qPrintable(entry.fileName));
        QCOMPARE(plot.series.size(), 3);
        QCOMPARE(plot.series[1].size(), 22);
    }
}

// A failure in the set's data ends with exit code 1, an argument that does not suit a set with 2.
void ReplicateStatisticsTest::cliRefusals_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the start of standard error
    // A time of 0 stays 0 when doubled, so the first frame still agrees and frame 2 is the one
    // named, at 0.2 ps instead of 0.1 ps.
    QTest::newRow("frame times differ")
        << "rep_03 times doubled" << QStringList() << 1
        << "quormd-cli: Replicate frame times differ: frame 2 of 22 is at 0.2 ps in "
           "rep_03/ppi_partner_relative_ca_rmsd.xvg and at 0.1 ps in rep_01/ppi_partner_relative_ca_rmsd.xvg. "
           "Statistics across replicates need the same frame times in every replicate.\n";
    QTest::newRow("a replicate without trajectory")
        << "rep_02 without trajectory" << QStringList() << 1
        << "quormd-cli: rep_02: Derived interface metrics skipped: no current continuous no-jump protein trajectory "
           "was found.\nquormd-cli: Replicate statistics not written: 1 of 3 replicates failed.\n";
    QTest::newRow("one trajectory for a set")
        << "none" << QStringList{"--trajectory", "md_analysis_continuous.pdb"} << 2
        << "quormd-cli: --trajectory is for one run folder; each replicate of a set uses its own trajectory\n";
}

void ReplicateStatisticsTest::cliRefusals()
{
    QFETCH(QString, change);
    QFETCH(QStringList, extraArguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir set;
    QVERIFY(makeRealSet(set));
    // The text must match the data row exactly. Any other value, such as \"none\", leaves the set
    // unchanged, so that only the extra arguments can cause the refusal.
    if (change == "rep_03 times doubled")
    {
        const QString path = QDir(replicate(set, 3)).filePath("rmsd.xvg");
        // Read before the same file is opened for writing, which empties it. Only the number pairs
        // are written back, without the header lines.
        const Series times = readXvgFirstSeries(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        for (size_t index = 0; index < times.x.size(); ++index)
            file.write((seriesNumber(2.0 * times.x[index]) + ' ' + seriesNumber(times.y[index]) + '\n').toUtf8());
    }
    else if (change == "rep_02 without trajectory")
        QVERIFY(QFile::remove(QDir(replicate(set, 2)).filePath("md_analysis_continuous.pdb")));

    const CliResult result =
        runCli(QStringList{"derive", set.path(), "--unit-a", unitA, "--unit-b", unitB} + extraArguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.startsWith(message), qPrintable(result.err));
    // Whatever the reason for the refusal, neither the summary nor this overlay may appear in the
    // set folder.
    QVERIFY(!QFile::exists(set.filePath("REPLICATE_SUMMARY.tsv")));
    QVERIFY(!QFile::exists(set.filePath("replicates_ppi_mindist.xvg")));
}

// Unlike QTEST_APPLESS_MAIN, this creates the application object, which must exist before a widget
// is constructed.
QTEST_MAIN(ReplicateStatisticsTest)
#include "tst_replicatestatistics.moc"
