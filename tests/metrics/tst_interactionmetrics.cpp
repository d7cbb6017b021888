// The derived interface metrics as a project folder sees them: series, reference-anchored
// trajectory, audit and quality reports and summary, from small trajectories whose answers are
// known, and from real runs checked against brute force.
#include "metrics/interactionmetrics.h"
#include "plot/analysisplotwidget.h"
#include "trajectory/trajectoryloader.h"
#include "filetext.h"
#include "pdblines.h"

#include <QDir>
#include <QFile>
#include <QQuaternion>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace
{

// QUORMD_TEST_DATA must expand to a string literal, because QStringLiteral builds its data at
// compile time. The run folders below are addressed relative to it.
const QString dataDir = QStringLiteral(QUORMD_TEST_DATA);

// Order matters here: framesWithoutMatchingCAlphaAtomsAreExcluded takes the first ten names as the
// XVG series whose x columns it checks, so a new name belongs after ppi_com_distance.xvg. The
// failure test plants earlier content under these names, so an output missing from the list would
// not be checked for survival.
const QStringList outputFiles = {
    "ppi_partner_relative_ca_rmsd.xvg",
    "protein1_ca_rmsd.xvg",
    "protein2_ca_rmsd.xvg",
    "protein1_ca_rmsf.xvg",
    "protein2_ca_rmsf.xvg",
    "ppi_native_heavy_contact_fraction.xvg",
    "ppi_heavy_atom_contacts_0p45nm.xvg",
    "ppi_contacts.xvg",
    "ppi_mindist.xvg",
    "ppi_com_distance.xvg",
    "ppi_hbonds.xvg",
    "ppi_salt_bridges.xvg",
    "ppi_residue_contact_occupancy.tsv",
    "ppi_interface_residues_A.tsv",
    "ppi_interface_residues_B.tsv",
    "ppi_hbond_occupancy.tsv",
    "ppi_salt_bridge_occupancy.tsv",
    "md_reference_anchored_trajectory.pdb",
    "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt",
    "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt",
};

// One atom line of a synthetic trajectory. The tests fill it with positional braces, so the order
// of the fields is part of its use; the last three have defaults, which make a plain {name, chain,
// residue, position} a carbon ATOM of an alanine.
struct Atom
{
    QString name;
    QChar chain;
    int residue = 1;
    QVector3D position;
    QString element = "C";
    QString record = "ATOM";
    QString residueName = "ALA";
};
using Frame = std::vector<Atom>;

// Four C-alpha atoms of unit A (chain A) near x = -28 A and four of unit B (chain B) near x = +28 A.
// Coordinates are whole angstroms, so that centroids and fits of unchanged units are exact.
Frame scaffold()
{
    // The centroids are (-28.25, 2, 1.5) and (28.25, -2, 1.5), and the closest C-alpha atoms of
    // the two units are about 52 A apart, so contacts come from the atoms a test adds. Unit A
    // fills indices 0 to 3 and unit B 4 to 7; added atoms start at index 8, which some tests rely
    // on.
    return {
        {"CA", 'A', 1, {-30, 0, 0}}, {"CA", 'A', 2, {-26, 1, 0}}, {"CA", 'A', 3, {-29, 5, 1}},
        {"CA", 'A', 4, {-28, 2, 5}}, {"CA", 'B', 1, {30, 0, 0}},  {"CA", 'B', 2, {26, -1, 0}},
        {"CA", 'B', 3, {29, -5, 1}}, {"CA", 'B', 4, {28, -2, 5}},
    };
}

// Takes the frame by value and so leaves the caller's frame as it was. The extra atoms go to the
// end, so an atom added to unit A comes after unit B's atoms in the written file.
Frame with(Frame frame, const Frame& extra)
{
    // Appending keeps the indices of the existing atoms valid.
    frame.insert(frame.end(), extra.begin(), extra.end());
    return frame;
}

// Heavy atoms "CB" of unit A at a and of unit B at b, far from every C-alpha atom.
Frame probes(const QVector3D& a, const QVector3D& b)
{
    // Both probes get residue 5, which the scaffold does not use, and the default element C. They
    // carry no C-alpha atom, so moving them changes contacts and distances but not the fits.
    return with(scaffold(), {{"CB", 'A', 5, a}, {"CB", 'B', 5, b}});
}

// Drops the first atom that has this chain and residue, not the whole residue. Residues 1 to 4
// hold one C-alpha atom each in the scaffold, so removing one of them leaves its unit with three
// C-alpha atoms.
Frame without(Frame frame, QChar chain, int residue)
{
    // The atom has to exist: if nothing matched, find_if would return end(), which erase must not
    // be given.
    frame.erase(std::find_if(frame.begin(), frame.end(),
                             [&](const Atom& atom) { return atom.chain == chain && atom.residue == residue; }));
    return frame;
}

// Rotates about the origin first and shifts afterwards, so the shift is not turned. With the
// default null onlyChain the whole complex moves rigidly; with a chain letter just that unit moves
// relative to the other. A default QQuaternion is the identity, for pure shifts.
Frame moved(Frame frame, const QQuaternion& rotation, const QVector3D& shift, QChar onlyChain = QChar())
{
    // The loop works on the by-value copy, so one start frame can serve for several moved ones.
    for (Atom& atom : frame)
        if (onlyChain.isNull() || atom.chain == onlyChain)
            atom.position = rotation.rotatedVector(atom.position) + shift;
    return frame;
}

// The chain column is a parameter of its own, so that a frame can be written with a blank chain
// while its atoms still know which unit they belong to.
QString atomLine(const Atom& atom, int serial, QChar chainColumn)
{
    return pdbAtomLine(atom.record, serial, atom.name, atom.residueName, chainColumn, atom.residue, atom.position.x(),
                       atom.position.y(), atom.position.z(), atom.element);
}

// A multi-model trajectory PDB; blankChains leaves the chain column empty, as gmx trjconv does.
QString trajectoryText(const std::vector<Frame>& frames, bool blankChains = false)
{
    // Model numbers count from 1 and atom serials restart in each model. A single TER closes the
    // model, so nothing but the chain column, or its absence, marks where one unit ends.
    QString text;
    for (size_t index = 0; index < frames.size(); ++index)
    {
        text += QString("MODEL %1\n").arg(index + 1, 8);
        int serial = 0;
        for (const Atom& atom : frames[index])
            text += atomLine(atom, ++serial, blankChains ? QChar(' ') : atom.chain) + '\n';
        text += "TER\nENDMDL\n";
    }
    return text;
}

// Empty lines are dropped, so the line indices the tests use count non-empty lines, and the
// newline at the end of a file adds no entry.
QStringList readLines(const QString& path)
{
    return readText(path).split('\n', Qt::SkipEmptyParts);
}

// The x or y column of the data lines of an XVG file.
std::vector<double> column(const QString& path, int index)
{
    // Splitting at single spaces fits files that part their columns by exactly one space, as the
    // expected lines such as "10 0.125" show. A column that is missing reads as 0, because value()
    // then gives an empty string.
    std::vector<double> values;
    for (const QString& line : readLines(path))
        if (!line.startsWith('@') && !line.startsWith('#'))
            values.push_back(line.split(' ').value(index).toDouble());
    return values;
}

// A project folder holding a trajectory, and the derived metrics computed in it.
struct Project
{
    // The temporary folder is deleted with the Project, so paths taken from it must not outlive
    // the object.
    QTemporaryDir folder;
    QString summary;
    QString error;

    // The name is joined to the folder without a check that the file exists, which lets derive()
    // pass the segment map's path even when a test wrote no map.
    QString path(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const QString& text) { writeTextFile(folder, name, text); }
    std::vector<double> x(const QString& name) const { return column(path(name), 0); }
    std::vector<double> y(const QString& name) const { return column(path(name), 1); }
    QStringList lines(const QString& name) const { return readLines(path(name)); }

    // The default labels are the names the units have when there is no segment map, one per chain
    // letter. Without a projectDir the outputs go beside the inputs; the failure test passes a
    // folder that does not exist instead. Messages land in summary and error.
    bool derive(const QString& unitA = "Chain_A", const QString& unitB = "Chain_B",
                const QString& projectDir = QString())
    {
        return InteractionMetrics::computeDerivedMetrics(path("md_analysis_continuous.pdb"),
                                                         path("display_segment_map.tsv"),
                                                         projectDir.isEmpty() ? folder.path() : projectDir, unitA,
                                                         unitB, &summary, &error);
    }
    // Writes the frames as the analysis trajectory, chain letters included, and then runs the
    // other overload. Any rmsd.xvg, map or processed.pdb must be written before this call.
    bool derive(const std::vector<Frame>& frames, const QString& unitA = "Chain_A", const QString& unitB = "Chain_B")
    {
        write("md_analysis_continuous.pdb", trajectoryText(frames));
        return derive(unitA, unitB);
    }
};

// Copies the plain files of the top level and no subfolders. QFile::copy does not overwrite, so
// the target should not hold files of the same names; the first failure stops the copying.
bool copyFolder(const QString& from, const QString& to)
{
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    return true;
}

// QVERIFY2 returns from this helper alone: the failure is recorded, but the calling test goes on.
// A NaN fails, since its comparison with the tolerance is false, and an empty list passes, so a
// length that matters needs its own check.
void verifyAllNear(const std::vector<double>& values, double expected, double tolerance)
{
    for (double value : values)
        QVERIFY2(std::fabs(value - expected) <= tolerance, qPrintable(QString::number(value, 'g', 12)));
}

// The run copied into the project; given partner shifts, its trajectory becomes one frame per
// shift: the run's first frame with unit B moved by it.
bool prepareRun(Project& project, const QString& run, const QString& trajectory, const QList<QVector3D>& partnerShifts)
{
    // Works on a copy, so that neither the rewritten trajectory nor the computed outputs touch the
    // test data.
    if (!copyFolder(run, project.folder.path()))
        return false;
    if (partnerShifts.isEmpty())
        return true;
    // Frames first, then units: read[0][1] is the second unit of the first frame.
    std::vector<std::vector<PdbProtein>> read;
    // The map and processed.pdb give the units back their chains, so the rewritten frames carry
    // chain letters even where the run's own trajectory may not.
    if (!TrajectoryLoader::loadMultiModelPdb(project.path(trajectory), read, nullptr,
                                             project.path("display_segment_map.tsv"), project.path("processed.pdb")))
        return false;
    QString text;
    for (const QVector3D& shift : partnerShifts)
    {
        // All models carry the number 1; the frames are told apart by the MODEL and ENDMDL lines
        // around them.
        text += "MODEL        1\n";
        int serial = 0;
        for (size_t unit = 0; unit < read[0].size(); ++unit)
            for (const AtomRecord& atom : read[0][unit].atoms)
            {
                // Index 1 is unit B, because the units come in the order of the run;
                // seriesEqualBruteForceOnRealRuns checks that index 0 carries unit A's name. A
                // zero shift reproduces the first frame.
                const QVector3D p = atom.position + (unit == 1 ? shift : QVector3D());
                text += pdbAtomLine(atom.recordType, ++serial, atom.atomName, atom.residueName, atom.chainId,
                                    atom.residueSeq, p.x(), p.y(), p.z(), atom.element)
                        + '\n';
            }
        text += "ENDMDL\n";
    }
    // Replaces the copied trajectory under its own name, so the callers go on with the same path
    // whether or not shifts were given.
    project.write(trajectory, text);
    return true;
}

// Reads the frames as the brute-force counts need them, from the same trajectory, map and
// processed.pdb that the metrics were given. The result of the load is not returned; the callers
// compare the number of frames with the length of a series.
std::vector<std::vector<PdbProtein>> readFrames(const Project& project, const QString& trajectory)
{
    std::vector<std::vector<PdbProtein>> frames;
    TrajectoryLoader::loadMultiModelPdb(project.path(trajectory), frames, nullptr,
                                        project.path("display_segment_map.tsv"), project.path("processed.pdb"));
    return frames;
}

// Tells hydrogens by their element and, where the element column is blank, by the first letter of
// the atom name: "HB2" without an element counts as hydrogen. Whatever is not "H" counts as heavy.
bool isHeavyAtom(const AtomRecord& atom)
{
    // The name is put in upper case before the comparison, the element column is taken as it
    // stands.
    return (atom.element.isEmpty() ? atom.atomName.left(1).toUpper() : atom.element) != "H";
}

// A residue as the interface tables name it: unit, chain, number and name, tab-separated.
QString residueColumns(const QString& unit, const AtomRecord& atom)
{
    // The insertion code is joined to the number, so residue 2 with code A becomes "2A" and stays
    // apart from residue 2. A blank chain becomes an empty column rather than a space, which keeps
    // the number of columns the same.
    return QStringList{unit, QString(atom.chainId).trimmed(), QString::number(atom.residueSeq) + atom.insertionCode,
                       atom.residueName}
        .join('\t');
}

// Frames in which something was seen, and when first and last.
struct Seen
{
    // frames also tells whether first has been set, so it must start at zero.
    int frames = 0;
    double first = 0.0;
    double last = 0.0;

    // Expects to be called once per frame and in frame order: it counts calls, and the latest call
    // sets last without comparing times.
    void mark(double time)
    {
        // Has to run before the count goes up, because a count of zero is what marks the first
        // sighting.
        first = frames == 0 ? time : first;
        last = time;
        ++frames;
    }
};

// The rows an occupancy table must hold: key columns, then occupancy (six decimals), first and
// last time as the series files write numbers.
std::map<QString, QString> expectedRows(const std::map<QString, Seen>& seen, int frameCount)
{
    // A pair seen in 3 of 4 frames, first at 0 ps and last at 10 ps, gives "0.750000", "0" and
    // "10" parted by tabs. The rows are compared as text, so the number formats here must be those
    // of the tables.
    std::map<QString, QString> rows;
    // The cast to double comes before the division; with two integers every occupancy below 1
    // would become 0.
    for (const auto& [key, occurrence] : seen)
        rows[key] = QString::number(double(occurrence.frames) / frameCount, 'f', 6) + '\t'
                    + QString::number(occurrence.first, 'g', 12) + '\t' + QString::number(occurrence.last, 'g', 12);
    return rows;
}

// An occupancy table's header, its rows by key columns, and whether the rows come most occupied first.
struct OccupancyTable
{
    // The map orders the rows by key, which lets the tables be compared whatever order rows of
    // equal occupancy have in the file. The order in the file is therefore noted separately while
    // reading.
    QString header;
    std::map<QString, QString> rows;
    bool sortedByOccupancy = true;
};

// The first keyColumns fields name the residue or pair and the remaining ones are its values. Pair
// tables have eight key columns, residue tables four.
OccupancyTable readOccupancyTable(const QString& path, int keyColumns)
{
    OccupancyTable table;
    // Starting at 1.0, the highest possible share of frames, lets the first row pass and makes an
    // occupancy above 1 count as unsorted.
    double previous = 1.0;
    for (const QString& line : readLines(path))
    {
        if (line.startsWith('#'))
        {
            table.header = line;
            continue;
        }
        const QStringList fields = line.split('\t');
        // Two rows with the same key would end up as one entry, the later one replacing the
        // earlier.
        table.rows[fields.mid(0, keyColumns).join('\t')] = fields.mid(keyColumns).join('\t');
        // Equal occupancies are in order, and one rise anywhere makes the flag false for good.
        table.sortedByOccupancy = table.sortedByOccupancy && fields.value(keyColumns).toDouble() <= previous;
        previous = fields.value(keyColumns).toDouble();
    }
    return table;
}

} // namespace

