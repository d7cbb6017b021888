// Statistics and overlays across the replicates of a replicate set.
#include "metrics/replicatestatistics.h"

#include "metrics/interactionmetrics.h"
#include "metrics/seriesfiles.h"
#include "project/replicateset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

const QString ReplicateStatistics::summaryFileName = QStringLiteral("REPLICATE_SUMMARY.tsv");

namespace
{

// Fixed notation with six decimals: 0.0000004 is written as 0.000000.
constexpr int summaryDecimals = 6;

// One replicate's series of one metric, or why it cannot be used.
struct ReplicateSeries
{
    QString replicate; // folder name
    QString path;
    Series series;
    // Kept apart from problem, which is set as well when the file does not exist: a metric that no
    // replicate has is skipped silently, while one that only some replicates lack is reported.
    bool missing = false; // the replicate has no such file
    QString problem;      // why the series cannot be used, as a clause; empty when it can
};

// Failures are returned as data instead of ending the work, so that compute can look at all
// replicates of a metric and name every reason in one line.
ReplicateSeries readReplicateSeries(const QString& folder, const QString& metric)
{
    ReplicateSeries read;
    read.replicate = QFileInfo(folder).fileName();
    const QString fileName = metric + ".xvg";
    read.path = QDir(folder).filePath(fileName);
    if (!QFileInfo::exists(read.path))
    {
        read.missing = true;
        read.problem = read.replicate + " has no " + fileName;
        return read;
    }
    read.series = readXvgFirstSeries(read.path);
    // One NaN or infinity would spread through the time average into the mean, sd and sem of the
    // whole set. The times are tested as well because they are compared between replicates.
    const auto finite = [](double value) { return std::isfinite(value); };
    if (read.series.x.empty())
        read.problem = read.replicate + "'s " + fileName + " holds no data";
    else if (!std::all_of(read.series.x.begin(), read.series.x.end(), finite)
             || !std::all_of(read.series.y.begin(), read.series.y.end(), finite))
        read.problem = read.replicate + "'s " + fileName + " holds a value that is not a finite number";
    return read;
}

// "rep_02/ppi_mindist.xvg"
QString shortName(const ReplicateSeries& series)
{
    return series.replicate + '/' + QFileInfo(series.path).fileName();
}

// Needs a series with at least one point, since it reads the first and last time. compute compares
// frame times only after every replicate of the metric has proved usable.
QString framesText(const Series& series)
{
    return QString("%1 frames from %2 to %3 ps")
        .arg(series.x.size())
        .arg(seriesNumber(series.x.front()), seriesNumber(series.x.back()));
}

// One time in two spellings (0.1, 0.1000000) or roundings of the last of 12 digits is one time.
bool sameTime(double first, double second)
{
    // The tolerance is relative, with a floor for small times: 1e-9 ps up to 1 ps, but 1e-4 ps at
    // 100000 ps. An absolute limit alone would be too strict for long trajectories.
    return std::abs(first - second) <= 1e-9 * std::max({1.0, std::abs(first), std::abs(second)});
}

// Empty when both series have the same frame times; otherwise the first difference.
QString frameTimeDifference(const ReplicateSeries& reference, const ReplicateSeries& other)
{
    const std::vector<double>& a = reference.series.x;
    const std::vector<double>& b = other.series.x;
    // The lengths are compared first, so that the loop below can use one index for both lists. All
    // four texts go into a single arg call, which keeps a percent sign in a folder name from being
    // taken for a placeholder.
    if (a.size() != b.size())
        return QString("%1 has %2, %3 has %4").arg(shortName(other), framesText(other.series), shortName(reference),
                                                   framesText(reference.series));
    // Stops at the first frame that differs and counts from 1 in the message: index 2 of 101
    // frames is reported as frame 3 of 101.
    for (size_t frame = 0; frame < a.size(); ++frame)
        if (!sameTime(a[frame], b[frame]))
            return QString("frame %1 of %2 is at %3 ps in %4 and at %5 ps in %6")
                .arg(frame + 1)
                .arg(a.size())
                .arg(seriesNumber(b[frame]), shortName(other), seriesNumber(a[frame]), shortName(reference));
    return QString();
}

// An empty list would give 0 / 0, not a number. Neither use meets one: series without data are
// left out beforehand, and there is one average per replicate.
double meanOf(const std::vector<double>& values)
{
    double sum = 0.0;
    for (const double value : values)
        sum += value;
    return sum / double(values.size());
}

// Each replicate enters with one number, its time average, so n is the number of replicates and
// not of frames. Averages 1, 2 and 3 give mean 2, squares 2, sd sqrt(2 / 2) = 1 and sem 1 /
// sqrt(3) = 0.577. The averages stay in replicate order, which the summary's columns rely on.
ReplicateMetricStatistics statisticsOf(const QString& metric, const std::vector<ReplicateSeries>& replicates)
{
    ReplicateMetricStatistics statistics;
    statistics.metric = metric;
    for (const ReplicateSeries& replicate : replicates)
        statistics.timeAverages.push_back(meanOf(replicate.series.y));
    const std::vector<double>& averages = statistics.timeAverages;
    const double n = double(averages.size());
    statistics.mean = meanOf(averages);
    double squares = 0.0;
    for (const double average : averages)
        squares += (average - statistics.mean) * (average - statistics.mean);
    // One replicate says nothing about the spread between replicates.
    statistics.sd = averages.size() > 1 ? std::sqrt(squares / (n - 1.0)) : std::numeric_limits<double>::quiet_NaN();
    // For one replicate the NaN of sd carries over to sem, and summaryNumber writes both as nan.
    statistics.sem = statistics.sd / std::sqrt(n);
    // Dereferencing the result needs at least one average, which compute ensures.
    statistics.minimum = *std::min_element(averages.begin(), averages.end());
    statistics.maximum = *std::max_element(averages.begin(), averages.end());
    return statistics;
}

// "ppi_hbonds left out of the replicate statistics: rep_02 has no ppi_hbonds.xvg."
QString leftOutLine(const QString& metric, const std::vector<ReplicateSeries>& replicates)
{
    // Replicates without a problem are not named, so the line lists just those that kept the
    // metric out.
    QStringList reasons;
    for (const ReplicateSeries& replicate : replicates)
        if (!replicate.problem.isEmpty())
            reasons << replicate.problem;
    return metric + " left out of the replicate statistics: " + reasons.join("; ") + ".";
}

QString summaryNumber(double value)
{
    // Infinities are written as nan too, so a column holds either a plain decimal number or that
    // one word.
    return std::isfinite(value) ? QString::number(value, 'f', summaryDecimals) : QStringLiteral("nan");
}

// The text between the first and the last double quote of the first "@" line that names key
// (title, yaxis), as the derived metrics write their headers; empty when there is none.
QString xvgHeaderText(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The key may stand anywhere in an "@" line, and the first such line with a quoted, non-empty
    // text wins. Data lines are skipped rather than ending the search, so a file without the key
    // is read to its end.
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith('@'))
            continue;
        const qsizetype first = line.indexOf('"');
        const qsizetype last = line.lastIndexOf('"');
        if (line.contains(key) && first >= 0 && last > first)
            return line.mid(first + 1, last - first - 1);
    }
    return QString();
}

