// The replicate table and gate of a replicate set's validation report.
#include "project/replicatevalidation.h"

#include "metrics/seriesfiles.h"
#include "project/replicateset.h"
#include "project/runfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>
#include <optional>
#include <vector>

namespace
{

// What the report shows of one replicate.
struct ReplicateRow
{
    QString name;            // rep_01
    std::optional<int> seed; // gen_seed of nvt.mdp; none when the file does not give one
    int frames = -1;         // data rows of ppi_mindist.xvg; negative when it is missing
    QString status;          // RunFolder::status
    QString audit;           // "PASS", "FAIL" or "MISSING"
};

// A missing or unreadable file gives empty text, which the callers treat as text without the entry
// they look for.
QString textOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

std::optional<int> recordedSeed(const QDir& folder)
{
    // Accepts gen_seed and gen-seed in either case, with only white space before it on the line,
    // so a line commented out by a semicolon does not count. The first match is taken.
    static const QRegularExpression seedPattern(R"((?:^|\n)\s*gen[-_]seed\s*=\s*(-?\d+))",
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = seedPattern.match(textOf(folder.filePath("nvt.mdp")));
    bool ok = false;
    // Without a match the captured text is empty and toInt fails, as it does for a number beyond
    // the int range; both end as no seed. A line gen_seed = -1 gives -1, which is a seed value and
    // not a missing one.
    const int seed = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(seed) : std::nullopt;
}

// Tells a missing audit from one that did not pass. A file that exists but cannot be read gives
// empty text and so counts as FAIL.
QString auditStatus(const QDir& folder)
{
    const QString path = folder.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt");
    if (!QFileInfo::exists(path))
        return QStringLiteral("MISSING");
    return textOf(path).contains(QLatin1String("Status: PASS")) ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

// Gathers everything the table and the three gates need from one folder, so the gates work on the
// rows and do not open the replicate's files again.
ReplicateRow rowOf(const QString& folderPath)
{
    const QDir folder(folderPath);
    ReplicateRow row;
    row.name = QFileInfo(folderPath).fileName();
    row.seed = recordedSeed(folder);
    const QString series = folder.filePath("ppi_mindist.xvg");
    // Without the file frames keeps its -1, which the table shows as not analysed; a series of
    // length 0 shows as 0.
    if (QFileInfo::exists(series))
        row.frames = int(readXvgFirstSeries(series).x.size());
    row.status = RunFolders::read(folderPath).status;
    row.audit = auditStatus(folder);
    return row;
}

// Three cases: no seed gives unknown, -1 gives "-1 (random)", and 42 gives 42.
QString seedText(const std::optional<int>& seed)
{
    if (!seed)
        return QStringLiteral("unknown");
    return *seed < 0 ? QString("%1 (random)").arg(*seed) : QString::number(*seed);
}

// The order of the columns must follow the heading line that addReportLines writes.
QString tableLine(const ReplicateRow& row)
{
    return QStringList{row.name, seedText(row.seed),
                       row.frames < 0 ? QStringLiteral("not analysed") : QString::number(row.frames), row.status,
                       row.audit}
        .join(QLatin1String(" | "));
}

QString passOrFail(bool passed)
{
    return passed ? QStringLiteral("[PASS] ") : QStringLiteral("[FAIL] ");
}

// Any status other than DONE fails the gate, and each such replicate is named with its status.
// addReportLines passes at least one row, since replicateFolders fails when it finds none.
bool addFinishedGate(QStringList& lines, const std::vector<ReplicateRow>& rows)
{
    QStringList unfinished;
    for (const ReplicateRow& row : rows)
        if (row.status != QLatin1String("DONE"))
            unfinished << row.name + " (" + row.status + ")";
    // Both %1 places take the same number: three finished replicates read 3 of 3.
    if (unfinished.isEmpty())
        lines << QString("[PASS] Every replicate finished: %1 of %1 DONE.").arg(rows.size());
    else
        lines << "[FAIL] Replicates not finished: " + unfinished.join(", ") + ".";
    return unfinished.isEmpty();
}

// FAIL and MISSING both count as not passed; the word in brackets tells them apart.
bool addAuditGate(QStringList& lines, const std::vector<ReplicateRow>& rows)
{
    QStringList failed;
    for (const ReplicateRow& row : rows)
        if (row.audit != QLatin1String("PASS"))
            failed << row.name + " (" + row.audit + ")";
    if (failed.isEmpty())
        lines << "[PASS] Every replicate passed its derived-metric implementation audit.";
    else
        lines << "[FAIL] Derived-metric implementation audit not passed: " + failed.join(", ") + ".";
    return failed.isEmpty();
}

// Explicit seeds must not repeat and must be the ones the set's record gives; a random seed is
// independent by construction but leaves the replicate irreproducible.
bool addSeedGate(QStringList& lines, const std::vector<ReplicateRow>& rows, const QString& setDir)
{
    ReplicateSetRecord record;
    // addReportLines has already stopped at a record that exists but cannot be read, so recorded
    // is normally false only for a set without a record. The comparison with recorded seeds is
    // then left out, and repeated seeds are still looked for.
    const bool recorded = QFileInfo::exists(QDir(setDir).filePath(ReplicateSet::fileName))
                          && ReplicateSet::read(setDir, record);
    bool passed = true;
    std::map<int, QStringList> explicitSeeds;
    QStringList random;
    // The index ties a row to its recorded seed. With a record, the folders run from rep_01 to the
    // recorded count, so rows[1] is rep_02 and belongs to seeds[1].
    for (size_t index = 0; index < rows.size(); ++index)
    {
        const ReplicateRow& row = rows[index];
        if (!row.seed)
        {
            lines << "[FAIL] No gen_seed value found in nvt.mdp of " + row.name + ".";
            passed = false;
            continue;
        }
        // The values are compared as they are, so a recorded -1 matches a gen_seed of -1, while a
        // recorded 12 against 13 fails. The loop goes on after a mismatch, so every differing
        // replicate is reported.
        if (recorded && index < record.seeds.size() && record.seeds[index] != *row.seed)
        {
            lines << QString("[FAIL] %1 ran with seed %2; %3 records %4.")
                         .arg(row.name)
                         .arg(*row.seed)
                         .arg(ReplicateSet::fileName)
                         .arg(record.seeds[index]);
            passed = false;
        }
        // A seed that differs from the record still takes part here, because it can also repeat
        // another replicate's. Negative seeds are kept apart: two replicates with -1 do not share
        // a seed, as GROMACS draws one for each.
        if (*row.seed < 0)
            random << row.name;
        else
            explicitSeeds[*row.seed] << row.name;
    }
    // The map holds the seeds in rising order. If rep_01 and rep_03 both have 12, one line names
    // the two together.
    for (const auto& [seed, names] : explicitSeeds)
    {
        if (names.size() < 2)
            continue;
        lines << QString("[FAIL] Replicate seed %1 repeats in %2: those replicates are not independent.")
                     .arg(seed)
                     .arg(names.join(", "));
        passed = false;
    }
    // A caution leaves passed untouched, so a set with random seeds can still pass the gate.
    if (!random.isEmpty())
        lines << "[CAUTION] Random seed (negative gen_seed) in " + random.join(", ")
                     + ": GROMACS drew those velocities from seeds of its own; independent, but not reproducible.";
    if (passed)
        lines << "[PASS] Replicate seeds are distinct.";
    return passed;
}

} // namespace

bool ReplicateValidation::addReportLines(const QString& setDir, QStringList& lines)
{
    QStringList folders;
    QString error;
    // Without a list of folders there is no table; the reason becomes the one report line and the
    // gate fails.
    if (!ReplicateSet::replicateFolders(setDir, folders, &error))
    {
        lines << "[FAIL] " + error;
        return false;
    }
    std::vector<ReplicateRow> rows;
    for (const QString& folder : folders)
        rows.push_back(rowOf(folder));
    lines << QString("Replicates: %1").arg(rows.size());
    lines << "Replicate | Seed | Frames analysed | Status | Audit";
    for (const ReplicateRow& row : rows)
        lines << tableLine(row);
    // Each gate is called in a statement of its own and the results are joined afterwards. Joined
    // directly with &&, the first failed gate would keep the later ones from adding their lines.
    const bool finished = addFinishedGate(lines, rows);
    const bool audited = addAuditGate(lines, rows);
    const bool seeded = addSeedGate(lines, rows, setDir);
    const bool passed = finished && audited && seeded;
    lines << passOrFail(passed)
                 + (passed ? "Replicate set gate: every replicate finished and passed its audit; seeds distinct."
                           : "Replicate set gate not passed.");
    return passed;
}