// QFETCH and addColumn keep their values in QVariant, which needs these types declared. The macro
// must stand at global scope, outside the unnamed namespace, and after Frame is complete.
Q_DECLARE_METATYPE(Frame)
Q_DECLARE_METATYPE(std::vector<Frame>)
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(QList<QVector3D>)

class InteractionMetricsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row made by the slot of the same name with "_data" added,
    // so the two names of a pair have to be changed together.
    void gridKernelsFollowTheirDefinitions_data();
    void gridKernelsFollowTheirDefinitions();
    void minimumDistanceSearchFindsAtomsTheSamplesMiss();
    void seriesEqualBruteForceOnRealRuns_data();
    void seriesEqualBruteForceOnRealRuns();
    // Qt Test looks the data up by name, so this test needs a data slot of its own; it forwards to
    // the other one, and both tests see the same runs.
    void residueOccupancyEqualsBruteForceOnRealRuns_data() { seriesEqualBruteForceOnRealRuns_data(); }
    void residueOccupancyEqualsBruteForceOnRealRuns();
    void hydrogenBondsFollowTheGeometricCriterion_data();
    void hydrogenBondsFollowTheGeometricCriterion();
    void saltBridgesJoinOppositelyChargedGroups_data();
    void saltBridgesJoinOppositelyChargedGroups();
    void fitsFollowRigidMotion();
    void nativeFractionCountsSurvivingStartingContacts_data();
    void nativeFractionCountsSurvivingStartingContacts();
    void timesComeFromRmsdXvgElseFrameIndices_data();
    void timesComeFromRmsdXvgElseFrameIndices();
    void framesWithoutMatchingCAlphaAtomsAreExcluded();
    void splitUnitsAreFoundByLabelAndFlaggedExploratory();
    void jumpScreeningCountsJumpsAboveThreshold_data();
    void jumpScreeningCountsJumpsAboveThreshold();
    void auditComparesRepresentativeFrames_data();
    void auditComparesRepresentativeFrames();
    void auditMeasuresTheMiddleFrameItself_data();
    void auditMeasuresTheMiddleFrameItself();
    void seriesFilesCarryTheirLabelsAndPlot();
    void anchoredTrajectoryKeepsUnitAStill();
    void anchoredCoordinatesWiderThanTheirColumnsWidenTheLine();
    void anchoredTrajectoryKeepsInsertionCodes();
    void anchoredTrajectoryReadsBackIntoTheSameUnits_data();
    void anchoredTrajectoryReadsBackIntoTheSameUnits();
    void failuresGiveTheirMessagesAndReplaceNoOutput_data();
    void failuresGiveTheirMessagesAndReplaceNoOutput();
    void defaultTrajectoryPrefersTheAnalysisTrajectory_data();
    void defaultTrajectoryPrefersTheAnalysisTrajectory();
};

void InteractionMetricsTest::gridKernelsFollowTheirDefinitions_data()
{
    QTest::addColumn<QVector3D>("probeA");
    QTest::addColumn<QVector3D>("probeB");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<double>("minimumDistanceNm");

    // The cutoff itself counts as contact. 4.5 is exact in binary and its square is 20.25, so no
    // rounding decides this row.
    QTest::newRow("4.5 A apart is a contact") << QVector3D(0, 0, 0) << QVector3D(4.5f, 0, 0) << 1 << 0.45;
    QTest::newRow("4.501 A apart is not") << QVector3D(0, 0, 0) << QVector3D(4.501f, 0, 0) << 0 << 0.4501;
    // A step of 2.5 A along all three axes makes 2.5 * sqrt(3) = 4.33 A, inside the cutoff, so a
    // search that skipped the diagonal neighbours would miss this pair.
    QTest::newRow("diagonal neighbour cells") << QVector3D(4.4f, 4.4f, 4.4f) << QVector3D(6.9f, 6.9f, 6.9f) << 1
                                              << 0.25 * std::sqrt(3.0);
    // The same offset below zero, where cutting a quotient off toward zero and rounding it down
    // give different cells.
    QTest::newRow("negative coordinates") << QVector3D(-0.1f, -0.1f, -0.1f) << QVector3D(-2.6f, -2.6f, -2.6f) << 1
                                          << 0.25 * std::sqrt(3.0);
    // No pair lies within the cutoff, yet the minimum distance must come out as 1.2 nm: the
    // distance search may not stop where the contact search does.
    QTest::newRow("12 A apart") << QVector3D(0, 0, 0) << QVector3D(0, 12, 0) << 0 << 1.2;
}

void InteractionMetricsTest::gridKernelsFollowTheirDefinitions()
{
    QFETCH(QVector3D, probeA);
    QFETCH(QVector3D, probeB);
    QFETCH(int, contacts);
    QFETCH(double, minimumDistanceNm);

    Project project;
    // The same frame goes in twice because the analysis needs at least two valid frames for the
    // RMSF; with one it fails. The series therefore have two equal values.
    QVERIFY2(project.derive({probes(probeA, probeB), probes(probeA, probeB)}), qPrintable(project.error));
    QCOMPARE(project.y("ppi_contacts.xvg"), std::vector<double>(2, double(contacts)));
    // A tolerance is needed because differences such as 6.9 - 4.4 are not exact in single
    // precision.
    verifyAllNear(project.y("ppi_mindist.xvg"), minimumDistanceNm, 1e-7);
    // The audit repeats the counts by brute force, so its verdict checks the same geometry a
    // second way.
    QCOMPARE(project.lines("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt").last(), QString("Status: PASS"));
}

