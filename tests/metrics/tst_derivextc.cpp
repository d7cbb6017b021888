// Derived metrics on XTC trajectories, on a real run whose trajectories exist in both forms: the
// same series, audit and reports as from the PDB form, the reference-anchored trajectory as XTC
// (read back by GROMACS, and by the viewer's reader like its PDB form), the PDB form only when the
// run or the caller asks for it, and which trajectory the metrics take.
#include "metrics/interactionmetrics.h"
#include "project/runsettings.h"
#include "trajectory/trajectoryloader.h"
#include "trajectory/xtcfile.h"
#include "clirunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>
#include <set>

Q_DECLARE_METATYPE(std::optional<bool>)

namespace
{

// Five frames of a real 3al1 run, every trajectory as XTC and as PDB (see its README).
const QString viewsRun = QStringLiteral(QUORMD_TEST_DATA "/trajectory/3al1_views");
const QString unitA = QStringLiteral("3al1_protein_chain_A");
const QString unitB = QStringLiteral("3al1_protein_chain_B");

const QString anchoredXtc = QStringLiteral("md_reference_anchored_trajectory.xtc");
const QString anchoredReference = QStringLiteral("md_reference_anchored_reference.pdb");
const QString anchoredPdb = QStringLiteral("md_reference_anchored_trajectory.pdb");

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A copy of the real run to derive in.
struct Run
{
    QTemporaryDir folder;
    QString summary;
    QString error;

