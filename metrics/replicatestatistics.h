#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One metric across the replicates of a set.
struct ReplicateMetricStatistics
{
    QString metric;                   // the series file's name without extension, e.g. ppi_mindist
    std::vector<double> timeAverages; // each replicate's mean over all frames of its series, rep_01 first
    double mean = 0.0;                // mean of the time averages
    double sd = 0.0;                  // sample standard deviation of the time averages (n - 1); NaN for one replicate
    double sem = 0.0;                 // standard error of the mean, sd / sqrt(n); NaN for one replicate
    double minimum = 0.0;             // smallest time average
    double maximum = 0.0;             // largest time average
};

// The statistics of a replicate set, as REPLICATE_SUMMARY.tsv holds them.
struct ReplicateSetStatistics
{
    QStringList replicates;                         // replicate folder names, rep_01 first
    std::vector<ReplicateMetricStatistics> metrics; // in the order of summarisedMetrics()
    QStringList leftOut;                            // one line per metric series some replicate lacks
};

// An entry of the results browser for a file of the set folder.
struct ReplicateResultFile
{
    QString fileName; // in the set folder
    QString english;  // display text
    QString chinese;  // display text, Traditional Chinese
};

// Statistics across the independent replicates of a replicate set (see ReplicateSet): each
// replicate's derived metrics as for a single run, then per metric series the mean, standard
// deviation, standard error, minimum and maximum of the replicates' time averages
// (REPLICATE_SUMMARY.tsv), and overlays with one data set per replicate
// (replicates_<metric>.xvg). Stateless.
class ReplicateStatistics
{
public:
    static const QString summaryFileName; // "REPLICATE_SUMMARY.tsv"

    // The time series the derived metrics write, by file name without extension; a row of the
    // summary each, when every replicate has it.
    static QStringList summarisedMetrics();
    // The metrics that also get an overlay: minimum distance, contacts, partner RMSD and native
    // contact fraction.
    static QStringList overlayMetrics();
    // "replicates_" + metric + ".xvg".
    static QString overlayFileName(const QString& metric);

    // Reads every summarised metric series of the replicate folders. A metric only some
    // replicates have is left out, with a line in leftOut; false, with the reason, when no metric
    // is in every replicate or when the replicates' frame times of a metric differ.
    static bool compute(const QStringList& replicateFolders, ReplicateSetStatistics& statistics,
                        QString* error = nullptr);

    // The text of REPLICATE_SUMMARY.tsv: a "#" header line, then one tab-separated row per
    // metric: metric, mean, sd, sem, min, max, n and each replicate's time average, numbers with
    // six decimals; sd and sem are "nan" for a single replicate.
    static QString summaryText(const ReplicateSetStatistics& statistics);

    // Writes REPLICATE_SUMMARY.tsv and the overlays into setDir from the series files of its
    // replicates, and appends what was written to *summary. All files are written beside their
    // places first and replace the old ones only once every one was written in full; on failure
    // *error says why and no file changes.
    static bool writeSetStatistics(const QString& setDir, QString* summary = nullptr, QString* error = nullptr);

    // The derived metrics of every replicate of setDir, as for one run folder (its continuous
    // trajectory, unit A against unit B, the anchored trajectory's PDB form as alsoWritePdb or
    // the replicate's settings say), then writeSetStatistics. *summary gets each replicate's
    // summary under its name, then the set's lines. A replicate that fails does not stop the
    // others; the set statistics are then not written, and *error has one line per failed
    // replicate and a last line saying so.
    static bool deriveSet(const QString& setDir, const QString& unitAName, const QString& unitBName,
                          QString* summary = nullptr, QString* error = nullptr,
                          std::optional<bool> alsoWritePdb = std::nullopt);

    // The set folder's overlays for the results browser, in the order of overlayMetrics().
    static std::vector<ReplicateResultFile> resultFiles();
};
