/*
 * Turns the tables and series in a project folder into report lines, appended to the list the
 * caller passes in. The pair table comes first, then two means, each worked out afresh from its
 * .xvg series, then a fixed caution. Input that is absent or unreadable becomes a marked line in
 * that same list instead of an error for the caller, so one bad file does not keep the other parts
 * out.
 */
#include "project/interfaceresiduereport.h"

#include "metrics/residueoccupancyfiles.h"
#include "metrics/seriesfiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace
{

void addPairLines(const QDir& folder, QStringList& lines)
{
    const QString name = QLatin1String(ResidueOccupancyFiles::contactOccupancyFile);
    if (!QFileInfo::exists(folder.filePath(name)))
    {
        lines << "[MISSING] " + name + " missing; rerun standard Analysis with v1.0.0 to list the interface residue "
                                       "pairs.";
        return;
    }
    std::vector<ResiduePairOccupancyRow> pairs;
    QString error;
    // A table that exists but cannot be read is reported with the reader's own message, apart from
    // the absent file above.
    if (!ResidueOccupancyFiles::readPairTable(folder.filePath(name), pairs, &error))
    {
        lines << "[WARNING] " + error;
        return;
    }
    // An empty table is a result, not a failure, so its line carries no mark.
    if (pairs.empty())
    {
        lines << "No residue pair was in heavy-atom contact within 0.45 nm in any analysed frame.";
        return;
    }
    lines << "Interface residue pairs most often in heavy-atom contact within 0.45 nm (occupancy: fraction of "
             "analysed frames):";
    // Rows are taken in the order read, without sorting, so the heading holds only for a table
    // already ranked by occupancy. A table of 4 rows lists 4, one of 250 lists 10.
    const size_t listed = std::min(pairs.size(), size_t(InterfaceResidueReport::listedPairs));
    for (size_t index = 0; index < listed; ++index)
    {
        const ResiduePairOccupancyRow& pair = pairs[index];
        // The first arg fills %1; the call with five texts then fills %2 to %6 in one pass, so a
        // percent sign inside a residue's text is not taken for a place marker.
        lines << QString("%1. %2 - %3: %4 (first %5 ps, last %6 ps)")
                     .arg(index + 1)
                     .arg(ResidueOccupancyFiles::residueText(pair.first),
                          ResidueOccupancyFiles::residueText(pair.second), QString::number(pair.occupancy, 'f', 6),
                          seriesNumber(pair.firstPs), seriesNumber(pair.lastPs));
    }
    // Counts the whole table, not just the rows listed above.
    lines << QString("Residue pairs in contact at least once: %1").arg(pairs.size());
}

// "Mean <what> per frame (<criterion>): <mean> over <n> frames", from the series file name.
void addMeanLine(const QDir& folder, const QString& name, const QString& what, const QString& criterion,
                 QStringList& lines)
{
    const Series series = readXvgFirstSeries(folder.filePath(name));
    // An empty series must leave here, since the mean below divides by its size.
    if (series.y.empty())
    {
        lines << "[MISSING] " + name + " missing or empty; no mean number of " + what + ".";
        return;
    }
    double sum = 0.0;
    for (const double value : series.y)
        sum += value;
    lines << QString("Mean %1 per frame (%2): %3 over %4 frames")
                 .arg(what, criterion, QString::number(sum / double(series.y.size()), 'f', 2))
                 .arg(series.y.size());
}

} // namespace

void InterfaceResidueReport::addReportLines(const QString& projectDir, QStringList& lines)
{
    const QDir folder(projectDir);
    addPairLines(folder, lines);
    addMeanLine(folder, "ppi_hbonds.xvg", "hydrogen bonds",
                "donor-acceptor 0.35 nm, hydrogen-donor-acceptor 30 degrees, both directions", lines);
    addMeanLine(folder, "ppi_salt_bridges.xvg", "salt bridges", "oppositely charged groups within 0.40 nm", lines);
    lines << "[CAUTION] Occupancies and counts describe geometric criteria in this trajectory only; they are not "
             "interaction energies and do not establish binding specificity or convergence.";
}