void InteractionMetricsTest::minimumDistanceSearchFindsAtomsTheSamplesMiss()
{
    // A row of 100 atoms 3 A apart; of the 104 heavy atoms of unit A only every third or fourth is
    // a sample for the first bound, and the partner's atom lies 14 A from atom 50, which is not.
    Frame frame = scaffold();
    // Atom index sits at y = 3 * index and is residue 10 + index, so the row does not reuse a
    // residue number of the scaffold.
    for (int index = 0; index < 100; ++index)
        frame.push_back({"CB", 'A', 10 + index, {0.0f, 3.0f * index, 0.0f}});
    // Level with row atom 46, which is heavy atom 50 of unit A once the four C-alpha atoms are
    // counted. The atoms on either side of it are sqrt(14 * 14 + 3 * 3) = 14.32 A away.
    frame.push_back({"CB", 'B', 5, {14.0f, 3.0f * 46, 0.0f}});
    Project project;
    QVERIFY2(project.derive({frame, frame}), qPrintable(project.error));
    // A search that settled for a neighbouring atom would give about 1.432 nm instead of 1.4.
    QCOMPARE(project.y("ppi_mindist.xvg"), std::vector<double>({1.4, 1.4}));
}

void InteractionMetricsTest::seriesEqualBruteForceOnRealRuns_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("trajectory");
    QTest::addColumn<QString>("unitA");
    QTest::addColumn<QString>("unitB");
    // Empty: the run's own trajectory; else one frame per shift: the first frame with unit B moved by it.
    QTest::addColumn<QList<QVector3D>>("partnerShifts");
    QTest::newRow("3al1 helices") << dataDir + "/metrics/3al1_run" << "md_analysis_continuous.pdb"
                                  << "3al1_protein_chain_A" << "3al1_protein_chain_B" << QList<QVector3D>();
    // A series of five frames made from one structure: frames 0, 2 and 4 are equal, so their
    // contact counts and distances must be equal too, whatever happened in the frames between.
    QTest::newRow("3al1 partner drifting away")
        << dataDir + "/metrics/3al1_run" << "md_analysis_continuous.pdb" << "3al1_protein_chain_A"
        << "3al1_protein_chain_B"
        << QList<QVector3D>{QVector3D(), QVector3D(0, 0, 80), QVector3D(), QVector3D(0, -80, 0), QVector3D()};
    QTest::newRow("1hpv identical chains") << dataDir + "/trajectory/1hpv" << "md_gui_continuous_trajectory.pdb"
                                           << "1hpv_protease_dimer_chain_A" << "1hpv_protease_dimer_chain_B"
                                           << QList<QVector3D>();
    // The partner leaves, far beyond its own size, in frames 1 and 3, which the audit (frames 0, 2
    // and 4) does not look at.
    QTest::newRow("1hpv partner drifting away")
        << dataDir + "/trajectory/1hpv" << "md_gui_continuous_trajectory.pdb" << "1hpv_protease_dimer_chain_A"
        << "1hpv_protease_dimer_chain_B"
        << QList<QVector3D>{QVector3D(), QVector3D(0, 0, 80), QVector3D(), QVector3D(0, -80, 0), QVector3D()};
}

// Every frame's contact count and minimum distance against all pairs of heavy atoms of the frame
// as the trajectory reader rebuilds it.
void InteractionMetricsTest::seriesEqualBruteForceOnRealRuns()
{
    QFETCH(QString, run);
    QFETCH(QString, trajectory);
    QFETCH(QString, unitA);
    QFETCH(QString, unitB);
    QFETCH(QList<QVector3D>, partnerShifts);

    Project project;
    // Must come before the metrics, since it may replace the trajectory they read.
    QVERIFY(prepareRun(project, run, trajectory, partnerShifts));
    // Called directly and not through Project::derive, because the runs keep their trajectories
    // under different names.
    QVERIFY2(InteractionMetrics::computeDerivedMetrics(project.path(trajectory),
                                                       project.path("display_segment_map.tsv"), project.folder.path(),
                                                       unitA, unitB, &project.summary, &project.error),
             qPrintable(project.error));

    const std::vector<std::vector<PdbProtein>> frames = readFrames(project, trajectory);
    const std::vector<double> contacts = project.y("ppi_contacts.xvg");
    // Skips the four header lines (title, two axis labels and @TYPE). The lines stay text, so that
    // the distances can be compared as written.
    const QStringList distanceLines = project.lines("ppi_mindist.xvg").mid(4);
    // Checked before the loop, which uses the frame number as index into both series.
    QCOMPARE(contacts.size(), frames.size());
    QCOMPARE(distanceLines.size(), qsizetype(frames.size()));
    const auto heavy = [](const PdbProtein& unit) {
        std::vector<QVector3D> positions;
        for (const AtomRecord& atom : unit.atoms)
            if (isHeavyAtom(atom))
                positions.push_back(atom.position);
        return positions;
    };
    for (size_t index = 0; index < frames.size(); ++index)
    {
        const std::vector<PdbProtein>& units = frames[index];
        QCOMPARE(units.size(), size_t(2));
        // The brute-force count takes units[0] as unit A, and this makes sure that it is.
        QCOMPARE(units[0].name, unitA);
        const std::vector<QVector3D> a = heavy(units[0]);
        const std::vector<QVector3D> b = heavy(units[1]);
        int pairs = 0;
        // Starts above any real squared distance, so the first pair replaces it.
        double smallest = std::numeric_limits<double>::max();
        for (const QVector3D& p : a)
            for (const QVector3D& q : b)
            {
                // The squared distance stays in single precision and is compared with 20.25f,
                // which is 4.5 squared and exact. Taking the root first could round a pair at the
                // cutoff to the other side.
                const float squared = (p - q).lengthSquared();
                pairs += squared <= 20.25f ? 1 : 0;
                smallest = std::min(smallest, double(squared));
            }
        QCOMPARE(contacts[index], double(pairs));
        // Compares the text after the first space, so the value must agree in all twelve digits.
        // The root is taken in double precision from the single-precision square, and angstroms
        // become nanometres by the division by 10.
        QCOMPARE(distanceLines[qsizetype(index)].section(' ', 1),
                 QString::number(std::sqrt(smallest) / 10.0, 'g', 12));
    }
}

// Every frame's residue pairs in heavy-atom contact, counted over all atom pairs of the frame as
// the trajectory reader rebuilds it, against the occupancy tables.
void InteractionMetricsTest::residueOccupancyEqualsBruteForceOnRealRuns()
{
    QFETCH(QString, run);
    QFETCH(QString, trajectory);
    QFETCH(QString, unitA);
    QFETCH(QString, unitB);
    QFETCH(QList<QVector3D>, partnerShifts);

    Project project;
    QVERIFY(prepareRun(project, run, trajectory, partnerShifts));
    QVERIFY2(InteractionMetrics::computeDerivedMetrics(project.path(trajectory),
                                                       project.path("display_segment_map.tsv"), project.folder.path(),
                                                       unitA, unitB, &project.summary, &project.error),
             qPrintable(project.error));

    const std::vector<std::vector<PdbProtein>> frames = readFrames(project, trajectory);
    // The first and last contact times in the tables are frame times, so they come from a written
    // series and not from the frame number, which differs from the time when the run has an
    // rmsd.xvg.
    const std::vector<double> times = project.x("ppi_contacts.xvg");
    QCOMPARE(times.size(), frames.size());
    std::map<QString, Seen> pairs;
    std::map<QString, Seen> residuesA;
    std::map<QString, Seen> residuesB;
    for (size_t index = 0; index < frames.size(); ++index)
    {
        // Sets, because two residues usually touch through several atom pairs: the pair must be
        // marked once per frame, or its occupancy could exceed 1.
        std::set<QString> framePairs;
        std::set<QString> frameA;
        std::set<QString> frameB;
        for (const AtomRecord& a : frames[index][0].atoms)
            for (const AtomRecord& b : frames[index][1].atoms)
                if (isHeavyAtom(a) && isHeavyAtom(b) && (a.position - b.position).lengthSquared() <= 20.25f)
                {
                    framePairs.insert(residueColumns(unitA, a) + '\t' + residueColumns(unitB, b));
                    frameA.insert(residueColumns(unitA, a));
                    frameB.insert(residueColumns(unitB, b));
                }
        // Marking waits until the frame's atoms are all done, and the frames are taken in order,
        // as Seen::mark needs.
        for (const QString& pair : framePairs)
            pairs[pair].mark(times[index]);
        for (const QString& residue : frameA)
            residuesA[residue].mark(times[index]);
        for (const QString& residue : frameB)
            residuesB[residue].mark(times[index]);
    }

    // Eight key columns: unit, chain, number and name for each of the two residues.
    const OccupancyTable pairTable = readOccupancyTable(project.path("ppi_residue_contact_occupancy.tsv"), 8);
    QCOMPARE(pairTable.header, QString("# unit_a\tchain_a\tresidue_number_a\tresidue_name_a\tunit_b\tchain_b\t"
                                       "residue_number_b\tresidue_name_b\toccupancy\tfirst_contact_ps\t"
                                       "last_contact_ps"));
    // For the drifting partner of 1hpv, a pair in contact in the starting frame is seen in frames
    // 0, 2 and 4, which gives 3 / 5 and the text "0.600000".
    QCOMPARE(pairTable.rows, expectedRows(pairs, int(frames.size())));
    QVERIFY(pairTable.sortedByOccupancy);
    // The maps are passed by pointer, so the list of pairs does not copy them.
    for (const auto& [name, residues] : {std::pair("ppi_interface_residues_A.tsv", &residuesA),
                                         std::pair("ppi_interface_residues_B.tsv", &residuesB)})
    {
        // Here a single residue is the key, hence four columns.
        const OccupancyTable table = readOccupancyTable(project.path(name), 4);
        QCOMPARE(table.header, QString("# unit\tchain\tresidue_number\tresidue_name\toccupancy\tfirst_contact_ps\t"
                                       "last_contact_ps"));
        QCOMPARE(table.rows, expectedRows(*residues, int(frames.size())));
        QVERIFY(table.sortedByOccupancy);
    }
}

// A hydrogen-bond donor N of unit A with its hydrogen 1 A away along +x, and an acceptor of unit B
// at a distance and an angle from that hydrogen's direction, as seen from the donor.
Frame donorAndAcceptor(float distance, float angleDegrees, const QString& acceptorName = "O")
{
    // The donor N, its hydrogen and the acceptor get indices 8, 9 and 10. The hydrogen points
    // along +x, so an acceptor at distance * (cos, sin, 0) makes exactly the given angle at the
    // donor. Its element is the first letter of its name: "NE2" is a nitrogen, "CB" a carbon.
    const float radians = qDegreesToRadians(angleDegrees);
    return with(scaffold(), {{"N", 'A', 5, {0, 0, 0}, "N", "ATOM", "GLY"},
                             {"H", 'A', 5, {1, 0, 0}, "H", "ATOM", "GLY"},
                             {acceptorName, 'B', 5, distance * QVector3D(std::cos(radians), std::sin(radians), 0),
                              acceptorName.left(1), "ATOM", "GLY"}});
}