// One data set per replicate, each with its own legend, the title and y label of the first
// replicate's series file.
QString overlayText(const QString& metric, const QStringList& folders)
{
    // Needs at least one folder. writeSetStatistics gets here only after compute has succeeded,
    // and compute fails for an empty list.
    const QString firstPath = QDir(folders.first()).filePath(metric + ".xvg");
    const QString title = xvgHeaderText(firstPath, "title");
    // A series file without a title falls back to the metric's name; a y label that is not found
    // stays empty.
    QString text = QString("@    title \"%1 (%2 replicates)\"\n").arg(title.isEmpty() ? metric : title).arg(folders.size());
    text += "@    xaxis  label \"Time (ps)\"\n";
    text += "@    yaxis  label \"" + xvgHeaderText(firstPath, "yaxis") + "\"\n";
    text += "@TYPE xy\n";
    // Legend numbers follow the order of the folders, and the data sets below have to be written
    // in the same order for each curve to get its own replicate's name.
    for (int index = 0; index < folders.size(); ++index)
        text += QString("@ s%1 legend \"%2\"\n").arg(index).arg(QFileInfo(folders[index]).fileName());
    for (int index = 0; index < folders.size(); ++index)
    {
        // The "&" line ends a data set, so it stands only between sets: three replicates give two
        // of them.
        if (index > 0)
            text += "&\n";
        // The series is read from the file again, because the statistics keep only the time
        // averages and not the points.
        const Series series = readXvgFirstSeries(QDir(folders[index]).filePath(metric + ".xvg"));
        for (size_t point = 0; point < series.x.size(); ++point)
            text += seriesNumber(series.x[point]) + ' ' + seriesNumber(series.y[point]) + '\n';
    }
    return text;
}