    Run()
    {
        for (const QString& name : QDir(viewsRun).entryList(QDir::Files))
            if (!QFile::copy(QDir(viewsRun).filePath(name), folder.filePath(name)))
                qFatal("cannot copy %s", qPrintable(name));
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    bool derive(const QString& trajectory, std::optional<bool> alsoWritePdb = std::nullopt)
    {
        return InteractionMetrics::computeDerivedMetrics(path(trajectory), path("display_segment_map.tsv"),
                                                         folder.path(), unitA, unitB, &summary, &error, alsoWritePdb);
    }

    // The files derive wrote: those the run did not hold.
    QStringList written() const
    {
        const QStringList before = QDir(viewsRun).entryList(QDir::Files);
        QStringList files;
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            if (!before.contains(name))
                files << name;
        return files;
    }

    void writeRunSettings(bool writePdbTrajectories)
    {
        GromacsProjectSettings settings;
        settings.writePdbTrajectories = writePdbTrajectories;
        writeBytes(path(RunSettings::fileName),
                   RunSettings::jsonText(settings, QDateTime::currentDateTimeUtc()).toUtf8());
    }

    // RUN_SETTINGS.json as a run made before PDB trajectories became a choice has it.
    void writeRunSettingsWithoutPdbChoice()
    {
        writeRunSettings(false);
        QJsonObject object = QJsonDocument::fromJson(readBytes(path(RunSettings::fileName))).object();
        object.remove("writePdbTrajectories");
        writeBytes(path(RunSettings::fileName), QJsonDocument(object).toJson());
    }
};

Trajectory load(const QString& path, const Run& run)
{
    Trajectory trajectory;
    QString error;
    if (!TrajectoryLoader::loadTrajectory(path, trajectory, &error, run.path("display_segment_map.tsv"),
                                          run.path("processed.pdb")))
        qFatal("%s", qPrintable(error));
    return trajectory;
}

// Both readings hold the same units and atom records, frame by frame, their positions at most
// tolerance (angstrom) apart.
void compareFrames(const Trajectory& actual, const Trajectory& expected, float tolerance)
{
    QCOMPARE(actual.frameCount(), expected.frameCount());
    for (int frame = 0; frame < expected.frameCount(); ++frame)
    {
        const std::vector<PdbProtein> a = actual.frameUnits(frame);
        const std::vector<PdbProtein> e = expected.frameUnits(frame);
        QCOMPARE(a.size(), e.size());
        for (size_t unit = 0; unit < e.size(); ++unit)
        {
            QCOMPARE(a[unit].name, e[unit].name);
            QCOMPARE(a[unit].color, e[unit].color);
            QCOMPARE(a[unit].atoms.size(), e[unit].atoms.size());
            for (size_t atom = 0; atom < e[unit].atoms.size(); ++atom)
            {
                const AtomRecord& x = a[unit].atoms[atom];
                const AtomRecord& y = e[unit].atoms[atom];
                QCOMPARE(x.atomName, y.atomName);
                QCOMPARE(x.residueName, y.residueName);
                QCOMPARE(x.residueSeq, y.residueSeq);
                QCOMPARE(x.chainId, y.chainId);
                QCOMPARE(x.element, y.element);
                for (int axis = 0; axis < 3; ++axis)
                    QVERIFY2(std::abs(x.position[axis] - y.position[axis]) <= tolerance,
                             qPrintable(QString("frame %1, %2 %3: %4 against %5")
                                            .arg(frame)
                                            .arg(y.atomName)
                                            .arg(y.residueSeq)
                                            .arg(double(x.position[axis]))
                                            .arg(double(y.position[axis]))));
            }
        }
    }
}

struct GmxResult
{
    int exitCode = -1;
    QString output;
};

GmxResult runGmx(const QString& folder, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("gmx", QStringList(arguments) << "-quiet");
    process.write(input);
    process.closeWriteChannel();
    GmxResult result;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

} // namespace

class DeriveXtcTest : public QObject
{
    Q_OBJECT

private slots:
    void deriveOnXtcGivesTheResultsOfThePdbForm();
    void anchoredXtcReadsBackLikeItsPdbForm();
    void anchoredXtcReadsBackThroughGromacs();
    void pdbFormOnlyWhenAsked_data();
    void pdbFormOnlyWhenAsked();
    void earlierPdbFormGoesWithADeriveWithout();
    void framesWithOtherAtomsStayOutOfTheXtc();
    void unwritableAnchoredXtcReplacesNoOutput_data();
    void unwritableAnchoredXtcReplacesNoOutput();
    void defaultTrajectoryPrefersXtc_data();
    void defaultTrajectoryPrefersXtc();
    void cliDeriveOnXtc();
};

// The XTC frames are the PDB frames to the last digit, so every series, table and report derive
// writes is the same byte for byte, and so is the summary; the audit passes.
void DeriveXtcTest::deriveOnXtcGivesTheResultsOfThePdbForm()
{
    Run fromXtc;
    Run fromPdb;
    QCOMPARE(InteractionMetrics::defaultTrajectoryPath(fromXtc.folder.path()), fromXtc.path("md_analysis_continuous.xtc"));
    QVERIFY2(fromXtc.derive("md_analysis_continuous.xtc"), qPrintable(fromXtc.error));
    QVERIFY2(fromPdb.derive("md_analysis_continuous.pdb"), qPrintable(fromPdb.error));

    QCOMPARE(fromXtc.summary, fromPdb.summary);
    QCOMPARE(fromXtc.written(), fromPdb.written());
    const QStringList written = fromXtc.written();
    for (const QString& name : {"ppi_mindist.xvg", "protein2_ca_rmsf.xvg", "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt",
                                "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt"})
        QVERIFY2(written.contains(name), qPrintable(name));
    for (const QString& name : written)
        if (!name.startsWith("md_reference_anchored_"))
            QVERIFY2(readBytes(fromXtc.path(name)) == readBytes(fromPdb.path(name)), qPrintable(name));

    const QStringList audit = QString::fromUtf8(readBytes(fromXtc.path("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"))).split('\n');
    for (const char* frame : {"Frame 0 |", "Frame 2 |", "Frame 4 |"})
        QVERIFY2(!audit.filter(frame).isEmpty(), frame);
    QVERIFY(audit.filter("[FAIL]").isEmpty());
    QVERIFY(audit.contains("Status: PASS"));
}

// The anchored XTC file, read with its reference PDB, holds the units and records of its PDB form
// and the same coordinates, at the XTC's 0.001 nm: within half of 0.01 A plus the PDB form's own
// rounding. The reference view reads it.
void DeriveXtcTest::anchoredXtcReadsBackLikeItsPdbForm()
{
    Run run;
    QVERIFY2(run.derive("md_analysis_continuous.xtc", true), qPrintable(run.error));
    QCOMPARE(TrajectoryLoader::trajectorySourceForView(run.folder.path(), "reference").path, run.path(anchoredXtc));
    QCOMPARE(TrajectoryLoader::xtcReferencePath(run.path(anchoredXtc)), run.path(anchoredReference));

    const Trajectory xtc = load(run.path(anchoredXtc), run);
    compareFrames(xtc, load(run.path(anchoredPdb), run), 0.0055f);
    // Unit A stays where frame 0 has it; frame 0 itself is the trajectory's first frame.
    const Trajectory simulated = load(run.path("md_analysis_continuous.xtc"), run);
    compareFrames(Trajectory{xtc.layouts, {xtc.frames[0]}}, Trajectory{simulated.layouts, {simulated.frames[0]}},
                  0.0055f);
}

// GROMACS reads the anchored XTC file as its own: gmx check counts its frames, gmx dump shows the
// steps, times and coordinates our reader decodes, and gmx trjconv with the reference PDB writes
// a PDB trajectory that reads back into the frames of the XTC file exactly.
void DeriveXtcTest::anchoredXtcReadsBackThroughGromacs()
{
    if (QStandardPaths::findExecutable("gmx").isEmpty())
        QSKIP("gmx is not installed");
    Run run;
    QVERIFY2(run.derive("md_analysis_continuous.xtc", false), qPrintable(run.error));
    const QString folder = run.folder.path();

    const GmxResult check = runGmx(folder, {"check", "-f", anchoredXtc});
    QCOMPARE(check.exitCode, 0);
    QVERIFY2(check.output.contains(QRegularExpression("\\nCoords\\s+5\\s+0\\.25\\s*\\n")), qPrintable(check.output));

    const GmxResult dump = runGmx(folder, {"dump", "-f", anchoredXtc});
    QCOMPARE(dump.exitCode, 0);
    XtcReader reader;
    QVERIFY(reader.open(run.path(anchoredXtc)));
    XtcFrame frame;
    const QRegularExpression header("natoms=\\s*(\\d+)\\s+step=\\s*(\\d+)\\s+time=(\\S+)\\s+prec=\\s*(\\d+)");
    const QRegularExpression coordinates("^\\s+x\\[\\s*\\d+\\]=\\{\\s*(\\S+),\\s*(\\S+),\\s*(\\S+)\\}",
                                         QRegularExpression::MultilineOption);
    const QStringList frames = dump.output.split(QRegularExpression("md_reference_anchored_trajectory.xtc frame \\d+:"),
                                                 Qt::SkipEmptyParts);
    QCOMPARE(frames.size(), 5);
    const double times[] = {0.0, 0.25, 0.5, 0.75, 1.0}; // rmsd.xvg
    for (int index = 0; index < 5; ++index)
    {
        QVERIFY(reader.next(frame));
        const QRegularExpressionMatch match = header.match(frames[index]);
        QVERIFY(match.hasMatch());
        QCOMPARE(match.captured(1).toInt(), 432);
        QCOMPARE(match.captured(2).toInt(), index);
        QCOMPARE(match.captured(3).toDouble(), times[index]);
        QCOMPARE(match.captured(4).toInt(), 1000);
        std::vector<std::int32_t> shown;
        for (auto atom = coordinates.globalMatch(frames[index]); atom.hasNext();)
        {
            const QRegularExpressionMatch xyz = atom.next();
            for (int axis = 1; axis <= 3; ++axis)
                shown.push_back(std::int32_t(std::lround(xyz.captured(axis).toDouble() * 1000.0)));
        }
        QCOMPARE(shown, frame.scaled);
    }

    const GmxResult back = runGmx(folder, {"trjconv", "-s", anchoredReference, "-f", anchoredXtc, "-o", "back.pdb"},
                                  "System\n");
    QVERIFY2(back.exitCode == 0, qPrintable(back.output));
    compareFrames(load(run.path("back.pdb"), run), load(run.path(anchoredXtc), run), 0.0f);
}

void DeriveXtcTest::pdbFormOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("settings"); // "none", "without the key", "yes", "no"
    QTest::addColumn<std::optional<bool>>("alsoWritePdb");
    QTest::addColumn<bool>("pdbWritten");
    const std::optional<bool> asTheRunSays;
    QTest::newRow("no RUN_SETTINGS.json") << "none" << asTheRunSays << true;
    QTest::newRow("settings from before the choice") << "without the key" << asTheRunSays << true;
    QTest::newRow("run with PDB trajectories") << "yes" << asTheRunSays << true;
    QTest::newRow("run without PDB trajectories") << "no" << asTheRunSays << false;
    QTest::newRow("asked for, the run without") << "no" << std::optional<bool>(true) << true;
    QTest::newRow("declined, the run with") << "yes" << std::optional<bool>(false) << false;
}

// The XTC file and its reference are always written; the PDB form as the run's settings say
// unless the caller decides.
void DeriveXtcTest::pdbFormOnlyWhenAsked()
{
    QFETCH(QString, settings);
    QFETCH(std::optional<bool>, alsoWritePdb);
    QFETCH(bool, pdbWritten);

    Run run;
    if (settings == "without the key")
        run.writeRunSettingsWithoutPdbChoice();
    else if (settings != "none")
        run.writeRunSettings(settings == "yes");
    QVERIFY2(run.derive("md_analysis_continuous.xtc", alsoWritePdb), qPrintable(run.error));
    QVERIFY(QFile::exists(run.path(anchoredXtc)));
    QVERIFY(QFile::exists(run.path(anchoredReference)));
    QCOMPARE(QFile::exists(run.path(anchoredPdb)), pdbWritten);
}

// A derive without the PDB form removes the one an earlier derive wrote, which would otherwise
// stand next to the new XTC file with other frames.
void DeriveXtcTest::earlierPdbFormGoesWithADeriveWithout()
{
    Run run;
    QVERIFY2(run.derive("md_analysis_continuous.xtc", true), qPrintable(run.error));
    QVERIFY(QFile::exists(run.path(anchoredPdb)));
    QVERIFY2(run.derive("md_analysis_continuous.xtc", false), qPrintable(run.error));
    QVERIFY(!QFile::exists(run.path(anchoredPdb)));
    QVERIFY(QFile::exists(run.path(anchoredXtc)));
}

// A trajectory PDB in which one frame lacks an atom of unit B: the PDB form keeps every frame,
// the XTC file, which holds one set of atoms, the frames with the atoms of the first.
void DeriveXtcTest::framesWithOtherAtomsStayOutOfTheXtc()
{
    Run run;
    QStringList lines = QString::fromUtf8(readBytes(run.path("md_analysis_continuous.pdb"))).split('\n');
    int model = 0;
    for (int index = 0; index < lines.size(); ++index)
    {
        if (lines[index].startsWith("MODEL"))
            ++model;
        // A hydrogen of unit B: the C-alpha atoms stay whole, so every frame is still measured.
        if (model == 3 && lines[index].startsWith("ATOM") && lines[index].mid(6, 5).trimmed() == "300")
        {
            QVERIFY(lines[index].mid(12, 4).trimmed().startsWith('H'));
            lines.removeAt(index);
            break;
        }
    }
    writeBytes(run.path("md_analysis_continuous.pdb"), lines.join('\n').toUtf8());
    QVERIFY2(run.derive("md_analysis_continuous.pdb", true), qPrintable(run.error));

    const QStringList pdb = QString::fromUtf8(readBytes(run.path(anchoredPdb))).split('\n');
    QCOMPARE(pdb.filter(QRegularExpression("^MODEL")).size(), 5);
    QCOMPARE(pdb.filter(QRegularExpression("^ATOM")).size(), 5 * 432 - 1);
    XtcIndex index;
    QVERIFY(XtcFile::scan(run.path(anchoredXtc), index));
    std::vector<std::int64_t> steps;
    for (const XtcFrameEntry& frame : index.frames)
        steps.push_back(frame.step);
    QCOMPARE(steps, std::vector<std::int64_t>({0, 1, 3, 4}));
    QCOMPARE(load(run.path(anchoredXtc), run).frameCount(), 4);
}

void DeriveXtcTest::unwritableAnchoredXtcReplacesNoOutput_data()
{
    QTest::addColumn<QString>("blocked"); // a folder takes the place of this output
    QTest::newRow("XTC file") << anchoredXtc;
    QTest::newRow("its reference") << anchoredReference;
}

// The anchored XTC file and its reference are outputs like the others: when one cannot be
// written, derive fails with its path and no earlier output is replaced.
void DeriveXtcTest::unwritableAnchoredXtcReplacesNoOutput()
{
    QFETCH(QString, blocked);
    Run run;
    writeBytes(run.path("ppi_mindist.xvg"), "earlier\n");
    QVERIFY(QDir(run.folder.path()).mkdir(blocked));
    QVERIFY(!run.derive("md_analysis_continuous.xtc", false));
    QCOMPARE(run.error, "Cannot write reference-anchored trajectory: " + run.path(blocked));
    QCOMPARE(readBytes(run.path("ppi_mindist.xvg")), QByteArray("earlier\n"));
    QCOMPARE(run.written(), QStringList({"ppi_mindist.xvg"})); // and no temporary file beside them
}

void DeriveXtcTest::defaultTrajectoryPrefersXtc_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("chosen");
    const QString analysisXtc = "md_analysis_continuous.xtc";
    const QString analysisReference = "md_analysis_whole_reference.pdb";
    const QString analysisPdb = "md_analysis_continuous.pdb";
    const QString guiXtc = "md_gui_nojump.xtc";
    const QString guiReference = "md_gui_whole_reference.pdb";
    const QString guiPdb = "md_gui_continuous_trajectory.pdb";
    QTest::newRow("every form") << QStringList({analysisXtc, analysisReference, analysisPdb, guiXtc, guiReference, guiPdb})
                                << analysisXtc;
    QTest::newRow("analysis XTC with processed.pdb") << QStringList({analysisXtc, "processed.pdb", analysisPdb})
                                                     << analysisXtc;
    QTest::newRow("analysis XTC without a reference") << QStringList({analysisXtc, analysisPdb, guiXtc}) << analysisPdb;
    QTest::newRow("older folder") << QStringList({analysisPdb, guiPdb}) << analysisPdb;
    QTest::newRow("stage-10 XTC only") << QStringList({guiXtc, guiReference, guiPdb}) << guiXtc;
    QTest::newRow("stage-10 PDB only") << QStringList({guiPdb}) << guiPdb;
    QTest::newRow("nothing") << QStringList({analysisReference}) << QString();
}