void InteractionMetricsTest::hydrogenBondsFollowTheGeometricCriterion_data()
{
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<double>("hydrogenBonds");

    // The distance is measured from donor to acceptor, not from the hydrogen, and 3.5 A itself
    // still counts.
    QTest::newRow("3.5 A in line is a bond") << donorAndAcceptor(3.5f, 0.0f) << 1.0;
    QTest::newRow("3.51 A is not") << donorAndAcceptor(3.51f, 0.0f) << 0.0;
    // 29 and 31 degrees lie on either side of the 30 degree limit. The limit itself is hard to
    // test, since coordinates rounded to three decimals do not hold an angle exactly.
    QTest::newRow("29 degrees is a bond") << donorAndAcceptor(3.0f, 29.0f) << 1.0;
    QTest::newRow("31 degrees is not") << donorAndAcceptor(3.0f, 31.0f) << 0.0;
    QTest::newRow("a nitrogen accepts") << donorAndAcceptor(3.0f, 0.0f, "NE2") << 1.0;
    QTest::newRow("a carbon does not") << donorAndAcceptor(3.0f, 0.0f, "CB") << 0.0;
    // Starts from a geometry that is a bond and changes one thing, so the missing bond can be due
    // to the hydrogen's distance alone.
    Frame unbound = donorAndAcceptor(3.0f, 0.0f);
    // Index 9 is the hydrogen, after the eight scaffold atoms and the donor. It still points
    // straight at the acceptor.
    unbound[9].position = QVector3D(1.4f, 0, 0); // farther from the N than a bond
    QTest::newRow("a hydrogen not bound to the donor") << unbound << 0.0;
    // A second hydrogen also pointing at the acceptor: still one donor-acceptor pair.
    QTest::newRow("two hydrogens, one bond")
        << with(donorAndAcceptor(3.0f, 0.0f), {{"H2", 'A', 5, {0.99f, 0.1f, 0}, "H", "ATOM", "GLY"}}) << 1.0;
    // Unit B's acceptor O also donates, through its own hydrogen, to unit A's N.
    QTest::newRow("both directions")
        << with(donorAndAcceptor(3.0f, 0.0f), {{"HO", 'B', 5, {2.0f, 0, 0}, "H", "ATOM", "GLY"}}) << 2.0;
}

void InteractionMetricsTest::hydrogenBondsFollowTheGeometricCriterion()
{
    QFETCH(Frame, frame);
    QFETCH(double, hydrogenBonds);

    Project project;
    QVERIFY2(project.derive({frame, frame}), qPrintable(project.error));
    // Both frames are the same, so the series holds the same count twice.
    QCOMPARE(project.y("ppi_hbonds.xvg"), std::vector<double>(2, hydrogenBonds));
    const QStringList rows = project.lines("ppi_hbond_occupancy.tsv");
    QCOMPARE(rows.first(), QString("# donor_unit\tdonor_chain\tdonor_residue_number\tdonor_residue_name\t"
                                   "acceptor_unit\tacceptor_chain\tacceptor_residue_number\tacceptor_residue_name\t"
                                   "occupancy\tfirst_hbond_ps\tlast_hbond_ps"));
    // One row per donor and acceptor residue plus the header. In the case with both directions the
    // same two residues fill two rows, since donor and acceptor change places.
    QCOMPARE(rows.size(), qsizetype(hydrogenBonds) + 1);
    if (hydrogenBonds > 0.0)
        QCOMPARE(rows[1], QString("Chain_A\tA\t5\tGLY\tChain_B\tB\t5\tGLY\t1.000000\t0\t1"));
    // These frames hold hydrogens, so the warning about a trajectory without any must stay away,
    // even in the rows that count no bond.
    QVERIFY(!project.summary.contains("no hydrogen atoms"));
    QCOMPARE(project.lines("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt").last(), QString("Status: PASS"));
}

// Charged atoms of unit A's residue 5 and unit B's residue 5, 3 A apart along x unless said otherwise.
Frame chargedPair(const QString& residueA, const QStringList& atomsA, const QString& residueB,
                  const QStringList& atomsB, float distance = 3.0f)
{
    // Within a residue the atoms follow each other at 0.5 A steps along z, so atoms of equal index
    // face each other at exactly the given distance. An empty list adds no atoms and leaves that
    // unit as the scaffold has it.
    Frame frame = scaffold();
    for (int index = 0; index < atomsA.size(); ++index)
        frame.push_back({atomsA[index], 'A', 5, {0, 0, 0.5f * index}, atomsA[index].left(1), "ATOM", residueA});
    for (int index = 0; index < atomsB.size(); ++index)
        frame.push_back({atomsB[index], 'B', 5, {distance, 0, 0.5f * index}, atomsB[index].left(1), "ATOM", residueB});
    return frame;
}

void InteractionMetricsTest::saltBridgesJoinOppositelyChargedGroups_data()
{
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<double>("saltBridges");

    // 4.0 A is the cutoff and counts as a bridge; the next row, 0.05 A farther, does not.
    QTest::newRow("Lys NZ and Glu OE1 4.0 A apart") << chargedPair("LYS", {"NZ"}, "GLU", {"OE1"}, 4.0f) << 1.0;
    QTest::newRow("4.05 A apart") << chargedPair("LYS", {"NZ"}, "GLU", {"OE1"}, 4.05f) << 0.0;
    // All six nitrogen-oxygen pairs lie within the cutoff, the farthest at sqrt(3 * 3 + 1 * 1) =
    // 3.16 A, yet they join the same two groups and so make one bridge.
    QTest::newRow("Arg and Asp, both oxygens near: one bridge")
        << chargedPair("ARG", {"NE", "NH1", "NH2"}, "ASP", {"OD1", "OD2"}) << 1.0;
    // Two positive groups at 3 A: nearness without opposite charge is not enough.
    QTest::newRow("like charges") << chargedPair("LYS", {"NZ"}, "ARG", {"NH1"}) << 0.0;
    // The negative group may be in either unit.
    QTest::newRow("Glu of A and Lys of B") << chargedPair("GLU", {"OE2"}, "LYS", {"NZ"}) << 1.0;
    // With the residue name HIS the hydrogens decide: one ring hydrogen means neutral, and the
    // next row, with one on each ring nitrogen, is charged.
    QTest::newRow("histidine named neutral") << chargedPair("HIS", {"ND1", "HD1"}, "ASP", {"OD1"}) << 0.0;
    QTest::newRow("histidine with both ring hydrogens")
        << chargedPair("HIS", {"ND1", "HD1", "NE2", "HE2"}, "ASP", {"OD1"}) << 1.0;
    // The name HIP is enough by itself, so no hydrogens are given.
    QTest::newRow("histidine named charged") << chargedPair("HIP", {"ND1"}, "ASP", {"OD1"}) << 1.0;
    // The alanine has no charged side chain; its two terminal oxygens carry the charge.
    QTest::newRow("C-terminus of A, the last residue of its chain")
        << chargedPair("ALA", {"OC1", "OC2"}, "LYS", {"NZ"}) << 1.0;
    // The same residue with a plain backbone O: without a second terminal oxygen it is no
    // carboxylate, even at the end of its chain.
    QTest::newRow("carboxylate O only with OXT") << chargedPair("ALA", {"O"}, "LYS", {"NZ"}) << 0.0;
    // The empty atom list leaves unit B without a partner atom for now; the next line puts one
    // into its first residue.
    Frame nTerminus = chargedPair("GLU", {"OE1"}, "ALA", {});
    // Position 4 is just before unit B's first C-alpha atom, so the nitrogen lies in residue 1 in
    // file order. It is 3 A from the OE1 at the origin.
    nTerminus.insert(nTerminus.begin() + 4, {"N", 'B', 1, {3.0f, 0, 0}, "N"}); // in unit B's first residue
    QTest::newRow("N-terminus of B") << nTerminus << 1.0;
}

void InteractionMetricsTest::saltBridgesJoinOppositelyChargedGroups()
{
    QFETCH(Frame, frame);
    QFETCH(double, saltBridges);

    Project project;
    QVERIFY2(project.derive({frame, frame}), qPrintable(project.error));
    QCOMPARE(project.y("ppi_salt_bridges.xvg"), std::vector<double>(2, saltBridges));
    // The header line plus one row for the bridge, if there is one.
    QCOMPARE(project.lines("ppi_salt_bridge_occupancy.tsv").size(), qsizetype(saltBridges) + 1);
    QCOMPARE(project.lines("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt").last(), QString("Status: PASS"));
}

void InteractionMetricsTest::fitsFollowRigidMotion()
{
    // The added CB atoms take part in contacts and distances but not in the C-alpha fits.
    const Frame start = with(scaffold(), {{"CB", 'A', 5, {-24, 3, 2}}, {"CB", 'B', 5, {24, -3, 2}}});
    const QQuaternion turn = QQuaternion::fromAxisAndAngle(QVector3D(1, 2, 3), 35.0f);
    // The whole complex moves as one body, so both self-fitted RMSDs and the partner's RMSD after
    // fitting unit A should stay at zero.
    const Frame turned = moved(start, turn, QVector3D(3, -2, 7));
    // Just unit B moves, by 10 A. Its own shape is unchanged, so its self-fit gives zero, while
    // its place relative to unit A is off by 1 nm.
    const Frame partnerShifted = moved(start, QQuaternion(), QVector3D(10, 0, 0), 'B');

    Project project;
    QVERIFY2(project.derive({start, turned, partnerShifted}), qPrintable(project.error));
    // Coordinates written with three decimals after rotating leave about 0.0003 A of noise; the
    // fit of unit A, resting on atoms about 3 A from their centroid, carries it to the partner
    // 56 A away about twenty times larger.
    const double selfFitTolerance = 1e-4;
    verifyAllNear(project.y("protein1_ca_rmsd.xvg"), 0.0, selfFitTolerance);
    verifyAllNear(project.y("protein2_ca_rmsd.xvg"), 0.0, selfFitTolerance);
    const std::vector<double> partner = project.y("ppi_partner_relative_ca_rmsd.xvg");
    QCOMPARE(partner.size(), size_t(3));
    // Frame 0 is the reference, so it is compared with itself.
    QCOMPARE(partner[0], 0.0);
    QVERIFY2(std::fabs(partner[1]) <= 20 * selfFitTolerance, qPrintable(QString::number(partner[1])));
    // Exact, unlike the turned frame: unit A did not move and has whole coordinates, and 10 A in
    // the same direction for all partner atoms is an RMSD of 1 nm.
    QCOMPARE(partner[2], 1.0);
    // The fitted positions are summed in single precision and the variance is a difference of
    // squared lengths near 900 A^2: rounding there shows as about 0.01 A.
    verifyAllNear(project.y("protein1_ca_rmsf.xvg"), 0.0, 2e-3);
    verifyAllNear(project.y("protein2_ca_rmsf.xvg"), 0.0, 2e-3);
    // The x column of an RMSF file holds residue numbers. Residue 5 has a CB but no C-alpha atom
    // and is therefore absent.
    QCOMPARE(project.x("protein1_ca_rmsf.xvg"), std::vector<double>({1, 2, 3, 4}));
}