// Tells whether a metric passed all of compute's checks. Only then does every replicate have a
// usable series with the same frame times, which an overlay needs.
bool isSummarised(const ReplicateSetStatistics& statistics, const QString& metric)
{
    return std::any_of(statistics.metrics.begin(), statistics.metrics.end(),
                       [&metric](const ReplicateMetricStatistics& row) { return row.metric == metric; });
}

// Runs the derived metrics of one replicate inside its own folder. On false, failure holds the
// reason as one text without the replicate's name, which deriveSet puts in front.
bool deriveReplicate(const QString& folder, const QString& unitAName, const QString& unitBName,
                     std::optional<bool> alsoWritePdb, QString& summary, QString& failure)
{
    const QString trajectory = InteractionMetrics::defaultTrajectoryPath(folder);
    if (trajectory.isEmpty())
    {
        failure = "Derived interface metrics skipped: no current continuous no-jump protein trajectory was found.";
        return false;
    }
    QString error;
    if (!InteractionMetrics::computeDerivedMetrics(trajectory, QDir(folder).filePath("display_segment_map.tsv"),
                                                   folder, unitAName, unitBName, &summary, &error, alsoWritePdb))
    {
        failure = "Derived interface metric generation failed: " + error;
        return false;
    }
    return true;
}

} // namespace

// The order here is the order of the rows in the summary table. The names are file names without
// .xvg, so they have to match the series files in the replicate folders exactly.
QStringList ReplicateStatistics::summarisedMetrics()
{
    return {"ppi_partner_relative_ca_rmsd",
            "protein1_ca_rmsd",
            "protein2_ca_rmsd",
            "ppi_native_heavy_contact_fraction",
            "ppi_heavy_atom_contacts_0p45nm",
            "ppi_contacts",
            "ppi_mindist",
            "ppi_com_distance",
            "ppi_hbonds",
            "ppi_salt_bridges"};
}

// Each name has to be among summarisedMetrics as well; writeSetStatistics skips a metric that has
// no row in the statistics, so no overlay would be written for it.
QStringList ReplicateStatistics::overlayMetrics()
{
    return {"ppi_mindist", "ppi_contacts", "ppi_partner_relative_ca_rmsd", "ppi_native_heavy_contact_fraction"};
}

// Both the writer and the list of result files build the name here, which keeps the two in
// agreement.
QString ReplicateStatistics::overlayFileName(const QString& metric)
{
    return "replicates_" + metric + ".xvg";
}