void DeriveXtcTest::defaultTrajectoryPrefersXtc()
{
    QFETCH(QStringList, present);
    QFETCH(QString, chosen);
    QTemporaryDir project;
    for (const QString& name : present)
        writeBytes(project.filePath(name), "x\n");
    QCOMPARE(InteractionMetrics::defaultTrajectoryPath(project.path()),
             chosen.isEmpty() ? QString() : project.filePath(chosen));
}

// quormd-cli derive takes the XTC trajectory of a run without PDB trajectories and writes the
// anchored PDB form only with --pdb-trajectories.
void DeriveXtcTest::cliDeriveOnXtc()
{
    for (const bool pdbOption : {false, true})
    {
        Run run;
        run.writeRunSettings(false);
        QStringList arguments = {"derive", run.folder.path(), "--unit-a", unitA, "--unit-b", unitB};
        if (pdbOption)
            arguments << "--pdb-trajectories";
        const CliResult result = runCli(arguments);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("Derived-metric implementation audit: PASS."), qPrintable(result.err));
        QVERIFY(QFile::exists(run.path(anchoredXtc)));
        QCOMPARE(QFile::exists(run.path(anchoredPdb)), pdbOption);
    }
}

QTEST_GUILESS_MAIN(DeriveXtcTest)
#include "tst_derivextc.moc"