void InteractionMetricsTest::nativeFractionCountsSurvivingStartingContacts_data()
{
    QTest::addColumn<std::vector<Frame>>("frames");
    QTest::addColumn<QStringList>("dataLines");
    QTest::addColumn<int>("nativeContacts");

    // Eight partner atoms within 4.5 A of one atom of unit A; all but one move away.
    Frame close = scaffold();
    // Both frames have the same atoms in the same order, since a native pair must be found again
    // in the later frame.
    Frame apart = scaffold();
    close.push_back({"CB", 'A', 5, {0, 0, 0}});
    apart.push_back({"CB", 'A', 5, {0, 0, 0}});
    // The partner atoms lie at x = 4 and y = 0 to 0.7, the farthest at sqrt(16 + 0.49) = 4.06 A,
    // so all eight are contacts at the start. In the second frame atom 0 stays and the others go
    // to x = 9.
    for (int index = 0; index < 8; ++index)
    {
        close.push_back({"CG", 'B', 6 + index, {4.0f, 0.1f * index, 0}});
        apart.push_back({"CG", 'B', 6 + index, {index == 0 ? 4.0f : 9.0f, 0.1f * index, 0}});
    }
    // One of eight pairs is left, 1 / 8 = 0.125. The starting frame is compared with itself and
    // gives 1.
    QTest::newRow("one of eight survives") << std::vector<Frame>{close, apart} << QStringList{"0 1", "10 0.125"} << 8;
    // The last partner atom is missing in the second frame. Its pair counts as lost, so 7 of 8
    // remain, 0.875; the C-alpha atoms are complete and the frame stays in the series.
    Frame shorter = close;
    shorter.pop_back();
    QTest::newRow("pair past the end of the partner's atoms")
        << std::vector<Frame>{close, shorter} << QStringList{"0 1", "10 0.875"} << 8;
    // At 10 A there is nothing to divide by; the fraction is then 0 in both frames and the
    // analysis still succeeds.
    const Frame far = probes(QVector3D(0, 0, 0), QVector3D(10, 0, 0));
    QTest::newRow("no starting contacts") << std::vector<Frame>{far, far} << QStringList{"0 0", "10 0"} << 0;
}

void InteractionMetricsTest::nativeFractionCountsSurvivingStartingContacts()
{
    QFETCH(std::vector<Frame>, frames);
    QFETCH(QStringList, dataLines);
    QFETCH(int, nativeContacts);

    Project project;
    // Gives the two frames the times 0 and 10 ps. The second column, an RMSD, does not show up in
    // any of the expected lines.
    project.write("rmsd.xvg", "@    title \"RMSD\"\n0.0000000    0.0000006\n10.0000000    0.0020881\n");
    QVERIFY2(project.derive(frames), qPrintable(project.error));
    // Text after the four header lines, which also checks the number format: "10.0000000" in the
    // input comes back as "10".
    QCOMPARE(project.lines("ppi_native_heavy_contact_fraction.xvg").mid(4), dataLines);
    QVERIFY(project.summary.contains(QString("Generated native interface heavy-atom contact fraction using %1 "
                                             "starting contacts at a 0.45 nm cutoff.\n")
                                         .arg(nativeContacts)));
}

void InteractionMetricsTest::timesComeFromRmsdXvgElseFrameIndices_data()
{
    QTest::addColumn<QString>("rmsdXvg"); // null: no rmsd.xvg
    QTest::addColumn<std::vector<double>>("times");
    QTest::newRow("from rmsd.xvg, data sets concatenated")
        << "# gmx rms\n@    title \"RMSD\"\n@TYPE xy\n   0.0000000    0.0000006\n&\n   2.5000000    0.0020881\n"
           "   5.0000000    0.0038380\n"
        << std::vector<double>{0.0, 2.5, 5.0};
    // The row holds a null string, so the file is not written, and the frames are numbered from 0.
    QTest::newRow("rmsd.xvg missing") << QString() << std::vector<double>{0.0, 1.0, 2.0};
    // A frame beyond the end of the file takes its index as time. The third frame gets 2, although
    // the one before it is at 7.5, so the times need not rise.
    QTest::newRow("rmsd.xvg shorter than the trajectory")
        << "0.0 0.1\n7.5 0.2\n" << std::vector<double>{0.0, 7.5, 2.0};
}

void InteractionMetricsTest::timesComeFromRmsdXvgElseFrameIndices()
{
    QFETCH(QString, rmsdXvg);
    QFETCH(std::vector<double>, times);

    Project project;
    // isNull() and not isEmpty(), because null stands for a missing file.
    if (!rmsdXvg.isNull())
        project.write("rmsd.xvg", rmsdXvg);
    const Frame frame = probes(QVector3D(0, 0, 0), QVector3D(4, 0, 0));
    QVERIFY2(project.derive({frame, frame, frame}), qPrintable(project.error));
    // Checked in a distance series and in an RMSD series, which have to share one time axis.
    QCOMPARE(project.x("ppi_mindist.xvg"), times);
    QCOMPARE(project.x("ppi_partner_relative_ca_rmsd.xvg"), times);
}

void InteractionMetricsTest::framesWithoutMatchingCAlphaAtomsAreExcluded()
{
    const Frame frame = probes(QVector3D(0, 0, 0), QVector3D(4, 0, 0));
    Project project;
    // The middle frame keeps three of unit B's four C-alpha atoms and so no longer matches the
    // reference.
    QVERIFY2(project.derive({frame, without(frame, 'B', 2), frame}), qPrintable(project.error));
    // These are the XVG series up to the centre distance. The RMSF files are left out because
    // their x column holds residue numbers. The last frame keeps its time 2: excluding a frame
    // leaves a gap and does not renumber the others.
    for (const QString& name : outputFiles.mid(0, 10))
        if (!name.contains("rmsf"))
            QCOMPARE(project.x(name), std::vector<double>({0.0, 2.0}));
    QVERIFY(project.summary.contains("WARNING: 1 trajectory frame(s) lacked sufficient matched C-alpha geometry for "
                                     "RMSD calculation and were excluded from derived RMSD series.\n"));
    // Unit A is whole in every frame, so the anchored trajectory keeps them all.
    QCOMPARE(project.lines("md_reference_anchored_trajectory.pdb").filter("MODEL").size(), 3);
}

void InteractionMetricsTest::splitUnitsAreFoundByLabelAndFlaggedExploratory()
{
    // Unit "receptor" was simulated as chains A and C; the trajectory has lost its chain letters.
    Frame frame = probes(QVector3D(0, 0, 0), QVector3D(4, 0, 0));
    // Indices 2 and 3 are the C-alpha atoms of residues 3 and 4, so the unit's four C-alpha atoms
    // are shared out between chains A and C.
    frame[2].chain = 'C';
    frame[3].chain = 'C';
    Project project;
    // Has the chain letters that the trajectory written below lacks, with the atoms in the same
    // order.
    project.write("processed.pdb", trajectoryText({frame}));
    // Two rows with the same label and a segment count of 2 make A and C one unit; the ligand has
    // a single segment.
    project.write("display_segment_map.tsv", "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\t"
                                             "segment_count\nA\t1\treceptor\t1\t2\nC\t1\treceptor\t2\t2\n"
                                             "B\t2\tligand\t1\t1\n");
    project.write("md_analysis_continuous.pdb", trajectoryText({frame, frame}, true));
    QVERIFY2(project.derive("receptor", "ligand"), qPrintable(project.error));

    // Four residues show that both segments were joined; chain A alone has two C-alpha atoms.
    QCOMPARE(project.y("protein1_ca_rmsf.xvg").size(), size_t(4));
    QCOMPARE(project.y("ppi_contacts.xvg"), std::vector<double>({1.0, 1.0}));
    // The whole summary is compared, so the order of the lines and the singular counts matter too.
    // The warning at the end appears because all atoms here are carbons.
    QCOMPARE(project.summary, QString("Derived-metric implementation audit: PASS. See "
                                      "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.\n"
                                      "EXPLORATORY ONLY: TER-split segments were detected; intact-protein PPI "
                                      "reporting is blocked.\n"
                                      "Generated partner-relative C-alpha RMSD using receptor as the fitted reference "
                                      "unit.\n"
                                      "Generated native interface heavy-atom contact fraction using 1 starting "
                                      "contacts at a 0.45 nm cutoff.\n"
                                      "Generated protein-unit C-alpha RMSD/RMSF, heavy-atom interface contacts, "
                                      "heavy-atom minimum distance, center-distance trajectory and reference-anchored "
                                      "trajectory.\n"
                                      "Generated interface residue contact occupancy for 1 residue pairs, hydrogen "
                                      "bonds (mean 0.00 per frame) and salt bridges (mean 0.00 per frame).\n"
                                      "WARNING: the trajectory holds no hydrogen atoms; without them no hydrogen-bond "
                                      "donor is known and ppi_hbonds.xvg counts none.\n"));
    QVERIFY(project.lines("INTERACTION_TRAJECTORY_QUALITY_CHECK.txt")
                .contains("[EXPLORATORY ONLY] One or more original protein units were represented as TER-split "
                          "chemical segments. This trajectory is not an intact-protein PPI simulation."));
}