// Works on a local copy and assigns it at the very end, so the caller's statistics stay as they
// were when it returns false. Unusable series cost one metric, but differing frame times end the
// whole computation.
bool ReplicateStatistics::compute(const QStringList& replicateFolders, ReplicateSetStatistics& statistics,
                                  QString* error)
{
    ReplicateSetStatistics computed;
    for (const QString& folder : replicateFolders)
        computed.replicates << QFileInfo(folder).fileName();
    for (const QString& metric : summarisedMetrics())
    {
        std::vector<ReplicateSeries> replicates;
        for (const QString& folder : replicateFolders)
            replicates.push_back(readReplicateSeries(folder, metric));
        const auto missing = [](const ReplicateSeries& series) { return series.missing; };
        const auto usable = [](const ReplicateSeries& series) { return series.problem.isEmpty(); };
        // A series no replicate has is not one this set's derived metrics wrote.
        if (std::all_of(replicates.begin(), replicates.end(), missing))
            continue;
        if (!std::all_of(replicates.begin(), replicates.end(), usable))
        {
            computed.leftOut << leftOutLine(metric, replicates);
            continue;
        }
        // Everything is compared with the first replicate, which also meets itself and trivially
        // agrees. Time averages over different windows would not be comparable, hence the hard
        // stop.
        for (const ReplicateSeries& replicate : replicates)
        {
            const QString difference = frameTimeDifference(replicates.front(), replicate);
            if (!difference.isEmpty())
            {
                setError(error, "Replicate frame times differ: " + difference
                                    + ". Statistics across replicates need the same frame times in every replicate.");
                return false;
            }
        }
        computed.metrics.push_back(statisticsOf(metric, replicates));
    }
    // The reasons collected so far are added to the error, since the caller gets no statistics to
    // read them from.
    if (computed.metrics.empty())
    {
        QString text = "No derived metric series is in every replicate; compute the derived metrics of each "
                       "replicate first.";
        for (const QString& line : computed.leftOut)
            text += '\n' + line;
        setError(error, text);
        return false;
    }
    statistics = computed;
    return true;
}

QString ReplicateStatistics::summaryText(const ReplicateSetStatistics& statistics)
{
    // The seven fixed names have to keep the order of the fields in the rows below. The closing
    // note is one more field that only the header has: with three replicates the header has 11
    // fields and each row 10.
    QStringList header = {"# metric", "mean", "sd", "sem", "min", "max", "n"};
    header << statistics.replicates;
    header << "values: each replicate's time average over all frames of its series (the production window); "
              "across replicates their mean, sample standard deviation (n - 1), standard error sd / sqrt(n) "
              "(sd and sem nan for one replicate), min and max";
    QString text = header.join('\t') + '\n';
    for (const ReplicateMetricStatistics& row : statistics.metrics)
    {
        QStringList fields = {row.metric,
                              summaryNumber(row.mean),
                              summaryNumber(row.sd),
                              summaryNumber(row.sem),
                              summaryNumber(row.minimum),
                              summaryNumber(row.maximum),
                              QString::number(row.timeAverages.size())};
        for (const double average : row.timeAverages)
            fields << summaryNumber(average);
        text += fields.join('\t') + '\n';
    }
    return text;
}

