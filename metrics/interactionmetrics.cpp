/*
 * Turns one trajectory into the derived series files, two text reports and the reference-anchored
 * trajectory of a project. computeDerivedMetrics streams the frames through a single MetricsPass,
 * whose measurements then feed the series, the audit, the jump screening and the summary. The
 * files are gathered in one PendingOutputs and take their places at the end, after the anchored
 * XTC file is committed. The steps depend on that order: prepare, then the frames, then finish,
 * then commit and replaceAll. A step that fails ends the run with false.
 */
#include "metrics/interactionmetrics.h"

#include "metrics/anchoredtrajectory.h"
#include "metrics/metricsaudit.h"
#include "metrics/metricspass.h"
#include "metrics/qualitycheck.h"
#include "metrics/seriesfiles.h"
#include "project/runsettings.h"
#include "trajectory/trajectoryloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Adds a report to outputs as UTF-8 text; it takes its place at path when outputs.replaceAll runs.
bool writeReport(PendingOutputs& outputs, const QString& path, const QString& text, QString* error)
{
    return outputs.write(path, text.toUtf8(), cannotWriteText(path), error);
}

double mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (const double value : values)
        sum += value;
    // An empty series gives 0 instead of 0 / 0; values of 2, 3 and 4 give 3.
    return values.empty() ? 0.0 : sum / double(values.size());
}

QString interfaceResidueSummary(const FrameSeries& series, const InterfaceResidueAnalysis& residues)
{
    QString text = QString("Generated interface residue contact occupancy for %1 residue pairs, hydrogen bonds (mean "
                           "%2 per frame) and salt bridges (mean %3 per frame).\n")
                       .arg(residues.contactPairCount())
                       .arg(QString::number(mean(series.hydrogenBonds), 'f', 2))
                       .arg(QString::number(mean(series.saltBridges), 'f', 2));
    // Without this warning a mean of 0.00 hydrogen bonds would read as a finding about the
    // interface, when it only reflects which atoms the file holds.
    if (!residues.sawHydrogens())
        text += "WARNING: the trajectory holds no hydrogen atoms; without them no hydrogen-bond donor is known and "
                "ppi_hbonds.xvg counts none.\n";
    return text;
}

// Builds the text in a fixed order: the audit verdict, then the warnings that apply, then what was
// generated. A reader thus meets the reasons for doubt before the results.
QString summaryText(const Measurements& measurements, bool terSplit, bool jumpsFound, const QString& unitAName,
                    size_t nativeContactCount, const InterfaceResidueAnalysis& residues)
{
    QString text = "Derived-metric implementation audit: " + passText(measurements.auditPassed)
                   + ". See DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.\n";
    if (measurements.excludedFrames > 0)
        text += QString("WARNING: %1 trajectory frame(s) lacked sufficient matched C-alpha geometry for RMSD "
                        "calculation and were excluded from derived RMSD series.\n")
                    .arg(measurements.excludedFrames);
    if (terSplit)
        text += "EXPLORATORY ONLY: TER-split segments were detected; intact-protein PPI reporting is blocked.\n";
    if (jumpsFound)
        text += "ARTIFACT SUSPECTED: abrupt trajectory jumps detected; review INTERACTION_TRAJECTORY_QUALITY_CHECK.txt "
                "before interpreting interaction.\n";
    // The unit name is joined on rather than passed through arg(), so a percent sign in it stays
    // plain text.
    text += "Generated partner-relative C-alpha RMSD using " + unitAName + " as the fitted reference unit.\n";
    text += QString("Generated native interface heavy-atom contact fraction using %1 starting contacts at a 0.45 nm "
                    "cutoff.\n")
                .arg(nativeContactCount);
    text += "Generated protein-unit C-alpha RMSD/RMSF, heavy-atom interface contacts, heavy-atom minimum distance, "
            "center-distance trajectory and reference-anchored trajectory.\n";
    text += interfaceResidueSummary(measurements.series, residues);
    return text;
}