void InteractionMetricsTest::jumpScreeningCountsJumpsAboveThreshold_data()
{
    QTest::addColumn<std::vector<Frame>>("frames");
    QTest::addColumn<QStringList>("screening"); // lines 3 to 6 of the quality report
    QTest::addColumn<bool>("artifact");

    // Unit B's heavy atoms are its four C-alpha atoms and one atom at (x, 18, 1.5), which puts its
    // centroid on the line through unit A's: the centre distance grows by x / 5 while the C-alpha
    // atoms, and with them the partner displacement, stay put.
    const auto centreAt = [](float x) { return with(scaffold(), {{"CB", 'B', 5, {x, 18.0f, 1.5f}}}); };
    // The centre distance is (113 + x) / 5 + 28.25 A: 57.5 A for x = 33.25 and 65 A for x = 70.75.
    // The jump is exactly 7.5 A, and a jump equal to the threshold does not count.
    QTest::newRow("exactly 0.75 nm")
        << std::vector<Frame>{centreAt(33.25f), centreAt(70.75f)}
        << QStringList{"Maximum adjacent-frame partner displacement RMSD jump: 0 nm", "Partner RMSD jumps > 0.75 nm: 0",
                       "Maximum adjacent-frame center-distance jump: 0.75 nm", "Center-distance jumps > 0.75 nm: 0"}
        << false;
    // 0.025 A more in x moves the centre 0.005 A further, to a jump of 7.505 A, which is just
    // above the threshold.
    QTest::newRow("0.7505 nm")
        << std::vector<Frame>{centreAt(33.25f), centreAt(70.775f)}
        << QStringList{"Maximum adjacent-frame partner displacement RMSD jump: 0 nm", "Partner RMSD jumps > 0.75 nm: 0",
                       "Maximum adjacent-frame center-distance jump: 0.7505 nm", "Center-distance jumps > 0.75 nm: 1"}
        << true;
    const Frame start = centreAt(33.25f);
    // Going out and coming back are two jumps. The shift is along the line between the centres, so
    // the centre distance changes by the full 10 A, as does the partner's displacement.
    QTest::newRow("partner displaced by 1 nm and back")
        << std::vector<Frame>{start, moved(start, QQuaternion(), QVector3D(10, 0, 0), 'B'), start}
        << QStringList{"Maximum adjacent-frame partner displacement RMSD jump: 1 nm", "Partner RMSD jumps > 0.75 nm: 2",
                       "Maximum adjacent-frame center-distance jump: 1 nm", "Center-distance jumps > 0.75 nm: 2"}
        << true;
}

void InteractionMetricsTest::jumpScreeningCountsJumpsAboveThreshold()
{
    QFETCH(std::vector<Frame>, frames);
    QFETCH(QStringList, screening);
    QFETCH(bool, artifact);

    Project project;
    QVERIFY2(project.derive(frames), qPrintable(project.error));
    const QStringList report = project.lines("INTERACTION_TRAJECTORY_QUALITY_CHECK.txt");
    QCOMPARE(report.mid(0, 2), QStringList({"Quor MD v1.0.0 Interaction Trajectory Quality Check",
                                            "Trajectory basis: continuous no-jump protein trajectory"}));
    QCOMPARE(report.mid(2, 4), screening);
    // Two heading lines, four lines of screening values and one verdict.
    QCOMPARE(report.size(), 7);
    QCOMPARE(report.last(),
             artifact ? QString("[ARTIFACT SUSPECTED] Abrupt adjacent-frame jumps were detected. Do not interpret the "
                                "affected interval as repeated protein association/dissociation without manual "
                                "trajectory review.")
                      : QString("[PASS] No extreme adjacent-frame jumps above the 0.75 nm screening threshold were "
                                "detected in the derived displacement series."));
    // The summary must carry the warning exactly when the report does, so the same flag decides
    // both.
    QCOMPARE(project.summary.contains("ARTIFACT SUSPECTED: abrupt trajectory jumps detected; review "
                                      "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt before interpreting interaction.\n"),
             artifact);
}

void InteractionMetricsTest::auditComparesRepresentativeFrames_data()
{
    QTest::addColumn<int>("frameCount");
    QTest::addColumn<int>("excludedFrame"); // -1: none
    QTest::addColumn<QStringList>("auditedFrames");
    // The middle of five frames is index 5 / 2 = 2.
    QTest::newRow("first, middle and last") << 5 << -1 << QStringList{"0", "2", "4"};
    // With two frames the middle falls together with one of the ends and is listed once.
    QTest::newRow("two frames") << 2 << -1 << QStringList{"0", "1"};
    // The frame without a full set of C-alpha atoms is not audited, and the last one is still
    // called 2, its place in the trajectory, not its place among the valid frames.
    QTest::newRow("excluded middle frame") << 3 << 1 << QStringList{"0", "2"};
}

void InteractionMetricsTest::auditComparesRepresentativeFrames()
{
    QFETCH(int, frameCount);
    QFETCH(int, excludedFrame);
    QFETCH(QStringList, auditedFrames);

    // The probes sit exactly at the contact cutoff, where two ways of counting would be most
    // likely to disagree.
    const Frame frame = probes(QVector3D(0, 0, 0), QVector3D(4.5f, 0, 0));
    std::vector<Frame> frames(size_t(frameCount), frame);
    // Removing a C-alpha atom of unit A makes the frame unusable as a whole.
    if (excludedFrame >= 0)
        frames[size_t(excludedFrame)] = without(frame, 'A', 1);
    Project project;
    QVERIFY2(project.derive(frames), qPrintable(project.error));

    QStringList expected = {
        "Quor MD v1.0.0 Derived Metric Implementation Audit",
        "Representative frames are compared using optimized and direct brute-force implementations.",
        "Audited outputs: interface heavy-atom contact count within 0.45 nm and inter-protein heavy-atom minimum "
        "distance.",
        "Audited interface residue outputs: residue pairs in heavy-atom contact within 0.45 nm, hydrogen bonds "
        "(donor-acceptor 0.35 nm, hydrogen-donor-acceptor 30 degrees) and salt bridges within 0.40 nm.",
        "This audit does not establish biological interaction, convergence, or scientific threshold validity.",
    };
    // Each audited frame gives two lines, first contacts and minimum distance, then the
    // residue-level counts. The probes make one residue pair; carbons give neither hydrogen bonds
    // nor salt bridges.
    for (const QString& audited : auditedFrames)
        expected << "Frame " + audited
                        + " | contacts optimized=1 brute=1 [PASS] | minimum distance optimized=0.45 nm brute=0.45 nm "
                          "[PASS]"
                 << "Frame " + audited
                        + " | residue pairs in contact optimized=1 brute=1 [PASS] | hydrogen bonds optimized=0 "
                          "brute=0 [PASS] | salt bridges optimized=0 brute=0 [PASS]";
    expected << "Status: PASS";
    // Compares the complete report, so an additional audited frame would fail as well as a missing
    // one.
    QCOMPARE(project.lines("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"), expected);
    QVERIFY(project.summary.startsWith(
        "Derived-metric implementation audit: PASS. See DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.\n"));
}

void InteractionMetricsTest::auditMeasuresTheMiddleFrameItself_data()
{
    QTest::addColumn<bool>("windowsLineEnds");
    QTest::addColumn<bool>("middleFrameOwnLayout"); // the middle frame holds an extra atom
    QTest::newRow("same layout") << false << false;
    QTest::newRow("own layout") << false << true;
    QTest::newRow("own layout, CRLF") << true << true;
}

// The middle frame is known only once the whole trajectory has been read; its audit must still
// describe that frame, not a neighbour.
void InteractionMetricsTest::auditMeasuresTheMiddleFrameItself()
{
    QFETCH(bool, windowsLineEnds);
    QFETCH(bool, middleFrameOwnLayout);

    // Each frame has a distance of its own, so values taken from a neighbour would show: the
    // middle frame must give 0.43 nm where the ones beside it have 0.42 and 0.44. The last
    // distance, 4.6 A, is beyond the contact cutoff.
    const float partnerX[] = {4.1f, 4.2f, 4.3f, 4.4f, 4.6f};
    std::vector<Frame> frames;
    for (const float x : partnerX)
        frames.push_back(probes(QVector3D(0, 0, 0), QVector3D(x, 0, 0)));
    // The extra atom is 30 A off, so it changes neither the contact count nor the minimum
    // distance, just the number and order of atoms in this one frame.
    if (middleFrameOwnLayout)
        frames[2] = with(frames[2], {{"CG", 'A', 5, {0, 30, 0}}});
    QString text = trajectoryText(frames);
    // Each line becomes one character longer and ends in a carriage return that the reader has to
    // cope with.
    if (windowsLineEnds)
        text.replace("\n", "\r\n");
    Project project;
    // The text is written here because it may have been changed; derive() without frames then
    // leaves it alone.
    project.write("md_analysis_continuous.pdb", text);
    QVERIFY2(project.derive(), qPrintable(project.error));

    const std::vector<double> minimumDistance = project.y("ppi_mindist.xvg");
    QCOMPARE(minimumDistance.size(), size_t(5));
    QVERIFY(std::fabs(minimumDistance[2] - 0.43) < 1e-6);
    // Each audited frame also has a line about residue pairs, which the pattern leaves out; three
    // lines remain.
    const QStringList audit =
        project.lines("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt").filter(QRegularExpression("^Frame \\d+ \\| contacts"));
    QCOMPARE(audit.size(), 3);
    const std::vector<double> contacts = project.y("ppi_contacts.xvg");
    for (int line = 0; line < 3; ++line)
    {
        const int frame = line * 2;
        // Formatted with twelve digits as in the audit, so the number read from the series can be
        // compared as text.
        const QString distance = QString::number(minimumDistance[size_t(frame)], 'g', 12);
        // %2 and %3 stand twice because the optimized and the brute-force value must be the same.
        QCOMPARE(audit[line], QString("Frame %1 | contacts optimized=%2 brute=%2 [PASS] | minimum distance "
                                      "optimized=%3 nm brute=%3 nm [PASS]")
                                  .arg(frame)
                                  .arg(contacts[size_t(frame)])
                                  .arg(distance));
    }
    QCOMPARE(project.lines("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt").last(), QString("Status: PASS"));
}