// The order matters: compute needs the folders found by the call before it, and the results are
// put in place only after the summary and every overlay have been written without error. The
// caller's summary is extended last, so it does not announce files after a failure.
bool ReplicateStatistics::writeSetStatistics(const QString& setDir, QString* summary, QString* error)
{
    QStringList folders;
    ReplicateSetStatistics statistics;
    if (!ReplicateSet::replicateFolders(setDir, folders, error) || !compute(folders, statistics, error))
        return false;
    const QDir set(setDir);
    PendingOutputs outputs;
    const QString summaryPath = set.filePath(summaryFileName);
    if (!outputs.write(summaryPath, summaryText(statistics).toUtf8(), cannotWriteText(summaryPath), error))
        return false;
    QStringList overlays;
    for (const QString& metric : overlayMetrics())
    {
        // A metric left out of the statistics gets no overlay, and this is not an error.
        if (!isSummarised(statistics, metric))
            continue;
        const QString path = set.filePath(overlayFileName(metric));
        if (!outputs.write(path, overlayText(metric, folders).toUtf8(), cannotWriteText(path), error))
            return false;
        overlays << overlayFileName(metric);
    }
    if (!outputs.replaceAll(error))
        return false;
    // The text is appended, because deriveSet passes a summary that already holds the sections of
    // the replicates.
    if (summary)
    {
        *summary += QString("Replicate statistics over %1 replicates (%2): %3 with %4 metrics.\n")
                        .arg(folders.size())
                        .arg(statistics.replicates.join(", "), summaryFileName)
                        .arg(statistics.metrics.size());
        if (!overlays.isEmpty())
            *summary += "Replicate overlays: " + overlays.join(", ") + ".\n";
        for (const QString& line : statistics.leftOut)
            *summary += "WARNING: " + line + '\n';
    }
    return true;
}

// Derives the metrics of every replicate first and the set's statistics afterwards, since these
// read the series files that the first step writes. A failing replicate does not stop the ones
// after it, so one run reports all failures.
bool ReplicateStatistics::deriveSet(const QString& setDir, const QString& unitAName, const QString& unitBName,
                                    QString* summary, QString* error, std::optional<bool> alsoWritePdb)
{
    QStringList folders;
    if (!ReplicateSet::replicateFolders(setDir, folders, error))
        return false;
    QString summaries;
    QStringList failures;
    for (const QString& folder : folders)
    {
        const QString name = QFileInfo(folder).fileName();
        QString replicateSummary;
        QString failure;
        if (deriveReplicate(folder, unitAName, unitBName, alsoWritePdb, replicateSummary, failure))
            summaries += "=== " + name + " ===\n" + replicateSummary;
        else
            failures << name + ": " + failure;
    }
    bool written = false;
    // One failure is enough to hold back the statistics: its folder may still hold series from an
    // earlier run or none at all.
    if (failures.isEmpty())
    {
        summaries += "=== Replicate set ===\n";
        written = writeSetStatistics(setDir, &summaries, error);
    }
    else
    {
        // The count is taken before this line is appended, so with one failing replicate of three
        // it reads 1 of 3.
        failures << QString("Replicate statistics not written: %1 of %2 replicates failed.")
                        .arg(failures.size())
                        .arg(folders.size());
        setError(error, failures.join('\n'));
    }
    // Handed over even when the result is false, so the replicates that did succeed are still
    // reported.
    if (summary)
        *summary += summaries;
    return written;
}

// A fixed list that does not look at the disk, so an entry does not mean that its overlay was
// written. Its metrics are those of overlayMetrics in the same order; a new overlay has to be
// added in both places. Each entry gives the file name, then its description in English and in
// Chinese.
std::vector<ReplicateResultFile> ReplicateStatistics::resultFiles()
{
    return {
        {overlayFileName("ppi_mindist"), "Replicates: protein-protein minimum distance (one series per replicate)",
         "各重複模擬：蛋白質間最小距離（每個重複模擬一條曲線）"},
        {overlayFileName("ppi_contacts"),
         "Replicates: heavy-atom interface contacts <= 0.45 nm (one series per replicate)",
         "各重複模擬：界面重原子接觸數 ≤ 0.45 nm（每個重複模擬一條曲線）"},
        {overlayFileName("ppi_partner_relative_ca_rmsd"),
         "Replicates: partner displacement RMSD after fit to protein 1 (one series per replicate)",
         "各重複模擬：以蛋白質 1 對齊後的夥伴位移 RMSD（每個重複模擬一條曲線）"},
        {overlayFileName("ppi_native_heavy_contact_fraction"),
         "Replicates: native heavy-atom contact fraction (one series per replicate)",
         "各重複模擬：原始界面重原子接觸保留比例（每個重複模擬一條曲線）"},
    };
}