// The series files in their fixed order, the per-unit RMSF between the third and the fourth, the
// interface residue series and tables, then the reference-anchored trajectory, all still beside
// their places. Stops at the first failure.
bool writeSeriesAndAnchoredTrajectory(const QDir& project, MetricsPass& pass, PendingOutputs& outputs, QString* error)
{
    const FrameSeries& series = pass.measurements().series;
    const auto file = [&project](const char* name) { return project.filePath(QLatin1String(name)); };
    // The writes are chained with ||, so the first one that fails skips those after it and its
    // message is the one left in error.
    if (!writeXvg(outputs, file("ppi_partner_relative_ca_rmsd.xvg"),
                  "Partner C-alpha RMSD after alignment to protein unit A", "Partner relative RMSD (nm)", series.time,
                  series.partnerRmsd, error)
        || !writeXvg(outputs, file("protein1_ca_rmsd.xvg"), "Protein 1 C-alpha RMSD after self-fit",
                     "C-alpha RMSD (nm)", series.time, series.unitARmsd, error)
        || !writeXvg(outputs, file("protein2_ca_rmsd.xvg"), "Protein 2 C-alpha RMSD after self-fit",
                     "C-alpha RMSD (nm)", series.time, series.unitBRmsd, error))
        return false;
    Series rmsfA;
    Series rmsfB;
    // Both RMSF results are asked for before either file is written, so a failure for unit B
    // leaves no RMSF file of unit A in outputs.
    if (!pass.rmsfOfA().result(rmsfA, error) || !pass.rmsfOfB().result(rmsfB, error))
        return false;
    // Shared by two files: ppi_heavy_atom_contacts_0p45nm.xvg and ppi_contacts.xvg hold the same
    // series under different names.
    const QString contactsTitle = "Protein-protein heavy-atom contacts within 0.45 nm";
    const QString contactsLabel = "Number of heavy-atom contacts";
    if (!writeResidueXvg(outputs, file("protein1_ca_rmsf.xvg"), "Protein 1 C-alpha RMSF after self-fit",
                         "C-alpha RMSF (nm)", rmsfA.x, rmsfA.y, error)
        || !writeResidueXvg(outputs, file("protein2_ca_rmsf.xvg"), "Protein 2 C-alpha RMSF after self-fit",
                            "C-alpha RMSF (nm)", rmsfB.x, rmsfB.y, error)
        || !writeXvg(outputs, file("ppi_native_heavy_contact_fraction.xvg"),
                     "Native interface heavy-atom contact fraction", "Native contact fraction Q", series.time,
                     series.nativeFraction, error)
        || !writeXvg(outputs, file("ppi_heavy_atom_contacts_0p45nm.xvg"), contactsTitle, contactsLabel, series.time,
                     series.contacts, error)
        || !writeXvg(outputs, file("ppi_contacts.xvg"), contactsTitle, contactsLabel, series.time, series.contacts,
                     error)
        || !writeXvg(outputs, file("ppi_mindist.xvg"), "Protein-protein heavy-atom minimum distance",
                     "Minimum distance (nm)", series.time, series.minimumDistance, error)
        || !writeXvg(outputs, file("ppi_com_distance.xvg"), "Protein-protein center-of-geometry distance",
                     "Center distance (nm)", series.time, series.centreDistance, error)
        || !writeXvg(outputs, file("ppi_hbonds.xvg"), "Protein-protein hydrogen bonds", "Number of hydrogen bonds",
                     series.time, series.hydrogenBonds, error)
        || !writeXvg(outputs, file("ppi_salt_bridges.xvg"), "Protein-protein salt bridges within 0.40 nm",
                     "Number of salt bridges", series.time, series.saltBridges, error)
        || !pass.interfaceResidues().writeTables(outputs, project, error))
        return false;
    // Comes last, so that a failed series ends the run before the trajectory files are ended. It
    // adds the reference PDB and any PDB form to outputs; the XTC file stays with the writer until
    // commit.
    return pass.anchoredTrajectory().finish(pass.referenceUnits().caA.size(), outputs, error);
}

// The frame times of rmsd.xvg (none when it is missing); false when one is not a finite number.
bool readFrameTimes(const QString& path, std::vector<double>& times, QString* error)
{
    times = readXvgFirstSeries(path).x;
    // An empty list passes, so a missing rmsd.xvg is no error: the anchored trajectory then takes
    // frame indices as times. A NaN or infinite time is refused here, before any frame is read.
    if (std::all_of(times.begin(), times.end(), [](double time) { return std::isfinite(time); }))
        return true;
    setError(error, "Cannot take frame times from rmsd.xvg: a time is not a finite number (" + path + ").");
    return false;
}

} // namespace

// Returns the first usable candidate in the order listed, or an empty string when there is none.
// The order is the preference: a continuous trajectory in PDB form comes before the nojump XTC
// file.
QString InteractionMetrics::defaultTrajectoryPath(const QString& projectDir)
{
    const QDir project(projectDir);
    for (const char* name : {"md_analysis_continuous.xtc", "md_analysis_continuous.pdb", "md_gui_nojump.xtc",
                             "md_gui_continuous_trajectory.pdb"})
    {
        const QString path = project.filePath(QLatin1String(name));
        // An XTC file holds coordinates but no atom names, so it is usable only with its reference
        // file. If md_analysis_continuous.xtc lacks one, the search moves on to
        // md_analysis_continuous.pdb.
        const bool readable = TrajectoryLoader::isXtcFile(path)
                                  ? QFileInfo::exists(path) && QFileInfo::exists(TrajectoryLoader::xtcReferencePath(path))
                                  : QFileInfo::exists(path);
        if (readable)
            return path;
    }
    return QString();
}