void InteractionMetricsTest::seriesFilesCarryTheirLabelsAndPlot()
{
    const Frame frame = probes(QVector3D(0, 0, 0), QVector3D(4, 0, 0));
    Project project;
    QVERIFY2(project.derive({frame, frame, frame}), qPrintable(project.error));

    struct Header
    {
        QString file, title, xLabel, yLabel;
    };
    const QString contactsTitle = "Protein-protein heavy-atom contacts within 0.45 nm";
    const Header headers[] = {
        {"ppi_partner_relative_ca_rmsd.xvg", "Partner C-alpha RMSD after alignment to protein unit A", "Time (ps)",
         "Partner relative RMSD (nm)"},
        {"protein1_ca_rmsd.xvg", "Protein 1 C-alpha RMSD after self-fit", "Time (ps)", "C-alpha RMSD (nm)"},
        {"protein2_ca_rmsd.xvg", "Protein 2 C-alpha RMSD after self-fit", "Time (ps)", "C-alpha RMSD (nm)"},
        {"protein1_ca_rmsf.xvg", "Protein 1 C-alpha RMSF after self-fit", "Residue", "C-alpha RMSF (nm)"},
        {"protein2_ca_rmsf.xvg", "Protein 2 C-alpha RMSF after self-fit", "Residue", "C-alpha RMSF (nm)"},
        {"ppi_native_heavy_contact_fraction.xvg", "Native interface heavy-atom contact fraction", "Time (ps)",
         "Native contact fraction Q"},
        {"ppi_heavy_atom_contacts_0p45nm.xvg", contactsTitle, "Time (ps)", "Number of heavy-atom contacts"},
        {"ppi_contacts.xvg", contactsTitle, "Time (ps)", "Number of heavy-atom contacts"},
        {"ppi_mindist.xvg", "Protein-protein heavy-atom minimum distance", "Time (ps)", "Minimum distance (nm)"},
        {"ppi_com_distance.xvg", "Protein-protein center-of-geometry distance", "Time (ps)", "Center distance (nm)"},
    };
    for (const Header& header : headers)
    {
        const QStringList lines = project.lines(header.file);
        // The header is fixed at four lines, which is why other tests can skip them with mid(4).
        QCOMPARE(lines.mid(0, 4), QStringList({"@    title \"" + header.title + "\"",
                                               "@    xaxis  label \"" + header.xLabel + "\"",
                                               "@    yaxis  label \"" + header.yLabel + "\"", "@TYPE xy"}));
        // The plot has to accept each file as written, not just the header text: one data set, the
        // right number of points and the y label.
        AnalysisPlotWidget plot;
        QVERIFY(plot.loadXvg(project.path(header.file)));
        QCOMPARE(plot.series.size(), 1);
        // The RMSF files have a point for each of the four C-alpha residues, the others one for
        // each of the three frames.
        QCOMPARE(plot.series[0].size(), header.xLabel == "Residue" ? 4 : 3);
        QCOMPARE(plot.yLabel, header.yLabel);
    }
    // The contact series is written under two names, and the two files must not differ in a single
    // character.
    QCOMPARE(readText(project.path("ppi_contacts.xvg")), readText(project.path("ppi_heavy_atom_contacts_0p45nm.xvg")));
    QCOMPARE(project.lines("ppi_contacts.xvg").mid(4), QStringList({"0 1", "1 1", "2 1"}));
}

void InteractionMetricsTest::anchoredTrajectoryKeepsUnitAStill()
{
    // Unit A also holds a zinc HETATM whose x is a halfway case for three decimals and whose y
    // rounds to a negative zero, and a hydrogen without element column.
    Frame start = with(scaffold(), {{"ZN", 'A', 5, {12.3125f, -0.0004f, 1}, "ZN", "HETATM", "ZN"},
                                    {"HB2", 'A', 5, {-31, 1, 1}, ""}});
    // Used for the third frame, which must be turned back onto the first.
    const QQuaternion turn = QQuaternion::fromAxisAndAngle(QVector3D(-2, 1, 1), 50.0f);
    Project project;
    // The second frame lacks a C-alpha atom of unit A and cannot be anchored, so it should
    // disappear from the output.
    QString text = trajectoryText({start, without(start, 'A', 4), moved(start, turn, QVector3D(5, 5, -5))});
    // The zinc is atom 8 of the frame and has serial 9. That exact line occurs in the first model
    // alone: in the second its serial is 8, and in the third it has moved.
    const QString zinc = atomLine(start[8], 9, 'A');
    // Overwrites the x and y columns, eight characters each, with values of four decimals, which
    // keeps the line's length. The rounding to three decimals is thus left to the code under test.
    text.replace(zinc, QString(zinc).replace(30, 16, " 12.3125 -0.0004"));
    project.write("md_analysis_continuous.pdb", text);
    QVERIFY2(project.derive(), qPrintable(project.error));

    const QString path = project.path("md_reference_anchored_trajectory.pdb");
    const QStringList lines = readLines(path);
    // The models keep the numbers of their source frames, so the dropped second one leaves a gap.
    QCOMPARE(lines.filter("MODEL"), QStringList({"MODEL     1", "MODEL     3"}));
    // One TER after each of the two units, in two models.
    QCOMPARE(lines.filter("TER").size(), 4);
    QCOMPARE(lines.last(), QString("END"));
    // The atoms are regrouped by unit and numbered anew: zinc and hydrogen, the last two atoms of
    // the input, become 5 and 6, and unit B starts at 7.
    QCOMPARE(lines[1], QString("ATOM      1 CA   ALA A   1     -30.000   0.000   0.000  1.00 20.00           C"));
    // The halfway case 12.3125 is rounded up to 12.313, the small negative y keeps its sign, and
    // the record stays HETATM.
    QCOMPARE(lines[5], QString("HETATM    5 ZN   ZN  A   5      12.313  -0.000   1.000  1.00 20.00          ZN"));
    // The empty element column of the input is filled from the atom name.
    QCOMPARE(lines[6], QString("ATOM      6 HB2  ALA A   5     -31.000   1.000   1.000  1.00 20.00           H"));
    QCOMPARE(lines[7], QString("TER"));
    QCOMPARE(lines[8], QString("ATOM      7 CA   ALA B   1      30.000   0.000   0.000  1.00 20.00           C"));

    // Read back, the turned frame sits where the first one did: unit A within the three-decimal
    // rounding of its coordinates, the partner 56 A away within that rounding carried by the fit.
    std::vector<std::vector<PdbProtein>> frames;
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(path, frames));
    QCOMPARE(frames.size(), size_t(2));
    // In angstroms, indexed by unit: unit A first, then the partner, for which a small error in
    // the fitted rotation grows with the distance.
    const float tolerance[] = {0.003f, 0.03f};
    for (size_t unit = 0; unit < 2; ++unit)
    {
        QCOMPARE(frames[1][unit].atoms.size(), frames[0][unit].atoms.size());
        for (size_t atom = 0; atom < frames[0][unit].atoms.size(); ++atom)
            QVERIFY((frames[1][unit].atoms[atom].position - frames[0][unit].atoms[atom].position).length()
                    < tolerance[unit]);
    }
}

void InteractionMetricsTest::anchoredCoordinatesWiderThanTheirColumnsWidenTheLine()
{
    // Fitting unit A back by 900 A carries the partner, 9500 A away, past 9999.999 A.
    const Frame start = scaffold();
    // The inner call moves unit A to x near -928 and the outer one moves unit B's first atom to 30
    // + 9470 = 9500. Both still fit the eight-character columns of the input.
    const Frame far = moved(moved(start, QQuaternion(), QVector3D(-900, 0, 0), 'A'), QQuaternion(),
                            QVector3D(9470, 0, 0), 'B');
    Project project;
    QVERIFY2(project.derive({start, far}), qPrintable(project.error));
    const QStringList lines = project.lines("md_reference_anchored_trajectory.pdb");
    // The second model is the one that is fitted; the first is its own reference and stays as it
    // is.
    const qsizetype second = lines.indexOf("MODEL     2");
    QVERIFY(second > 0);
    // Unit A comes back to its starting place, and the partner's first atom goes to 9500 + 900 =
    // 10400. "10400.000" takes nine characters, so the rest of the line moves by one and no digit
    // is lost.
    QCOMPARE(lines.mid(second + 1, 6),
             QStringList({"ATOM      1 CA   ALA A   1     -30.000   0.000   0.000  1.00 20.00           C",
                          "ATOM      2 CA   ALA A   2     -26.000   1.000   0.000  1.00 20.00           C",
                          "ATOM      3 CA   ALA A   3     -29.000   5.000   1.000  1.00 20.00           C",
                          "ATOM      4 CA   ALA A   4     -28.000   2.000   5.000  1.00 20.00           C", "TER",
                          "ATOM      5 CA   ALA B   1    10400.000   0.000   0.000  1.00 20.00           C"}));
    // After the MODEL line come four atoms, a TER and four more atoms, so the end of the model
    // starts ten lines further on.
    QCOMPARE(lines.mid(second + 10), QStringList({"TER", "ENDMDL", "END"}));
}

// Residues 2 and 2A of unit A stay two residues in the anchored view.
void InteractionMetricsTest::anchoredTrajectoryKeepsInsertionCodes()
{
    // Splits the finished text, because Atom has no field for an insertion code.
    QStringList lines = trajectoryText({scaffold(), scaffold()}).split('\n');
    // Index 21 is the chain column, 22 to 25 hold the residue number and 26 the insertion code.
    // Residue 3 of chain A becomes 3A in both models.
    for (QString& line : lines)
        if (line.startsWith("ATOM") && line.mid(21, 5) == "A   3")
            line[26] = 'A';
    Project project;
    project.write("md_analysis_continuous.pdb", lines.join('\n'));
    QVERIFY2(project.derive(), qPrintable(project.error));
    QStringList residues;
    // Takes five characters, the residue number and the insertion code after it; a blank fifth one
    // means no code.
    for (const QString& line : project.lines("md_reference_anchored_trajectory.pdb"))
        if (line.startsWith("ATOM") && line[21] == 'A')
            residues << line.mid(22, 5);
    // The four residues of unit A twice, once for each frame.
    QCOMPARE(residues, QStringList({"   1 ", "   2 ", "   3A", "   4 "}) + QStringList({"   1 ", "   2 ", "   3A", "   4 "}));
}

void InteractionMetricsTest::anchoredTrajectoryReadsBackIntoTheSameUnits_data()
{
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<QString>("segmentMap");
    QTest::addColumn<QString>("unitA");
    QTest::addColumn<QString>("unitB");

    // Unit B holds one atom more than unit A, so that swapped atoms show.
    const Frame frame = with(scaffold(), {{"CB", 'B', 5, {26, -3, 3}}});
    // In alphabetical order alpha_ligand would come first, while the chains and the map put
    // zeta_receptor first. Units ordered by label would therefore change places.
    QTest::newRow("labels sorting against the chain order")
        << frame << "A\t1\tzeta_receptor\t1\t1\nB\t2\talpha_ligand\t1\t1\n" << "zeta_receptor" << "alpha_ligand";
    // The receptor was simulated as chains A and C, listed before and after its partner's chain B.
    Frame split = frame;
    // Residues 3 and 4 of the receptor go to chain C, which gives it two segments with two C-alpha
    // atoms each.
    for (Atom& atom : split)
        if (atom.chain == 'A' && atom.residue > 2)
            atom.chain = 'C';
    // Moves the chain C atoms behind the ligand and keeps the order otherwise, so the file runs A,
    // B, C, as the map lists them.
    std::stable_partition(split.begin(), split.end(), [](const Atom& atom) { return atom.chain != 'C'; });
    QTest::newRow("unit split around its partner")
        << split << "A\t1\treceptor\t1\t2\nB\t2\tligand\t1\t1\nC\t1\treceptor\t2\t2\n" << "receptor" << "ligand";
}

// The trajectory view reads md_reference_anchored_trajectory.pdb with the chains of processed.pdb,
// as it reads every trajectory: each unit must get back its own atoms, names and colours.
void InteractionMetricsTest::anchoredTrajectoryReadsBackIntoTheSameUnits()
{
    QFETCH(Frame, frame);
    QFETCH(QString, segmentMap);
    QFETCH(QString, unitA);
    QFETCH(QString, unitB);

    Project project;
    // The chain letters are written here and left blank in the trajectory below, so the reader has
    // to take them from this file.
    project.write("processed.pdb", trajectoryText({frame}));
    project.write("display_segment_map.tsv", segmentMap);
    const QQuaternion turn = QQuaternion::fromAxisAndAngle(QVector3D(1, -1, 2), 40.0f);
    // The second frame is turned as a whole and must be fitted back.
    project.write("md_analysis_continuous.pdb",
                  trajectoryText({frame, moved(frame, turn, QVector3D(4, -6, 2))}, true));
    QVERIFY2(project.derive(unitA, unitB), qPrintable(project.error));

    std::vector<std::vector<PdbProtein>> simulated;
    std::vector<std::vector<PdbProtein>> anchored;
    // Both files are read with the same map and the same processed.pdb, so a difference between
    // the results comes from the anchored file.
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(project.path("md_analysis_continuous.pdb"), simulated, nullptr,
                                                project.path("display_segment_map.tsv"),
                                                project.path("processed.pdb")));
    QVERIFY(TrajectoryLoader::loadMultiModelPdb(project.path("md_reference_anchored_trajectory.pdb"), anchored,
                                                nullptr, project.path("display_segment_map.tsv"),
                                                project.path("processed.pdb")));
    QCOMPARE(anchored.size(), size_t(2));
    for (const std::vector<PdbProtein>& units : anchored)
    {
        QCOMPARE(units.size(), simulated[0].size());
        for (size_t unit = 0; unit < units.size(); ++unit)
        {
            // Frame 0 of the source is the standard for both anchored frames, since anchoring
            // brings each of them onto it.
            const PdbProtein& expected = simulated[0][unit];
            QCOMPARE(units[unit].name, expected.name);
            QCOMPARE(units[unit].color, expected.color);
            QCOMPARE(units[unit].atoms.size(), expected.atoms.size());
            // Every frame is fitted back onto frame 0, within the rounding of three decimals.
            for (size_t atom = 0; atom < expected.atoms.size(); ++atom)
            {
                QCOMPARE(units[unit].atoms[atom].chainId, expected.atoms[atom].chainId);
                QCOMPARE(units[unit].atoms[atom].residueSeq, expected.atoms[atom].residueSeq);
                QVERIFY((units[unit].atoms[atom].position - expected.atoms[atom].position).length() < 0.03f);
            }
        }
    }
}

void InteractionMetricsTest::failuresGiveTheirMessagesAndReplaceNoOutput_data()
{
    QTest::addColumn<QString>("trajectory"); // null: no trajectory file
    QTest::addColumn<QString>("segmentMap"); // null: no segment map
    QTest::addColumn<QString>("rmsdXvg");    // null: no rmsd.xvg
    QTest::addColumn<QString>("unitB");
    QTest::addColumn<QString>("projectSubfolder"); // where the outputs go, inside the fixture folder
    QTest::addColumn<QString>("blockedOutput");    // an output whose place a folder takes
    QTest::addColumn<QString>("message");          // %1: the fixture folder

    const Frame frame = probes(QVector3D(0, 0, 0), QVector3D(4, 0, 0));
    const QString twoFrames = trajectoryText({frame, frame});
    // A map that fits the chain letters of the frames; it is used where the letters themselves are
    // missing.
    const QString map = "A\t1\tChain_A\t1\t1\nB\t2\tChain_B\t1\t1\n";
    // A null string means that a file is not written at all, which the test tells apart from an
    // empty one.
    const QString none;
    QTest::newRow("no trajectory") << none << none << none << "Chain_B" << none << none
                                   << "Cannot open trajectory PDB: %1/md_analysis_continuous.pdb";
    QTest::newRow("empty file") << "" << none << none << "Chain_B" << none << none
                                << "No frames found in trajectory PDB.";
    // The chain column is blank and there is no processed.pdb to restore it, so the map's chains A
    // and B match nothing.
    QTest::newRow("chains no longer match the map")
        << trajectoryText({frame, frame}, true) << map << none << "Chain_B" << none << none
        << "Trajectory PDB does not preserve two mapped protein-unit chain identities. This file was likely generated "
           "by a legacy GRO-reference pipeline. Regenerate and rerun the project with Quor MD v1.0.0 so different "
           "protein colours and trajectory-derived protein-protein metrics can be calculated correctly.";
    QTest::newRow("unit not in the trajectory") << twoFrames << none << none << "Chain_C" << none << none
                                                << "Cannot match selected original protein units in the trajectory.";
    // The nested calls leave unit B with the C-alpha atoms of residues 3 and 4. It is still found
    // as a unit, but no frame is valid.
    QTest::newRow("partner with two C-alpha atoms")
        << trajectoryText({without(without(frame, 'B', 1), 'B', 2), without(without(frame, 'B', 1), 'B', 2)}) << none
        << none << "Chain_B" << none << none
        << "No valid two-unit frames were available for derived interaction analysis.";
    // A single frame is valid for the other series, but the analysis as a whole fails over the
    // RMSF.
    QTest::newRow("one frame") << trajectoryText({frame}) << none << none << "Chain_B" << none << none
                               << "Per-protein RMSF requires at least two valid frames.";
    QTest::newRow("time not a number")
        << twoFrames << none << "0.0 0.1\nnan 0.2\n" << "Chain_B" << none << none
        << "Cannot take frame times from rmsd.xvg: a time is not a finite number (%1/rmsd.xvg).";
    // The bad third time belongs to no frame of this two-frame trajectory and is refused all the
    // same.
    QTest::newRow("infinite time beyond the frames")
        << twoFrames << none << "0.0 0.1\n10.0 0.2\ninf 0.3\n" << "Chain_B" << none << none
        << "Cannot take frame times from rmsd.xvg: a time is not a finite number (%1/rmsd.xvg).";
    // The message names the first output, so writing stops at the first failure.
    QTest::newRow("project folder missing") << twoFrames << none << none << "Chain_B" << "missing" << none
                                            << "Cannot write metric file: %1/missing/ppi_partner_relative_ca_rmsd.xvg";
    // A folder of the same name keeps the file from being written. Other series come before this
    // one, and they too must keep their earlier content.
    QTest::newRow("a late series cannot be written") << twoFrames << none << none << "Chain_B" << none
                                                     << "ppi_mindist.xvg"
                                                     << "Cannot write metric file: %1/ppi_mindist.xvg";
    QTest::newRow("an interface residue table cannot be written")
        << twoFrames << none << none << "Chain_B" << none << "ppi_hbond_occupancy.tsv"
        << "Cannot write metric file: %1/ppi_hbond_occupancy.tsv";
    // The remaining rows block one output each outside the metric files; the wording of the
    // message depends on the kind of output.
    QTest::newRow("anchored trajectory cannot be written")
        << twoFrames << none << none << "Chain_B" << none << "md_reference_anchored_trajectory.pdb"
        << "Cannot write reference-anchored trajectory: %1/md_reference_anchored_trajectory.pdb";
    QTest::newRow("audit report cannot be written")
        << twoFrames << none << none << "Chain_B" << none << "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"
        << "Cannot write: %1/DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt";
    QTest::newRow("quality report cannot be written")
        << twoFrames << none << none << "Chain_B" << none << "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt"
        << "Cannot write: %1/INTERACTION_TRAJECTORY_QUALITY_CHECK.txt";
}

// A failed analysis leaves the outputs of the one before exactly as they were, and nothing beside them.
void InteractionMetricsTest::failuresGiveTheirMessagesAndReplaceNoOutput()
{
    QFETCH(QString, trajectory);
    QFETCH(QString, segmentMap);
    QFETCH(QString, rmsdXvg);
    QFETCH(QString, unitB);
    QFETCH(QString, projectSubfolder);
    QFETCH(QString, blockedOutput);
    QFETCH(QString, message);

    Project project;
    if (!trajectory.isNull())
        project.write("md_analysis_continuous.pdb", trajectory);
    if (!segmentMap.isNull())
        project.write("display_segment_map.tsv", segmentMap);
    if (!rmsdXvg.isNull())
        project.write("rmsd.xvg", rmsdXvg);
    // Stands in for the outputs of an earlier analysis: each file holds a text with its own name,
    // so that a file left in the wrong place would show as well.
    for (const QString& name : outputFiles)
    {
        if (name == blockedOutput)
            QVERIFY(QDir(project.folder.path()).mkdir(name));
        else
            project.write(name, "earlier " + name + "\n");
    }
    // Listed after all inputs and outputs are in place and just before the analysis, with folders
    // included, so that temporary files left behind would be noticed.
    const QStringList filesBefore = QDir(project.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // An empty subfolder passes a null path, for which derive() uses the project folder itself.
    QVERIFY(!project.derive("Chain_A", unitB, projectSubfolder.isEmpty() ? QString() : project.path(projectSubfolder)));
    // The path is filled in only where the message has a place for it; QString::arg() without a
    // marker prints a warning.
    QCOMPARE(project.error, message.contains("%1") ? message.arg(project.folder.path()) : message);
    // The summary belongs to a successful analysis and must not hold parts of a failed one.
    QVERIFY(project.summary.isEmpty());
    for (const QString& name : outputFiles)
        if (name != blockedOutput)
            QCOMPARE(readText(project.path(name)), "earlier " + name + "\n");
    QCOMPARE(QDir(project.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
}

void InteractionMetricsTest::defaultTrajectoryPrefersTheAnalysisTrajectory_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("both") << QStringList{"md_analysis_continuous.pdb", "md_gui_continuous_trajectory.pdb"}
                          << "md_analysis_continuous.pdb";
    QTest::newRow("only the pipeline's") << QStringList{"md_gui_continuous_trajectory.pdb"}
                                         << "md_gui_continuous_trajectory.pdb";
    // Another trajectory in the folder is not taken as a substitute; the answer is then an empty
    // path.
    QTest::newRow("neither") << QStringList{"md_raw_protein_trajectory.pdb"} << QString();
}

void InteractionMetricsTest::defaultTrajectoryPrefersTheAnalysisTrajectory()
{
    QFETCH(QStringList, present);
    QFETCH(QString, chosen);
    Project project;
    // The file holds no model, so the choice has to work without a readable trajectory.
    for (const QString& name : present)
        project.write(name, "END\n");
    QCOMPARE(InteractionMetrics::defaultTrajectoryPath(project.folder.path()),
             chosen.isEmpty() ? QString() : project.path(chosen));
}

// QTEST_MAIN sets up the application object, which the plot widget in
// seriesFilesCarryTheirLabelsAndPlot needs. The moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(InteractionMetricsTest)
#include "tst_interactionmetrics.moc"