bool InteractionMetrics::runWritesPdbTrajectories(const QString& projectDir)
{
    RunSettingsRecord record;
    // The value set before the read is the default: when the read leaves it untouched, the answer
    // is true.
    record.settings.writePdbTrajectories = true;
    RunSettings::read(projectDir, record);
    return record.settings.writePdbTrajectories;
}

// Runs the whole analysis and returns true once the outputs are in place. A value in alsoWritePdb
// overrides the setting recorded for the run. The summary may be null; otherwise text is appended
// to what it already holds, and only on success.
bool InteractionMetrics::computeDerivedMetrics(const QString& trajectoryPath, const QString& segmentMapPath,
                                               const QString& projectDir, const QString& unitAName,
                                               const QString& unitBName, QString* summary, QString* error,
                                               std::optional<bool> alsoWritePdb)
{
    const QDir project(projectDir);
    const QString chainReferencePath = project.filePath("processed.pdb");
    std::vector<double> times;
    // Read first, so that a bad time stops the run before the long pass over the trajectory.
    if (!readFrameTimes(project.filePath("rmsd.xvg"), times, error))
        return false;

    // One pass over the file measures every frame as it is read, so that a trajectory of any
    // length needs the memory of a few frames.
    MetricsPass pass(unitAName, unitBName, times, project.filePath("md_reference_anchored_trajectory.xtc"),
                     TrajectoryLoader::readChainReference(chainReferencePath));
    const QString anchoredPdbPath = project.filePath("md_reference_anchored_trajectory.pdb");
    const bool writeAnchoredPdb = alsoWritePdb.value_or(runWritesPdbTrajectories(projectDir));
    // The writer gets the same times as the pass, and must have them before the first frame
    // reaches it. An empty path turns the PDB form off.
    pass.anchoredTrajectory().prepare(times, project.filePath("md_reference_anchored_reference.pdb"),
                                      writeAnchoredPdb ? anchoredPdbPath : QString());
    QString passError;
    // Keeps a refusal by the pass apart from a failure of the loader: the loader reports through
    // error, the pass through passError, which is copied to error below.
    bool measurable = true;
    if (!TrajectoryLoader::streamTrajectory(
            trajectoryPath,
            [&](const StreamedFrame& frame) {
                measurable = pass.takeFrame(frame, &passError);
                return measurable;
            },
            error, segmentMapPath, chainReferencePath))
        return false;
    if (!measurable)
    {
        setError(error, passError);
        return false;
    }
    const Measurements& measurements = pass.measurements();
    // The file may be readable and still give no frame with both units; stopping here keeps empty
    // series from replacing earlier results.
    if (measurements.series.time.empty())
    {
        setError(error, "No valid two-unit frames were available for derived interaction analysis.");
        return false;
    }
    PendingOutputs outputs;
    if (!writeSeriesAndAnchoredTrajectory(project, pass, outputs, error))
        return false;
    // Runs after the series are written, so a failed write skips the audit, and before the audit
    // report is put together.
    auditFrames(pass, trajectoryPath, segmentMapPath, chainReferencePath, unitAName, unitBName);

    // The two series are screened separately, because the partner can jump in one and not in the
    // other; a jump in either one puts the warning into the summary.
    const JumpScreening partnerJumps = screenJumps(measurements.series.partnerRmsd);
    const JumpScreening centreJumps = screenJumps(centreDistancesAsWritten(measurements.series.centreDistance));
    const bool terSplit = hasTerSplitUnits(segmentMapPath);
    // The order of the chain matters: the XTC file is committed only after both reports are
    // written, and the other outputs replace their predecessors only after that commit succeeds.
    // An earlier failure leaves the previous files where they were.
    if (!writeReport(outputs, project.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"),
                     auditReportText(measurements.auditLines, measurements.auditPassed), error)
        || !writeReport(outputs, project.filePath("INTERACTION_TRAJECTORY_QUALITY_CHECK.txt"),
                        qualityReportText(partnerJumps, centreJumps, terSplit), error)
        || !pass.anchoredTrajectory().commit(error) || !outputs.replaceAll(error))
        return false;
    // A PDB form left by an earlier derive no longer matches the trajectory just written.
    if (!writeAnchoredPdb)
        QFile::remove(anchoredPdbPath);
    // Comes after the replacement, so the text does not announce files that failed to reach their
    // places.
    if (summary)
        *summary += summaryText(measurements, terSplit,
                                partnerJumps.jumpsAboveThreshold > 0 || centreJumps.jumpsAboveThreshold > 0,
                                unitAName, pass.nativePairs().size(), pass.interfaceResidues());
    return true;
}
